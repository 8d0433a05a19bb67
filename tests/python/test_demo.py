"""The tour that `make demo` runs: it must run to its end on every build."""
import os
import subprocess
import sys

DEMO = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "demo.py")


def test_the_tour_runs_to_its_end():
    done = subprocess.run([sys.executable, DEMO], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1].startswith("series of exp(x):") and "O(x⁵)" in lines[-1]
    assert "d/dx x·sin(x):      sin(x) + x·cos(x)" in lines
