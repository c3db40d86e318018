#!/usr/bin/env bash
# Two builds side by side on the same sequence of runs, in turns, on either
# engine: for each repeat, each build gets a fresh sample base and runs
#   first   planets /e:1 /p:262 into empty result files
#   second  the same again, every result current
#   pair    planets /e:1 /p:257 /e:2 /p:262 (two new positions, new aspects)
#   charts  planets-db compute --event 1 on a base of its own, into empty
#           result files (25 bodies)
#   held    the same into result files that already hold HELD (default 10,
#           at most 10) positions an object of event 2, stored untimed before
# and the medians of the repeats are given in objects per second with the
# ratio of the first build over the second.
#   bench/side_by_side.sh NEW_BUILD OLD_BUILD [OBJECTS] [REPEATS] [SERVER_URI]
# With SERVER_URI (e.g. PLANETS_TEST_PG under scripts/with-postgres.sh) the
# bases are made on that PostgreSQL server. METHOD=classical (the default
# here) or modern is given to the init of a build that knows the option; a
# build from before the option computes classically. WORKLOADS (a list of
# the names above) runs only those; first, second and pair run in that order
# on one base.
set -euo pipefail
new=$1
old=$2
objects=${3:-100000}
repeats=${4:-3}
server=${5:-}
towns="$(dirname "$0")/../tools/sample/towns.csv"
work=$(mktemp -d /tmp/planets-side-XXXXXX)
trap 'rm -rf "$work"' EXIT
read -ra workloads <<<"${WORKLOADS:-first second pair charts held}"
wanted() { [[ " ${workloads[*]} " == *" $1 "* ]]; }
sequence=()
for w in first second pair; do wanted $w && sequence+=("$w"); done
held_bodies=$(echo sun,moon,mercury,venus,mars,jupiter,saturn,uranus,neptune,pluto | cut -d, -f"1-${HELD:-10}")
now() { date +%s.%N; }

make_base() {  # build base
  local engine=()
  [[ -n $server ]] && engine=(--engine "$server")
  "$1/tools/planets-db" init --help 2>&1 | grep -q -- --ephemeris && engine+=(--ephemeris "${METHOD:-classical}")
  "$1/tools/planets-db" init "$2" --house-system 2 "${engine[@]}" >/dev/null
  "$1/tools/planets-db" import "$2" towns "$towns" >/dev/null
  "$1/tools/planets-db" sample "$2" --objects "$objects" >/dev/null 2>&1
}

run_sequence() {  # build base label workloads...
  local b=$1 base=$2/ label=$3 t0 t1
  shift 3
  for w in "$@"; do
    t0=$(now)
    case $w in
      first | second) "$b/run/planets" "$base" /e:1 /p:262 >/dev/null 2>&1 ;;
      pair) "$b/run/planets" "$base" /e:1 /p:257 /e:2 /p:262 >/dev/null 2>&1 ;;
      charts | held) "$b/tools/planets-db" compute "$base" --event 1 >/dev/null 2>&1 ;;
    esac
    t1=$(now)
    echo "$label $w $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')" >>"$work/times"
  done
}

for ((r = 0; r < repeats; r++)); do
  # The builds take turns; which goes first alternates too.
  order=(new old)
  ((r % 2 == 1)) && order=(old new)
  for label in "${order[@]}"; do
    build=$new
    [[ $label == old ]] && build=$old
    if ((${#sequence[@]})); then
      make_base "$build" "$work/$label$r"
      run_sequence "$build" "$work/$label$r" "$label" "${sequence[@]}"
      rm -rf "$work/$label$r"
    fi
    # A base of its own directory: on the server a base's tables are named
    # after its directory, and removing the directory leaves them there.
    if wanted charts; then
      make_base "$build" "$work/$label$r-charts"
      run_sequence "$build" "$work/$label$r-charts" "$label" charts
      rm -rf "$work/$label$r-charts"
    fi
    if wanted held; then
      make_base "$build" "$work/$label$r-held"
      "$build/tools/planets-db" compute "$work/$label$r-held/" --event 2 --bodies "$held_bodies" >/dev/null 2>&1
      run_sequence "$build" "$work/$label$r-held" "$label" held
      rm -rf "$work/$label$r-held"
    fi
  done
done

echo "objects: $objects, repeats: $repeats, engine: $([[ -n $server ]] && echo PostgreSQL || echo SQLite), method: ${METHOD:-classical}"
printf '%-8s %12s %12s %8s\n' workload "new obj/s" "old obj/s" ratio
for w in "${workloads[@]}"; do
  med() { grep "^$1 $w " "$work/times" | awk '{ print $3 }' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
  tn=$(med new)
  to=$(med old)
  awk -v w="$w" -v n="$objects" -v tn="$tn" -v to="$to" \
    'BEGIN { printf "%-8s %12.0f %12.0f %8.2f\n", w, n / tn, n / to, to / tn }'
done
