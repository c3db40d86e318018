#!/usr/bin/python3
"""Measures both computation methods against the modern reference program
`swetest` (Debian: swetest with swe-basic-data and swe-standard-data, its
files of the numerical integration for 1800-2400 and beyond) and writes the
tables of docs/accuracy.md between its "measured" markers.

  scripts/accuracy.py [BUILD_DIR] [--per-era N]     (python3's standard library)

The program's side: for each method a base of N random instants per era
(default 300; uniform in time, places uniform in latitude -60..60 and in
longitude), computed with `planets-db compute` and read back with
`planets-db export chart`, once per house system. The reference's side, for
the same instants:
  bodies at the same Universal Time (what a user compares), and at the
    instant the method itself takes (the method's own error): the clock time
    as Terrestrial Time in the classical method, UT + the method's Delta T
    in the modern one;
  house cusps 1-12 and the Vertex at the same Universal Time, in the
    reference's system of the same definition;
  its Delta T against the modern method's (build/astro/time/delta-t).
Errors are those of the stored whole seconds. The reference is run only as a
separate program; the script refuses to measure when it reports that it fell
back to its analytic ephemeris (its data files missing).
"""
import concurrent.futures
import csv
import io
import math
import os
import random
import re
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
BUILD = os.path.abspath(args[0]) if args else os.path.join(ROOT, "build")
PER_ERA = 300
if "--per-era" in sys.argv:
    PER_ERA = int(sys.argv[sys.argv.index("--per-era") + 1])
DB = os.path.join(BUILD, "tools", "planets-db")
DELTA_T = os.path.join(BUILD, "astro", "time", "delta-t")
REFERENCE = "swetest"

BODIES = ["sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn", "uranus", "neptune", "pluto", "node",
          "apogee"]
NAMES = {"sun": "Sun", "moon": "Moon", "mercury": "Mercury", "venus": "Venus", "mars": "Mars",
         "jupiter": "Jupiter", "saturn": "Saturn", "uranus": "Uranus", "neptune": "Neptune", "pluto": "Pluto",
         "node": "Mean node", "apogee": "Mean apogee"}
# The reference's body list in the order of BODIES: 0-9, mean node, mean apogee.
REFERENCE_BODIES = "0123456789mA"
ERAS = [(1000, 1600), (1600, 1800), (1800, 2025), (2025, 2100), (2100, 3000)]
# House systems 0-10 and the reference's letter of the same definition; the
# reference's "equal / MC" puts the Midheaven on cusp 10, this program's
# system 6 on cusp 1 (its cusp k is the reference's k + 9).
SYSTEMS = {0: "R", 1: "C", 2: "P", 3: "T", 4: "K", 5: "A", 6: "D", 7: "X", 8: "O", 9: "M", 10: "N"}
SYSTEM_NAMES = {0: "Regiomontanus", 1: "Campanus", 2: "Placidus", 3: "topocentric", 4: "Koch",
                5: "equal from the Ascendant", 6: "equal from the Midheaven", 7: "meridian", 8: "Porphyry",
                9: "Morinus", 10: "signs from 0° Aries"}
POLAR_LATITUDES = [70.0, 80.0, 89.9, -70.0, -80.0, -89.9]
POLAR_SYSTEMS = [0, 1, 3, 5, 8]


def julian_day_to_date(jd):
    """Historical calendar date (Julian before 1582-10-15) and seconds of a Julian day."""
    z = math.floor(jd + 0.5)
    f = jd + 0.5 - z
    a = z
    if z >= 2299161:
        alpha = math.floor((z - 1867216.25) / 36524.25)
        a = z + 1 + alpha - math.floor(alpha / 4)
    b = a + 1524
    c = math.floor((b - 122.1) / 365.25)
    d = math.floor(365.25 * c)
    e = math.floor((b - d) / 30.6001)
    day = b - d - math.floor(30.6001 * e)
    month = e - 1 if e < 14 else e - 13
    year = c - 4716 if month > 2 else c - 4715
    return year, month, day, round(f * 86400)


