#!/usr/bin/env python3
"""planets-db study through the real binary, on a SQLite base and, with
PLANETS_TEST_PG set (scripts/with-postgres.sh), on a base in the PostgreSQL
test server: the rows and their arithmetic, the observed counts against the
positions planets-db compute stores, determinism over seeds and threads,
the picture, and refused invocations."""
import csv
import io
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import uuid
import xml.etree.ElementTree as ET

BUILD = os.environ.get("PLANETS_BINARY_DIR", "build")
SOURCE = os.environ.get("PLANETS_SOURCE_DIR", ".")
DB = os.path.join(BUILD, "tools", "planets-db")
TOWNS = os.path.join(SOURCE, "tools", "sample", "towns.csv")
SVG = "{http://www.w3.org/2000/svg}"
SERVER = os.environ.get("PLANETS_TEST_PG", "")
ENGINES = ["sqlite"] + (["postgres"] if SERVER else [])
if not SERVER:
    print("PLANETS_TEST_PG is not set: the study runs on SQLite only (scripts/with-postgres.sh sets it)")


def db(*args, expect=0, env=None):
    r = subprocess.run([DB, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       env={**os.environ, **(env or {})})
    if r.returncode != expect:
        raise AssertionError(f"{args}: exit {r.returncode}, expected {expect}\n{r.stderr}")
    return r


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


class StudyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="planets-study-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def base(self, engine, objects=300, method="classical"):
        # The study's machinery is the same in both methods; the classical
        # one computes its controls fastest. The stored-chart test below
        # runs both.
        b = os.path.join(self.tmp, engine + uuid.uuid4().hex[:6]) + "/"
        extra = []
        if engine == "postgres":
            extra = ["--engine", f"{SERVER}&schema=study_{uuid.uuid4().hex[:10]}"]
        db("init", b, "--house-system", "2", "--ephemeris", method, *extra)
        db("import", b, "towns", TOWNS)
        db("sample", b, "--objects", str(objects), "--events", "1", "--seed", "3")
        return b

    def test_rows_add_up_and_the_same_seed_gives_the_same_bytes(self):
        outputs = {}
        for engine in ENGINES:
            with self.subTest(engine=engine):
                b = self.base(engine)
                args = ["study", b, "--event", "1", "--body", "sun,moon,mars", "--by", "sector36",
                        "--controls", "200", "--seed", "7", "--key", "36,1,2,3,9,10,11,12"]
                one = db(*args, env={"PLANETS_THREADS": "1"})
                five = db(*args, env={"PLANETS_THREADS": "5"})
                self.assertEqual(one.stdout, five.stdout)
                self.assertNotEqual(db(*args[:-4], "--seed", "8").stdout, db(*args[:-4]).stdout)
                outputs[engine] = one.stdout

                lines = one.stderr.strip().splitlines()
                m = re.fullmatch(r"planets-db study: 300 objects have event 1: (\d+) in the sample, (\d+) left out "
                                 r"without a time, 0 without a place", lines[0])
                self.assertTrue(m, lines[0])
                sample = int(m.group(1))
                self.assertEqual(sample + int(m.group(2)), 300)
                self.assertTrue(lines[-1].startswith("planets-db study: chi-square of observed against expected: sun "))
                self.assertEqual(lines[-1].count(" df, p "), 3)

                table = rows(one.stdout)
                self.assertEqual(len(table), 3 * 37)
                for body in ("sun", "moon", "mars"):
                    bins = [r for r in table if r["body"] == body and r["bin"] != "key"]
                    self.assertEqual([int(r["bin"]) for r in bins], list(range(1, 37)))
                    # A body circumpolar at a place has no sector there, and is counted on stderr.
                    none = re.search(rf"study: {body} is in no sector36 for (\d+) of the sample", one.stderr)
                    self.assertEqual(sum(int(r["observed"]) for r in bins) + (int(none.group(1)) if none else 0),
                                     sample)
                    self.assertLessEqual(sum(float(r["expected"]) for r in bins), sample + 0.05)
                    for r in bins:
                        self.assertLessEqual(float(r["control_low"]), float(r["control_high"]))
                        self.assertGreater(float(r["q"]), 0.0)
                        self.assertGreaterEqual(float(r["q"]), float(r["p"]) - 1e-12)
                        self.assertGreaterEqual(float(r["p"]), 2 / 201 - 1e-9)
                        if float(r["expected"]) > 0:
                            self.assertAlmostEqual(float(r["ratio"]), int(r["observed"]) / float(r["expected"]),
                                                   delta=1e-3)
                    key = next(r for r in table if r["body"] == body and r["bin"] == "key")
                    self.assertEqual(key["q"], "")
                    self.assertEqual(int(key["observed"]),
                                     sum(int(bins[i - 1]["observed"]) for i in (36, 1, 2, 3, 9, 10, 11, 12)))
                # A study makes no result file.
                self.assertIn("PLANETS.TMP", db("export", b, "positions", expect=2).stderr)
        if len(outputs) == 2:
            self.assertEqual(outputs["sqlite"], outputs["postgres"])

    def test_observed_signs_houses_and_sectors_are_those_of_the_stored_chart(self):
        # In each method the study's sky in memory is the one the base stores.
        for engine, method in [(e, m) for e in ENGINES for m in ("classical", "modern")]:
            with self.subTest(engine=engine, method=method):
                b = self.base(engine, objects=200 if method == "classical" else 60, method=method)
                db("compute", b, "--event", "1")
                chart = [r for r in rows(db("export", b, "chart", "--event", "1").stdout) if r["time"]]
                for by in ("sign", "house", "sector36"):
                    study = rows(db("study", b, "--event", "1", "--body", "sun,venus", "--by", by,
                                    "--controls", "2").stdout)
                    for body in ("sun", "venus"):
                        expected = [0] * (36 if by == "sector36" else 12)
                        for r in chart:
                            lon = float(r[body])
                            if by == "sector36":
                                if r["sector_" + body]:
                                    expected[int(r["sector_" + body]) - 1] += 1
                            elif by == "sign":
                                expected[int(lon // 30)] += 1
                            elif all(r[f"cusp{i}"] for i in range(1, 13)):
                                cusps = [float(r[f"cusp{i}"]) for i in range(1, 13)]
                                expected[house_of(lon, cusps) - 1] += 1
                                self.assertEqual(r["house_" + body], str(house_of(lon, cusps)))
                        got = [int(r["observed"]) for r in study if r["body"] == body]
                        # The stored positions are truncated to the second; a body within a
                        # second of a boundary may fall on its other side.
                        self.assertLessEqual(sum(abs(x - y) for x, y in zip(got, expected)), 2, (by, body))

    def test_the_picture_shows_every_bin(self):
        b = self.base("sqlite", objects=100)
        out = os.path.join(self.tmp, "study.svg")
        r = db("study", b, "--event", "1", "--body", "jupiter", "--by", "sector12", "--key", "1,4",
               "--controls", "50", "--output", out)
        table = rows(r.stdout)
        root = ET.parse(out).getroot()
        bars = [e for e in root.iter(SVG + "rect") if e.get("class") == "observed"]
        self.assertEqual([int(e.get("data-bin")) for e in bars], list(range(1, 13)))
        self.assertEqual([float(e.get("data-count")) for e in bars],
                         [float(t["observed"]) for t in table if t["bin"] != "key"])
        self.assertEqual([e.get("data-bin") for e in bars if e.get("data-key") == "1"], ["1", "4"])
        self.assertEqual(len([e for e in root.iter(SVG + "rect") if e.get("class") == "controls"]), 12)

    def test_refused_invocations(self):
        b = self.base("sqlite", objects=20)
        for args, code, text in [
            (["--body", "sun", "--by", "decan"], 1, "--by"),
            (["--body", "sun", "--by", "sector36", "--key", "37"], 1, "--key"),
            (["--body", "sun", "--by", "sign", "--key", "1,1"], 1, "given twice"),
            (["--body", "cusp1"], 1, "not a body a study can place"),
            (["--body", "sun", "--shuffle", "hours"], 1, "--shuffle"),
            (["--body", "sun", "--controls", "0"], 1, "--controls"),
        ]:
            with self.subTest(args=args):
                r = db("study", b, "--event", "1", *args, expect=code)
                self.assertIn(text, r.stderr)
        r = db("study", b, "--event", "9", "--body", "sun", expect=2)
        self.assertIn("no object has event 9 with a time and a place", r.stderr)


def house_of(lon, cusps):
    for i in range(12):
        start, end = cusps[i], cusps[(i + 1) % 12]
        width = (end - start) % 360
        if (lon - start) % 360 < width:
            return i + 1
    raise AssertionError("no house")


if __name__ == "__main__":
    unittest.main()
