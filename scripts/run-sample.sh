#!/usr/bin/env bash
# Installs what is missing, builds in Release, makes a sample base with
# planets-db, runs planets on it for a planet and for a pair with aspects, and
# shows the first results with planets-db export.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release

db=build/tools/planets-db
planets=build/run/planets
base=build/sample-base
objects=${SAMPLE_OBJECTS:-200}

echo "== a sample base in $base/ ($objects objects, 2 events each, house system 2)"
rm -rf "$base"
"$db" init "$base" --house-system 2
"$db" import "$base" towns tools/sample/towns.csv
"$db" sample "$base" --objects "$objects" --events 2

# The program takes the base directory as a plain prefix: the separator ends it.
runs=0
run_planets() {
  runs=$((runs + 1))
  local log=$base/planets-$runs.log code=0
  echo "== planets $*"
  "$planets" "$@" </dev/null >"$log" 2>&1 || code=$?
  echo "exit code $code (screen output in $log)"
  return "$code"
}

if [[ ! -x $planets ]]; then
  echo "== $planets is not built: the run and the results are skipped"
  exit 0
fi
run_planets "$base/" /e:1 /p:258                 # the Moon at event 1
run_planets "$base/" /e:1 /p:257 /e:2 /p:262     # Sun at event 1, Mars at event 2, and their aspect

# Exports go to files first: a pipe closed early by head must not fail the script.
show() {
  local title=$1 file=$2
  shift 2
  "$db" "$@" >"$file"
  echo "== $title ($(($(wc -l <"$file") - 1)) records; all of them in $file)"
  head -n 6 "$file"
}
show "positions, angles as sign and degrees" "$base/positions.csv" export "$base" positions --dms
show "aspects" "$base/aspects.csv" export "$base" aspects
show "objects whose Moon at event 1 stands between 350 and 10 degrees" "$base/find.csv" \
  find "$base" --event 1 --body 258 --from 350 --to 10