def date_to_julian_day(year, month, day, seconds):
    if month <= 2:
        year -= 1
        month += 12
    b = 0
    if (year, month, day) >= (1582, 10, 15):
        a = math.floor(year / 100)
        b = 2 - a + math.floor(a / 4)
    return math.floor(365.25 * (year + 4716)) + math.floor(30.6001 * (month + 1)) + day + b - 1524.5 + seconds / 86400


def instants(rng, lo, hi, n):
    """n events (year, month, day, seconds, latitude, longitude) between the years lo and hi."""
    start, end = date_to_julian_day(lo, 1, 1, 0), date_to_julian_day(hi, 1, 1, 0)
    out = []
    while len(out) < n:
        y, mo, d, s = julian_day_to_date(math.floor(rng.uniform(start, end)) + 0.5)
        s = rng.randrange(1, 86400)  # never midnight, which reads as "no time"
        # Whole seconds of arc, which the events store exactly.
        lat = round(rng.uniform(-60.0, 60.0) * 3600) / 3600
        lon = round(rng.uniform(-180.0, 180.0) * 3600) / 3600
        if lat == 0.0 or lon == 0.0:
            continue
        out.append((y, mo, d, s, lat, lon))
    return out


def reference(*arguments):
    r = subprocess.run([REFERENCE, *arguments, "-head"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    text = r.stdout + r.stderr
    if r.returncode != 0 or "warning" in text or "not found" in text:
        sys.exit(f"{REFERENCE} {' '.join(arguments)}: it reports\n{text}\nIt computes from its analytic fallback "
                 "without its data files: install swe-basic-data and swe-standard-data. Nothing was measured.")
    return [float(v) for v in text.split()]


def reference_bodies(jd, ut):
    return reference(f"-bj{jd:.9f}", *(["-ut"] if ut else []), f"-p{REFERENCE_BODIES}", "-fl", "-eswe")


def reference_houses(jd_ut, lat, lon, system):
    values = reference(f"-bj{jd_ut:.9f}", "-ut", f"-house{lon:.9f},{lat:.9f},{SYSTEMS[system]}", "-p", "-fl", "-eswe")
    cusps = values[:12]
    if system == 6:
        cusps = [cusps[(k + 9) % 12] for k in range(12)]
    return cusps, values[12], values[15]  # cusps, Ascendant, Vertex


def reference_delta_t(jd_ut):
    r = subprocess.run([REFERENCE, f"-bj{jd_ut:.6f}", "-ut", "-p0"], capture_output=True, text=True)
    return float(re.search(r"delta t: *([-0-9.]+) sec", r.stdout).group(1))


def dms(degrees):
    """A whole number of seconds of arc as D:M:S, as the import takes it exactly."""
    seconds = round(abs(degrees) * 3600)
    return f"{'-' if degrees < 0 else ''}{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def program(args_, check=True):
    r = subprocess.run([DB, *args_], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if check and r.returncode != 0:
        sys.exit(f"planets-db {' '.join(args_)}: {r.stderr}")
    return r.stdout


def program_charts(tmp, method, system, events, bodies=True, name="random"):
    """Chart rows, in the order of the events, of a base of this method and house system (the cusps
    only unless `bodies`)."""
    base = os.path.join(tmp, f"{name}-{method}-{system}")
    program(["init", base, "--house-system", str(system), "--ephemeris", method])
    with open(os.path.join(tmp, "objects.csv"), "w") as f:
        f.write("object\n" + "".join(f"{k + 1}\n" for k in range(len(events))))
    with open(os.path.join(tmp, "events.csv"), "w") as f:
        f.write("object,event,event_id,date,time,town,latitude,longitude\n")
        for k, (y, mo, d, s, lat, lon) in enumerate(events):
            f.write(f"{k + 1},1,{k + 1},{y:04d}-{mo:02d}-{d:02d},{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d},"
                    f"0,{dms(lat)},{dms(lon)}\n")
    program(["import", base, "objects", os.path.join(tmp, "objects.csv")])
    program(["import", base, "events", os.path.join(tmp, "events.csv")])
    cusps = ",".join(f"cusp{k}" for k in range(1, 13))
    wanted = (",".join(BODIES) + "," if bodies else "") + cusps + ",vertex"
    program(["compute", base, "--event", "1", "--bodies", wanted])
    rows = list(csv.DictReader(io.StringIO(program(["export", base, "chart", "--event", "1"]))))
    rows.sort(key=lambda r: int(r["object"]))
    return rows


def arcseconds(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0) * 3600.0


def percentile99(values):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, math.ceil(0.99 * len(s)) - 1)]


def cell(values):
    if not values:
        return "—"
    return f"{max(values):.1f} / {percentile99(values):.1f}"


def body_table(errors):
    """errors[body][era] -> list of arcseconds."""
    head = "| body | " + " | ".join(f"{lo}–{hi}" for lo, hi in ERAS) + " |"
    lines = [head, "|---|" + "---:|" * len(ERAS)]
    for body in BODIES:
        lines.append(f"| {NAMES[body]} | " + " | ".join(cell(errors[body][e]) for e in range(len(ERAS))) + " |")
    return lines


def house_table(errors):
    head = "| house system | " + " | ".join(f"{lo}–{hi}" for lo, hi in ERAS) + " |"
    lines = [head, "|---|" + "---:|" * len(ERAS)]
    for system in SYSTEMS:
        for what in ("cusps", "vertex"):
            name = f"{system} {SYSTEM_NAMES[system]}" if what == "cusps" else "  Vertex"
            if what == "vertex" and system != 0:
                continue  # the Vertex is the same in every system
            lines.append(f"| {name} | " + " | ".join(cell(errors[(system, what)][e]) for e in range(len(ERAS))) +
                         " |")
    return lines


def main():
    for binary in (DB, DELTA_T):
        if not os.path.exists(binary):
            sys.exit(f"{binary}: not built (build first, or give the build directory)")
    rng = random.Random(20270103)
    events, era_of = [], []
    for e, (lo, hi) in enumerate(ERAS):
        for ev in instants(rng, lo, hi, PER_ERA):
            events.append(ev)
            era_of.append(e)
    jd_ut = [date_to_julian_day(y, mo, d, s) for (y, mo, d, s, _, _) in events]
    ours_dt = [float(v) for v in subprocess.run([DELTA_T], input="".join(f"{jd:.9f}\n" for jd in jd_ut),
                                               capture_output=True, text=True).stdout.split()]

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1))
    at_ut = list(pool.map(lambda jd: reference_bodies(jd, True), jd_ut))
    at_clock = list(pool.map(lambda jd: reference_bodies(jd, False), jd_ut))
    at_tt = list(pool.map(lambda p: reference_bodies(p[0] + p[1] / 86400.0, False), zip(jd_ut, ours_dt)))
    houses = {}
    for system in SYSTEMS:
        houses[system] = list(pool.map(lambda k: reference_houses(jd_ut[k], events[k][4], events[k][5], system),
                                       range(len(events))))

    sections = []
    with tempfile.TemporaryDirectory(prefix="planets-accuracy-") as tmp:
        for method in ("modern", "classical"):
            charts = {system: program_charts(tmp, method, system, events, bodies=system == 0) for system in SYSTEMS}
            same_ut = {b: [[] for _ in ERAS] for b in BODIES}
            own = {b: [[] for _ in ERAS] for b in BODIES}
            cusp_errors = {(s, w): [[] for _ in ERAS] for s in SYSTEMS for w in ("cusps", "vertex")}
            missing = 0
            for k, row in enumerate(charts[0]):
                e = era_of[k]
                theirs_at_own = at_tt[k] if method == "modern" else at_clock[k]
                for i, body in enumerate(BODIES):
                    if row[body] == "":
                        missing += 1
                        continue
                    value = float(row[body])
                    same_ut[body][e].append(arcseconds(value, at_ut[k][i]))
                    own[body][e].append(arcseconds(value, theirs_at_own[i]))
            for system in SYSTEMS:
                for k, row in enumerate(charts[system]):
                    e = era_of[k]
                    cusps, _, vertex = houses[system][k]
                    for c in range(12):
                        if row[f"cusp{c + 1}"] != "":
                            cusp_errors[(system, "cusps")][e].append(arcseconds(float(row[f"cusp{c + 1}"]), cusps[c]))
                    if row["vertex"] != "":
                        cusp_errors[(system, "vertex")][e].append(arcseconds(float(row["vertex"]), vertex))
            sections.append((method, same_ut, own, cusp_errors, missing))

        polar = polar_cases(tmp, rng)

    dt_rows = []
    for year in (1000, 1200, 1400, 1600, 1700, 1800, 1900, 2000, 2025, 2050, 2100, 2500, 3000):
        jd = date_to_julian_day(year, 1, 1, 0)
        ours = float(subprocess.run([DELTA_T], input=f"{jd}\n", capture_output=True, text=True).stdout)
        dt_rows.append((year, ours, reference_delta_t(jd)))

    write_page(sections, polar, dt_rows)


