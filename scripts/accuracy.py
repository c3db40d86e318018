#!/usr/bin/python3
"""Measures the program's positions against a modern reference and writes the
tables of docs/accuracy.md (between its "measured" markers) and the plot
docs/accuracy-error.svg.

  scripts/accuracy.py [BUILD_DIR]     (Debian: python3-astropy)

The program's side: a base of objects with one event each, spread over the
years 1000 to 3000, computed with `planets-db compute` and read back with
`planets-db export chart`. The reference side, for the same instants:
  Sun, Moon, Mercury to Neptune: astropy's built-in ephemeris (the ERFA
    routines epv00, plan94 and moon98), get_body() in GeocentricTrueEcliptic
    of the date: apparent, true equinox of date, light time and aberration;
  mean node and mean apogee: the IERS 2003 fundamental arguments (faom03;
    faf03 + faom03 - fal03 + 180 degrees) plus the nutation in longitude of
    nut06a;
  Pluto: the reference values the unit tests use (astro/bodies/sky_test.cpp,
    a modern series valid 1885-2099), the only Pluto reference here;
  Ascendant and Midheaven: the apparent sidereal time gst06a and the true
    obliquity obl06 + nutation, in the classical formulas.
The program's clock time is compared as Terrestrial Time (the method's own
error); what the missing Delta T adds is estimated separately.
"""
import csv
import io
import math
import os
import re
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import erfa
from astropy.coordinates import GeocentricTrueEcliptic, get_body, solar_system_ephemeris
from astropy.time import Time
import astropy.units as u

warnings.simplefilter("ignore")  # ERFA's "dubious year" outside 1900-2100 is what is being measured

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
DB = os.path.join(BUILD, "tools", "planets-db")

PLANETS = ["sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn", "uranus", "neptune"]
BODIES = PLANETS + ["pluto", "node", "apogee", "cusp1", "cusp10"]
NAMES = {"sun": "Sun", "moon": "Moon", "mercury": "Mercury", "venus": "Venus", "mars": "Mars",
         "jupiter": "Jupiter", "saturn": "Saturn", "uranus": "Uranus", "neptune": "Neptune", "pluto": "Pluto",
         "node": "Mean node", "apogee": "Mean apogee", "cusp1": "Ascendant (cusp 1, Placidus)",
         "cusp10": "Midheaven (cusp 10, Placidus)"}
ERAS = [(1000, 1600), (1600, 1800), (1800, 1995), (1995, 2100), (2100, 3000)]
LATITUDE, LONGITUDE = 48.85, 2.35  # the houses' place (Paris)


def julian_day_to_date(jd):
    """Historical calendar date (Julian before 1582-10-15) and time of a Julian day."""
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
    seconds = round(f * 86400)
    return year, month, day, seconds


def date_to_julian_day(year, month, day, seconds):
    if month <= 2:
        year -= 1
        month += 12
    gregorian = (year, month, day) >= (1582, 10, 15)
    b = 0
    if gregorian:
        a = math.floor(year / 100)
        b = 2 - a + math.floor(a / 4)
    return math.floor(365.25 * (year + 4716)) + math.floor(30.6001 * (month + 1)) + day + b - 1524.5 + seconds / 86400


def pluto_references():
    """(day, month, year, hour, geocentric longitude) of the unit tests' Pluto rows."""
    text = open(os.path.join(ROOT, "astro", "bodies", "sky_test.cpp")).read()
    rows = []
    for m in re.finditer(r"\{(\d+), (\d+), (\d+), ([\d.]+), 9, ([\d.]+),", text):
        d, mo, y, h, lon = m.groups()
        rows.append((int(d), int(mo), int(y), float(h), float(lon)))
    return rows


def instants():
    """Julian days from 1000 to 3000: every 2.5 years, at a day and hour that wander."""
    jds = []
    start = date_to_julian_day(1000, 1, 1, 0)
    k = 0
    while True:
        jd = start + k * 913.1 + (k * 37 % 29) + ((k * 7919) % 86400) / 86400.0
        if julian_day_to_date(jd)[0] >= 3000:
            break
        jds.append(round(jd * 86400) / 86400)
        k += 1
    return jds


