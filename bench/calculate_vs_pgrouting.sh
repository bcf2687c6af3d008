#!/usr/bin/env bash
# Whole-process time and peak memory of `pathsmith calculate` against pgRouting's pgr_aStar run
# through `psql -c`, on the same trips over the same imported extract in the same database, with
# the CPU time of the server processes that worked for each.
#
#   eval "$(scripts/pg start /tmp/pg-bench)"       # a cluster from scripts/pg, used by nothing else
#   bench/calculate_vs_pgrouting.sh [RUNS] [BLOCK]  # RUNS alternating blocks per trip (default 11)
#                                                   # of BLOCK runs each (default 5)
#
# Needs build/tools/pathsmith/pathsmith and build/tools/gridnav-import/gridnav-import
# (RelWithDebInfo; PATHSMITH and GRIDNAV_IMPORT name others), the Debian package
# postgresql-15-pgrouting, /usr/bin/time, and read access to /proc of the cluster's postmaster.
# Both sides route by distance ("car-short"; pgRouting's cost is distance_m) between the nodes
# `calculate` snaps to, and both read only the edges with both ends inside the same bounding box
# (margin 0.1°). Blocks alternate (calculate, psql, calculate, …) so that load changes hit both
# alike; a block runs one command BLOCK times in a row, because the server's CPU time is counted
# in 10 ms ticks (see bench/server_cpu.sh). Prints per trip the medians over the blocks of the
# per-run wall time and CPU time (client process + server), the ratio of the total CPU times and
# of the wall times, the peak resident memory of each client process, and both route lengths.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-11}
block=${2:-5}
pathsmith=${PATHSMITH:-$root/build/tools/pathsmith/pathsmith}
importer=${GRIDNAV_IMPORT:-$root/build/tools/gridnav-import/gridnav-import}
osm=${PATHSMITH_OSM_DATA:-$root/../shared/data/osm}
work=${WORK:-/tmp/pathsmith-calculate-vs-pgrouting}
: "${PATHSMITH_TEST_DB:?start a cluster: eval \"\$(scripts/pg start DIR)\"}"

# shellcheck source=bench/calculate_config.sh
source "$root/bench/calculate_config.sh"
# shellcheck source=bench/server_cpu.sh
source "$root/bench/server_cpu.sh"
write_calculate_config "$work/config"

psql -qc "SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS pgrouting" >/dev/null
server_cpu_init

# extract start_lat start_lon end_lat end_lon
trips=(
  "monaco 43.7283 7.4147 43.7490 7.4370"
  "monaco 43.7315 7.4125 43.7394 7.4277"
  "liechtenstein 47.066 9.503 47.211 9.522"
  "liechtenstein 47.141 9.521 47.165 9.510"
  "andorra 42.463 1.491 42.535 1.583"
  "andorra 42.507 1.521 42.567 1.598"
)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median of column $1 of file $2.
column_median() { cut -d' ' -f"$1" "$2" | median; }
peak_mb() { /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null; awk '{ printf "%.1f", $1 / 1024 }' "$work/mem"; }

printf '| trip | calculate wall ms | pgr_aStar wall ms | wall ratio | calculate CPU ms (client + server) | pgr_aStar CPU ms (psql + server) | CPU ratio | calculate peak MB | psql peak MB | route m (calculate / pgRouting) |\n'
printf '|---|---|---|---|---|---|---|---|---|---|\n'
imported=""
for trip in "${trips[@]}"; do
  read -r extract slat slon elat elon <<<"$trip"
  if [ "$imported" != "$extract" ]; then
    "$importer" "$osm/$extract-latest.osm.pbf" --graph "$work/$extract.bin" --database "$PATHSMITH_TEST_DB" >/dev/null 2>&1
    psql -qc "VACUUM ANALYZE" >/dev/null
    imported=$extract
  fi
  calc=("$pathsmith" calculate --config-dir "$work/config" -t local --profile car-short
        --start-lat "$slat" --start-lon "$slon" --end-lat "$elat" --end-lon "$elon")
  log=$(SPDLOG_LEVEL=pathsmith=info "${calc[@]}")
  from=$(sed -n 's/.*Using start node: \([0-9]*\) .*/\1/p' <<<"$log")
  to=$(sed -n 's/.*Using end node: \([0-9]*\) .*/\1/p' <<<"$log")
  calc_km=$(sed -n 's/^Total distance: \([0-9.]*\) km/\1/p' <<<"$log")
  read -r min_lon max_lon < <(awk -v a="$slon" -v b="$elon" 'BEGIN { print (a < b ? a : b) - 0.1, (a > b ? a : b) + 0.1 }')
  read -r min_lat max_lat < <(awk -v a="$slat" -v b="$elat" 'BEGIN { print (a < b ? a : b) - 0.1, (a > b ? a : b) + 0.1 }')
  box="ST_MakeEnvelope($min_lon, $min_lat, $max_lon, $max_lat, 4326)"
  edges="SELECT row_number() OVER () AS id, e.from_node AS source, e.to_node AS target, e.distance_m::float8 AS cost,
           -1::float8 AS reverse_cost, a.lon AS x1, a.lat AS y1, b.lon AS x2, b.lat AS y2
         FROM routing_edges e JOIN nodes a ON a.id = e.from_node JOIN nodes b ON b.id = e.to_node
         WHERE a.geometry && $box AND b.geometry && $box"
  pgr=(psql -qAtc "SELECT count(*), round(max(agg_cost)) FROM pgr_aStar(\$q\$$edges\$q\$, $from, $to, directed => true)")
  pgr_route=$("${pgr[@]}")
  [ "${pgr_route%%|*}" -gt 0 ] || { echo "pgr_aStar found no route for $trip" >&2; exit 1; }

  : >"$work/calc"; : >"$work/pgr"
  for _ in $(seq "$runs"); do
    measure_block "$block" "${calc[@]}" >>"$work/calc"
    measure_block "$block" "${pgr[@]}" >>"$work/pgr"
  done
  # Total CPU per block: client + server.
  awk '{ print $2 + $3 }' "$work/calc" >"$work/calc.cpu"
  awk '{ print $2 + $3 }' "$work/pgr" >"$work/pgr.cpu"
  calc_wall=$(column_median 1 "$work/calc"); pgr_wall=$(column_median 1 "$work/pgr")
  calc_cpu=$(median <"$work/calc.cpu"); pgr_cpu=$(median <"$work/pgr.cpu")
  calc_split="$(column_median 2 "$work/calc") + $(column_median 3 "$work/calc")"
  pgr_split="$(column_median 2 "$work/pgr") + $(column_median 3 "$work/pgr")"
  printf '| %s (%s,%s → %s,%s) | %.0f | %.0f | %.2f | %.1f (%s) | %.1f (%s) | %.2f | %s | %s | %.0f / %s |\n' \
    "$extract" "$slat" "$slon" "$elat" "$elon" "$calc_wall" "$pgr_wall" \
    "$(awk -v a="$calc_wall" -v b="$pgr_wall" 'BEGIN { print a / b }')" \
    "$calc_cpu" "$calc_split" "$pgr_cpu" "$pgr_split" "$(awk -v a="$calc_cpu" -v b="$pgr_cpu" 'BEGIN { print a / b }')" \
    "$(peak_mb "${calc[@]}")" "$(peak_mb "${pgr[@]}")" "$(awk -v k="$calc_km" 'BEGIN { print k * 1000 }')" \
    "${pgr_route##*|}"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
