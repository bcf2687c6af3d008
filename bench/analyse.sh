#!/usr/bin/env bash
# Whole-process time of `pathsmith analyse` (whole network, no rectangle) against pgRouting's
# pgr_connectedComponents over the same routing_edges through `psql -c`, alternating run by run,
# with the CPU time of the server processes that worked for each (see bench/server_cpu.sh):
#
# 1. on the three real extracts, imported into the cluster with gridnav-import;
# 2. on the synthetic grid of bench_load_network (1,000,000 nodes, 2,500,000 edges) and on its
#    500 × 500 corner (250,000 nodes): also the time with --output (the difference is the time to
#    write the JSON document), peak resident memory and the document's size.
#
#   bench/analyse.sh [RUNS] [SCALE_RUNS] [BLOCK]   # alternating blocks per extract (default 11) of
#                                                  # BLOCK runs each (default 3), and runs per
#                                                  # synthetic size (default 5)
#
# Needs a cluster from scripts/pg used by nothing else (its variables exported, PATHSMITH_TEST_DB
# among them), the package postgresql-15-pgrouting, read access to /proc of the cluster's
# postmaster, and pathsmith, gridnav-import and bench_load_network built in $BUILD (default build,
# RelWithDebInfo with -DPATHSMITH_BUILD_BENCHMARKS=ON). The cluster's network is replaced. Both
# programs' answers (node and component counts) are compared before any figure is printed; a
# mismatch ends the script with status 1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-11}
scale_runs=${2:-5}
block=${3:-3}
build=${BUILD:-$root/build}
osm=${OSM:-$root/../shared/data/osm}
work=${WORK:-/tmp/pathsmith-analyse}
pathsmith=$build/tools/pathsmith/pathsmith
importer=$build/tools/gridnav-import/gridnav-import
: "${PGHOST:?start a cluster with: eval \"\$(scripts/pg start DIR)\"}"
export PSQLRC=/dev/null

# shellcheck source=bench/calculate_config.sh
source "$root/bench/calculate_config.sh"
# shellcheck source=bench/server_cpu.sh
source "$root/bench/server_cpu.sh"
write_calculate_config "$work/config"

psql -X -q -v ON_ERROR_STOP=1 -c "SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS pgrouting" >/dev/null
server_cpu_init

analyse=("$pathsmith" analyse --config-dir "$work/config" -t local)
# Every directed edge as an undirected one; the result has one row per node at an edge end.
pgr_sql="SELECT count(*) || ' ' || count(DISTINCT component) FROM pgr_connectedComponents(
  'SELECT row_number() OVER () AS id, from_node AS source, to_node AS target, 1.0::float8 AS cost
   FROM routing_edges')"
