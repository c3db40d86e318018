#!/usr/bin/env bash
# Makes astro/modern/testdata/pluto_reference.txt: reference positions of
# Pluto that the modern method's integrated table is held to in the suite,
# from Debian's swetest with its data files at fixed Julian Dates of TT.
# usage: scripts/pluto-reference.sh > astro/modern/testdata/pluto_reference.txt
# swetest is run here only, as a reference: nothing is fitted to it, and the
# build never needs it.
set -euo pipefail
command -v swetest >/dev/null || { echo "pluto-reference: swetest is not installed" >&2; exit 1; }

# Every 50 years from 1000 to 3000 and every 10 from 1800 to 2100, each at an
# odd time of day; fixed, so that the table changes only when this list does.
instants=()
for ((y = 1000; y <= 3000; y += 50)); do instants+=("$(awk -v y="$y" 'BEGIN { printf "%.3f", 2451545.0 + (y - 2000) * 365.25 + 0.137 }')"); done
for ((y = 1805; y <= 2095; y += 10)); do instants+=("$(awk -v y="$y" 'BEGIN { printf "%.3f", 2451545.0 + (y - 2000) * 365.25 + 0.611 }')"); done

echo "# Reference positions of Pluto for the modern method's test, made by"
echo "#   scripts/pluto-reference.sh > astro/modern/testdata/pluto_reference.txt"
echo "# from swetest $(swetest -bj2451545 -p0 2>&1 | grep -o "version [^ ]*" | head -1) with -eswe (its data files)."
echo "# Columns: Julian Date (TT), apparent geocentric longitude and latitude of"
echo "# the true equinox and ecliptic of date, geometric heliocentric longitude"
echo "# and latitude of date (degrees)."
for jd in "${instants[@]}"; do
  geo=$(swetest "-bj$jd" -p9 -fPlb -head -eswe)
  helio=$(swetest "-bj$jd" -p9 -fPlb -head -eswe -hel -true)
  if grep -qi "moshier\|warning" <<<"$geo$helio"; then
    echo "pluto-reference: swetest did not use its data files at JD $jd" >&2
    exit 1
  fi
  echo "$jd $(awk '{print $(NF-1), $NF}' <<<"$geo") $(awk '{print $(NF-1), $NF}' <<<"$helio")"
done
