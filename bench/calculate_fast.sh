#!/usr/bin/env bash
# Whole-process time and peak memory of `pathsmith calculate-fast`: the synthetic 1M and 4M
# networks of bench_search (fixed seeded start/end coordinates spread over the whole grid) and
# the three real extracts imported with gridnav-import (fixed places far apart).
#
#   bench/calculate_fast.sh [RUNS]        # RUNS per route for hyperfine, default 5
#
# Needs $BUILD/tools/pathsmith/pathsmith and $BUILD/tools/gridnav-import/gridnav-import
# (RelWithDebInfo; BUILD defaults to build-bench), hyperfine and /usr/bin/time. The synthetic files
# are written by bench_search on its first run (/tmp/pathsmith-synthetic-r2-*.bin), their landmark
# files by its landmark benchmarks; the extracts are imported into $WORK once (with landmarks).
# For every graph it prints the median over the routes of each route's median wall time, and the
# largest peak resident memory of one run per route; a fixed 10 km trip in the same place of both
# synthetic grids compares the two sizes. LANDMARKS=with|without|both (default both) says whether
# the graph's landmark file is in place or set aside while measuring; the sizes of the graph and
# landmark files are printed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${BUILD:-$root/build-bench}
pathsmith=$build/tools/pathsmith/pathsmith
importer=$build/tools/gridnav-import/gridnav-import
osm=${OSM:-$root/../shared/data/osm}
landmarks=${LANDMARKS:-both}
work=${WORK:-/tmp/pathsmith-calculate-fast}
mkdir -p "$work/config/vehicles"

# No database is needed: addresses are not used. The vehicle file stays empty.
cat >"$work/config/database.yaml" <<'EOF'
local:
  host: 127.0.0.1
  port: 1
  user: nobody
  password: secret
  database: none
EOF
: >"$work/config/vehicles/urban_ev.yaml"
cat >"$work/config/navigation.yaml" <<'EOF'
route:
  start:
    latitude: 0
    longitude: 0
  end:
    latitude: 0
    longitude: 0
EOF

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME GRAPH "SLAT SLON ELAT ELON" ...
measure() {
  local name=$1 graph=$2
  shift 2
  local times=() peak=0 i=0
  for route in "$@"; do
    read -r slat slon elat elon <<<"$route"
    local cmd=("$pathsmith" calculate-fast -g "$graph" --config-dir "$work/config" --profile car-fast
      --start-lat "$slat" --start-lon "$slon" --end-lat "$elat" --end-lon "$elon" -o "$work/route-$i.geojson")
    # One checked run first: a failing route would make the figures meaningless.
    if ! "${cmd[@]}" >/dev/null 2>"$work/stderr"; then
      echo "calculate-fast failed on $name route $i:" >&2
      cat "$work/stderr" >&2
      exit 1
    fi
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/h.json" "$(printf '%q ' "${cmd[@]}")" >/dev/null
    times+=("$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json")")
    local rss
    rss=$(/usr/bin/time -v "${cmd[@]}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
    ((rss > peak)) && peak=$rss
    i=$((i + 1))
  done
  printf '%-28s routes %2d   median wall %8.3f s   (per route: %s)   peak RSS %6.0f MB\n' "$name" "$#" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%.3f ' "${times[@]}")" "$(echo "$peak / 1024" | bc -l)"
}

# Seeded start/end coordinates inside the synthetic grid of SIDE × SIDE nodes (47.0 N, 8.0 E,
# 0.0009° × 0.0013° apart).
synthetic_routes() {
  awk -v side="$1" -v count="$2" 'BEGIN {
    srand(20261213)
    for (i = 0; i < count; i++) {
      printf "%.6f %.6f %.6f %.6f\n", 47 + rand() * (side - 1) * 0.0009, 8 + rand() * (side - 1) * 0.0013,
                                     47 + rand() * (side - 1) * 0.0009, 8 + rand() * (side - 1) * 0.0013
    }
  }'
}

# measure_modes NAME GRAPH ROUTE...: measure with and/or without the landmark file beside GRAPH.
measure_modes() {
  local name=$1 graph=$2
  shift 2
  local file=$graph.landmarks
  if [[ -f $file ]]; then
    printf '%-28s graph %8.1f MB   landmarks %7.1f MB (%.2f of the graph)\n' "$name" \
      "$(stat -c %s "$graph" | awk '{ print $1 / 1048576 }')" "$(stat -c %s "$file" | awk '{ print $1 / 1048576 }')" \
      "$(echo "$(stat -c %s "$file") / $(stat -c %s "$graph")" | bc -l)"
  fi
  if [[ $landmarks != with ]]; then
    [[ -f $file ]] && mv "$file" "$file.aside"
    measure "$name, no landmarks" "$graph" "$@"
    [[ -f $file.aside ]] && mv "$file.aside" "$file"
  fi
  if [[ $landmarks != without ]]; then
    [[ -f $file ]] || { echo "missing $file" >&2; exit 1; }
    measure "$name, landmarks" "$graph" "$@"
  fi
}

for side in 1000 2000; do
  graph=/tmp/pathsmith-synthetic-r2-${side}x${side}-s42.bin
  if [[ ! -f $graph ]]; then
    echo "missing $graph: run $build/bench/bench_search --benchmark_filter='^BidirectionalLandmarks/$side' first" >&2
    exit 1
  fi
  mapfile -t routes < <(synthetic_routes "$side" 5)
  measure_modes "synthetic $((side * side / 1000000))M nodes" "$graph" "${routes[@]}"
  # The same 10 km trip (0.13 degrees of longitude at 47.1 N) near the corner of both grids.
  measure_modes "synthetic $((side * side / 1000000))M, 10 km" "$graph" "47.1 8.1 47.1 8.23"
done

# Real extracts: two routes each between places far apart.
declare -A extract_routes=(
  [monaco]="43.7247 7.4150 43.7490 7.4370|43.7300 7.4230 43.7410 7.4330"
  [liechtenstein]="47.2300 9.5600 47.0660 9.5000|47.1410 9.5210 47.1950 9.5350"
  [andorra]="42.4660 1.4950 42.5430 1.7330|42.5063 1.5218 42.6050 1.5390"
)
for name in monaco liechtenstein andorra; do
  graph=$work/$name.bin
  [[ -f $graph ]] || "$importer" "$osm/$name-latest.osm.pbf" --graph "$graph" >/dev/null 2>&1
  IFS='|' read -r -a routes <<<"${extract_routes[$name]}"
  measure_modes "$name" "$graph" "${routes[@]}"
done
