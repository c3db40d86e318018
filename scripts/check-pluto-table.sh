#!/usr/bin/env bash
# Integrates Pluto's orbit again and compares the result with the committed
# table astro/modern/pluto_table.cpp byte for byte (about 7 minutes on one
# core: the giant planets' series are evaluated at every step).
# usage: scripts/check-pluto-table.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/astro/modern/pluto-generate" >"$out" 2>/dev/null
if cmp -s "$out" "$here/astro/modern/pluto_table.cpp"; then
  echo "check-pluto-table: the committed table is what the generator makes"
else
  echo "check-pluto-table: the committed table differs from a fresh integration" >&2
  exit 1
fi
