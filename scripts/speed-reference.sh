#!/usr/bin/env bash
# Makes astro/motion/testdata/speed_reference.txt: the reference's longitude
# speeds that the modern method's daily motion is held to in the suite, from
# Debian's swetest with its data files at fixed Julian Dates of TT.
# usage: scripts/speed-reference.sh > astro/motion/testdata/speed_reference.txt
# swetest is run here only, as a reference; the build never needs it.
set -euo pipefail
command -v swetest >/dev/null || { echo "speed-reference: swetest is not installed" >&2; exit 1; }

# Every 11 years from 1800 to 2100 at an odd time of day, fixed.
instants=()
for ((y = 1800; y <= 2100; y += 11)); do instants+=("$(awk -v y="$y" 'BEGIN { printf "%.3f", 2451545.0 + (y - 2000) * 365.25 + 0.421 }')"); done

echo "# Reference longitude speeds for the daily motion's test, made by"
echo "#   scripts/speed-reference.sh > astro/motion/testdata/speed_reference.txt"
echo "# from swetest $(swetest -bj2451545 -p0 2>&1 | grep -o "version [^ ]*" | head -1) with -eswe -speed (its data files)."
echo "# Columns: Julian Date (TT), body index (14 the true node, 15 the"
echo "# osculating apogee), apparent longitude of date (degrees), its speed"
echo "# (degrees a day)."
bodies=(0 1 2 3 4 5 6 7 8 9 10 11 14 15)
for jd in "${instants[@]}"; do
  out=$(swetest "-bj$jd" -p0123456789mAtB -fPls -head -eswe -speed)
  if grep -qi "moshier\|warning" <<<"$out"; then
    echo "speed-reference: swetest did not use its data files at JD $jd" >&2
    exit 1
  fi
  mapfile -t rows < <(grep . <<<"$out" | awk '{print $(NF-1), $NF}')
  for i in "${!bodies[@]}"; do echo "$jd ${bodies[$i]} ${rows[$i]}"; done
done
