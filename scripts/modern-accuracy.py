#!/usr/bin/env python3
"""Error of the modern method's body positions against swetest at the same TT.

usage: scripts/modern-accuracy.py BUILD_DIR [--count N] [--seed S] [--from YEAR] [--to YEAR]

Draws N random instants (Julian Dates of TT) between the two years, runs
BUILD_DIR/astro/modern/modern-positions on them and swetest (the reference,
with its data files; output from its analytic fallback is refused), and prints
per body the largest and the 99th-percentile error in arc-seconds, the larger
of the longitude's and the latitude's.
"""
import argparse
import concurrent.futures
import random
import subprocess
import sys

BODIES = {0: "Sun", 1: "Moon", 2: "Mercury", 3: "Venus", 4: "Mars", 5: "Jupiter", 6: "Saturn",
          7: "Uranus", 8: "Neptune", 9: "Pluto", 10: "mean Node", 11: "mean Apogee",
          14: "true Node", 15: "osc. Apogee"}
SWE_BODIES = "0123456789mAtB"
SWE_ORDER = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15]


def reference(jd, extra):
    out = subprocess.run(["swetest", f"-bj{jd:.6f}", f"-p{SWE_BODIES}", "-fPlbR", "-head", "-eswe"] + extra,
                         capture_output=True, text=True, check=True).stdout
    if "Moshier" in out or "warning" in out:
        sys.exit(f"swetest did not use its data files at JD {jd}: {out.strip()}")
    rows = [line for line in out.splitlines() if line.strip()]
    result = {}
    for index, line in zip(SWE_ORDER, rows):
        if index is None:
            continue
        fields = line[17:].split()
        result[index] = (float(fields[0]), float(fields[1]))
    return result


def julian_day(year):
    return 2451545.0 + (year - 2000.0) * 365.25


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--from", dest="first", type=float, default=1800)
    ap.add_argument("--to", dest="last", type=float, default=2100)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    jds = [round(rng.uniform(julian_day(args.first), julian_day(args.last)), 6) for _ in range(args.count)]
    ours_text = subprocess.run([f"{args.build}/astro/modern/modern-positions"],
                               input="\n".join(f"{jd:.6f}" for jd in jds), capture_output=True, text=True,
                               check=True).stdout
    ours = {}
    for line in ours_text.splitlines():
        f = line.split()
        ours[(float(f[0]), int(f[1]))] = (float(f[2]), float(f[3]))
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        refs = list(pool.map(lambda jd: reference(jd, []), jds))
    errors = {b: [] for b in BODIES}
    for jd, ref in zip(jds, refs):
        for b in BODIES:
            lon, lat = ours[(jd, b)]
            rlon, rlat = ref[b]
            dlon = (lon - rlon + 180.0) % 360.0 - 180.0
            errors[b].append((max(abs(dlon), abs(lat - rlat)) * 3600.0, jd))
    print(f"{args.count} instants, TT, {args.first:g} to {args.last:g}, seed {args.seed}")
    print(f"{'body':12} {'max':>8} {'p99':>8}  at JD")
    for b, name in BODIES.items():
        e = sorted(errors[b])
        p99 = e[min(len(e) - 1, int(0.99 * len(e)))][0]
        print(f"{name:12} {e[-1][0]:8.3f} {p99:8.3f}  {e[-1][1]:.6f}")


if __name__ == "__main__":
    main()
