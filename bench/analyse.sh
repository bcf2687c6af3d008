#!/usr/bin/env bash
# Whole-process time of `pathsmith analyse` (whole network, no rectangle):
#
# 1. on the three real extracts, imported into the cluster with gridnav-import, alternating run by
#    run with pgRouting's pgr_connectedComponents over the same routing_edges through `psql -c`;
# 2. on the synthetic grid of bench_load_network (1,000,000 nodes, 2,500,000 edges) and on its
#    500 × 500 corner (250,000 nodes): time without and with --output (the difference is the time
#    to write the JSON document), peak resident memory and the document's size.
#
#   bench/analyse.sh [RUNS] [SCALE_RUNS]   # alternating runs per extract (default 11) and per
#                                          # synthetic size and variant (default 5)
#
# Needs a cluster from scripts/pg (its variables exported, PATHSMITH_TEST_DB among them), the
# package postgresql-15-pgrouting, and pathsmith, gridnav-import and bench_load_network built in
# $BUILD (default build-bench, RelWithDebInfo with -DPATHSMITH_BUILD_BENCHMARKS=ON). The cluster's
# network is replaced. Both programs' answers (node and component counts) are compared before any
# figure is printed; a mismatch ends the script with status 1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-11}
scale_runs=${2:-5}
build=${BUILD:-$root/build-bench}
osm=${OSM:-$root/../shared/data/osm}
work=${WORK:-/tmp/pathsmith-analyse}
pathsmith=$build/tools/pathsmith/pathsmith
importer=$build/tools/gridnav-import/gridnav-import
: "${PGHOST:?start a cluster with: eval \"\$(scripts/pg start DIR)\"}"
export PSQLRC=/dev/null
mkdir -p "$work/config/vehicles"

yaml_quote() { local s=${1//\'/\'\'}; printf "'%s'" "$s"; }
cat >"$work/config/database.yaml" <<YAML
local:
  host: $(yaml_quote "$PGHOST")
  port: ${PGPORT:-5432}
  user: $(yaml_quote "$PGUSER")
  password: $(yaml_quote "$PGPASSWORD")
  database: $(yaml_quote "$PGDATABASE")
YAML
printf 'route:\n  start:\n    latitude: 0\n    longitude: 0\n  end:\n    latitude: 0\n    longitude: 0\n' \
  >"$work/config/navigation.yaml"
: >"$work/config/vehicles/urban_ev.yaml"

psql -X -q -v ON_ERROR_STOP=1 -c "CREATE EXTENSION IF NOT EXISTS pgrouting" >/dev/null

analyse=("$pathsmith" analyse --config-dir "$work/config" -t local)
# Every directed edge as an undirected one; the result has one row per node at an edge end.
pgr_sql="SELECT count(*) || ' ' || count(DISTINCT component) FROM pgr_connectedComponents(
  'SELECT row_number() OVER () AS id, from_node AS source, to_node AS target, 1.0::float8 AS cost
   FROM routing_edges')"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds_of() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo "scale=4; ($t1 - $t0) / 1000000000" | bc; }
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

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Extract | Nodes | Components | analyse (median s) | pgr_connectedComponents via psql (median s) | ratio |"
echo "|---|---|---|---|---|---|"
for name in monaco liechtenstein andorra; do
  "$importer" "$osm/$name-latest.osm.pbf" --graph "$work/$name.bin" --database "$PATHSMITH_TEST_DB" >/dev/null 2>&1
  psql -X -q -c "VACUUM ANALYZE" >/dev/null
  read -r nodes components <<<"$(check_same_answer)"
  ours=() theirs=()
  for ((i = 0; i < runs; i++)); do
    ours+=("$(seconds_of "${analyse[@]}")")
    theirs+=("$(seconds_of psql -X -q -v ON_ERROR_STOP=1 -c "$pgr_sql")")
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  p=$(printf '%s\n' "${theirs[@]}" | median)
  printf '| %s | %s | %s | %.3f | %.3f | %.2f |\n' "$name" "$nodes" "$components" "$a" "$p" "$(echo "$a / $p" | bc -l)"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# The synthetic network: bench_load_network fills it when the counts differ (about a minute).
echo
"$build/bench/bench_load_network" --runs 1 >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -c "TRUNCATE road_segments, way_nodes" >/dev/null

measure_scale() {
  local label=$1 plain=() written=() peak_kb json_bytes p
  read -r nodes components <<<"$(check_same_answer)"
  for ((i = 0; i < scale_runs; i++)); do
    plain+=("$(seconds_of "${analyse[@]}")")
    written+=("$(seconds_of "${analyse[@]}" -o "$work/results.json")")
  done
  /usr/bin/time -f '%M' -o "$work/rss" "${analyse[@]}" -o "$work/results.json" >/dev/null
  peak_kb=$(cat "$work/rss")
  json_bytes=$(stat -c %s "$work/results.json")
  p=$(seconds_of psql -X -q -v ON_ERROR_STOP=1 -c "$pgr_sql")
  local a w
  a=$(printf '%s\n' "${plain[@]}" | median)
  w=$(printf '%s\n' "${written[@]}" | median)
  printf '| %s | %s | %s | %.2f | %.2f | %.2f | %.0f | %.1f | %.2f |\n' "$label" "$nodes" "$components" "$a" "$w" \
    "$(echo "$w - $a" | bc -l)" "$(echo "$peak_kb / 1024" | bc -l)" "$(echo "$json_bytes / 1048576" | bc -l)" "$p"
}

echo "| Network | Nodes | Components | analyse (median s) | with --output (median s) | JSON write (s) | peak RSS (MiB) | JSON (MiB) | pgr_connectedComponents (1 run, s) |"
echo "|---|---|---|---|---|---|---|---|---|"
measure_scale "grid 1000 × 1000"
# The 500 × 500 corner of the same grid (node id = row × 1000 + column).
psql -X -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null
DELETE FROM routing_edges
 WHERE from_node % 1000 >= 500 OR from_node / 1000 >= 500 OR to_node % 1000 >= 500 OR to_node / 1000 >= 500;
DELETE FROM nodes WHERE id % 1000 >= 500 OR id / 1000 >= 500;
VACUUM ANALYZE nodes;
VACUUM ANALYZE routing_edges;
SQL
measure_scale "grid 500 × 500"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
