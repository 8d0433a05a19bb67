"""Input nested far deeper than any recursion may go, in every argument
position: each call answers or raises, the process never dies of a stack
overflow, and a refusal for depth is DepthLimitError, never the panic
exception."""
import os
import subprocess
import sys

import pytest

import vantorel as vt

HERE = os.path.dirname(__file__)


def chain(p, x, depth):
    e = x
    for _ in range(depth):
        e = vt.sin(e)
    return e


# The sweep's calls run under a 2 s wall each and many use it up: four
# children share them, so no one test runs for long.
SWEEP_SHARDS = 4


@pytest.mark.parametrize("shard", range(SWEEP_SHARDS))
def test_every_argument_position_survives_a_deep_expression(shard):
    done = subprocess.run([sys.executable, os.path.join(HERE, "deep_sweep.py"), "100000", f"{shard}/{SWEEP_SHARDS}"],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, (done.returncode, done.stdout[-2000:], done.stderr[-2000:])
    lines = done.stdout.splitlines()
    assert len(lines) > 300 // SWEEP_SHARDS, lines[-5:]
    panics = [line for line in lines if line.endswith("PanicException")]
    assert not panics, panics


@pytest.mark.parametrize("depth", [3000, 100_000])
def test_engines_that_met_a_deep_point_answer_or_refuse_by_depth(depth):
    # These raised the panic exception (a BaseException) on a point nested
    # 3000 deep and crashed on one 100,000 deep. A second call may answer
    # where the first ran out of stack: what the first interned is shared.
    p = vt.ExprPool()
    x, z, n = p.symbol("x"), p.symbol("z"), p.symbol("n")
    e = chain(p, p.symbol("t"), depth)
    calls = [
        lambda: vt.series(vt.sin(x), x, e, 5),
        lambda: vt.series(x**2 + 1, x, e, 3),
        lambda: vt.inverse_z_transform(z / (z - 1), e, n),
    ]
    if depth > 3000:  # at 3000 these work for seconds, which is no fault
        calls += [lambda: vt.puiseux_series(x**2 + 1, x, e, 3),
                  lambda: vt.limit(vt.sin(x) / x, x, e),
                  lambda: str(vt.Matrix.from_rows([[e]]))]
    refused = 0
    for call in calls:
        try:
            call()
        except vt.DepthLimitError as err:
            assert err.code == "E-DEPTH-001"
            refused += 1
    assert refused > 0


def test_a_deep_expression_within_the_stack_still_prints():
    p = vt.ExprPool()
    e = chain(p, p.symbol("x"), 1500)
    assert str(vt.Matrix.from_rows([[e]])).count("sin(") == 1500
