#!/usr/bin/env python3
"""planets-db's chart commands through the real binaries on sample bases:
compute against one run of planets per body, the chart export against the
positions export, the SVG wheel and histogram as XML and through a real SVG
renderer, and the homogeneity test of two bases."""
import csv
import io
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
import xml.etree.ElementTree as ET

BUILD = os.environ.get("PLANETS_BINARY_DIR", "build")
SOURCE = os.environ.get("PLANETS_SOURCE_DIR", ".")
DB = os.path.join(BUILD, "tools", "planets-db")
PLANETS = os.path.join(BUILD, "run", "planets")
TOWNS = os.path.join(SOURCE, "tools", "sample", "towns.csv")
SVG = "{http://www.w3.org/2000/svg}"

CHART_CODES = [257, 258, 259, 260] + list(range(262, 270)) + list(range(513, 526))


def run(args, expect=0):
    r = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if r.returncode != expect:
        raise AssertionError(f"{args}: exit {r.returncode}, expected {expect}\n{r.stderr}")
    return r


def db(*args, expect=0):
    return run([DB, *args], expect)


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


SERVER = os.environ.get("PLANETS_TEST_PG", "")
# The second CTest run of this script makes its bases on the test server.
ON_SERVER = os.environ.get("PLANETS_E2E_ENGINE") == "postgres"


class Bases(unittest.TestCase):
    ON_SERVER = ON_SERVER

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="planets-charts-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def init(self, b, *args, server=None):
        """A new empty base; on the server (its own schema, named after its
        directory) when the test runs there, or when `server` says so."""
        on_server = self.ON_SERVER if server is None else server
        db("init", b, *args, *(["--engine", SERVER] if on_server else []))

    def base(self, name, objects=80, seed=1, system=2):
        b = os.path.join(self.tmp, name) + "/"
        self.init(b, "--house-system", str(system))
        db("import", b, "towns", TOWNS)
        db("sample", b, "--objects", str(objects), "--seed", str(seed))
        return b

    def dump(self, b):
        return db("dump", os.path.join(b, "data", "PLANETS.TMP")).stdout