def run(*args):
    r = subprocess.run([DB, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit(f"planets-db {' '.join(args)}: {r.stderr}")
    return r.stdout


def program_positions(events):
    """The program's chart longitudes for (year, month, day, seconds) events, in order."""
    with tempfile.TemporaryDirectory(prefix="planets-accuracy-") as tmp:
        base = os.path.join(tmp, "base")
        run("init", base, "--house-system", "2")
        with open(os.path.join(tmp, "objects.csv"), "w") as f:
            f.write("object\n" + "".join(f"{k + 1}\n" for k in range(len(events))))
        with open(os.path.join(tmp, "events.csv"), "w") as f:
            f.write("object,event,event_id,date,time,town,latitude,longitude\n")
            for k, (y, mo, d, s) in enumerate(events):
                date = f"{y:04d}-{mo:02d}-{d:02d}"
                time = f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}"
                if s == 0:
                    time = "00:00:01"  # midnight reads as "no time", which has no cusps
                f.write(f"{k + 1},1,{k + 1},{date},{time},0,{LATITUDE},{LONGITUDE}\n")
        run("import", base, "objects", os.path.join(tmp, "objects.csv"))
        run("import", base, "events", os.path.join(tmp, "events.csv"))
        run("compute", base, "--event", "1", "--bodies", ",".join(BODIES))
        rows = list(csv.DictReader(io.StringIO(run("export", base, "chart", "--event", "1"))))
    rows.sort(key=lambda r: int(r["object"]))
    return rows


def difference(a, b):
    """a - b in arcminutes, folded into -180..180 degrees."""
    return (((np.asarray(a) - np.asarray(b)) + 180.0) % 360.0 - 180.0) * 60.0


def reference(jds):
    t = Time(jds, format="jd", scale="tt")
    ref = {}
    with solar_system_ephemeris.set("builtin"):
        for name in PLANETS:
            ecl = get_body(name, t).transform_to(GeocentricTrueEcliptic(equinox=t))
            ref[name] = ecl.lon.to_value(u.deg)
    centuries = (np.asarray(jds) - 2451545.0) / 36525.0
    dpsi, deps = erfa.nut06a(np.asarray(jds), 0.0)
    nut = np.degrees(dpsi)
    ref["node"] = (np.degrees(erfa.faom03(centuries)) + nut) % 360
    ref["apogee"] = (np.degrees(erfa.faf03(centuries) + erfa.faom03(centuries) - erfa.fal03(centuries)) + 180 + nut) % 360
    # Houses: apparent sidereal time and true obliquity.
    ramc = erfa.gst06a(np.asarray(jds), 0.0, np.asarray(jds), 0.0) + math.radians(LONGITUDE)
    eps = erfa.obl06(np.asarray(jds), 0.0) + deps
    phi = math.radians(LATITUDE)
    ref["cusp10"] = np.degrees(np.arctan2(np.sin(ramc), np.cos(ramc) * np.cos(eps))) % 360
    ref["cusp1"] = np.degrees(np.arctan2(np.cos(ramc), -(np.sin(ramc) * np.cos(eps) + np.tan(phi) * np.sin(eps)))) % 360
    return ref


def delta_t_moon(year):
    """Arcminutes the Moon moves in Delta T (long-term parabola, -20 + 32 u^2 s)."""
    dt = -20 + 32 * ((year - 1820) / 100.0) ** 2
    return abs(dt) / 3600.0 * 0.5490 * 60.0


def svg_plot(series, path):
    """Error in arcminutes (log scale) against year, one polyline per body."""
    width, height, left, top, plot_w, plot_h = 900, 560, 70, 40, 620, 440
    lo, hi = -3, 3  # 0.001' to 1000'
    colours = ["#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4", "#f032e6", "#9a6324",
               "#469990", "#000000", "#808000", "#800000", "#aaaaaa", "#000075"]
    x = lambda year: left + (year - 1000) / 2000 * plot_w
    y = lambda err: top + plot_h - (min(max(math.log10(max(err, 10 ** lo)), lo), hi) - lo) / (hi - lo) * plot_h
    out = [f'<?xml version="1.0" encoding="UTF-8"?>',
           f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="DejaVu Sans, sans-serif" font-size="11">',
           f'<rect x="0" y="0" width="{width}" height="{height}" fill="#ffffff"/>',
           f'<text x="{left + plot_w / 2}" y="22" text-anchor="middle" font-size="15">'
           f'Error of the geocentric longitude against the reference, arcminutes</text>']
    for p in range(lo, hi + 1):
        out.append(f'<line x1="{left}" y1="{y(10 ** p):.1f}" x2="{left + plot_w}" y2="{y(10 ** p):.1f}" stroke="#ddd"/>')
        out.append(f'<text x="{left - 6}" y="{y(10 ** p) + 4:.1f}" text-anchor="end">{10.0 ** p:g}</text>')
    for year in range(1000, 3001, 250):
        out.append(f'<line x1="{x(year):.1f}" y1="{top}" x2="{x(year):.1f}" y2="{top + plot_h}" stroke="#eee"/>')
        out.append(f'<text x="{x(year):.1f}" y="{top + plot_h + 16}" text-anchor="middle">{year}</text>')
    for era_end in (1800, 1995, 2100):
        out.append(f'<line x1="{x(era_end):.1f}" y1="{top}" x2="{x(era_end):.1f}" y2="{top + plot_h}" '
                   f'stroke="#999" stroke-dasharray="4 3"/>')
    for k, (name, (years, errors)) in enumerate(series.items()):
        colour = colours[k % len(colours)]
        points = " ".join(f"{x(yr):.1f},{y(abs(e)):.1f}" for yr, e in zip(years, errors))
        if len(years) > 12:
            out.append(f'<polyline fill="none" stroke="{colour}" stroke-width="1" points="{points}"/>')
        else:
            for yr, e in zip(years, errors):
                out.append(f'<circle cx="{x(yr):.1f}" cy="{y(abs(e)):.1f}" r="3" fill="{colour}"/>')
        ly = top + 10 + k * 17
        out.append(f'<line x1="{left + plot_w + 15}" y1="{ly}" x2="{left + plot_w + 35}" y2="{ly}" '
                   f'stroke="{colour}" stroke-width="3"/>')
        out.append(f'<text x="{left + plot_w + 40}" y="{ly + 4}">{NAMES[name]}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    jds = instants()
    events = [julian_day_to_date(jd) for jd in jds]
    plutos = pluto_references()
    pluto_events = [(y, mo, d, round(h * 3600)) for d, mo, y, h, _ in plutos]
    rows = program_positions(events + pluto_events)
    main_rows, pluto_rows = rows[: len(events)], rows[len(events):]
    # The instants as the program reads them (a midnight was moved one second on).
    jds = [date_to_julian_day(y, mo, d, s if s else 1) for y, mo, d, s in events]
    years = np.array([e[0] + (e[1] - 0.5) / 12 for e in events])
    ref = reference(jds)

    errors = {}
    for name in BODIES:
        if name == "pluto":
            continue
        ours = np.array([float(r[name]) for r in main_rows])
        errors[name] = (years, difference(ours, ref[name]))
    pluto_years = np.array([y + (mo - 0.5) / 12 for _, mo, y, _, _ in plutos])
    pluto_ours = np.array([float(r["pluto"]) for r in pluto_rows])
    errors["pluto"] = (pluto_years, difference(pluto_ours, [p[4] for p in plutos]))

    lines = ["| body | " + " | ".join(f"{a}–{b}" for a, b in ERAS) + " |",
             "|---|" + "---:|" * len(ERAS)]
    for name in BODIES:
        cells = []
        yrs, err = errors[name]
        for a, b in ERAS:
            sel = (yrs >= a) & (yrs < b)
            if not sel.any():
                cells.append("not measured")
                continue
            e = err[sel]
            cells.append(f"{np.max(np.abs(e)):.2f} / {math.sqrt(np.mean(e * e)):.2f}")
        lines.append(f"| {NAMES[name]} | " + " | ".join(cells) + " |")
    lines.append("")
    lines.append(f"Largest / RMS error in arcminutes; {len(events)} instants from 1000 to 3000 "
                 f"(Pluto: the {len(plutos)} reference dates of the unit tests, "
                 f"{min(p[2] for p in plutos)}–{max(p[2] for p in plutos)}; "
                 "no Pluto reference here covers the other eras). Houses at latitude "
                 f"{LATITUDE}°, longitude {LONGITUDE}°.")
    lines.append("")
    lines.append("Pluto at the reference dates (arcminutes, program − reference):")
    lines.append("")
    lines.append("| date | error |")
    lines.append("|---|---:|")
    for (d, mo, y, h, _), e in zip(plutos, errors["pluto"][1]):
        lines.append(f"| {y:04d}-{mo:02d}-{d:02d} | {e:+.1f} |")
    lines.append("")
    lines.append("What the missing ΔT adds to the Moon (estimated from the long-term parabola "
                 "ΔT = −20 + 32·u² s, u in centuries from 1820, and the Moon's mean motion):")
    lines.append("")
    lines.append("| year | " + " | ".join(str(y) for y in (1000, 1400, 1600, 1800, 2000, 2100, 2500, 3000)) + " |")
    lines.append("|---|" + "---:|" * 8)
    lines.append("| arcminutes | " + " | ".join(f"{delta_t_moon(y):.1f}" for y in
                                              (1000, 1400, 1600, 1800, 2000, 2100, 2500, 3000)) + " |")
    table = "\n".join(lines)

    doc_path = os.path.join(ROOT, "docs", "accuracy.md")
    doc = open(doc_path).read()
    begin, end = "<!-- measured: begin -->", "<!-- measured: end -->"
    head, rest = doc.split(begin)
    _, tail = rest.split(end)
    with open(doc_path, "w") as f:
        f.write(head + begin + "\n" + table + "\n" + end + tail)
    plotted = {k: v for k, v in errors.items() if k not in ("cusp1", "cusp10")}
    svg_plot(plotted, os.path.join(ROOT, "docs", "accuracy-error.svg"))
    print(table)


if __name__ == "__main__":
    main()
