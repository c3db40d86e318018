#!/usr/bin/env python3
"""The computation method of a base through the real binaries, on a SQLite
base and, with PLANETS_TEST_PG set (scripts/with-postgres.sh), on a base in
the PostgreSQL test server: init writes it into the marker, compute and
planets say it and compute by it, a change deletes the other method's
results once and says so, and a marker whose line names no method is
refused."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import uuid

BUILD = os.environ.get("PLANETS_BINARY_DIR", "build")
SOURCE = os.environ.get("PLANETS_SOURCE_DIR", ".")
DB = os.path.join(BUILD, "tools", "planets-db")
PLANETS = os.path.join(BUILD, "run", "planets")
TOWNS = os.path.join(SOURCE, "tools", "sample", "towns.csv")
SERVER = os.environ.get("PLANETS_TEST_PG", "")
ENGINES = ["sqlite"] + (["postgres"] if SERVER else [])
if not SERVER:
    print("PLANETS_TEST_PG is not set: the method runs on SQLite only (scripts/with-postgres.sh sets it)")

BODIES = "sun,moon,saturn,node,cusp1,cusp10,vertex,star:3"


def run(args, expect=0):
    r = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if r.returncode != expect:
        raise AssertionError(f"{args}: exit {r.returncode}, expected {expect}\n{r.stderr}")
    return r


def db(*args, expect=0):
    return run([DB, *args], expect)


def marker(base):
    with open(os.path.join(base, "planets-db.base")) as f:
        return f.read()


def dump_lines(base, kind):
    """The dumped records of PLANETS.TMP whose body code is of `kind`."""
    out = db("export", base, "positions").stdout.splitlines()
    return sorted(line for line in out[1:] if line.split(",")[4] == str(kind))


class MethodTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="planets-method-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def base(self, engine, *init):
        b = os.path.join(self.tmp, engine + uuid.uuid4().hex[:6]) + "/"
        extra = []
        if engine == "postgres":
            extra = ["--engine", f"{SERVER}&schema=method_{uuid.uuid4().hex[:10]}"]
        made = db("init", b, "--house-system", "2", *extra, *init)
        db("import", b, "towns", TOWNS)
        db("sample", b, "--objects", "30", "--events", "1", "--seed", "5")
        return b, made

    def test_a_change_of_method_recomputes_bodies_and_cusps_once(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                b, made = self.base(engine)
                self.assertIn(", modern ephemeris, ", made.stdout)
                self.assertTrue(marker(b).endswith("\nephemeris: modern\n"), marker(b))
                first = db("compute", b, "--event", "1", "--bodies", BODIES).stderr
                self.assertRegex(first, r"; modern ephemeris; [0-9.]+ s, ")
                self.assertNotIn("stored results were", first)
                modern_bodies, modern_stars = dump_lines(b, 1), dump_lines(b, 5)
                self.assertGreater(len(modern_bodies), 0)

                # Init again without the option keeps the base's method.
                self.assertIn(", modern ephemeris, ", db("init", b, "--house-system", "2").stdout)
                db("init", b, "--house-system", "2", "--ephemeris", "classical")
                self.assertTrue(marker(b).endswith("\nephemeris: classical\n"), marker(b))
                lines = db("compute", b, "--event", "1", "--bodies", BODIES).stderr.splitlines()
                self.assertEqual(len(lines), 2, lines)
                m = re.match(r"planets-db compute: classical ephemeris \(the stored results were modern\): "
                             r"(\d+) body, cusp and star records and 0 aspects made from them deleted; they are "
                             r"computed again when their bodies are next run$", lines[0])
                self.assertTrue(m, lines[0])
                deleted = int(m.group(1))
                cusps = len(dump_lines(b, 2))
                self.assertEqual(deleted, len(modern_bodies) + cusps + len(modern_stars))
                self.assertRegex(lines[1], rf"; {deleted} results computed, 0 found current, .*; "
                                           rf"{deleted} records deleted; 0 aspects written, 0 found current; classical ephemeris; ")
                # The results are those a base that was always classical
                # stores, and not the modern ones.
                self.assertNotEqual(dump_lines(b, 1), modern_bodies)
                self.assertNotEqual(dump_lines(b, 5), modern_stars)
                c, _ = self.base(engine, "--ephemeris", "classical")
                db("compute", c, "--event", "1", "--bodies", BODIES)
                for kind in (1, 2, 5):
                    self.assertEqual(dump_lines(b, kind), dump_lines(c, kind))

                # Nothing more goes on the next run, of either program.
                again = db("compute", b, "--event", "1", "--bodies", BODIES).stderr
                self.assertIn(" 0 results computed", again)
                self.assertNotIn("stored results were", again)
                r = run([PLANETS, b, "/e:1", "/p:258"])
                self.assertIn("0 records deleted; 0 aspects written, 0 found current; classical ephemeris; ", r.stderr)

                # Back to modern: planets says the change as well.
                db("init", b, "--house-system", "2", "--ephemeris", "modern")
                r = run([PLANETS, b, "/e:1", "/p:258"])
                self.assertIn("planets: modern ephemeris (the stored results were classical): ", r.stderr)
                stat = db("stat", os.path.join(b, "data", "PLANETS.TMP")).stdout
                self.assertTrue(stat.endswith(f"base: {b}, modern ephemeris\n"), stat)

    def test_the_osculating_points_only_in_a_modern_base(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                m, _ = self.base(engine)
                c, _ = self.base(engine, "--ephemeris", "classical")
                for code in ("272", "273"):
                    r = run([PLANETS, m, "/e:1", f"/p:{code}"])
                    self.assertNotIn("nothing is stored", r.stderr)
                    r = run([PLANETS, c, "/e:1", f"/p:{code}"])
                    number = int(code) - 256
                    self.assertIn(f"planets: /p:{code} (kind 1, number {number}): no body of kind 1 has that "
                                  "number (1 to 15); nothing is stored", r.stderr)
                stored = dump_lines(m, 1)
                self.assertEqual(len(stored), 60, stored[:3])
                self.assertEqual(dump_lines(c, 1), [])
                r = run([PLANETS, m, "/e:1", "/p:274"])
                self.assertIn("planets: /p:274 (kind 1, number 18): no body of kind 1 has that number (1 to 17); "
                              "nothing is stored", r.stderr)

    def test_a_host_base_stays_classical_and_a_bad_line_is_refused(self):
        b, _ = self.base("sqlite")
        # A host's base: ORNICA.CFG and no marker. Init keeps it classical.
        os.remove(os.path.join(b, "planets-db.base"))
        self.assertIn(", classical ephemeris, ", db("init", b).stdout)
        self.assertTrue(marker(b).endswith("\nephemeris: classical\n"))

        with open(os.path.join(b, "planets-db.base"), "a") as f:
            f.write("ephemeris: newest\n")
        why = (f'{b}planets-db.base: its line "ephemeris: " names neither modern nor classical '
               "(or the file cannot be read)")
        r = db("compute", b, "--event", "1", expect=2)
        self.assertEqual(r.stderr, f"planets-db compute: {why}\n")
        r = run([PLANETS, b, "/e:1", "/p:258"], expect=1)
        self.assertIn(f"planets: {why}", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(b, "data", "PLANETS.TMP")))

        r = db("init", b, "--ephemeris", "newest", expect=1)
        self.assertIn('--ephemeris: "newest" is neither modern nor classical', r.stderr)
        db("init", b, "--ephemeris", "modern")
        self.assertTrue(marker(b).endswith("\nephemeris: modern\n"))

    def test_a_date_the_theory_does_not_cover_stores_nothing_and_says_why(self):
        # The modern Pluto's integration spans 999 to 3007; the classical
        # method has a Pluto for every date.
        for method, stored in (("modern", False), ("classical", True)):
            with self.subTest(method=method):
                b = os.path.join(self.tmp, method) + "/"
                db("init", b, "--ephemeris", method)
                events = os.path.join(self.tmp, method + ".csv")
                with open(events, "w") as f:
                    f.write("object,event,event_id,date,time,town,latitude,longitude\n"
                            "1,1,1,0500-06-01,12:00,0,41:53:00,12:29:00\n")
                db("import", b, "events", events)
                r = db("compute", b, "--event", "1", "--bodies", "pluto,sun")
                pluto = [l for l in dump_lines(b, 1) if l.split(",")[3] == "267"]
                self.assertEqual(len(pluto), 1 if stored else 0, r.stderr)
                if not stored:
                    self.assertIn("1 results computed, 0 found current, 1 not computable "
                                  "(1 outside the theory's years)", r.stderr)


    def test_modern_results_of_another_revision_of_the_method_are_computed_again(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                b, _ = self.base(engine)
                db("compute", b, "--event", "1", "--bodies", BODIES)
                stored = {kind: dump_lines(b, kind) for kind in (1, 2, 5)}
                again = db("compute", b, "--event", "1", "--bodies", BODIES).stderr
                self.assertNotIn("revision", again)
                # Results of a build before revisions were recorded: PLANETS.INF
                # without item 3, as an older build of the method leaves it.
                self.forget_revision(engine, b)
                lines = db("compute", b, "--event", "1", "--bodies", BODIES).stderr.splitlines()
                m = re.match(r"planets-db compute: modern ephemeris, revision (\d+) \(the stored results were of "
                             r"revision 0\): (\d+) body, cusp and star records and 0 aspects made from them deleted; "
                             r"they are computed again when their bodies are next run$", lines[0])
                self.assertTrue(m, lines)
                self.assertEqual(int(m.group(2)), sum(len(v) for v in stored.values()))
                self.assertEqual({kind: dump_lines(b, kind) for kind in (1, 2, 5)}, stored)
                r = run([PLANETS, b, "/e:1", "/p:258"])
                self.assertNotIn("revision", r.stderr)
                self.assertIn(" found current", r.stderr)

    def forget_revision(self, engine, base):
        """Deletes item 3 of PLANETS.INF through the engine's own tables."""
        if engine == "sqlite":
            import sqlite3
            with sqlite3.connect(os.path.join(base, "data", "PLANETS.INF")) as c:
                self.assertEqual(c.execute("DELETE FROM rf_record WHERE substr(data, 1, 2) = x'0300'").rowcount, 1)
            return
        with open(os.path.join(base, "ENGINE.CONF")) as f:
            uri = f.read().strip()
        schema = re.search(r"[?&]schema=([A-Za-z0-9_]+)", uri).group(1)
        plain = re.sub(r"[?&]schema=[A-Za-z0-9_]+", "", uri)
        sql = (f"SET search_path TO {schema}; DO $$ DECLARE n integer; BEGIN "
               f"SELECT file_id INTO n FROM rf_file WHERE name = 'data/PLANETS.INF'; "
               f"EXECUTE format('DELETE FROM rf_record_%s WHERE substring(data from 1 for 2) = ''\\x0300''::bytea', n); "
               f"END $$;")
        run(["psql", "-q", "-v", "ON_ERROR_STOP=1", plain, "-c", sql])

if __name__ == "__main__":
    unittest.main()
