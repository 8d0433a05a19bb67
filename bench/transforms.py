"""Integral-transform benchmark: the table transforms against SymPy in one run.

Each section times one direction over a list of table inputs, ours and the
peer's on the same inputs, and prints the median and total wall times with
the ratio peer/ours. Sections are listed in SECTIONS; a transform family adds
its own section function there."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402


def timed(f):
    t0 = time.perf_counter()
    try:
        f()
    except Exception:  # noqa: BLE001 - a refusal is timed like an answer
        pass
    return time.perf_counter() - t0


def report(name, ours, peer, peer_name):
    mo, mp = statistics.median(ours), statistics.median(peer)
    print(f"{name}: {len(ours)} inputs; ours median {mo * 1e3:.3f} ms total {sum(ours) * 1e3:.1f} ms, "
          f"{peer_name} median {mp * 1e3:.3f} ms total {sum(peer) * 1e3:.1f} ms; "
          f"ratio (peer/ours) median {mp / mo:.1f}x total {sum(peer) / sum(ours):.1f}x")


def laplace_inputs(pool, t):
    third = pool.rational(1, 3)
    return [pool.integer(5), t**3, 3 * t**2 + 2 * t + 1, v.exp(2 * t), v.sin(3 * t), v.cosh(third * t),
            v.heaviside(t - 2), t**2 * v.exp(-3 * t), v.exp(2 * t) * v.cos(3 * t),
            v.heaviside(t - 2) * v.exp(-t), t * v.sinh(2 * t), t**2 * v.sin(t),
            v.exp(-t) * t - 7 * v.cos(t) + v.heaviside(t - 3), t**5 * v.exp(-t)]


def inverse_inputs(pool, s):
    return [1 / (s - 2), 1 / s**3, (s + 3) / ((s + 1) * (s**2 + 4)), 1 / (s**2 - 3),
            s / (s**2 + 2 * s + 10), 1 / (s + 2)**3, v.exp(-3 * s) / (s**2 + 1),
            1 / ((s + 1) * (s + 2) * (s + 3)), (2 * s + 1) / (s**2 + 1)**2, 5 / (s * (s**2 + 9))]


def compare(name, inputs, ours_call, peer_call, names):
    """Times ours_call(e) and peer_call(SymPy form of e) on every input."""
    ours, peer = [], []
    for e in inputs:
        ours.append(timed(lambda: ours_call(e)))
        g = to_sympy(e, names)
        peer.append(timed(lambda: peer_call(g)))
    report(name, ours, peer, "sympy")


def section_laplace(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    ts, ss = sp.Symbol("t", positive=True), sp.Symbol("s")
    compare("laplace_transform", laplace_inputs(pool, t), lambda f: v.laplace_transform(f, t, s),
            lambda g: sp.laplace_transform(g, ts, ss, noconds=True), {"t": ts, "s": ss})


def section_inverse_laplace(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    ts, ss = sp.Symbol("t", positive=True), sp.Symbol("s")
    compare("inverse_laplace_transform", inverse_inputs(pool, s),
            lambda big_f: v.inverse_laplace_transform(big_f, s, t),
            lambda g: sp.inverse_laplace_transform(g, ss, ts), {"t": ts, "s": ss})


SECTIONS = [section_laplace, section_inverse_laplace]


def main():
    for section in SECTIONS:
        section(v.ExprPool())


if __name__ == "__main__":
    main()
