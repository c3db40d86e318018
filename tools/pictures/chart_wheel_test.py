#!/usr/bin/env python3
"""planets-db chart as a reader of the SVG sees it, through the real binaries
on sample bases: every mark, label, cusp, aspect line and grid cell is read
back from its attributes and recomputed from the exported positions and the
aspect rule; one ring and two; Whole Sign houses as a view; the PNG; and a
few charts chosen for their edges drawn by a headless browser and by
rsvg-convert alike, no text over another."""
import html
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from charts_commands_test import (DB, ON_SERVER, SERVER, SVG, TOWNS, Bases, browser, browser_flags,  # noqa: E402
                                  db, pixels, png_grey, rows)

SIGNS = "\u2648\u2649\u264A\u264B\u264C\u264D\u264E\u264F\u2650\u2651\u2652\u2653"
# name: (angle, orb between bodies, orb when one of the two is an angle)
ASPECTS = {"conjunction": (0, 8, 5), "sextile": (60, 6, 3), "square": (90, 7, 4), "trine": (120, 8, 4),
           "opposition": (180, 8, 5)}
ANGLES = {"asc", "mc", "vertex"}
CHART = ("sun,moon,mercury,venus,mars,jupiter,saturn,uranus,neptune,pluto,node,apogee,"
         "cusp1,cusp2,cusp3,cusp4,cusp5,cusp6,cusp7,cusp8,cusp9,cusp10,cusp11,cusp12,vertex")


def separation(a, b):
    d = abs(a - b) % 360
    return min(d, 360 - d)


def sign_position(longitude):
    """Sign index, degrees and minutes within the sign, minutes cut."""
    # Whole seconds are stored; six decimals may fall short of a whole minute.
    minutes = int(math.floor((longitude % 360) * 60 + 1e-4)) % (360 * 60)
    return minutes // 1800, minutes // 60 % 30, minutes % 60


def zodiac(longitude):
    s, d, m = sign_position(longitude)
    return f"{d}\u00B0{SIGNS[s]}{m:02d}\u2032"


def aspect_of(a, b, angle):
    """The aspect two longitudes make by the rule, with its orb, or None."""
    d = separation(a, b)
    for name, (exact, orb, angle_orb) in ASPECTS.items():
        if abs(d - exact) <= (angle_orb if angle else orb):
            return name, abs(d - exact)
    return None


def expected_aspects(first, second=None):
    """{(key1, key2): (aspect, orb)} between the points (key -> longitude):
    every pair of one ring, or every pair across two; never two angles."""
    found = {}
    if second is None:
        keys = list(first)
        pairs = [(keys[i], keys[j], first, first) for i in range(len(keys)) for j in range(i + 1, len(keys))]
    else:
        pairs = [(a, b, first, second) for a in first for b in second]
    for a, b, one, two in pairs:
        if a in ANGLES and b in ANGLES:
            continue
        hit = aspect_of(one[a], two[b], a in ANGLES or b in ANGLES)
        if hit:
            found[(a, b)] = hit
    return found


def wheel_angle(x, y, cx=400.0, cy=460.0):
    return math.degrees(math.atan2(-(y - cy), x - cx)) % 360


class Wheel:
    """One chart's SVG, read back."""

    def __init__(self, text):
        self.root = ET.fromstring(text)
        self.all = list(self.root.iter())

    def of(self, tag, cls):
        return [e for e in self.all if e.tag == SVG + tag and e.get("class") == cls]

    def texts(self, element, cls):
        """The texts of class `cls` (a span's too) under the element, without their spans."""
        return [t.text for t in element.iter() if t.tag in (SVG + "text", SVG + "tspan") and t.get("class") == cls]

    def bodies(self, ring):
        return {g.get("data-body"): g for g in self.of("g", "body") if g.get("data-ring") == str(ring)}

    def axis(self, kind):
        lines = [l for l in self.of("line", "axis") if l.get("data-axis") == kind]
        return float(lines[0].get("data-longitude")) if lines else None

    def aspects(self):
        got = {}
        for line in self.of("line", "aspect"):
            a, b = line.get("data-bodies").split()
            got[(a, b)] = (line.get("data-aspect"), float(line.get("data-orb")))
        return got

    def grid(self):
        return {(g.get("data-row"), g.get("data-column")): (g.get("data-aspect"), float(g.get("data-orb")))
                for g in self.of("g", "grid-cell")}

    def title(self):
        return [t.text for t in self.root.iter(SVG + "text") if t in list(self.title_group().iter())]

    def title_group(self):
        return next(g for g in self.root.iter(SVG + "g") if g.get("id") == "title")


