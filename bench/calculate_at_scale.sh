#!/usr/bin/env bash
# `pathsmith calculate` across the synthetic network of 1,000,000 nodes and 2,500,000 edges that
# bench_load_network writes into the database (a 1000 × 1000 grid 0.001° apart from 46°N 7°E),
# corner to corner, so that the bounding box takes in the whole network.
#
#   eval "$(scripts/pg start /tmp/pg-bench)"     # a cluster from scripts/pg
#   bench/calculate_at_scale.sh [RUNS]            # RUNS runs, default 3
#
# Needs build/bench/bench_load_network (-DPATHSMITH_BUILD_BENCHMARKS=ON) and
# build/tools/pathsmith/pathsmith. The synthetic network numbers its nodes from 0, an id the
# in-memory graph reserves, so node 0 and its edges are removed after filling. Reports per run
# the phases taken from the log timestamps (load: nodes and edges from the database; build: the
# in-memory graph; search: the pair attempts until the route), the whole-process wall time and
# the peak resident memory, then the medians.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
pathsmith=${PATHSMITH:-$root/build/tools/pathsmith/pathsmith}
loader=${BENCH_LOAD_NETWORK:-$root/build/bench/bench_load_network}
work=${WORK:-/tmp/pathsmith-calculate-at-scale}
: "${PATHSMITH_TEST_DB:?start a cluster: eval \"\$(scripts/pg start DIR)\"}"

if [ "$(psql -qAtc "SELECT count(*) FROM nodes")" != 999999 ]; then
  "$loader" --runs 1 --refill >/dev/null
  psql -qc "DELETE FROM routing_edges WHERE from_node = 0 OR to_node = 0; DELETE FROM nodes WHERE id = 0; ANALYZE"
fi

# shellcheck source=bench/calculate_config.sh
source "$root/bench/calculate_config.sh"
write_calculate_config "$work/config"

# Seconds since midnight of a log line's timestamp.
stamp() { grep -m1 -F "$1" "$work/log" | cut -c12-26 | awk -F: '{ printf "%.6f", $1 * 3600 + $2 * 60 + $3 }'; }
ms_between() { awk -v a="$(stamp "$1")" -v b="$(stamp "$2")" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| run | load ms | build ms | search ms | total ms | peak MB | route |\n|---|---|---|---|---|---|---|\n'
: >"$work/phases"
for run in $(seq "$runs"); do
  t0=$(date +%s%N)
  SPDLOG_LEVEL=pathsmith=info,voltaro_routing::database=info /usr/bin/time -f %M -o "$work/mem" \
    "$pathsmith" calculate --config-dir "$work/config" -t local --profile car-fast \
    --start-lat 46.0005 --start-lon 7.0005 --end-lat 46.9985 --end-lon 7.9985 >"$work/log"
  t1=$(date +%s%N)
  load=$(ms_between "Loading nodes from database" "Building gridnav graph")
  build=$(ms_between "Building gridnav graph" "Graph built with")
  search=$(ms_between "Trying to find route" "Route found on attempt")
  total=$(( (t1 - t0) / 1000000 ))
  mb=$(awk '{ printf "%.0f", $1 / 1024 }' "$work/mem")
  route=$(grep -E "^(Route nodes|Total distance)" "$work/log" | tr '\n' ' ')
  echo "$load $build $search $total $mb" >>"$work/phases"
  printf '| %s | %s | %s | %s | %s | %s | %s|\n' "$run" "$load" "$build" "$search" "$total" "$mb" "$route"
done
printf '| median |'
for column in 1 2 3 4 5; do printf ' %s |' "$(cut -d' ' -f"$column" "$work/phases" | median)"; done
printf ' |\n'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
