"""LU from Python against FLINT's fmpz_mat_fflu, in one run: random integer
(entries -9..9) and rational (numerators -9..9 over 1..9) matrices, n = 8, 16
and 64.

bench_linalg times FLINT on the matrices it makes and hands them over: raw
fmpz_mat_fflu of the matrix cleared of denominators (the peer of the row),
and "FLINT+out", the clearing, fflu and the rational L and U in lowest terms
that ours returns. This script times Matrix.lu on the same matrices, and
Matrix.lu with both factors read: L and U are read from the fraction-free
form when a method first needs them, so that is the call to set against
FLINT+out. Three rounds, the driver and this process taking turns, the best
of each side. Every result is checked: P·A = L·U in exact fractions, L unit
lower triangular with multipliers of magnitude at most 1 (partial
pivoting), U upper triangular. Prints times and ratios peer time / ours
(> 1: we are faster). A measurement only; it never fails on a figure.
Usage: lu.py [count]
"""
import json
import os
import subprocess
import sys
from fractions import Fraction

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 5
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of, rounds  # noqa: E402

ROWS = [(kind, n) for kind in ("integer", "rational") for n in (8, 16, 64)]


def matrix_of(pool, grid):
    rows = [[Fraction(n, d) for n, d in row] for row in grid]
    rows[0][0] = pool.rational(rows[0][0].numerator, rows[0][0].denominator)
    return vantorel.Matrix(rows)


def value(e):
    node = e.node()
    return Fraction(int(node[1])) if node[0] == "integer" else Fraction(int(node[1]), int(node[2]))


def check(grid, factors):
    l, u, perm = factors
    a = [[Fraction(n, d) for n, d in row] for row in grid]
    lv = [[value(e) for e in row] for row in l.to_list()]
    uv = [[value(e) for e in row] for row in u.to_list()]
    n = len(a)
    assert sorted(perm) == list(range(n))
    for i in range(n):
        assert lv[i][i] == 1 and all(lv[i][j] == 0 for j in range(i + 1, n))
        assert all(abs(lv[i][j]) <= 1 for j in range(i)) and all(uv[i][j] == 0 for j in range(i))
        for j in range(n):
            assert sum(lv[i][k] * uv[k][j] for k in range(n)) == a[perm[i]][j], (i, j)


def driver():
    times, inputs = {}, {}
    for kind, n in ROWS:
        out = subprocess.check_output([os.path.join(BUILD, "bench", "bench_linalg"), str(COUNT), "lu", kind, str(n)],
                                      text=True)
        c = json.loads(out)
        times[(kind, n, "raw")] = c["flint_s"] / c["count"]
        times[(kind, n, "out")] = c["flint_full_s"] / c["count"]
        inputs[(kind, n)] = c["inputs"]
    return times, inputs


def main():
    _, inputs = driver()
    pool = vantorel.ExprPool()
    matrices = {key: [matrix_of(pool, g) for g in grids] for key, grids in inputs.items()}
    for key, grids in inputs.items():
        for g, m in zip(grids, matrices[key]):
            check(g, m.lu())

    def ours():
        times = {}
        for (kind, n), ms in matrices.items():
            reps = 20 if n <= 16 else 3

            def read(m):
                l, u, _ = m.lu()
                return l.rows + u.rows  # the first method call on a factor reads it
            times[(kind, n, "raw")] = sum(best_of(reps, m.lu) for m in ms) / len(ms)
            times[(kind, n, "out")] = sum(best_of(reps, lambda m=m: read(m)) for m in ms) / len(ms)
        return times
    peer, us = rounds(3, lambda: driver()[0], ours)
    print(f"LU from Python, {COUNT} matrices per row, best of 3 rounds; ratio = FLINT time / vantorel time")
    for kind, n in ROWS:
        raw, out = (kind, n, "raw"), (kind, n, "out")
        print(f"  LU {kind:8s} n={n:2d}  Matrix.lu {us[raw] * 1e3:9.4f} ms | fmpz_mat_fflu {peer[raw] * 1e3:9.4f} ms"
              f"  ratio {peer[raw] / us[raw]:5.2f}   with L, U read {us[out] * 1e3:9.4f} ms | FLINT+out "
              f"{peer[out] * 1e3:9.4f} ms  ratio {peer[out] / us[out]:5.2f}")


if __name__ == "__main__":
    main()