class WheelTest(Bases):
    def positions(self, b):
        """{(object, event): {key: longitude}} of every stored position."""
        keys = {r["body_code"]: r["key"] for r in rows(db("bodies").stdout)}
        out = {}
        for r in rows(db("export", b, "positions").stdout):
            out.setdefault((r["object"], r["event"]), {})[keys[r["body_code"]]] = float(r["geo_longitude"])
        return out

    def chart(self, b, *args):
        return Wheel(db("chart", b, *args).stdout)

    def assert_angles_equal(self, got, expected, what):
        self.assertEqual(set(got), set(expected), what)
        for k, (name, orb) in expected.items():
            self.assertEqual(got[k][0], name, (what, k))
            self.assertAlmostEqual(got[k][1], orb, delta=2e-6, msg=(what, k))

    def speeds(self, b, event):
        """{object: {key: speed}} of the chart export's speed_ columns."""
        return {r["object"]: {k[6:]: float(v) for k, v in r.items() if k.startswith("speed_") and v}
                for r in rows(db("export", b, "chart", "--event", event).stdout)}

    def check_ring(self, w, ring, stored, reference, speeds):
        """Each body of the ring at its stored longitude, its tick at its
        angle, its labels its sign, degree and minute, its daily motion the
        chart export's, its retrograde mark where that is negative."""
        bodies = w.bodies(ring)
        expected = {k: v for k, v in stored.items() if not re.fullmatch(r"cusp\d+", k)}
        self.assertEqual(set(bodies), set(expected))
        for key, g in bodies.items():
            lon = expected[key]
            self.assertEqual(g.get("data-longitude"), f"{lon:.6f}", key)
            tick = next(e for e in g if e.get("class") == "tick")
            angle = wheel_angle(float(tick.get("x1")), float(tick.get("y1")))
            self.assertLess(separation(angle, 180 + lon - reference), 0.02, key)
            s, d, m = sign_position(lon)
            self.assertEqual(w.texts(g, "body-degrees"), [f"{d}\u00B0"], key)
            self.assertEqual(w.texts(g, "body-sign"), [SIGNS[s]], key)
            self.assertEqual(w.texts(g, "body-minutes"), [f"{m:02d}\u2032"], key)
            speed = g.get("data-speed")
            if key in speeds:
                self.assertAlmostEqual(float(speed), speeds[key], delta=1e-6, msg=key)
            else:
                self.assertIsNone(speed, key)  # the Vertex and the stars have none
            self.assertEqual(len(w.texts(g, "retrograde")), 1 if speed and float(speed) < 0 else 0, key)

    def test_every_mark_of_one_ring_is_what_is_stored(self):
        # Placidus puts the axes on cusps 1 and 10; Meridian does not.
        for system, name in ((2, "Placidus"), (7, "Meridian")):
            with self.subTest(system=system):
                b = self.base(f"s{system}", objects=10, system=system)
                db("compute", b, "--event", "1", "--bodies", CHART + ",star:12")
                stored = self.positions(b)
                speeds = self.speeds(b, "1")
                drawn = 0
                for (obj, event), mine in sorted(stored.items()):
                    if "cusp1" not in mine or drawn == 3:
                        continue
                    drawn += 1
                    w = self.chart(b, "--object", obj, "--event", event)
                    self.assertEqual((w.root.get("width"), w.root.get("height")), ("200mm", "270mm"))
                    self.assertEqual(w.title()[0], f"Object {obj}")
                    self.assertEqual(w.title()[3].split(" \u00B7 ")[0], f"Houses: {name}")
                    asc, mc = w.axis("ascendant"), w.axis("midheaven")
                    if system == 2:
                        self.assertAlmostEqual(asc, mine["cusp1"], places=6)
                        self.assertAlmostEqual(mc, mine["cusp10"], places=6)
                    self.check_ring(w, 1, mine, asc, speeds[obj])
                    # Every cusp drawn at the stored place, its degree and sign at the rim.
                    cusps = {int(l.get("data-cusp")): float(l.get("data-longitude")) for l in w.of("line", "cusp")}
                    self.assertEqual(cusps, {i: round(mine[f"cusp{i}"], 6) for i in range(1, 13)})
                    rim = {int(t.get("data-cusp")): t.text for t in w.all
                           if t.get("class") in ("cusp-degrees", "angle-degrees") and t.get("data-cusp")}
                    self.assertEqual(rim, {i: zodiac(mine[f"cusp{i}"]) for i in range(1, 13)})
                    prominent = [t for t in w.all if t.get("class") == "angle-degrees"]
                    self.assertEqual(sorted(t.text for t in prominent), sorted([zodiac(asc), zodiac(mc)]))
                    self.assertTrue(all(t.get("font-weight") == "bold" for t in prominent))
                    # The aspects by the rule, to the Ascendant and Midheaven too, in lines and in the grid.
                    points = {k: v for k, v in mine.items() if not re.fullmatch(r"cusp\d+", k)}
                    points.update(asc=asc, mc=mc)
                    expected = expected_aspects(points)
                    self.assertTrue(any("asc" in k or "mc" in k for k in expected))
                    self.assert_angles_equal(w.aspects(), expected, "lines")
                    self.assert_angles_equal(w.grid(), {(b_, a): v for (a, b_), v in expected.items()}, "grid")
                    self.assertTrue(all(l.get("data-rings") == "1 1" for l in w.of("line", "aspect")))
                    key = {g.get("data-aspect"): (float(g.get("data-angle")), float(g.get("data-orb")),
                                                  float(g.get("data-angle-orb"))) for g in w.of("g", "aspect-key")}
                    self.assertEqual(key, {k: tuple(map(float, v)) for k, v in ASPECTS.items()})
                    notes = [t.text for t in w.of("text", "note")]
                    self.assertEqual(any("event's frame" in n for n in notes), system == 7)
                self.assertEqual(drawn, 3)

    def test_two_rings_a_second_event_and_another_object(self):
        b = self.base("two", objects=6)
        for event in ("1", "2"):
            db("compute", b, "--event", event)
        stored = self.positions(b)
        speeds = {e: self.speeds(b, e) for e in ("1", "2")}
        obj = next(o for (o, e), m in sorted(stored.items()) if e == "1" and "cusp1" in m and (o, "2") in stored)
        other = next(o for (o, e), m in sorted(stored.items()) if e == "1" and o != obj)
        for args, second in [(("--with-event", "2"), (obj, "2")),
                             (("--with-object", other, "--with-event", "1"), (other, "1"))]:
            with self.subTest(args=args):
                w = self.chart(b, "--object", obj, "--event", "1", *args)
                asc, mc = w.axis("ascendant"), w.axis("midheaven")
                self.check_ring(w, 1, stored[(obj, "1")], asc, speeds["1"][obj])
                self.check_ring(w, 2, stored[second], asc, speeds[second[1]][second[0]])
                # Only aspects between the rings: the inner ring's bodies and
                # angles against the outer ring's bodies.
                inner = {k: v for k, v in stored[(obj, "1")].items() if not re.fullmatch(r"cusp\d+", k)}
                inner.update(asc=asc, mc=mc)
                outer = {k: v for k, v in stored[second].items() if not re.fullmatch(r"cusp\d+", k)}
                expected = expected_aspects(inner, outer)
                self.assert_angles_equal(w.aspects(), expected, "lines")
                self.assert_angles_equal(w.grid(), expected, "grid")
                self.assertTrue(all(l.get("data-rings") == "1 2" for l in w.of("line", "aspect")))
                self.assertIn(f"Object {second[0]}, event {second[1]}", " ".join(w.title()))
        r = db("chart", b, "--object", obj, "--event", "1", "--with-event", "9", expect=2)
        self.assertIn(f"nothing is stored for object {obj} at event 9", r.stderr)
        r = db("chart", b, "--object", obj, "--event", "1", "--with-object", other, expect=1)
        self.assertIn("--with-object needs --with-event", r.stderr)

    def test_whole_sign_houses_are_a_view(self):
        b = self.base("ws", objects=10, system=7)
        db("compute", b, "--event", "1")
        before = db("export", b, "chart", "--event", "1").stdout
        cfg = open(os.path.join(b, "ORNICA.CFG"), "rb").read()
        chart = {r["object"]: r for r in rows(db("export", b, "chart", "--event", "1", "--houses", "whole-sign").stdout)}
        drawn = 0
        for obj, row in chart.items():
            if not row["cusp1"]:
                continue
            w = self.chart(b, "--object", obj, "--event", "1", "--houses", "whole-sign")
            asc = w.axis("ascendant")
            first = 30 * int(asc // 30)
            cusps = {int(l.get("data-cusp")): float(l.get("data-longitude")) for l in w.of("line", "cusp")}
            self.assertEqual(cusps, {i: float((first + 30 * (i - 1)) % 360) for i in range(1, 13)})
            self.assertEqual([float(row[f"cusp{i}"]) for i in range(1, 13)], [cusps[i] for i in range(1, 13)])
            # A body's house is its sign counted from the Ascendant's.
            for key in ("sun", "moon", "saturn"):
                if row[key]:
                    self.assertEqual(int(row["house_" + key]), (int(float(row[key]) // 30) - first // 30) % 12 + 1)
            self.assertEqual(w.title()[3].split(" \u00B7 ")[0], "Houses: Whole Sign (a view; the base keeps Meridian)")
            drawn += 1
        self.assertGreater(drawn, 3)
        # Nothing stored changed: the base's system and its export.
        self.assertEqual(open(os.path.join(b, "ORNICA.CFG"), "rb").read(), cfg)
        self.assertEqual(db("export", b, "chart", "--event", "1").stdout, before)
        for command in (("chart", b, "--object", "1", "--event", "1"), ("export", b, "chart", "--event", "1")):
            self.assertIn("--houses", db(*command, "--houses", "equal", expect=1).stderr)

    def test_the_title_names_the_method(self):
        for method in ("modern", "classical"):
            b = os.path.join(self.tmp, method) + "/"
            self.init(b, "--house-system", "4", "--ephemeris", method)
            db("import", b, "towns", TOWNS)
            db("sample", b, "--objects", "2")
            db("compute", b, "--event", "1")
            self.assertIn(f"Houses: Koch \u00B7 Method: {method}", self.chart(b, "--object", "1", "--event", "1").title())

    def test_png_through_rsvg_convert_and_a_clear_error_without_it(self):
        b = self.base("png", objects=3)
        db("compute", b, "--event", "1")
        path = os.path.join(self.tmp, "wheel.png")
        db("chart", b, "--object", "1", "--event", "1", "--output", path)
        width, height, _ = png_grey(path)
        self.assertEqual((width, height), (math.ceil(200 / 25.4 * 96), math.ceil(270 / 25.4 * 96)))
        histogram = os.path.join(self.tmp, "sun.PNG")  # plot too, the suffix in any case
        db("plot", b, "--event", "1", "--body", "sun", "--output", histogram)
        self.assertEqual(png_grey(histogram)[:2], (900, 560))
        # Without the program on PATH: exit code 2, one line saying what is missing, no file.
        missing = os.path.join(self.tmp, "none.png")
        r = subprocess.run([DB, "chart", b, "--object", "1", "--event", "1", "--output", missing],
                           env=dict(os.environ, PATH=self.tmp), capture_output=True, text=True)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("rsvg-convert is not on PATH", r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1)
        self.assertFalse(os.path.exists(missing))


def text_boxes(test, svg_path):
    """The box of every drawn text of the SVG, as the browser lays it out."""
    with open(svg_path, encoding="utf-8") as f:
        svg = f.read().split("?>", 1)[1]
    page = svg_path + ".html"
    with open(page, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><style>body{margin:0}</style></head><body>' + svg +
                "<script>const out=[];document.querySelectorAll('svg text').forEach(t=>{const r="
                "t.getBoundingClientRect();out.push([r.left,r.top,r.right,r.bottom,t.textContent]);});"
                "const p=document.createElement('pre');p.id='boxes';p.textContent=JSON.stringify(out);"
                "document.body.appendChild(p);</script></body></html>")
    profile = tempfile.mkdtemp(prefix="browser-", dir=os.path.dirname(svg_path))
    r = subprocess.run([browser(), *browser_flags(profile), "--dump-dom", "file://" + os.path.abspath(page)],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    found = re.search(r'<pre id="boxes">(.*?)</pre>', r.stdout, re.S)
    test.assertIsNotNone(found, r.stderr[-2000:])
    return json.loads(html.unescape(found.group(1)))


def overlapping(boxes, slack=0.5):
    bad = []
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if a[0] < b[2] - slack and b[0] < a[2] - slack and a[1] < b[3] - slack and b[1] < a[3] - slack:
                bad.append((a[4], [round(v) for v in a[:4]], b[4], [round(v) for v in b[:4]]))
    return bad


def same_picture(test, svg_path):
    """rsvg-convert and the browser draw the page alike: in 8-by-8 blocks the
    mean grey differs only by what anti-aliasing does."""
    root = ET.parse(svg_path).getroot()
    width, height = pixels(root.get("width")), pixels(root.get("height"))
    ours, theirs = svg_path + ".rsvg.png", svg_path + ".browser.png"
    r = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), svg_path, "-o", ours],
                       capture_output=True, text=True)
    test.assertEqual(r.returncode, 0, r.stderr)
    profile = tempfile.mkdtemp(prefix="browser-", dir=os.path.dirname(svg_path))
    r = subprocess.run([browser(), *browser_flags(profile), f"--window-size={width},{height}",
                        f"--screenshot={theirs}", "file://" + os.path.abspath(svg_path)],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    test.assertTrue(os.path.exists(theirs), r.stderr)
    (wa, ha, a), (wb, hb, b) = png_grey(ours), png_grey(theirs)
    test.assertEqual((wa, ha, wb, hb), (width, height, width, height))
    k, apart, blocks = 8, 0, 0
    for by in range(0, height - k + 1, k):
        for bx in range(0, width - k + 1, k):
            span = range(by * width + bx, (by + k) * width + bx, width)
            da = sum(sum(a[o:o + k]) for o in span)
            db_ = sum(sum(b[o:o + k]) for o in span)
            apart += abs(da - db_) > 24 * k * k
            blocks += 1
    test.assertLess(apart, blocks * 0.003, f"{svg_path}: {apart} of {blocks} blocks differ")


class EdgeChartsTest(Bases):
    """Charts whose labels crowd or whose text runs another way, drawn by a
    browser and by rsvg-convert."""

    # object, name, date, time UT, latitude, longitude
    EDGES = [
        (1, "Стеллиум Водолея", "1962-02-04", "05:00", "28.6139", "77.2090"),  # seven bodies in Aquarius
        (2, "Tromsø midwinter", "2000-01-01", "12:00", "69.6492", "18.9553"),  # beyond the polar circle
        (3, "ابن سينا الصغير", "1990-05-20", "08:30", "35.6892", "51.3890"),  # right to left
        (4, "紫式部の娘", "1985-09-10", "21:15", "35.0116", "135.7681"),  # CJK
    ]

    def test_a_browser_and_rsvg_convert_draw_them_alike_with_no_text_over_another(self):
        if browser() is None:
            self.skipTest("no chromium here: the pictures are compared with rsvg-convert's only where one is")
        b = os.path.join(self.tmp, "edges") + "/"
        self.init(b, "--house-system", "4")  # Koch: no cusps beyond the polar circles
        objects = os.path.join(self.tmp, "objects.csv")
        events = os.path.join(self.tmp, "events.csv")
        with open(objects, "w", encoding="utf-8") as f:
            f.write("object,name\n" + "".join(f'{o},"{n}"\n' for o, n, *_ in self.EDGES))
        with open(events, "w", encoding="utf-8") as f:
            f.write("object,event,event_id,date,time,town,latitude,longitude\n")
            for o, _, date, time, lat, lon in self.EDGES:
                f.write(f"{o},1,{o}1,{date},{time},0,{lat},{lon}\n{o},2,{o}2,2024-04-08,18:18,0,{lat},{lon}\n")
        db("import", b, "objects", objects)
        db("import", b, "events", events)
        db("compute", b, "--event", "1")
        db("compute", b, "--event", "2")
        aquarius = [k for k, v in {r["body_code"]: float(r["geo_longitude"]) for r in
                                   rows(db("export", b, "positions").stdout) if r["object"] == "1"
                                   and r["event"] == "1" and int(r["body_code"]) < 512}.items() if 300 <= v < 330]
        self.assertGreaterEqual(len(aquarius), 7)
        charts = [("--object", str(o), "--event", "1") for o, *_ in self.EDGES]
        charts += [("--object", "1", "--event", "1", "--with-event", "2"),
                   ("--object", "3", "--event", "1", "--with-object", "4", "--with-event", "1"),
                   ("--object", "2", "--event", "1", "--houses", "whole-sign")]
        retrograde = 0
        for k, args in enumerate(charts):
            with self.subTest(args=args):
                path = os.path.join(self.tmp, f"edge{k}.svg")
                db("chart", b, *args, "--output", path)
                with open(path, encoding="utf-8") as f:
                    retrograde += len(Wheel(f.read()).of("tspan", "retrograde"))
                self.assertEqual(overlapping(text_boxes(self, path)), [])
                same_picture(self, path)
        self.assertGreater(retrograde, 0)  # the mark is among the texts kept apart
        # The names are drawn as given, in their own script and direction.
        title = Wheel(open(os.path.join(self.tmp, "edge2.svg"), encoding="utf-8").read()).title()
        self.assertEqual(title[0], "ابن سينا الصغير")


if __name__ == "__main__":
    if ON_SERVER and not SERVER:
        print("PLANETS_TEST_PG is not set: the run on a PostgreSQL base runs only under scripts/with-postgres.sh")
        sys.exit(0)
    unittest.main(verbosity=2)
