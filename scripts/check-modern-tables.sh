#!/usr/bin/env bash
# Regenerates the modern method's table of the theories and compares it with
# the committed one byte for byte (about 5 minutes on 6 cores).
# usage: scripts/check-modern-tables.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The header names the output path given on the command line: write to the
# committed table's relative path inside the scratch directory.
generator=$(cd "$build" && pwd)/astro/modern/series/modern-make-tables
mkdir -p "$out/astro/modern/tables"
(cd "$out" && "$generator" astro/modern/tables/theories.mtab --jobs 6 >/dev/null)
if cmp -s "$out/astro/modern/tables/theories.mtab" "$here/astro/modern/tables/theories.mtab"; then
  echo "check-modern-tables: the committed table is what the generator makes"
else
  echo "check-modern-tables: the committed table differs from a fresh one" >&2
  exit 1
fi
