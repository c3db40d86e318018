#!/usr/bin/env bash
# planets-db compute against the separate runs of planets it replaces, side by
# side on two copies of the same sample base: one compute of the 25 chart
# bodies, then one planets run per body. Both start from empty result files.
#   bench/compute_vs_runs.sh [BUILD_DIR] [OBJECTS]
set -euo pipefail
build=${1:-build}
objects=${2:-5000}
db="$build/tools/planets-db"
planets="$build/run/planets"
work=$(mktemp -d /tmp/planets-compute-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
towns="$(dirname "$0")/../tools/sample/towns.csv"
for b in compute runs; do
  "$db" init "$work/$b" --house-system 2 >/dev/null
  "$db" import "$work/$b" towns "$towns" >/dev/null
  # sample reports every event it nudges (an exact midnight): kept, not shown
  "$db" sample "$work/$b" --objects "$objects" >/dev/null 2>"$work/sample.log" ||
    { cat "$work/sample.log" >&2; exit 1; }
done
codes=(257 258 259 260 262 263 264 265 266 267 268 269 513 514 515 516 517 518 519 520 521 522 523 524 525)
now() { date +%s.%N; }
t0=$(now)
"$db" compute "$work/compute" --event 1 >/dev/null 2>"$work/summary"
t1=$(now)
for c in "${codes[@]}"; do "$planets" "$work/runs/" /e:1 "/p:$c" >/dev/null 2>&1; done
t1b=$(now)
cmp <("$db" dump "$work/compute/data/PLANETS.TMP") <("$db" dump "$work/runs/data/PLANETS.TMP") >/dev/null ||
  { echo "the two bases differ" >&2; exit 1; }
# Again, with every result current: the walk and the lookups alone.
t2=$(now)
"$db" compute "$work/compute" --event 1 >/dev/null 2>/dev/null
t3=$(now)
for c in "${codes[@]}"; do "$planets" "$work/runs/" /e:1 "/p:$c" >/dev/null 2>&1; done
t4=$(now)
report() {
  awk -v a="$2" -v b="$3" -v c="$4" -v n="$objects" -v what="$1" 'BEGIN {
    printf "%s: %d objects, 25 bodies: compute %.2f s, 25 runs of planets %.2f s, ratio %.1f\n",
           what, n, b - a, c - b, (c - b) / (b - a) }'
}
report "empty result files" "$t0" "$t1" "$t1b"
report "all results current" "$t2" "$t3" "$t4"
echo "(results identical in both bases)"
cat "$work/summary"
