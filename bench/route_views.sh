#!/usr/bin/env bash
# Whole-process cost of --map and --gpx: `pathsmith calculate-fast` over a single road of 2,000
# nodes (a generated OpenStreetMap file, imported with gridnav-import), routed end to end, run with
# hyperfine without extra output, with --output (the GeoJSON, for comparison: the same atomic
# write), with --map, and with --gpx. Prints the median wall times, the
# differences to the plain run, and the page and track sizes.
#
#   bench/route_views.sh [RUNS]        # RUNS per command for hyperfine, default 30
#
# Needs build-bench/tools/pathsmith/pathsmith and build-bench/tools/gridnav-import/gridnav-import
# (RelWithDebInfo; BUILD=dir chooses another build directory) and hyperfine. The repository's
# config/ serves as configuration: routing between coordinates reads no database.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-30}
build=${BUILD:-$root/build-bench}
pathsmith=$build/tools/pathsmith/pathsmith
importer=$build/tools/gridnav-import/gridnav-import
work=${WORK:-/tmp/pathsmith-route-views}
mkdir -p "$work"

# One winding residential way through 2,002 nodes about 25 m apart; the route runs from the second
# to the second-last, 2,000 positions (a dead end's last node is not where a route is snapped to).
awk 'BEGIN {
  print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"route_views.sh\">"
  for (i = 0; i < 2002; i++) {
    printf "  <node id=\"%d\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n", i + 1,
      47.05 + i * 0.00018 + 0.002 * sin(i / 37), 9.48 + i * 0.00021 + 0.002 * cos(i / 53)
  }
  print "  <way id=\"1\" version=\"1\">"
  for (i = 0; i < 2002; i++) printf "    <nd ref=\"%d\"/>\n", i + 1
  print "    <tag k=\"highway\" v=\"residential\"/>\n  </way>\n</osm>"
}' >"$work/road.osm"
"$importer" "$work/road.osm" --graph "$work/road.bin" >/dev/null

read -r slat slon elat elon < <(awk 'function lat(i) { return 47.05 + i * 0.00018 + 0.002 * sin(i / 37) }
  function lon(i) { return 9.48 + i * 0.00021 + 0.002 * cos(i / 53) }
  BEGIN { printf "%.7f %.7f %.7f %.7f\n", lat(1), lon(1), lat(2000), lon(2000) }')
base=("$pathsmith" calculate-fast -g "$work/road.bin" --config-dir "$root/config" --profile car-fast
  --start-lat "$slat" --start-lon "$slon" --end-lat "$elat" --end-lon "$elon")
"${base[@]}" --map "$work/route.html" --gpx "$work/route.gpx" | grep "Route nodes"

q() { printf '%q ' "$@"; }
hyperfine --style none --warmup 3 --runs "$runs" -N --export-json "$work/h.json" \
  -n plain "$(q "${base[@]}")" \
  -n output "$(q "${base[@]}" --output "$work/route.geojson")" \
  -n map "$(q "${base[@]}" --map "$work/route.html")" \
  -n gpx "$(q "${base[@]}" --gpx "$work/route.gpx")" >/dev/null
python3 - "$work/h.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
plain = results["plain"]["median"]
for name, r in results.items():
    print(f"{name:7s} median {r['median'] * 1000:6.1f} ms   over plain {(r['median'] - plain) * 1000:+6.1f} ms   "
          f"(user {r['user'] * 1000:.1f} ms, system {r['system'] * 1000:.1f} ms)")
PY
printf 'page %d bytes, track %d bytes\n' "$(stat -c %s "$work/route.html")" "$(stat -c %s "$work/route.gpx")"
