#!/usr/bin/env python3
"""The README's session by hand, line for line, through the real binaries, in
a fresh directory holding nothing but a copy of tools/sample/. A README whose
commands or example files drift apart fails here."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.path.abspath(os.environ.get("PLANETS_BINARY_DIR", "build"))
SOURCE = os.path.abspath(os.environ.get("PLANETS_SOURCE_DIR", "."))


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


if __name__ == "__main__":
    unittest.main()
