#!/usr/bin/env python3
"""scripts/bench-sweep on stand-in programs: whatever a program leaves behind
holding its output, the sweep ends it and goes on within its limits."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "bench-sweep")

# The stand-ins' sleeps last 60 s and a fraction that is this process's
# number: the clean-up ends those and no other test's "sleep 60".
SLEEP = "sleep 60.%d" % os.getpid()

PROGRAMS = {
    # A child in the program's own group, still holding stdout.
    "bench_Group": SLEEP + " &\necho done\n",
    # A child in a session of its own: out of the program's group.
    "bench_Session": "setsid " + SLEEP + " &\necho done\n",
    # A program that never ends by itself, with a child of its own session.
    "bench_Hang": "setsid " + SLEEP + " &\n" + SLEEP + "\n",
}


class BenchSweepTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.build = os.path.join(self.tmp.name, "build")
        os.makedirs(os.path.join(self.build, "bench"))
        for name, body in PROGRAMS.items():
            path = os.path.join(self.build, "bench", name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        self.temp_root = os.path.join(self.tmp.name, "temp")
        os.makedirs(self.temp_root)

    def tearDown(self):
        subprocess.run(["pkill", "-f", "^" + SLEEP.replace(".", "[.]") + "$"], check=False)
        self.tmp.cleanup()

    def sweep(self, *programs, cwd=None):
        env = dict(os.environ, TMPDIR=self.temp_root)
        env.pop("SHMI_ROOT", None)
        start = time.monotonic()
        proc = subprocess.run([sys.executable, SCRIPT, "--build", self.build, "--limit", "3", "--no-isolate",
                               "-o", os.path.join(self.tmp.name, "sweep.md"), *programs],
                              capture_output=True, text=True, cwd=cwd, timeout=120)
        return proc, time.monotonic() - start

    def test_leftovers_are_ended_and_the_sweep_goes_on(self):
        proc, took = self.sweep("Group", "Session", "Hang")
        self.assertLess(took, 30, proc.stdout + proc.stderr)
        self.assertIn("bench_Hang: ", proc.stdout)
        self.assertIn("ended after 3 s", proc.stdout)
        report = open(os.path.join(self.tmp.name, "sweep.md")).read()
        self.assertIn("Hang (time limit)", report)
        # The sweep's own data root goes with it.
        self.assertEqual(os.listdir(self.temp_root), [])

    def test_a_program_named_by_a_relative_path_runs(self):
        proc, _ = self.sweep("./bench_Group", cwd=os.path.join(self.build, "bench"))
        self.assertNotIn("status 127", proc.stdout, proc.stdout + proc.stderr)
        self.assertIn("bench_Group: ", proc.stdout)


if __name__ == "__main__":
    unittest.main()
