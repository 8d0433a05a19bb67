"""Polynomial benchmark: vantorel against raw FLINT and SymPy in one run.

UniPoly.factor_z on random degree-200 products and at each length up to
degree 400, and MultiPoly.gcd on dense trivariate polynomials of degree 12. The C++ driver (bench_poly) times the
core against the raw FLINT call on the same inputs and hands the inputs over;
this script times the Python classes and SymPy on them and prints average
times per input and the ratios. A measurement only; it never fails on a
figure. Usage: poly.py [count] [sympy_count]
"""
import json
import os
import subprocess
import sys

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10
SYMPY_COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 2  # SymPy is slow at degree 200
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402



def python_factor(inputs):
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    polys = [vantorel.UniPoly.from_coefficients(c, x) for c in inputs]
    return sum(best_of(3, p.factor_z) for p in polys) / len(polys)


def sympy_factor(inputs):
    x = sympy.Symbol("x")
    polys = [sympy.Poly(list(reversed(c)), x) for c in inputs]
    return sum(best_of(1, p.factor_list) for p in polys) / len(polys)


def python_gcd(inputs):
    pool = vantorel.ExprPool()
    vs = [pool.symbol(n) for n in "xyz"]

    def build(terms):
        summands = []
        for exps, c in terms:
            factors = [pool.integer(c)] + [v.pow_expr(pool.integer(e)) for v, e in zip(vs, exps) if e]
            summands.append(pool.mul(factors))
        return vantorel.MultiPoly.from_symbolic(pool.add(summands), vs)

    pairs = [(build(a), build(b)) for a, b in inputs]
    return sum(best_of(3, lambda: a.gcd(b)) for a, b in pairs) / len(pairs)


def sympy_gcd(inputs):
    gens = sympy.symbols("x y z")
    pairs = [tuple(sympy.Poly.from_dict({tuple(e): c for e, c in t}, *gens) for t in pair) for pair in inputs]
    return sum(best_of(1, lambda: a.gcd(b)) for a, b in pairs) / len(pairs)


def python_arith():
    """(x+y+z+1)^30 through MultiPoly.from_symbolic, and a product of two powers."""
    pool = vantorel.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")
    vs = [x, y, z]
    s1 = x + y + z + 1
    s2 = x - y + 2 * z + 3
    p30 = s1.pow_expr(pool.integer(30))
    t_pow = best_of(5, lambda: vantorel.MultiPoly.from_symbolic(p30, vs))
    a = vantorel.MultiPoly.from_symbolic(s1.pow_expr(pool.integer(15)), vs)
    b = vantorel.MultiPoly.from_symbolic(s2.pow_expr(pool.integer(15)), vs)
    t_mul = best_of(5, lambda: a * b)
    return {"MultiPoly.pow": t_pow, "MultiPoly.mul": t_mul}


def main():
    out = subprocess.check_output([os.path.join(BUILD, "bench", "bench_poly"), str(COUNT)], text=True)
    rows = [json.loads(line) for line in out.splitlines()]
    cases = {c["case"]: c for c in rows}
    print("factor_z against raw FLINT by degree (raw FLINT / core):")
    for c in rows:
        if c["case"] == "factor_z sweep":
            print(f"  {c['shape']:11s} degree {c['degree']:3d}: FLINT {c['flint_s'] * 1e3:8.3f} ms, "
                  f"core {c['ours_s'] * 1e3:8.3f} ms, ratio {c['flint_s'] / c['ours_s']:.2f}")
    runs = [("UniPoly.factor_z", python_factor, sympy_factor), ("MultiPoly.gcd", python_gcd, sympy_gcd)]
    print(f"SymPy {sympy.__version__}; averages per input")
    for name, ours_py, theirs in runs:
        c = cases[name]
        core, flint = c["ours_s"] / c["count"], c["flint_s"] / c["count"]
        py = ours_py(c["inputs"])
        sy = theirs(c["inputs"][:SYMPY_COUNT])
        print(f"{name} (degree {c['degree']}, {c['count']} inputs, SymPy on {min(SYMPY_COUNT, c['count'])}):")
        print(f"  raw FLINT {flint * 1e3:9.3f} ms")
        print(f"  core      {core * 1e3:9.3f} ms  ({core / flint:.2f}x raw FLINT; raw FLINT / core = {flint / core:.2f})")
        print(f"  Python    {py * 1e3:9.3f} ms  ({py / flint:.2f}x raw FLINT)")
        print(f"  SymPy     {sy * 1e3:9.3f} ms  (vantorel Python {sy / py:.1f}x faster)")
    py_arith = python_arith()
    for name, what in [("MultiPoly.pow", "(x+y+z+1)^30 from its expression"),
                       ("MultiPoly.mul", "(x+y+z+1)^15 * (x-y+2z+3)^15")]:
        c = cases[name]
        print(f"{name} ({what}):")
        print(f"  raw FLINT {c['flint_s'] * 1e3:9.3f} ms")
        print(f"  core      {c['ours_s'] * 1e3:9.3f} ms  (raw FLINT / core = {c['flint_s'] / c['ours_s']:.2f})")
        print(f"  Python    {py_arith[name] * 1e3:9.3f} ms  (raw FLINT / Python = "
              f"{c['flint_s'] / py_arith[name]:.2f})")


if __name__ == "__main__":
    main()
