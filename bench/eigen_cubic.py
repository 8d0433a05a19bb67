"""Eigen data of integer matrices with cubic characteristic factors: vantorel
against SymPy in one run.

6–8-dimensional integer matrices conjugated from block-diagonal forms holding
an irreducible cubic companion block (in one case out of three twice, in one
its square, so without a full eigenbasis), a quadratic one and small integers.
Timed: eigenvects, and matrix_exp against SymPy's Matrix.exp. SymPy's exp
runs in a child process stopped after LIMIT seconds; a stopped run is shown as
"> LIMIT" and its ratio as a lower bound. Ours is the best of 3, each call on
a fresh pool. A measurement only; it never fails on a figure.
Usage: eigen_cubic.py [count] [limit_seconds]
"""
import os
import random
import subprocess
import sys
import time
from fractions import Fraction

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 3
LIMIT = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from matrix_cases import random_unimodular  # noqa: E402

X = sympy.Symbol("X")


def companion(coeffs):
    d = len(coeffs)
    c = sympy.zeros(d, d)
    for i in range(1, d):
        c[i, i - 1] = 1
    for i in range(d):
        c[i, d - 1] = -coeffs[i]
    return c


def irreducible(rng, degree):
    while True:
        coeffs = [rng.randint(-4, 4) for _ in range(degree)]
        if sympy.Poly([1] + coeffs[::-1], X).is_irreducible:
            return coeffs


def case(seed):
    rng = random.Random(seed)
    cubic = irreducible(rng, 3)
    if seed % 3 == 0:
        blocks = [companion(cubic), companion(cubic)]
    elif seed % 3 == 1:
        square = sympy.Poly(sympy.Poly([1] + cubic[::-1], X) ** 2).all_coeffs()[::-1][:-1]
        blocks = [companion([int(c) for c in square])]
    else:
        blocks = [companion(cubic)]
    blocks.append(companion(irreducible(rng, 2)))
    while sum(b.rows for b in blocks) < 6 + seed % 2:
        blocks.append(sympy.Matrix([[rng.randint(-2, 2)]]))
    b = sympy.diag(*blocks)
    p = random_unimodular(rng, b.rows)
    return p * b * p.inv()


def ours(s, method):
    def once():
        pool = vantorel.ExprPool()
        m = vantorel.Matrix([[pool.integer(int(x)) for x in s.row(i)] for i in range(s.rows)])
        t0 = time.perf_counter()
        try:
            getattr(m, method)()
        except (vantorel.EigenError, vantorel.LinearAlgebraError):
            pass  # a refusal is timed like an answer
        return time.perf_counter() - t0
    return min(once() for _ in range(3))


def sympy_in_child(s, method):
    """SymPy's time in a child process, or None when it passed LIMIT."""
    code = ("import sys, time, sympy\n"
            f"m = sympy.Matrix({s.tolist()!r})\n"
            f"t0 = time.perf_counter(); m.{method}(); print(time.perf_counter() - t0)\n")
    try:
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        return None
    return float(out.stdout.strip())


def report(name, t_ours, t_peer):
    if t_peer is None:
        print(f"{name:34s} ours {t_ours * 1e3:9.3f} ms   sympy > {LIMIT:.0f} s      ratio > {LIMIT / t_ours:8.0f}")
    else:
        print(f"{name:34s} ours {t_ours * 1e3:9.3f} ms   sympy {t_peer * 1e3:9.1f} ms   ratio {t_peer / t_ours:8.1f}")


def main():
    for seed in range(COUNT):
        s = case(seed)
        label = f"{s.rows}x{s.rows} seed {seed}"
        report(f"eigenvects {label}", ours(s, "eigenvects"), sympy_in_child(s, "eigenvects"))
        report(f"matrix_exp {label}", ours(s, "matrix_exp"), sympy_in_child(s, "exp"))


if __name__ == "__main__":
    main()
