#!/usr/bin/env bash
# Whole-process time and peak memory of `pathsmith calculate` against pgRouting's pgr_aStar run
# through `psql -c`, on the same trips over the same imported extract in the same database.
#
#   eval "$(scripts/pg start /tmp/pg-bench)"       # a cluster from scripts/pg
#   bench/calculate_vs_pgrouting.sh [RUNS]          # RUNS alternating runs per trip, default 11
#
# Needs build/tools/pathsmith/pathsmith and build/tools/gridnav-import/gridnav-import
# (RelWithDebInfo), the Debian package postgresql-15-pgrouting and /usr/bin/time. Both sides route
# by distance ("car-short"; pgRouting's cost is distance_m) between the nodes `calculate` snaps
# to, and both read only the edges with both ends inside the same bounding box (margin 0.1°).
# Runs alternate (calculate, psql, calculate, …) so that load changes hit both alike. Prints per
# trip the median wall times, their ratio and the peak resident memory of each client process
# (psql's figure leaves out the server, which does pgRouting's work).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-11}
pathsmith=${PATHSMITH:-$root/build/tools/pathsmith/pathsmith}
importer=${GRIDNAV_IMPORT:-$root/build/tools/gridnav-import/gridnav-import}
osm=${PATHSMITH_OSM_DATA:-$root/../shared/data/osm}
work=${WORK:-/tmp/pathsmith-calculate-vs-pgrouting}
: "${PATHSMITH_TEST_DB:?start a cluster: eval \"\$(scripts/pg start DIR)\"}"

# shellcheck source=bench/calculate_config.sh
source "$root/bench/calculate_config.sh"
write_calculate_config "$work/config"

psql -qc "SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS pgrouting" >/dev/null

# extract start_lat start_lon end_lat end_lon
trips=(
  "liechtenstein 47.066 9.503 47.211 9.522"
  "liechtenstein 47.141 9.521 47.165 9.510"
  "andorra 42.463 1.491 42.535 1.583"
  "andorra 42.507 1.521 42.567 1.598"
)

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| trip | calculate ms | pgr_aStar ms | ratio | calculate peak MB | psql peak MB | route m (calculate / pgRouting) |\n'
printf '|---|---|---|---|---|---|---|\n'
imported=""
for trip in "${trips[@]}"; do
  read -r extract slat slon elat elon <<<"$trip"
  if [ "$imported" != "$extract" ]; then
    "$importer" "$osm/$extract-latest.osm.pbf" --graph "$work/$extract.bin" --database "$PATHSMITH_TEST_DB" >/dev/null 2>&1
    psql -qc "ANALYZE" >/dev/null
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

  : >"$work/calc.ms"; : >"$work/pgr.ms"; : >"$work/calc.kb"; : >"$work/pgr.kb"
  for _ in $(seq "$runs"); do
    t0=$(now_ns); /usr/bin/time -f %M -o "$work/mem" "${calc[@]}" >/dev/null; t1=$(now_ns)
    echo $(( (t1 - t0) / 1000000 )) >>"$work/calc.ms"; cat "$work/mem" >>"$work/calc.kb"
    t0=$(now_ns); /usr/bin/time -f %M -o "$work/mem" "${pgr[@]}" >/dev/null; t1=$(now_ns)
    echo $(( (t1 - t0) / 1000000 )) >>"$work/pgr.ms"; cat "$work/mem" >>"$work/pgr.kb"
  done
  calc_ms=$(median <"$work/calc.ms"); pgr_ms=$(median <"$work/pgr.ms")
  calc_mb=$(sort -n "$work/calc.kb" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')
  pgr_mb=$(sort -n "$work/pgr.kb" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')
  ratio=$(awk -v a="$calc_ms" -v b="$pgr_ms" 'BEGIN { printf "%.2f", a / b }')
  printf '| %s (%s,%s → %s,%s) | %s | %s | %s | %s | %s | %.0f / %s |\n' "$extract" "$slat" "$slon" "$elat" "$elon" \
    "$calc_ms" "$pgr_ms" "$ratio" "$calc_mb" "$pgr_mb" "$(awk -v k="$calc_km" 'BEGIN { print k * 1000 }')" \
    "${pgr_route##*|}"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
