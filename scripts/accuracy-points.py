#!/usr/bin/env python3
"""Pluto, the osculating lunar points, the daily motions and the fixed stars
of both methods against swetest at the same TT; writes the section of
docs/accuracy.md between its "points" markers.

usage: scripts/accuracy-points.py BUILD_DIR [--count N] [--seed S] [--print]

Draws N random instants (Julian Dates of TT) in each era, runs
BUILD_DIR/astro/motion/motion-positions on them (both methods' longitudes,
latitudes and speeds, and the stars) and swetest with its data files (output
from its analytic fallback is refused), and tabulates the largest and the
99th-percentile error. swetest is a reference only: run here, never linked.
"""
import argparse
import concurrent.futures
import math
import random
import re
import subprocess
import sys

ERAS = [(1000, 1600), (1600, 1800), (1800, 2100), (2100, 3000)]
SWE = "0123456789mAtB"
SWE_INDEX = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15]
NAMES = {0: "Sun", 1: "Moon", 2: "Mercury", 3: "Venus", 4: "Mars", 5: "Jupiter", 6: "Saturn", 7: "Uranus",
         8: "Neptune", 9: "Pluto", 10: "mean node", 11: "mean apogee", 14: "true node (16)",
         15: "osculating apogee (17)"}


def julian_day(year):
    return 2451545.0 + (year - 2000.0) * 365.25


def reference(jd, ut=False):
    out = subprocess.run(["swetest", f"-bj{jd:.6f}", f"-p{SWE}", "-fPlbs", "-head", "-eswe", "-speed"] +
                         (["-ut"] if ut else []),
                         capture_output=True, text=True, check=True).stdout
    if "Moshier" in out or "warning" in out:
        sys.exit(f"swetest did not use its data files at JD {jd}: {out.strip()}")
    rows = [line for line in out.splitlines() if line.strip()]
    result = {}
    for index, line in zip(SWE_INDEX, rows):
        f = line[17:].split()
        result[index] = (float(f[0]), float(f[1]), float(f[2]))
    return result


def ours(build, jds, ut=False):
    text = subprocess.run([f"{build}/astro/motion/motion-positions"] + (["--ut"] if ut else []),
                          input="\n".join(f"{jd:.6f}" for jd in jds),
                          capture_output=True, text=True, check=True).stdout
    bodies, stars = {}, {}
    for line in text.splitlines():
        f = line.split()
        jd, index = float(f[0]), int(f[1])
        values = [float(x) for x in f[2:]]
        (stars if index > 1000 else bodies)[(jd, index)] = values
    return bodies, stars


def angle(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0) * 3600.0


def stat(values):
    v = sorted(x for x in values if not math.isnan(x))
    if not v:
        return "—"
    return f"{v[-1]:.2f} / {v[min(len(v) - 1, int(0.99 * len(v)))]:.2f}"


def measure(build, count, seed):
    rng = random.Random(seed)
    per_era = []
    for first, last in ERAS:
        jds = [round(rng.uniform(julian_day(first), julian_day(last)), 6) for _ in range(count)]
        bodies, stars = ours(build, jds)
        with concurrent.futures.ThreadPoolExecutor(6) as pool:
            refs = dict(zip(jds, pool.map(reference, jds)))
        per_era.append((first, last, jds, bodies, stars, refs))
    # 1800 to the end of the observed Delta T table, at the same UT.
    jds = [round(rng.uniform(julian_day(1800), julian_day(2025)), 6) for _ in range(count)]
    bodies, _ = ours(build, jds, ut=True)
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        refs = dict(zip(jds, pool.map(lambda jd: reference(jd, ut=True), jds)))
    return per_era, (jds, bodies, refs)


def position_error(values, ref, modern):
    lon, lat = (values[3], values[4]) if modern else (values[0], values[1])
    if math.isnan(lon):
        return math.nan
    return max(angle(lon, ref[0]), abs(lat - ref[1]) * 3600.0)


def tables(measured, count, seed):
    per_era, (ut_jds, ut_bodies, ut_refs) = measured
    era_heads = " | ".join(f"{a}–{b}" for a, b, *_ in per_era)
    lines = [f"{count} random instants an era (seed {seed}), the same TT (the last column: the same UT, the "
             "modern method at UT + its ΔT, the classical one at the UT with no ΔT), largest / 99th percentile "
             "in arc-seconds (the larger of the longitude's and the latitude's error):", "",
             f"| body | method | {era_heads} | 1800–2025 at the same UT |",
             "|---|---|" + "---:|" * (len(per_era) + 1)]
    for body, methods in ((9, ("classical", "modern")), (14, ("modern",)), (15, ("modern",))):
        for method in methods:
            cells = []
            for _, _, jds, bodies, _, refs in per_era:
                cells.append(stat(position_error(bodies[(jd, body)], refs[jd][body], method == "modern")
                                  for jd in jds))
            cells.append(stat(position_error(ut_bodies[(jd, body)], ut_refs[jd][body], method == "modern")
                              for jd in ut_jds))
            lines.append(f"| {NAMES[body]} | {method} | " + " | ".join(cells) + " |")
    lines += ["", "Daily motion against the reference's speed, 1800–2100, largest error in arc-seconds a day, and "
              "the instants whose sign differs where the reference's speed is more than 0.001° a day from zero:",
              "", "| body | classical | modern | wrong sign (classical / modern) |", "|---|---:|---:|---:|"]
    _, _, jds, bodies, _, refs = next(e for e in per_era if e[0] == 1800)
    for body in SWE_INDEX:
        errors = {False: [], True: []}
        wrong = {False: 0, True: 0}
        for jd in jds:
            v, ref = bodies[(jd, body)], refs[jd][body]
            for modern in (False, True):
                speed = v[5] if modern else v[2]
                if math.isnan(speed):
                    continue
                errors[modern].append(abs(speed - ref[2]) * 3600.0)
                if abs(ref[2]) > 0.001 and (speed > 0) != (ref[2] > 0):
                    wrong[modern] += 1
        cells = [f"{max(errors[m]):.3f}" if errors[m] else "—" for m in (False, True)]
        signs = " / ".join(str(wrong[m]) if errors[m] else "—" for m in (False, True))
        lines.append(f"| {NAMES[body]} | {cells[0]} | {cells[1]} | {signs} |")
    lines += ["", "Fixed stars: the classical longitude (the 1950 value moved 50.3″ a year) against the modern "
              "one (IAU 2006 precession, nutation, aberration), all 124 stars, largest / 99th percentile "
              "difference in arc-seconds:", "", f"| | {era_heads} |", "|---|" + "---:|" * len(per_era)]
    cells = []
    for _, _, jds, _, stars, _ in per_era:
        cells.append(stat(angle(v[0], v[1]) for (jd, _), v in stars.items()))
    lines.append("| classical − modern | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--print", action="store_true", help="print the tables instead of writing the page")
    args = ap.parse_args()
    text = tables(measure(args.build, args.count, args.seed), args.count, args.seed)
    if args.print:
        print(text)
        return
    path = "docs/accuracy.md"
    page = open(path, encoding="utf-8").read()
    begin, end = "<!-- points: begin -->", "<!-- points: end -->"
    if begin not in page:
        sys.exit(f"{path} has no {begin} marker")
    page = re.sub(re.escape(begin) + ".*?" + re.escape(end), lambda _: f"{begin}\n{text}\n{end}", page,
                  flags=re.S)
    open(path, "w", encoding="utf-8").write(page)


if __name__ == "__main__":
    main()
