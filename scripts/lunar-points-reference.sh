#!/usr/bin/env bash
# Makes astro/modern/testdata/lunar_points_reference.txt: reference positions
# of the osculating node and apogee of the Moon's orbit (the reference's
# bodies t and B) that the modern method is held to in the suite, from
# Debian's swetest with its data files at fixed Julian Dates of TT.
# usage: scripts/lunar-points-reference.sh > astro/modern/testdata/lunar_points_reference.txt
# swetest is run here only, as a reference; the build never needs it.
set -euo pipefail
command -v swetest >/dev/null || { echo "lunar-points-reference: swetest is not installed" >&2; exit 1; }

# Every 100 years from 1000 to 3000 and every 7 from 1800 to 2100, each at an
# odd time of day; fixed, so that the table changes only when this list does.
instants=()
for ((y = 1000; y <= 3000; y += 100)); do instants+=("$(awk -v y="$y" 'BEGIN { printf "%.3f", 2451545.0 + (y - 2000) * 365.25 + 0.293 }')"); done
for ((y = 1801; y <= 2100; y += 7)); do instants+=("$(awk -v y="$y" 'BEGIN { printf "%.3f", 2451545.0 + (y - 2000) * 365.25 + 0.715 }')"); done

echo "# Reference positions of the osculating lunar node and apogee for the"
echo "# modern method's test, made by"
echo "#   scripts/lunar-points-reference.sh > astro/modern/testdata/lunar_points_reference.txt"
echo "# from swetest $(swetest -bj2451545 -p0 2>&1 | grep -o "version [^ ]*" | head -1) with -eswe (its data files)."
echo "# Columns: Julian Date (TT), the node's longitude, the apogee's longitude"
echo "# and latitude, of the true equinox and ecliptic of date (degrees)."
for jd in "${instants[@]}"; do
  out=$(swetest "-bj$jd" -ptB -fPlb -head -eswe)
  if grep -qi "moshier\|warning" <<<"$out"; then
    echo "lunar-points-reference: swetest did not use its data files at JD $jd" >&2
    exit 1
  fi
  mapfile -t rows < <(grep . <<<"$out" | awk '{print $(NF-1), $NF}')
  echo "$jd ${rows[0]%% *} ${rows[1]}"
done