def polar_cases(tmp, rng):
    """For each method and the systems that put the Ascendant on cusp 1: in how many instants at the polar
    latitudes cusp 1 is the setting point (half a turn from the reference's Ascendant), and the largest error
    of the other instants."""
    events = []
    for lat in POLAR_LATITUDES:
        for (y, mo, d, s, _, lon) in instants(rng, 1900, 2025, 30):
            events.append((y, mo, d, s, lat, lon))
    jd_ut = [date_to_julian_day(y, mo, d, s) for (y, mo, d, s, _, _) in events]
    result = {}
    for method in ("modern", "classical"):
        for system in POLAR_SYSTEMS:
            rows = program_charts(tmp, method, system, events, bodies=False, name="polar")
            setting, largest = 0, 0.0
            for k, row in enumerate(rows):
                _, asc, _ = reference_houses(jd_ut[k], events[k][4], events[k][5], system)
                if row["cusp1"] == "":
                    continue
                err = arcseconds(float(row["cusp1"]), asc)
                if err > 90 * 3600:
                    setting += 1
                else:
                    largest = max(largest, err)
            result[(method, system)] = (setting, len(rows), largest)
    return result


def write_page(sections, polar, dt_rows):
    out = ["<!-- measured: begin -->"]
    for method, same_ut, own, cusp_errors, missing in sections:
        out += [f"### The {method} method", "",
                "Bodies at the same Universal Time as the reference (largest / 99th percentile, arcseconds):", ""]
        out += body_table(same_ut)
        what = "UT + its ΔT" if method == "modern" else "the clock time taken as Terrestrial Time"
        out += ["", f"Bodies at the instant the method takes ({what}): the method's own error, arcseconds:", ""]
        out += body_table(own)
        out += ["", "House cusps 1–12 (all twelve together) and the Vertex at the same Universal Time, arcseconds:",
                ""]
        out += house_table(cusp_errors)
        if missing:
            out += ["", f"{missing} body positions were not computable and are left out."]
        out += [""]
    out += ["### Beyond the polar circles", "",
            f"Cusp 1 at latitudes {', '.join(f'{l:g}°' for l in POLAR_LATITUDES)} ({len(POLAR_LATITUDES) * 30} "
            "instants 1900–2025 a system): how often it is the setting point of the ecliptic, half a turn from the "
            "reference's Ascendant, and the largest error where it is not (arcseconds).", "",
            "| system | modern: setting | modern: largest | classical: setting | classical: largest |",
            "|---|---:|---:|---:|---:|"]
    for system in POLAR_SYSTEMS:
        m, c = polar[("modern", system)], polar[("classical", system)]
        out.append(f"| {system} {SYSTEM_NAMES[system]} | {m[0]} of {m[1]} | {m[2]:.1f} | {c[0]} of {c[1]} | "
                   f"{c[2]:.1f} |")
    out += ["", "### ΔT", "", "The modern method's ΔT against the reference's (seconds, 1 January 0h UT):", "",
            "| year | modern method | reference | difference |", "|---:|---:|---:|---:|"]
    for year, ours, theirs in dt_rows:
        out.append(f"| {year} | {ours:.2f} | {theirs:.2f} | {ours - theirs:+.2f} |")
    out.append("<!-- measured: end -->")

    path = os.path.join(ROOT, "docs", "accuracy.md")
    with open(path, encoding="utf-8") as f:
        page = f.read()
    begin, end = page.index("<!-- measured: begin -->"), page.index("<!-- measured: end -->") + len("<!-- measured: end -->")
    with open(path, "w", encoding="utf-8") as f:
        f.write(page[:begin] + "\n".join(out) + page[end:])
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
