# Sourced by the database benchmarks: CPU time of a command together with the CPU time the
# PostgreSQL server spent for it.
#
# The server's work happens in backend processes (one per connection, plus parallel workers) that
# the postmaster forks and reaps. When a child is reaped, the kernel adds its CPU time to the
# postmaster's "children" times (cutime, cstime in /proc/PID/stat), so the growth of
# utime + stime + cutime + cstime of the postmaster over a run is the server CPU of every
# connection of that run, from fork to exit, start-up, authentication and library loading
# included. The figures are in clock ticks (10 ms), so a measurement runs a command several times
# in a row and divides.
#
#   server_cpu_init                  finds the postmaster of the cluster of the PG* variables
#   measure_block K COMMAND…         runs COMMAND K times (output discarded) and prints
#                                    "wall_ms client_cpu_ms server_cpu_ms", each per run
#
# Needs the cluster to be otherwise idle (no other clients, no autovacuum at work).

server_cpu_init() {
  local data_dir
  data_dir=$(psql -X -q -A -t -c "SHOW data_directory")
  server_pid=$(head -1 "$data_dir/postmaster.pid")
  [ -r "/proc/$server_pid/stat" ] || { echo "cannot read /proc/$server_pid/stat of the postmaster" >&2; exit 1; }
  server_ticks_per_s=$(getconf CLK_TCK)
  server_settle
  server_idle_children=$(pgrep -c -P "$server_pid")
}

# The postmaster's own and its reaped children's CPU time, in clock ticks. The command field
# "(postgres)" holds no blank, so the fields count from 1 as in proc(5).
server_ticks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$server_pid/stat"; }

# Waits until the backends of the last command are gone (at most 5 s).
server_settle() {
  local tries=0
  while [ -n "${server_idle_children:-}" ] && [ "$(pgrep -c -P "$server_pid")" -gt "$server_idle_children" ] &&
    [ $tries -lt 5000 ]; do
    sleep 0.001
    tries=$((tries + 1))
  done
}

measure_block() {
  local k=$1 s0 s1 times
  shift
  server_settle
  s0=$(server_ticks)
  times=$( { TIMEFORMAT='%3R %3U %3S'; time (for ((i = 0; i < k; i++)); do "$@" >/dev/null 2>&1; done); } 2>&1 )
  server_settle
  s1=$(server_ticks)
  awk -v t="$times" -v k="$k" -v s="$((s1 - s0))" -v hz="$server_ticks_per_s" 'BEGIN {
    split(t, f, " "); printf "%.1f %.1f %.1f\n", f[1] * 1000 / k, (f[2] + f[3]) * 1000 / k, s * 1000 / hz / k }'
}
