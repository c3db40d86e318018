#!/usr/bin/env python3
"""scripts/check-layers.sh on this source tree (it passes) and on small
trees with one crossing planted each (it fails and names the file, the line
and the include)."""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("PLANETS_SOURCE_DIR", ".")
SCRIPT = os.path.join(SOURCE, "scripts", "check-layers.sh")


def check(tree):
    return subprocess.run(["bash", SCRIPT, tree], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_this_tree_keeps_its_layers(self):
        r = check(SOURCE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_each_planted_crossing_is_named(self):
        # A tree whose every include points down, then one crossing at a time.
        sound = {
            "records/bytes.h": "#include <cstdint>\n",
            "engine/record_manager.h": '#include "records/bytes.h"\n',
            "files/record_file.h": '#include "engine/record_manager.h"\n',
            "run/run_loop.cpp": '#include "files/record_file.h"\nint a = kOk;\n',
            "tools/cli.cpp": '#include "run/run_loop.h"\n',
            "tools/cli_test.cpp": '#include "tests/support/temp_dir.h"\n',
            "tests/support/temp_dir.h": '#include "engine/record_manager.h"\n',
        }
        planted = [
            ("run/lock_wait.cpp", '#include <string>\n#include "engine/pg_engine.h"\n',
             'run/lock_wait.cpp:2: includes engine/pg_engine.h'),
            ("tools/import/importer.cpp", '#include "engine/record_manager.h"\n',
             "tools/import/importer.cpp:1: includes engine/record_manager.h"),
            ("files/file_set.cpp", '#include "run/run_loop.h"\n', "files/file_set.cpp:1: includes run/run_loop.h"),
            ("run/object_step.cpp", '#include "tools/cli.h"\n', "run/object_step.cpp:1: includes tools/cli.h"),
            ("astro/bodies/sun.cpp", '#include "files/config.h"\n', "astro/bodies/sun.cpp:1: includes files/config.h"),
            ("records/layouts.h", '#include "astro/angles/angles.h"\n',
             "records/layouts.h:1: includes astro/angles/angles.h"),
            ("run/progress.cpp", '#include "tests/support/process.h"\n',
             "run/progress.cpp:1: includes tests/support/process.h"),
            ("tools/finder.cpp", "#include <sqlite3.h>\n", "tools/finder.cpp:1: includes <sqlite3.h>"),
            ("tools/exporter.cpp", "int b = x.perform(kOpGetFirst);\n", "tools/exporter.cpp:1: uses kOpGetFirst"),
            ("run/aspects.cpp", "bool c = s == kStatusEndOfFile;\n", "run/aspects.cpp:1: uses kStatusEndOfFile"),
            ("newfolder/thing.h", "\n", "newfolder/thing.h: folder newfolder/ has no place in the layers"),
        ]
        for path, text, named in [(None, None, None)] + planted:
            with self.subTest(path or "sound tree"):
                tree = tempfile.mkdtemp(prefix="planets-layers-")
                try:
                    for p, t in list(sound.items()) + ([(path, text)] if path else []):
                        os.makedirs(os.path.join(tree, os.path.dirname(p)), exist_ok=True)
                        with open(os.path.join(tree, p), "w") as f:
                            f.write(t)
                    r = check(tree)
                    if path is None:
                        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    else:
                        self.assertEqual(r.returncode, 1, r.stdout)
                        lines = r.stdout.splitlines()
                        self.assertEqual(len(lines), 1, r.stdout)
                        self.assertTrue(lines[0].startswith(named), r.stdout)
                finally:
                    shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