pgr=(psql -X -q -v ON_ERROR_STOP=1 -c "$pgr_sql")

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { cut -d' ' -f"$1" "$2" | median; }
# "nodes components" from the report of `analyse`.
reported_counts() {
  awk -F': ' '/^  Total nodes:/ { gsub(",", "", $2); n = $2 } /^  Total components:/ { gsub(",", "", $2); c = $2 }
              END { print n, c }'
}
check_same_answer() {
  local ours theirs
  ours=$("${analyse[@]}" | reported_counts)
  theirs=$(psql -X -A -t -v ON_ERROR_STOP=1 -c "$pgr_sql")
  if [ "$ours" != "$theirs" ]; then
    echo "analyse reports nodes/components '$ours', pgr_connectedComponents '$theirs'" >&2
    exit 1
  fi
  echo "$ours"
}
# Alternating blocks of both commands; prints the row of the comparison table.
compare() {
  local label=$1 count=$2 size=$3 nodes components
  read -r nodes components <<<"$(check_same_answer)"
  : >"$work/ours"; : >"$work/theirs"
  for ((i = 0; i < count; i++)); do
    measure_block "$size" "${analyse[@]}" >>"$work/ours"
    measure_block "$size" "${pgr[@]}" >>"$work/theirs"
  done
  awk '{ print $2 + $3 }' "$work/ours" >"$work/ours.cpu"
  awk '{ print $2 + $3 }' "$work/theirs" >"$work/theirs.cpu"
  local aw pw ac pc
  aw=$(column_median 1 "$work/ours"); pw=$(column_median 1 "$work/theirs")
  ac=$(median <"$work/ours.cpu"); pc=$(median <"$work/theirs.cpu")
  printf '| %s | %s | %s | %.0f | %.0f | %.2f | %.0f (%s + %s) | %.0f (%s + %s) | %.2f |\n' "$label" "$nodes" "$components" \
    "$aw" "$pw" "$(echo "$aw / $pw" | bc -l)" "$ac" "$(column_median 2 "$work/ours")" "$(column_median 3 "$work/ours")" \
    "$pc" "$(column_median 2 "$work/theirs")" "$(column_median 3 "$work/theirs")" "$(echo "$ac / $pc" | bc -l)"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Network | Nodes | Components | analyse wall ms | pgr_connectedComponents wall ms | wall ratio | analyse CPU ms (client + server) | pgr CPU ms (psql + server) | CPU ratio |"
echo "|---|---|---|---|---|---|---|---|---|"
for name in monaco liechtenstein andorra; do
  "$importer" "$osm/$name-latest.osm.pbf" --graph "$work/$name.bin" --database "$PATHSMITH_TEST_DB" >/dev/null 2>&1
  psql -X -q -c "VACUUM ANALYZE" >/dev/null
  compare "$name" "$runs" "$block"
done

# The synthetic network: bench_load_network fills it when the counts differ (about a minute).
"$build/bench/bench_load_network" --runs 1 >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -c "TRUNCATE road_segments, way_nodes" >/dev/null
psql -X -q -c "VACUUM ANALYZE" >/dev/null

# Time with and without --output, peak memory and the document's size.
measure_output() {
  local label=$1 plain=() written=() peak_kb json_bytes a w
  for ((i = 0; i < scale_runs; i++)); do
    plain+=("$(measure_block 1 "${analyse[@]}" | cut -d' ' -f1)")
    written+=("$(measure_block 1 "${analyse[@]}" -o "$work/results.json" | cut -d' ' -f1)")
  done
  /usr/bin/time -f '%M' -o "$work/rss" "${analyse[@]}" -o "$work/results.json" >/dev/null
  peak_kb=$(cat "$work/rss")
  json_bytes=$(stat -c %s "$work/results.json")
  a=$(printf '%s\n' "${plain[@]}" | median)
  w=$(printf '%s\n' "${written[@]}" | median)
  printf '| %s | %.0f | %.0f | %.0f | %.0f | %.1f |\n' "$label" "$a" "$w" "$(echo "$w - $a" | bc -l)" \
    "$(echo "$peak_kb / 1024" | bc -l)" "$(echo "$json_bytes / 1048576" | bc -l)"
}

scale_rows=()
echo
compare "grid 1000 × 1000" "$scale_runs" 1
scale_rows+=("$(measure_output "grid 1000 × 1000")")
# The 500 × 500 corner of the same grid (node id = row × 1000 + column).
psql -X -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
DELETE FROM routing_edges
 WHERE from_node % 1000 >= 500 OR from_node / 1000 >= 500 OR to_node % 1000 >= 500 OR to_node / 1000 >= 500;
DELETE FROM nodes WHERE id % 1000 >= 500 OR id / 1000 >= 500;
VACUUM ANALYZE nodes;
VACUUM ANALYZE routing_edges;
SQL
compare "grid 500 × 500" "$scale_runs" 1
scale_rows+=("$(measure_output "grid 500 × 500")")
echo
echo "| Network | analyse wall ms | with --output wall ms | JSON write ms | peak RSS MiB | JSON MiB |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${scale_rows[@]}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
