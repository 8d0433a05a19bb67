"""PARI/GP as a test oracle: one `gp` process answers a batch of expressions.

Tests that use it call ``require_gp()`` first, which skips them cleanly when
`gp` is not installed.
"""
import shutil
import subprocess

import pytest


def require_gp():
    if shutil.which("gp") is None:
        pytest.skip("PARI/GP (gp) is not installed")


def gp_eval(expressions):
    """The printed values of `expressions` (GP source texts), one line each."""
    require_gp()
    script = "".join(f"print({e});\n" for e in expressions) + "quit;\n"
    out = subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=512000000"], input=script,
                         capture_output=True, text=True, timeout=120, check=True).stdout
    lines = out.strip().splitlines()
    assert len(lines) == len(expressions), out
    return lines
