#!/usr/bin/env bash
# Makes astro/modern/testdata/reference.txt: the reference positions the
# modern method's suite test is held to, from Debian's swetest with its data
# files (swe-basic-data, swe-standard-data) at fixed Julian Dates of TT.
# usage: scripts/modern-reference.sh > astro/modern/testdata/reference.txt
# swetest is run here only; the table is data, and the build never needs it.
set -euo pipefail
command -v swetest >/dev/null || { echo "modern-reference: swetest is not installed" >&2; exit 1; }

# Instants spread over 1000-3000, denser in 1800-2100, each at an odd time of
# day; fixed, so that the table changes only when this list does.
instants=(
  2086302.137 2159418.911 2232533.264 2305649.702 2342207.455 2378765.083
  2397044.618 2415021.250 2429385.771 2440587.914 2444239.512 2447892.233
  2451545.000 2455197.686 2458849.349 2460676.808 2469807.141 2488070.455
  2524593.301 2597639.777 2670779.019 2743866.532 2816787.598 2816973.064
)
echo "# Reference positions for the modern method's test, made by"
echo "#   scripts/modern-reference.sh > astro/modern/testdata/reference.txt"
echo "# from swetest $(swetest -bj2451545 -p0 2>&1 | grep -o "version [^ ]*" | head -1) with -eswe (its data files)."
echo "# Columns: Julian Date (TT), body index, apparent geocentric longitude and"
echo "# latitude of the true equinox and ecliptic of date (degrees); for Mercury"
echo "# to Neptune also the geometric heliocentric longitude and latitude of date."
bodies=(0 1 2 3 4 5 6 7 8 10 11)
for jd in "${instants[@]}"; do
  geo=$(swetest "-bj$jd" -p012345678mA -fPlb -head -eswe)
  helio=$(swetest "-bj$jd" -p2345678 -fPlb -head -eswe -hel -true)
  if grep -qi "moshier\|warning" <<<"$geo$helio"; then
    echo "modern-reference: swetest did not use its data files at JD $jd" >&2
    exit 1
  fi
  mapfile -t g < <(grep . <<<"$geo" | awk '{print $(NF-1), $NF}')
  mapfile -t h < <(grep . <<<"$helio" | awk '{print $(NF-1), $NF}')
  for i in "${!bodies[@]}"; do
    b=${bodies[$i]}
    if ((b >= 2 && b <= 8)); then
      echo "$jd $b ${g[$i]} ${h[$((b - 2))]}"
    else
      echo "$jd $b ${g[$i]}"
    fi
  done
done
