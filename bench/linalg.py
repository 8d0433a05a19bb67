"""Linear-algebra benchmark: vantorel against raw FLINT and SymPy in one run.

det, rref, inverse and lu of random integer and rational matrices from 8×8
to 256×256 (LU also against clearing denominators, fflu and L and U as
rationals in lowest terms: the output ours gives, from the same input); the characteristic polynomial of integer
matrices from 4×4 to 64×64; inverse of a symbolic 4×4 matrix; det(x·I − A)
and the inverse of x·I − A for integer A from 2×2 to 16×16. The C++ driver
(bench_linalg) times the core against the raw FLINT call on the same inputs
and hands the inputs over; this script times the Python class and SymPy on
them (SymPy's Matrix up to 32×32, its DomainMatrix up to 64×64), prints
average times per input and the ratios (peer time / our time), and closes
with one table of the FLINT ratios. A measurement only; it never fails on a
figure. Matrix.lu reads L and U from the elimination's fraction-free form
when a method first needs them, so its Python time is that of the call;
bench/lu.py times the factors read too, and bench/charpoly.py the
characteristic polynomial by itself.
Usage: linalg.py [count] [sympy_count]
"""
import json
import os
import subprocess
import sys
from fractions import Fraction

import sympy
from sympy.polys.matrices import DomainMatrix

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 5
SYMPY_COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 2
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402


def ours_matrix(pool, grid):
    rows = [[Fraction(n, d) for n, d in row] for row in grid]
    n, d = grid[0][0]
    rows[0][0] = pool.integer(n) if d == 1 else pool.rational(n, d)
    return vantorel.Matrix(rows)


def sympy_matrix(grid):
    return sympy.Matrix([[sympy.Rational(n, d) for n, d in row] for row in grid])


def domain_matrix(grid):
    return DomainMatrix.from_Matrix(sympy_matrix(grid)).convert_to(sympy.QQ)


# Ours, SymPy's Matrix method (None: Matrix.rref of a 30×30 integer matrix
# runs for minutes in SymPy 1.11, and so does its default inv; inv(method="LU") is timed), and
# SymPy's exact engine over QQ (DomainMatrix).
CALLS = {
    "det": (lambda m: m.det(), lambda s: s.det(), lambda d: d.det()),
    "rref": (lambda m: m.rref(), None, lambda d: d.rref()),
    "inverse": (lambda m: m.inverse(), lambda s: s.inv(method="LU"), lambda d: d.inv()),
    "lu": (lambda m: m.lu(), lambda s: s.LUdecomposition(), lambda d: d.lu()),
    "charpoly": (lambda m: m.characteristic_polynomial_lambda_minus_m(), lambda s: s.charpoly(),
                 lambda d: d.charpoly()),
}


def symbolic_inverse():
    pool = vantorel.ExprPool()
    syms = [pool.symbol(f"a{i}") for i in range(16)]
    m = vantorel.Matrix([syms[4 * i:4 * i + 4] for i in range(4)])
    s = sympy.Matrix(4, 4, sympy.symbols("a0:16"))
    # SymPy's default inv (Gaussian elimination with its zero tests) does not
    # finish in minutes on this matrix; its LU method is timed.
    return best_of(3, m.inverse), best_of(1, lambda: s.inv(method="LU"))


# SymPy's Matrix methods take minutes beyond 32×32, its DomainMatrix beyond 64×64.
SYMPY_MATRIX_SIZE = 32
SYMPY_DOMAIN_SIZE = 64

# SymPy's Matrix.charpoly (on expressions) takes minutes beyond this size.
SYMPY_CHARPOLY_MAX = 16

# SymPy's inverse of x·I − A (LU) and its Matrix.det take minutes beyond this size.
SYMPY_MATRIX_MAX = 8