class ComputeTest(Bases):
    def test_equals_one_run_of_planets_per_body_and_keeps_current_results(self):
        # Placidus on sample places: some cusps are not computable beyond the
        # polar circles, and some events have no time; both bases see the same.
        a = self.base("a")
        b = self.base("b")
        first = db("compute", a, "--event", "1")
        self.assertIn("80 objects walked", first.stderr)
        self.assertIn("ended normally", first.stderr)
        for code in CHART_CODES:
            run([PLANETS, b, "/e:1", f"/p:{code}"])
        self.assertEqual(self.dump(a), self.dump(b))
        self.assertGreater(self.dump(a).count("record "), 80 * 12)

        # A second compute rewrites nothing and says so.
        again = db("compute", a, "--event", "1")
        self.assertIn(" 0 results computed", again.stderr)
        self.assertEqual(self.dump(a), self.dump(b))

        # An edited event is recomputed by both in the same way.
        events = rows(db("export", a, "events").stdout)
        events[0]["date"] = "1999-12-31"
        # The UT columns of an export are checked on import: an edited date
        # goes without them.
        del events[0]["ut_date"], events[0]["ut_time"]
        path = os.path.join(self.tmp, "events.csv")
        with open(path, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(events[0].keys()))
            w.writeheader()
            w.writerow(events[0])
        db("import", a, "events", path)
        db("import", b, "events", path)
        for code in CHART_CODES:
            run([PLANETS, b, "/e:1", f"/p:{code}"])
        redo = db("compute", a, "--event", "1")
        self.assertNotIn(" 0 results computed", redo.stderr)
        self.assertEqual(self.dump(a), self.dump(b))

    def test_waits_for_the_run_lock_of_another_run(self):
        import fcntl
        import signal
        import threading
        if self.ON_SERVER:
            self.skipTest("a base on a server takes turns through the server's lock (tests/e2e_terminal_test)")
        a = self.base("a", objects=5)
        # A signal during the wait ends it with the shell's code and nothing
        # computed; once the lock is free the compute runs.
        for stop in (signal.SIGTERM, None):
            with open(os.path.join(a, "data", "PLANETS.LCK"), "a+") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                p = subprocess.Popen([DB, "compute", a, "--event", "1"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                guard = threading.Timer(120, p.kill)  # a compute that never shows the wait fails, never hangs
                guard.start()
                try:
                    # The wait is said (on standard error, the output being no
                    # terminal) before anything is computed.
                    seen = ""
                    while "waiting for another run on the data directory" not in seen:
                        line = p.stderr.readline()
                        self.assertTrue(line, "compute ended without waiting: " + seen)
                        seen += line
                    self.assertFalse(os.path.exists(os.path.join(a, "data", "PLANETS.TMP")))
                    if stop:
                        p.send_signal(stop)
                finally:
                    if not stop:
                        fcntl.flock(held, fcntl.LOCK_UN)
                    _, err = p.communicate(timeout=120)
                    guard.cancel()
            if stop:
                self.assertEqual(p.returncode, 128 + stop, err)
                self.assertIn("stopped while another run held the data directory", err)
                self.assertFalse(os.path.exists(os.path.join(a, "data", "PLANETS.TMP")))
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("5 of 5 objects walked", err)
        self.assertGreater(self.dump(a).count("record "), 5 * 12)

    def test_body_list_and_single_object(self):
        a = self.base("a", objects=10)
        db("compute", a, "--event", "2", "--object", "3", "--bodies", "sun,Moon,cusp10,star:12,263")
        got = [(r["object"], r["event"], r["body_code"]) for r in rows(db("export", a, "positions").stdout)]
        self.assertTrue(all(o == "3" and e == "2" for o, e, _ in got))
        # Cusp 10 only where the event has a time and a place.
        self.assertIn({c for _, _, c in got} - {"522"}, [{"257", "258", "263", "1292"}])
        for bad, text in [("sun,sun", "given twice"), ("moon,plutoo", "not a body"), ("999", "not a body code")]:
            r = db("compute", a, "--event", "1", "--bodies", bad, expect=1)
            self.assertIn(text, r.stderr)

    def test_a_run_that_cannot_start_names_its_cause_and_writes_nothing(self):
        if self.ON_SERVER:
            self.skipTest("the causes spoilt here are files of a base in SQLite files")
        def no_objects(b):
            os.remove(os.path.join(b, "data", "OBJECTS.BTV"))

        def no_data_directory(b):
            shutil.rmtree(os.path.join(b, "data"))

        def lock_is_a_directory(b):
            os.mkdir(os.path.join(b, "data", "PLANETS.LCK"))

        def password_in_engine_conf(b):
            with open(os.path.join(b, "ENGINE.CONF"), "w") as f:
                f.write("postgresql://u:secret@localhost/db\n")

        def positions_of_another_layout(b):
            shutil.copy(os.path.join(b, "data", "EVENTS.BTV"), os.path.join(b, "data", "PLANETS.TMP"))

        for spoil, line in [
            (no_objects, "{b}data/OBJECTS.BTV: input file not found"),
            (no_data_directory, "{b}data/OBJECTS.BTV: input file not found"),
            (lock_is_a_directory, "cannot lock {b}data/PLANETS.LCK: Is a directory"),
            (password_in_engine_conf, "{b}ENGINE.CONF: the connection URI holds a password; "
                                      "give it in ~/.pgpass, PGPASSWORD or a service file instead"),
            (positions_of_another_layout, "{b}data/: the result files have another record layout; "
                                          "nothing was written"),
        ]:
            with self.subTest(spoil.__name__):
                b = self.base(spoil.__name__, objects=3)
                spoil(b)
                r = db("compute", b, "--event", "1", expect=2)
                self.assertEqual(r.stderr, "planets-db compute: " + line.format(b=b) + "\n")
                # No positions stored: none made, or the foreign file left as it was.
                positions = os.path.join(b, "data", "PLANETS.TMP")
                if spoil is positions_of_another_layout:
                    with open(positions, "rb") as f, open(os.path.join(b, "data", "EVENTS.BTV"), "rb") as g:
                        self.assertEqual(f.read(), g.read())
                else:
                    self.assertFalse(os.path.exists(positions))

    def test_a_house_system_change_is_said_before_the_summary(self):
        a = self.base("a", objects=4)
        db("compute", a, "--event", "1", "--bodies", "sun,cusp1")
        with open(os.path.join(a, "ORNICA.CFG"), "r+b") as f:
            f.seek(219)  # the house-system byte
            f.write(bytes([5]))
        lines = db("compute", a, "--event", "1", "--bodies", "sun,cusp1").stderr.splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"^planets-db compute: house system 5 \(the stored cusps were of system 2\): "
                                   r"(\d+) cusp records and 0 aspects made from them deleted; ")
        deleted = re.match(r".*: (\d+) cusp records", lines[0]).group(1)
        self.assertRegex(lines[1], r"^planets-db compute: 2 bodies at event 1; 4 of 4 objects walked; "
                                   rf"{deleted} results computed, .*; {deleted} records deleted; ")


class ChartExportTest(Bases):
    def test_one_row_per_event_with_the_stored_longitudes(self):
        a = self.base("a", objects=40)
        db("compute", a, "--event", "1", "--bodies", "sun,moon,pluto,cusp1,cusp12,vertex,star:3")
        chart = rows(db("export", a, "chart", "--event", "1").stdout)
        positions = rows(db("export", a, "positions").stdout)
        self.assertEqual(len(chart), 40)
        columns = {257: "sun", 258: "moon", 267: "pluto", 513: "cusp1", 524: "cusp12", 525: "vertex"}
        expected = {(r["object"], columns[int(r["body_code"])]): r["geo_longitude"]
                    for r in positions if int(r["body_code"]) in columns}
        for row in chart:
            for column in ["mercury", "node", "cusp5"]:
                self.assertEqual(row[column], "")
            for column in columns.values():
                self.assertEqual(row[column], expected.get((row["object"], column), ""), (row["object"], column))
        some = next(r for r in positions if r["body_code"] == "513")
        row = next(r for r in chart if r["object"] == some["object"])
        for field in ["event_id", "date", "time", "latitude", "longitude"]:
            self.assertEqual(row[field], some[field])
        # Positions stored for a star are not a chart column.
        self.assertNotIn("star:3", chart[0])
        # After the name, each body's daily motion, degrees a day: the Sun
        # near one, the Moon twelve to fifteen, the mean node always backwards.
        header = next(csv.reader(io.StringIO(db("export", a, "chart", "--event", "1").stdout)))
        bodies = ["sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn", "uranus", "neptune", "pluto",
                  "node", "apogee"]
        # The columns added after the longitudes, in the order they were added to the export.
        self.assertEqual(header[header.index("name"):],
                         ["name"] + [p + k for p in ("speed_", "house_", "sector_") for k in bodies])
        for row in chart:
            for key, low, high in [("sun", 0.95, 1.03), ("moon", 11.7, 15.4), ("node", -0.06, -0.05)]:
                if row[key]:
                    self.assertTrue(low < float(row["speed_" + key]) < high, (row["object"], key, row["speed_" + key]))
                else:
                    self.assertEqual(row["speed_" + key], "")
            self.assertEqual(row["speed_mercury"], "")  # nothing stored, no speed
        # JSON Lines: numbers, and null where nothing is stored.
        import json
        lines = [json.loads(l) for l in db("export", a, "chart", "--event", "1", "--format", "jsonl").stdout.splitlines()]
        self.assertEqual([str(l["object"]) for l in lines], [r["object"] for r in chart])
        for l, row in zip(lines, chart):
            self.assertIsNone(l["mercury"])
            self.assertEqual(l["cusp1"], float(row["cusp1"]) if row["cusp1"] else None)


class NamesTest(Bases):
    NAMES = {"1": "Ada Quill", "2": "ابن سينا الصغير", "3": "紫式部の娘", "4": "é" * 200, "5": ""}

    def names_csv(self, rows, header="object,name"):
        path = os.path.join(self.tmp, "names.csv")
        with open(path, "wb") as f:
            f.write((header + "\n").encode())
            for r in rows:
                f.write(r if isinstance(r, bytes) else r.encode())
                f.write(b"\n")
        return path

    def exported_names(self, b):
        return {r["object"]: r["name"] for r in rows(db("export", b, "objects").stdout)}

    def test_imported_exported_copied_and_in_the_chart(self):
        a = self.base("a", objects=5)
        path = self.names_csv([f'{o},"{n}"' for o, n in self.NAMES.items()])
        self.assertIn("; 4 names written", db("import", a, "objects", path).stdout)
        self.assertEqual(self.exported_names(a), self.NAMES)
        # The export imports back as it is: nothing changes.
        again = os.path.join(self.tmp, "again.csv")
        with open(again, "w", encoding="utf-8") as f:
            f.write(db("export", a, "objects").stdout)
        back = db("import", a, "objects", again).stdout
        self.assertIn("0 added, 0 updated, 5 unchanged", back)
        self.assertNotIn("names written", back)

        # Refused names: file, line and field, and nothing written.
        names = os.path.join(a, "data", "NAMES.BTV")
        before = db("dump", names).stdout
        for bad, why in [(b'1,"a\tb"', "control character U+0009"), ("1,a\u0085b", "control character U+0085"),
                         ("2," + "x" * 201, "201 characters, at most 200"), (b"3,caf\xe9", "not UTF-8")]:
            path = self.names_csv(["5,fine", bad])
            r = db("import", a, "objects", path, expect=2)
            self.assertIn(f'{path}: line 3: field "name": ', r.stderr)
            self.assertIn(why, r.stderr)
            self.assertIn("nothing was written", r.stderr)
            self.assertEqual(db("dump", names).stdout, before)

        # JSON Lines: a row without the key (or null) keeps the name, an empty one removes it.
        path = os.path.join(self.tmp, "names.jsonl")
        with open(path, "w", encoding="utf-8") as f:
            f.write('{"object": 1}\n{"object": 2, "name": null}\n{"object": 3, "name": ""}\n')
        self.assertIn("; 1 name written", db("import", a, "objects", path, "--format", "jsonl").stdout)
        kept = dict(self.NAMES, **{"3": ""})
        self.assertEqual(self.exported_names(a), kept)

        # copy carries them, to the other engine when a server is there.
        to = os.path.join(self.tmp, "copy") + "/"
        self.init(to, server=bool(SERVER) and not self.ON_SERVER)
        self.assertIn("NAMES.BTV", db("copy", a, to).stdout)
        self.assertEqual(self.exported_names(to), kept)
        self.assertEqual(db("dump", os.path.join(to, "data", "NAMES.BTV")).stdout, db("dump", names).stdout)

        # The chart export has the name after the longitudes; the wheel has it in its title.
        db("compute", a, "--event", "1", "--bodies", "sun,moon")
        header, *lines = db("export", a, "chart", "--event", "1").stdout.splitlines()
        # After every column there was before it.
        self.assertIn(",vertex,name,speed_sun,", header)
        self.assertEqual({r["object"]: r["name"] for r in rows(db("export", a, "chart", "--event", "1").stdout)},
                         kept)
        _, elements = svg_elements(db("chart", a, "--object", "2", "--event", "1").stdout)
        self.assertEqual(next(e for e in elements if e.tag == SVG + "text").text, self.NAMES["2"])


def svg_elements(text):
    root = ET.fromstring(text)
    return root, list(root.iter())


def of_class(elements, tag, cls):
    return [e for e in elements if e.tag == SVG + tag and e.get("class") == cls]


def renders(test, path):
    png = path + ".png"
    r = subprocess.run(["rsvg-convert", path, "-o", png], capture_output=True, text=True)
    test.assertEqual(r.returncode, 0, r.stderr)
    with open(png, "rb") as f:
        test.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


def png_grey(path):
    """A PNG written by a renderer (8-bit RGB or RGBA, not interlaced) as
    (width, height, grey levels over white)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat = 8, []
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + n
    assert depth == 8 and interlace == 0 and colour in (2, 6), (path, depth, colour, interlace)
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    prior = bytearray(stride)
    grey = bytearray(width * height)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride) if kind else ():
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 255
            else:
                c = prior[i - bpp] if i >= bpp else 0
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prior = row
        for x in range(width):
            r, g, b = row[bpp * x:bpp * x + 3]
            alpha = row[bpp * x + 3] if bpp == 4 else 255
            grey[y * width + x] = ((r * 3 + g * 6 + b) // 10 * alpha + 255 * (255 - alpha)) // 255
    return width, height, grey


def pixels(length):
    """An SVG length (user units, or millimetres) in CSS pixels, as renderers round it up."""
    if length.endswith("mm"):
        return math.ceil(float(length[:-2]) / 25.4 * 96)
    return round(float(length))


def browser_flags(profile):
    flags = ["--headless", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
             "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
             f"--user-data-dir={profile}"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium will not start as root without it
    return flags


def browser():
    return next((shutil.which(b) for b in ("chromium", "chromium-browser") if shutil.which(b)), None)


def renders_as_in_a_browser(test, path, width, height):
    """The picture drawn by rsvg-convert and by a headless browser at the
    same size: in 8-by-8 blocks the mean grey may differ only by what
    anti-aliasing does (a label drawn a few pixels off moves many blocks)."""
    ours, theirs = path + ".rsvg.png", path + ".browser.png"
    r = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), path, "-o", ours],
                       capture_output=True, text=True)
    test.assertEqual(r.returncode, 0, r.stderr)
    profile = tempfile.mkdtemp(prefix="browser-", dir=os.path.dirname(path))
    r = subprocess.run([browser(), *browser_flags(profile), f"--window-size={width},{height}", f"--screenshot={theirs}",
                        "file://" + os.path.abspath(path)],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    test.assertTrue(os.path.exists(theirs), r.stderr)
    (wa, ha, a), (wb, hb, b) = png_grey(ours), png_grey(theirs)
    test.assertEqual((wa, ha), (width, height))
    test.assertEqual((wb, hb), (width, height))
    k, apart, blocks = 8, 0, 0
    for by in range(0, height - k + 1, k):
        for bx in range(0, width - k + 1, k):
            rows = range(by * width + bx, (by + k) * width + bx, width)
            da = sum(sum(a[o:o + k]) for o in rows)
            db_ = sum(sum(b[o:o + k]) for o in rows)
            apart += abs(da - db_) > 24 * k * k
            blocks += 1
    test.assertLess(apart, blocks * 0.002, f"{path}: {apart} of {blocks} blocks differ")


class PicturesTest(Bases):
    def test_chart_wheel(self):
        # Each mark, label, cusp and aspect is read back in tools/chart_wheel_test.py;
        # here: the title's local time, the note on results of another state, the refusal.
        a = self.base("s7", objects=12, system=7)
        db("compute", a, "--event", "1")
        path = os.path.join(self.tmp, "wheel.svg")
        db("chart", a, "--object", "1", "--event", "1", "--output", path)
        with open(path, encoding="utf-8") as f:
            root, elements = svg_elements(f.read())
        self.assertEqual(root.get("version"), "1.1")
        self.assertEqual(len(of_class(elements, "path", "sign")), 12)
        renders(self, path)
        r = db("chart", a, "--object", "999", "--event", "1", expect=2)
        self.assertIn("nothing is stored", r.stderr)

        # An event entered in local time shows it, with the UT beside; the
        # results stored before the change are said to be of another state.
        path = os.path.join(self.tmp, "berlin.csv")
        with open(path, "w") as f:
            f.write("object,event,event_id,date,time,town,latitude,longitude,zone\n"
                    "1,1,1,2000-06-01,14:30,0,52.52,13.405,Europe/Berlin\n")
        db("import", a, "events", path)
        db("compute", a, "--event", "1", "--object", "1", "--bodies", "sun")
        _, elements = svg_elements(db("chart", a, "--object", "1", "--event", "1").stdout)
        titles = [e.text for e in elements if e.tag == SVG + "text"]
        self.assertIn("Object 1, event 1 (id 1): 2000-06-01 14:30:00 Europe/Berlin (2000-06-01 12:30:00 UT)", titles)
        self.assertIn("52\u00B031\u203212\u2033N 13\u00B024\u203218\u2033E", titles)
        notes = [e.text for e in elements if e.get("class") == "note"]
        self.assertTrue(any("another date, time or place" in n for n in notes), notes)

    def test_a_browser_draws_them_as_rsvg_convert_does(self):
        if browser() is None:
            self.skipTest("no chromium here: the pictures are compared with rsvg-convert's only where one is")
        a = self.base("a", objects=12)
        db("compute", a, "--event", "1")
        obj = next(r["object"] for r in rows(db("export", a, "positions").stdout) if r["body_code"] == "513")
        wheel = os.path.join(self.tmp, "wheel.svg")
        db("chart", a, "--object", obj, "--event", "1", "--output", wheel)
        histogram = os.path.join(self.tmp, "histogram.svg")
        db("plot", a, "--event", "1", "--body", "moon", "--bins", "36", "--against", a, "--output", histogram)
        for path in (wheel, histogram):
            root = ET.parse(path).getroot()
            renders_as_in_a_browser(self, path, pixels(root.get("width")), pixels(root.get("height")))

    def test_histogram_and_homogeneity(self):
        a = self.base("a", objects=150, seed=1)
        b = self.base("b", objects=150, seed=1)
        c = self.base("c", objects=90, seed=7)
        for base in (a, b, c):
            db("compute", base, "--event", "1", "--bodies", "sun,moon")
        moons = [float(r["moon"]) for r in rows(db("export", a, "chart", "--event", "1").stdout)]
        for bins in (12, 36):
            path = os.path.join(self.tmp, f"h{bins}.svg")
            db("plot", a, "--event", "1", "--body", "moon", "--bins", str(bins), "--output", path)
            with open(path, encoding="utf-8") as f:
                _, elements = svg_elements(f.read())
            counts = [int(e.get("data-count")) for e in of_class(elements, "rect", "bar")]
            width = 360 // bins
            self.assertEqual(counts, [sum(1 for m in moons if k * width <= m < (k + 1) * width) for k in range(bins)])
            renders(self, path)
        same = db("plot", a, "--event", "1", "--body", "258", "--against", b, "--output",
                  os.path.join(self.tmp, "same.svg")).stdout
        self.assertIn("chi-square 0.0000, 11 degrees of freedom, p = 1\n", same)
        other = db("plot", a, "--event", "1", "--body", "moon", "--against", c).stderr
        self.assertRegex(other, r"chi-square [0-9.]+, 11 degrees of freedom, p = 0\.[0-9]")
        r = db("plot", a, "--event", "2", "--body", "moon", expect=2)
        self.assertIn("no Moon is stored at event 2", r.stderr)
        db("plot", a, "--event", "1", "--body", "moon", "--bins", "24", expect=1)

    def test_output_is_never_written_through_a_planted_link(self):
        # A link planted where a side file used to be made (FILE.new) must
        # not be followed: the picture replaces FILE, the link's target and
        # the link stay as they were, and no side file is left behind.
        a = self.base("a", objects=12)
        db("compute", a, "--event", "1", "--bodies", "sun,moon")
        obj = rows(db("export", a, "positions").stdout)[0]["object"]
        victim = os.path.join(self.tmp, "victim")
        for name, args in (("wheel.svg", ("chart", a, "--object", obj, "--event", "1")),
                           ("moon.svg", ("plot", a, "--event", "1", "--body", "moon"))):
            with self.subTest(command=args[0]):
                with open(victim, "w") as f:
                    f.write("keep me")
                path = os.path.join(self.tmp, name)
                os.symlink(victim, path + ".new")
                before = set(os.listdir(self.tmp))
                db(*args, "--output", path)
                with open(victim) as f:
                    self.assertEqual(f.read(), "keep me")
                self.assertTrue(os.path.islink(path + ".new"))
                with open(path, encoding="utf-8") as f:
                    svg_elements(f.read())
                self.assertEqual(set(os.listdir(self.tmp)), before | {name})


if __name__ == "__main__":
    if ON_SERVER and not SERVER:
        print("PLANETS_TEST_PG is not set: the run on a PostgreSQL base runs only under scripts/with-postgres.sh")
        sys.exit(0)
    unittest.main(verbosity=2)
