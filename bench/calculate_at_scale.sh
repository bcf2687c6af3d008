#!/usr/bin/env bash
# `pathsmith calculate` across the synthetic network of 1,000,000 nodes and 2,500,000 edges that
# bench_load_network writes into the database (a 1000 × 1000 grid 0.001° apart from 46°N 7°E),
# corner to corner, so that the bounding box takes in the whole network; alternating run by run
# with pgRouting's pgr_aStar (through `psql -c`) over the edges of the same box between the same
# two nodes.
#
#   eval "$(scripts/pg start /tmp/pg-bench)"     # a cluster from scripts/pg, used by nothing else
#   bench/calculate_at_scale.sh [RUNS]            # RUNS runs of each, default 3
#
# Needs build/bench/bench_load_network (-DPATHSMITH_BUILD_BENCHMARKS=ON),
# build/tools/pathsmith/pathsmith (PATHSMITH names another), the Debian package
# postgresql-15-pgrouting, /usr/bin/time and read access to /proc of the cluster's postmaster. The
# synthetic network numbers its nodes from 0, an id the in-memory graph reserves, so node 0 and
# its edges are removed after filling. Reports per run of `calculate` the phases taken from the
# log timestamps (load: nodes and edges from the database; build: the in-memory graph; search:
# the pair attempts until the route), the whole-process wall time, its CPU time (the process and
# the server processes that worked for it, see bench/server_cpu.sh) and peak resident memory;
# per run of pgr_aStar its wall and CPU time; then the medians and their ratios.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
pathsmith=${PATHSMITH:-$root/build/tools/pathsmith/pathsmith}
loader=${BENCH_LOAD_NETWORK:-$root/build/bench/bench_load_network}
work=${WORK:-/tmp/pathsmith-calculate-at-scale}
: "${PATHSMITH_TEST_DB:?start a cluster: eval \"\$(scripts/pg start DIR)\"}"

if [ "$(psql -qAtc "SELECT count(*) FROM nodes")" != 999999 ]; then
  "$loader" --runs 1 --refill >/dev/null
  psql -qc "DELETE FROM routing_edges WHERE from_node = 0 OR to_node = 0; DELETE FROM nodes WHERE id = 0"
  psql -qc "VACUUM ANALYZE"
fi
psql -qc "SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS pgrouting" >/dev/null

# shellcheck source=bench/calculate_config.sh
source "$root/bench/calculate_config.sh"
# shellcheck source=bench/server_cpu.sh
source "$root/bench/server_cpu.sh"
write_calculate_config "$work/config"
server_cpu_init

# Seconds since midnight of a log line's timestamp.
stamp() { grep -m1 -F "$1" "$work/log" | cut -c12-26 | awk -F: '{ printf "%.6f", $1 * 3600 + $2 * 60 + $3 }'; }
ms_between() { awk -v a="$(stamp "$1")" -v b="$(stamp "$2")" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

calc=("$pathsmith" calculate --config-dir "$work/config" -t local --profile car-fast
      --start-lat 46.0005 --start-lon 7.0005 --end-lat 46.9985 --end-lon 7.9985)
SPDLOG_LEVEL=pathsmith=info "${calc[@]}" >"$work/log"
from=$(sed -n 's/.*Using start node: \([0-9]*\) .*/\1/p' "$work/log")
to=$(sed -n 's/.*Using end node: \([0-9]*\) .*/\1/p' "$work/log")
box="ST_MakeEnvelope(6.9005, 45.9005, 8.0985, 47.0985, 4326)"  # calculate's box: margin 0.1°
edges="SELECT row_number() OVER () AS id, e.from_node AS source, e.to_node AS target, e.distance_m::float8 AS cost,
         -1::float8 AS reverse_cost, a.lon AS x1, a.lat AS y1, b.lon AS x2, b.lat AS y2
       FROM routing_edges e JOIN nodes a ON a.id = e.from_node JOIN nodes b ON b.id = e.to_node
       WHERE a.geometry && $box AND b.geometry && $box"
pgr=(psql -qAtc "SELECT count(*) FROM pgr_aStar(\$q\$$edges\$q\$, $from, $to, directed => true)")

printf '| run | load ms | build ms | search ms | calculate wall ms | calculate CPU ms (client + server) | peak MB | pgr_aStar wall ms | pgr_aStar CPU ms (psql + server) | route |\n'
printf '|---|---|---|---|---|---|---|---|---|---|\n'
: >"$work/runs"
for run in $(seq "$runs"); do
  server_settle
  s0=$(server_ticks)
  t0=$(date +%s%N)
  times=$( { TIMEFORMAT='%3U %3S'; time SPDLOG_LEVEL=pathsmith=info,voltaro_routing::database=info \
    /usr/bin/time -f %M -o "$work/mem" "${calc[@]}" >"$work/log"; } 2>&1 )
  t1=$(date +%s%N)
  server_settle
  s1=$(server_ticks)
  client_ms=$(awk -v t="$times" 'BEGIN { split(t, f, " "); printf "%.0f", (f[1] + f[2]) * 1000 }')
  server_ms=$(( (s1 - s0) * 1000 / server_ticks_per_s ))
  load=$(ms_between "Loading nodes from database" "Building gridnav graph")
  build=$(ms_between "Building gridnav graph" "Graph built with")
  search=$(ms_between "Trying to find route" "Route found on attempt")
  wall=$(( (t1 - t0) / 1000000 ))
  mb=$(awk '{ printf "%.0f", $1 / 1024 }' "$work/mem")
  route=$(grep -E "^(Route nodes|Total distance)" "$work/log" | tr '\n' ' ')
  read -r pgr_wall pgr_client pgr_server < <(measure_block 1 "${pgr[@]}")
  echo "$load $build $search $wall $((client_ms + server_ms)) $mb $pgr_wall $(awk -v a="$pgr_client" -v b="$pgr_server" 'BEGIN { print a + b }')" >>"$work/runs"
  printf '| %s | %s | %s | %s | %s | %s (%s + %s) | %s | %.0f | %.0f (%s + %s) | %s|\n' "$run" "$load" "$build" "$search" \
    "$wall" "$((client_ms + server_ms))" "$client_ms" "$server_ms" "$mb" "$pgr_wall" \
    "$(awk -v a="$pgr_client" -v b="$pgr_server" 'BEGIN { print a + b }')" "$pgr_client" "$pgr_server" "$route"
done
printf '| median |'
for column in 1 2 3 4 5 6 7 8; do printf ' %s |' "$(cut -d' ' -f"$column" "$work/runs" | median)"; done
printf ' |\n'
cut -d' ' -f4,7 "$work/runs" | awk '{ print $1 / $2 }' | median | xargs printf 'median ratio of wall times (calculate / pgr_aStar): %.2f\n'
cut -d' ' -f5,8 "$work/runs" | awk '{ print $1 / $2 }' | median | xargs printf 'median ratio of CPU times (calculate / pgr_aStar): %.2f\n'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
