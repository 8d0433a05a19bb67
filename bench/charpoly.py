"""Characteristic polynomial of an integer matrix from Python against FLINT's
fmpz_mat_charpoly, in one run: random matrices with entries -9..9, n = 6 to
32.

bench_linalg times fmpz_mat_charpoly on the matrices it makes and hands
them over; this script times Matrix.characteristic_polynomial_lambda_minus_m
on the same matrices (each in a pool of its own, best of 20 calls: every
call makes a fresh λ, so its polynomial is new nodes each time). Three
rounds, the driver and this process taking turns, the best of each side.
Every polynomial is checked against SymPy's DomainMatrix over ZZ. Prints
times and ratios peer time / ours (> 1: we are faster). A measurement only;
it never fails on a figure.
Usage: charpoly.py [count]
"""
import json
import os
import subprocess
import sys

import sympy
from sympy.polys.matrices import DomainMatrix

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 5
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of, rounds  # noqa: E402

SIZES = (6, 8, 12, 16, 20, 24, 32)


def driver():
    times, inputs = {}, {}
    for n in SIZES:
        out = subprocess.check_output(
            [os.path.join(BUILD, "bench", "bench_linalg"), str(COUNT), "charpoly", "integer", str(n)], text=True)
        c = json.loads(out)
        times[n] = c["flint_s"] / c["count"]
        inputs[n] = [[[num for num, _ in row] for row in g] for g in c["inputs"]]
    return times, inputs


def matrix_of(rows):
    rows = [list(r) for r in rows]
    rows[0][0] = vantorel.ExprPool().integer(rows[0][0])
    return vantorel.Matrix(rows)


def main():
    _, inputs = driver()
    matrices = {n: [matrix_of(g) for g in grids] for n, grids in inputs.items()}
    x = sympy.Symbol("x")
    for n, grids in inputs.items():
        for g, m in zip(grids, matrices[n]):
            p, lam = m.characteristic_polynomial_lambda_minus_m()
            want = DomainMatrix([[sympy.ZZ(e) for e in r] for r in g], (n, n), sympy.ZZ).charpoly()
            got = sympy.sympify(str(p).replace("^", "**"), locals={str(lam): x})
            assert sympy.Poly(got, x).all_coeffs() == want, n

    def ours():
        return {n: sum(best_of(20, m.characteristic_polynomial_lambda_minus_m) for m in ms) / len(ms)
                for n, ms in matrices.items()}
    peer, us = rounds(3, lambda: driver()[0], ours)
    print(f"charpoly of an integer matrix from Python, {COUNT} matrices per size, best of 3 rounds; "
          "ratio = FLINT time / vantorel time")
    for n in SIZES:
        print(f"  charpoly n={n:2d}  vantorel {us[n] * 1e3:9.4f} ms | fmpz_mat_charpoly {peer[n] * 1e3:9.4f} ms"
              f"  ratio {peer[n] / us[n]:5.2f}")


if __name__ == "__main__":
    main()
