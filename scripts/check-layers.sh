#!/usr/bin/env bash
# scripts/check-layers.sh [SOURCE_DIR]
#
# Checks that every #include of our own headers points down the layers, that
# the database libraries' headers stay in engine/ (and in tests), and that
# run/ and tools/ speak of records and outcomes (files/record_file.h), not of
# the record manager's operation and status codes. Prints one line per
# crossing, "file:line: includes X: why", and exits 1 when there is any.
#
# The layers, arrows down only (docs/design.md):
#   tools/ (planets-db)   run/ console/ files/ astro/ chart/ stats/ timezone/ records/
#   run/ (planets)        console/ files/ astro/ chart/ stats/ timezone/ records/
#   console/              records/
#   files/                engine/ records/      (the only user of engine/)
#   engine/               records/
#   stats/                chart/ astro/ timezone/ records/
#   chart/                astro/ timezone/ records/
#   astro/*               astro/ records/       (pure computation)
#   timezone/             records/
#   records/              nothing of ours
# tests/, bench/ and fuzz/ may use every layer; a *_test.cpp or *_bench.cpp
# in a layer's folder (and its *test_support.h) uses what its folder may,
# and tests/support/ besides.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2

# What each folder's files may include, besides the folder itself.
allowed() {
  case "$1" in
    tools) echo "run console files astro chart stats timezone records" ;;
    run) echo "console files astro chart stats timezone records" ;;
    console) echo "records" ;;
    files) echo "engine records" ;;
    engine) echo "records" ;;
    stats) echo "chart astro timezone records" ;;
    chart) echo "astro timezone records" ;;
    astro) echo "astro records" ;;
    timezone) echo "records" ;;
    records) echo "" ;;
    tests | bench | fuzz) echo "*" ;;
    *) echo "?" ;;
  esac
}

# The layer a path belongs to: its first folder (astro/angles is astro).
layer_of() { echo "${1%%/*}"; }

failures=0
report() {
  echo "$1"
  failures=$((failures + 1))
}

is_test_file() {
  case "$1" in
    *_test.cpp | *_test.h | *_bench.cpp | *_fuzz.cpp | *test_support.h | *test_support.cpp) return 0 ;;
    *) return 1 ;;
  esac
}

sources=$(find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o \
  \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) -print | sed 's|^\./||' | sort)

for file in $sources; do
  case "$file" in */*) ;; *) continue ;; esac  # nothing of ours lies at the top
  layer=$(layer_of "$file")
  may=$(allowed "$layer")
  if [ "$may" = "?" ]; then
    report "$file: folder $layer/ has no place in the layers; give it one in scripts/check-layers.sh and docs/design.md"
    continue
  fi
  test_file=false
  is_test_file "$file" && test_file=true

  # Our own headers: #include "folder/...".
  while IFS=: read -r line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
    case "$target" in */*) ;; *) continue ;; esac
    to=$(layer_of "$target")
    [ "$may" = "*" ] && continue
    [ "$to" = "$layer" ] && continue
    case " $may " in *" $to "*) continue ;; esac
    if $test_file && [[ "$target" == tests/support/* ]]; then continue; fi
    if [ "$to" = engine ]; then
      why="only files/ uses engine/; ask files/ (files/record_file.h, files/base_engine.h)"
    elif [ -z "$may" ]; then
      why="$layer/ includes nothing of ours"
    else
      why="$layer/ may use only $(sed -E 's/([a-z]+)/\1\//g' <<<"$may")"
    fi
    report "$file:$line: includes $target: $why"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")

  # The database libraries are the engine's: nobody else calls them.
  if [ "$layer" != engine ] && [ "$may" != "*" ] && ! $test_file; then
    while IFS=: read -r line text; do
      target=$(sed -E 's/.*<([^>]+)>.*/\1/' <<<"$text")
      report "$file:$line: includes <$target>: only engine/ uses the database libraries"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sqlite3|libpq-fe|libpq/[^>]*)\.h>' "$file")
  fi

  # Above files/, records are read and written through RecordFile's verbs
  # and told apart by its outcomes, not by the engine's codes.
  if [ "$layer" = run ] || [ "$layer" = tools ]; then
    while IFS=: read -r line text; do
      word=$(grep -oE '\bk(Op|Status)[A-Z][A-Za-z]*' <<<"$text" | head -n 1)
      report "$file:$line: uses $word: run/ and tools/ use RecordFile's getEqual/getFirst/getNext/... and kOk, kNoSuchKey, kNoMoreRecords, kNoSuchFile (files/record_file.h)"
    done < <(grep -nE '\bk(Op|Status)[A-Z][A-Za-z]*' "$file")
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures crossing(s) of the layers" >&2
  exit 1
fi
echo "check-layers: every include points down the layers"
