#!/usr/bin/env bash
# Two set-ups A and B (a build, an engine, a method) side by side on the
# same sequence of runs, in turns (which goes first alternates), medians of
# the repeats in objects per second and the ratio A over B.
#   bench/setups_side_by_side.sh A_BUILD A_ENGINE A_METHOD B_BUILD B_ENGINE B_METHOD OBJECTS REPEATS [WORKLOADS...]
# ENGINE: sqlite or a PostgreSQL URI. METHOD: classical or modern (a build
# without the option computes classically). Workloads (default all):
#   first   planets /e:1 /p:262 into empty result files
#   second  the same again, every result current
#   pair    planets /e:1 /p:257 /e:2 /p:262 after those (positions file holds
#           the first run's records: new Sun positions, new aspects)
#   charts  planets-db compute --event 1 on a fresh base (25 bodies, empty files)
#   filled  planets-db compute --event 1 on a fresh base whose positions file
#           already holds one record an object of event 2 (planets /e:2 /p:262)
# Each workload's base has a directory of its own: on a server a base's tables
# are named after its directory, and removing the directory leaves them.
# Examples: the server against SQLite with one build, and the modern method
# against the classical one:
#   scripts/with-postgres.sh bash -c 'bench/setups_side_by_side.sh build "$PLANETS_TEST_PG" classical build sqlite classical 100000 3'
#   bench/setups_side_by_side.sh build sqlite modern build sqlite classical 1000000 3 first second pair
set -euo pipefail
ab=$1 ae=$2 am=$3 bb=$4 be=$5 bm=$6 objects=$7 repeats=$8
shift 8
workloads=("$@")
[[ ${#workloads[@]} -eq 0 ]] && workloads=(first second pair charts filled)
towns="$(dirname "$0")/../tools/sample/towns.csv"
work=$(mktemp -d /tmp/planets-setups-XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
make_base() {  # build engine method dir
  local args=(--house-system 2)
  [[ $2 != sqlite ]] && args+=(--engine "$2")
  "$1/tools/planets-db" init --help 2>&1 | grep -q -- --ephemeris && args+=(--ephemeris "$3")
  "$1/tools/planets-db" init "$4" "${args[@]}" >/dev/null
  "$1/tools/planets-db" import "$4" towns "$towns" >/dev/null
  "$1/tools/planets-db" sample "$4" --objects "$objects" >/dev/null 2>&1
}
timed() {  # label workload cmd...
  local label=$1 w=$2 t0 t1 rc
  shift 2
  t0=$(now); "$@" >/dev/null 2>&1 && rc=0 || rc=$?; t1=$(now)
  [[ $rc -ne 0 ]] && echo "warning: $label $w exited $rc" >&2
  echo "$label $w $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')" >>"$work/times"
}
has() { local x; for x in "${workloads[@]}"; do [[ $x == "$1" ]] && return 0; done; return 1; }
for ((r = 0; r < repeats; r++)); do
  order=(A B); ((r % 2 == 1)) && order=(B A)
  for label in "${order[@]}"; do
    if [[ $label == A ]]; then b=$ab e=$ae m=$am; else b=$bb e=$be m=$bm; fi
    d=$work/$label$r
    if has first || has second || has pair; then
      make_base "$b" "$e" "$m" "$d"
      has first && timed $label first "$b/run/planets" "$d/" /e:1 /p:262
      has second && timed $label second "$b/run/planets" "$d/" /e:1 /p:262
      has pair && timed $label pair "$b/run/planets" "$d/" /e:1 /p:257 /e:2 /p:262
      rm -rf "$d"
    fi
    if has charts; then
      d=$work/$label$r-charts; make_base "$b" "$e" "$m" "$d"; timed $label charts "$b/tools/planets-db" compute "$d" --event 1; rm -rf "$d"
    fi
    if has filled; then
      d=$work/$label$r-filled; make_base "$b" "$e" "$m" "$d"; "$b/run/planets" "$d/" /e:2 /p:262 >/dev/null 2>&1
      timed $label filled "$b/tools/planets-db" compute "$d" --event 1; rm -rf "$d"
    fi
  done
done
echo "objects: $objects, repeats: $repeats; A: $ab $([[ $ae == sqlite ]] && echo SQLite || echo server) $am; B: $bb $([[ $be == sqlite ]] && echo SQLite || echo server) $bm"
printf '%-8s %12s %12s %8s\n' workload "A obj/s" "B obj/s" "A/B"
for w in "${workloads[@]}"; do
  med() { grep "^$1 $w " "$work/times" | awk '{ print $3 }' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
  ta=$(med A); tb=$(med B)
  awk -v w="$w" -v n="$objects" -v ta="$ta" -v tb="$tb" 'BEGIN { printf "%-8s %12.0f %12.0f %8.2f\n", w, n / ta, n / tb, tb / ta }'
done