def x_minus_a():
    """det(x·I − A) and (x·I − A)⁻¹ for integer A against SymPy: its exact
    engine at every size (DomainMatrix over ZZ[x] for det, over its fraction
    field ZZ(x) for the inverse, which leaves the entries as field elements
    instead of expressions), and its Matrix methods (det, inv(method="LU"))
    up to SYMPY_MATRIX_MAX."""
    import random
    rng = random.Random(43)
    print("x·I − A, integer A; ratio = SymPy time / vantorel time")
    for n in range(2, 17):
        a = [[rng.randint(-9, 9) for _ in range(n)] for _ in range(n)]
        pool = vantorel.ExprPool()
        x = pool.symbol("x")
        m = vantorel.Matrix([[(x if i == j else 0) - a[i][j] for j in range(n)] for i in range(n)])
        X = sympy.Symbol("x")
        s = X * sympy.eye(n) - sympy.Matrix(a)
        d = DomainMatrix.from_Matrix(s)
        field = d.to_field()
        det_ours = best_of(3, m.det)
        det_dm = best_of(1, d.det)
        inv_ours = best_of(3, m.inverse)
        inv_dm = best_of(1, field.inv)
        line = (f"  n={n:2d}  det {det_ours * 1e3:9.3f} ms (DomainMatrix/ours {det_dm / det_ours:8.2f}")
        if n <= SYMPY_MATRIX_MAX:
            line += f", Matrix.det/ours {best_of(1, s.det) / det_ours:8.2f}"
        line += f")  inverse {inv_ours * 1e3:9.3f} ms (DomainMatrix/ours {inv_dm / inv_ours:8.2f}"
        if n <= SYMPY_MATRIX_MAX:
            line += f", Matrix.inv/ours {best_of(1, lambda: s.inv(method='LU')) / inv_ours:8.2f}"
        print(line + ")")


def print_table(table):
    sizes = sorted({n for row in table.values() for n in row})
    print("FLINT time / our time (core, then through Python)")
    print(f"  {'':18s}" + "".join(f"{n:>13d}" for n in sizes))
    for (case, kind), row in table.items():
        cells = "".join(f"{row[n][0]:6.2f}/{row[n][1]:<6.2f}" if n in row else f"{'':13s}" for n in sizes)
        print(f"  {case + ' ' + kind:18s}{cells}")


def main():
    out = subprocess.check_output([os.path.join(BUILD, "bench", "bench_linalg"), str(COUNT)], text=True)
    print(f"SymPy {sympy.__version__}; averages per input; ratio = peer time / vantorel time")
    table = {}
    for c in map(json.loads, out.splitlines()):
        ours_call, sympy_call, domain_call = CALLS[c["case"]]
        core, flint = c["ours_s"] / c["count"], c["flint_s"] / c["count"]
        pool = vantorel.ExprPool()
        n = c["n"]
        reps = 20 if n <= 16 else 3  # as bench_linalg: microsecond calls take the best of more
        py = sum(best_of(reps, lambda m=ours_matrix(pool, g): ours_call(m)) for g in c["inputs"]) / c["count"]
        some = c["inputs"][:SYMPY_COUNT] if n <= SYMPY_MATRIX_SIZE else []
        dm = (sum(best_of(3, lambda d=domain_matrix(g): domain_call(d)) for g in c["inputs"]) / c["count"]
              if n <= SYMPY_DOMAIN_SIZE else None)
        kind = c.get("kind", "integer")
        print(f"{c['case']} ({kind} {n}×{n}, {c['count']} inputs, SymPy on {len(some)}):")
        if c["case"] != "charpoly":
            table.setdefault((c["case"], kind), {})[n] = (flint / core, flint / py)
        print(f"  raw FLINT {flint * 1e3:10.3f} ms")
        if c.get("flint_full_s"):  # FLINT giving the same output as ours (LU: rational L and U)
            full = c["flint_full_s"] / c["count"]
            print(f"  FLINT+out {full * 1e3:10.3f} ms  (FLINT+out/core {full / core:.3f})  clearing, fflu, L and U in lowest terms")
        print(f"  core      {core * 1e3:10.3f} ms  (FLINT/core {flint / core:.3f})  warm: the result's nodes exist")
        if c.get("ours_cold_s"):  # the first call on a fresh pool: every entry of the result is a new node
            cold = c["ours_cold_s"] / c["count"]
            print(f"  core cold {cold * 1e3:10.3f} ms  (FLINT/core cold {flint / cold:.3f})  fresh pool")
        print(f"  Python    {py * 1e3:10.3f} ms  (FLINT/Python {flint / py:.3f})")
        if sympy_call and some and (c["case"] != "charpoly" or n <= SYMPY_CHARPOLY_MAX):
            sy = sum(best_of(1, lambda s=sympy_matrix(g): sympy_call(s)) for g in some) / len(some)
            print(f"  SymPy     {sy * 1e3:10.3f} ms  (SymPy/Python {sy / py:.2f})  Matrix")
        if dm is not None:
            print(f"  SymPy DM  {dm * 1e3:10.3f} ms  (SymPy/Python {dm / py:.2f})  DomainMatrix over QQ")
    print_table(table)
    ours, theirs = symbolic_inverse()
    print("inverse (symbolic 4×4):")
    print(f"  Python    {ours * 1e3:10.3f} ms")
    print(f"  SymPy     {theirs * 1e3:10.3f} ms  (SymPy/Python {theirs / ours:.2f})")
    x_minus_a()


if __name__ == "__main__":
    main()
