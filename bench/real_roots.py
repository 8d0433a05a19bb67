"""Real-root isolation and partial fractions: vantorel against PARI/GP and
SymPy in one run.

real_roots of the expanded Wilkinson polynomial of degree 20, the
Mignotte-type x^30 - 2(50x - 1)^2 and random dense degree-100 polynomials,
against PARI polrootsreal (numeric roots, certified by PARI) and SymPy
Poly.intervals() (exact isolating intervals); apart of 100 random rational
functions over Q against SymPy apart. Prints times and ratios (peer / ours).
A measurement only; it never fails on a figure. PARI is skipped when `gp` is
not installed.
Usage: real_roots.py [random_count]
"""
import os
import random
import shutil
import subprocess
import sys
import time

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 3
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402

X = sympy.Symbol("x")


def inputs():
    rng = random.Random(100)
    cases = [("wilkinson20", sympy.Poly(sympy.prod([X - k for k in range(1, 21)]), X)),
             ("mignotte30", sympy.Poly(X**30 - 2 * (50 * X - 1) ** 2, X))]
    for k in range(COUNT):
        cases.append((f"dense100_{k}", sympy.Poly([rng.randint(-1000, 1000) for _ in range(100)] + [1], X)))
    return cases


def ours(poly):
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    coeffs = [int(c) for c in reversed(poly.all_coeffs())]
    e = pool.add([pool.integer(c) * x**k for k, c in enumerate(coeffs) if c])
    return best_of(3, lambda: vantorel.real_roots(e, x)), len(vantorel.real_roots(e, x))


def pari(poly):
    if shutil.which("gp") is None:
        return None
    text = str(poly.as_expr()).replace("**", "^")
    script = f"p={text};\ngettime();for(i=1,200,polrootsreal(p));print(gettime()/200.0);\nquit;\n"
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=600).stdout
    return float(out.strip().splitlines()[-1]) / 1000.0


def sympy_intervals(poly):
    t0 = time.perf_counter()
    poly.intervals()
    return time.perf_counter() - t0


def apart_inputs():
    rng = random.Random(7)
    irreducible = [X + 1, X - 2, 2 * X + 3, X**2 + 1, X**2 + X + 1, 3 * X**2 - 2, X**3 - X - 1, X]
    out = []
    while len(out) < 100:
        den = sympy.Integer(1)
        for f in rng.sample(irreducible, rng.randint(1, 3)):
            den *= f ** rng.randint(1, 3)
        deg = sympy.Poly(den, X).degree() + rng.randint(-3, 2)
        num = sum(rng.randint(-9, 9) * X**k for k in range(max(deg, 0) + 1))
        if num != 0:
            out.append((num, den))
    return out


def main():
    print("real_roots (seconds per call; ratio = peer / ours)")
    for name, poly in inputs():
        t, n = ours(poly)
        tp = pari(poly)
        ts = sympy_intervals(poly)
        pari_text = "n/a" if tp is None else f"{tp:.4f}s ratio {tp / t:.2f}"
        print(f"  {name:12s} roots {n:3d}  vantorel {t:.4f}s  PARI {pari_text}  SymPy {ts:.4f}s ratio {ts / t:.2f}")
    cases = apart_inputs()
    pool = vantorel.ExprPool()
    x = pool.symbol("x")

    def build(e):
        return sum((pool.integer(int(c)) * x**k for (k,), c in sympy.Poly(e, X).terms()), pool.integer(0))

    exprs = [build(n) / build(d) for n, d in cases]
    t0 = time.perf_counter()
    for e in exprs:
        vantorel.apart(e, x)
    ours_t = time.perf_counter() - t0
    t0 = time.perf_counter()
    for n, d in cases:
        sympy.apart(n / d, X)
    sympy_t = time.perf_counter() - t0
    print(f"apart of 100 inputs: vantorel {ours_t:.3f}s  SymPy {sympy_t:.3f}s  ratio {sympy_t / ours_t:.1f}")


if __name__ == "__main__":
    main()
