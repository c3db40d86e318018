#!/usr/bin/env python3
"""The README's session by hand, line for line, through the real binaries, in
a fresh directory holding nothing but a copy of tools/sample/. A README whose
commands or example files drift apart fails here."""
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import tempfile
import unittest

BUILD = os.path.abspath(os.environ.get("PLANETS_BINARY_DIR", "build"))
SOURCE = os.path.abspath(os.environ.get("PLANETS_SOURCE_DIR", "."))
# PLANETS_E2E_ENGINE=postgres (the test's .Postgres run): the session's base
# is made in the PostgreSQL test server that PLANETS_TEST_PG names.
ON_SERVER = os.environ.get("PLANETS_E2E_ENGINE") == "postgres"
SERVER = os.environ.get("PLANETS_TEST_PG", "")
NO_SERVER = "PLANETS_TEST_PG is not set: the tests on a PostgreSQL base run only under scripts/with-postgres.sh"


def worked_example():
    """The record bytes of docs/record-files.md's worked example (the Moon of
    object 1), and those of the negative angle it shows (Mercury's
    geocentric latitude), as the document writes them."""
    with open(os.path.join(SOURCE, "docs", "record-files.md"), encoding="utf-8") as f:
        text = f.read().split("### A worked example", 1)[1]
    moon = next(line.strip() for line in text.splitlines() if line.startswith("    01000000 "))
    mercury = re.search(r"geocentric latitude in the same session is\s+`([0-9A-F]{8})`", text).group(1)
    return moon.replace(" ", ""), mercury


def session_lines():
    """The indented command lines under the README's "A session by hand"
    heading, up to the first paragraph that is not a command."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("## A session by hand", 1)[1]
    lines, started = [], False
    for line in section.splitlines():
        if line.startswith("    build/"):
            lines.append(line.strip())
            started = True
        elif started:
            break
    return lines


def dumped_records(text):
    """The records of a planets-db dump, as bytes."""
    records, current = [], None
    for line in text.splitlines():
        if line.startswith("record "):
            current = bytearray()
            records.append(current)
        elif current is not None and line[:4].isalnum() and line[4:6] == "  ":
            current.extend(bytes.fromhex(line[6:]))
    return [bytes(r) for r in records]


class ReadmeSession(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="planets-readme-")
        shutil.copytree(os.path.join(SOURCE, "tools", "sample"), os.path.join(self.dir, "tools", "sample"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_every_line_runs_as_written(self):
        lines = session_lines()
        self.assertGreaterEqual(len(lines), 8, lines)
        outputs = {}
        for line in lines:
            # The README's build/ is wherever this build is.
            command = re.sub(r"^build/", BUILD + "/", line)
            if ON_SERVER and " init mybase" in line:
                command += " --engine '" + SERVER + "'"
            r = subprocess.run(["sh", "-c", command], cwd=self.dir, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, f"{line}\n{r.stdout}\n{r.stderr}")
            outputs[line] = r
            if line.startswith("build/run/planets "):
                self.assertTrue(r.stderr.splitlines()[-1].endswith("; ended normally"), r.stderr)

        # What the README says the session shows.
        first = next(r for l, r in outputs.items() if "/p:258 /e:1 /p:513" in l)
        self.assertIn("6 of 6 objects walked", first.stderr)
        self.assertIn("1 not computable (1 no time)", first.stderr)
        single = next(r for l, r in outputs.items() if "'/p:$102'" in l)
        self.assertIn("1 found current", single.stderr)
        self.assertNotIn("not a number", single.stderr)
        positions = next(r for l, r in outputs.items() if "export mybase positions" in l)
        self.assertEqual(len(positions.stdout.splitlines()), 1 + 11, positions.stdout)
        found = next(r for l, r in outputs.items() if " find " in l)
        self.assertEqual(sorted(row.split(",")[0] for row in found.stdout.splitlines()[1:]), ["1", "2"])
        for made in ("charts.csv", "wheel.svg", "sun.svg"):
            self.assertGreater(os.path.getsize(os.path.join(self.dir, made)), 0, made)
        # The README's picture is a PNG of two rings, the second one event 2's.
        with open(os.path.join(self.dir, "two-rings.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        # The worked example of docs/record-files.md is a record of this
        # session, byte for byte, on either engine.
        moon, mercury = worked_example()
        data_dir = os.path.join(self.dir, "mybase", "data")
        dump = subprocess.run([BUILD + "/tools/planets-db", "dump", os.path.join(data_dir, "PLANETS.TMP")],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertEqual(dump.returncode, 0, dump.stderr)
        records = {}
        for data in dumped_records(dump.stdout):
            (obj,) = struct.unpack_from("<i", data, 0)
            event, body = struct.unpack_from("<HH", data, 8)
            records[(obj, event, body)] = data
        self.assertEqual(records[(1, 1, 258)].hex().upper(), moon)
        self.assertEqual(records[(1, 1, 259)][32:36].hex().upper(), mercury)
        if ON_SERVER:
            return
        # Read as the document says (immutable, so that no -shm or -wal file
        # is left), the SQLite file holds the same record.
        db = sqlite3.connect("file:" + os.path.join(data_dir, "PLANETS.TMP") + "?immutable=1", uri=True)
        stored = [data for (data,) in db.execute("SELECT data FROM rf_record")]
        db.close()
        self.assertIn(records[(1, 1, 258)], stored)
        self.assertEqual(sorted(n for n in os.listdir(data_dir) if n.startswith("PLANETS.TMP")), ["PLANETS.TMP"])

if __name__ == "__main__":
    if ON_SERVER and not SERVER:
        print(NO_SERVER)
        raise SystemExit(0)
    unittest.main()
