"""Cancellation and resultant benchmark: vantorel against SymPy and raw FLINT
in one run.

cancel of sums of 50 random bivariate fractions (numerators of degree up to
2 over linear denominators: SymPy needs about a minute for one such sum, and
beyond five minutes once denominators reach degree 3), and resultant of random dense bivariate pairs of total
degree 10. The C++ driver (bench_cancel) times the core resultant against the
raw fmpz_mpoly_resultant call and hands the inputs over; this script times the
Python functions and SymPy on them and prints average times per input and the
ratios. A measurement only; it never fails on a figure.
Usage: cancel.py [count] [sympy_count]
"""
import json
import os
import random
import subprocess
import sys

import sympy

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10
SYMPY_COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 2
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402

SX, SY = sympy.symbols("x y")



def random_poly(rng, degree):
    return [((i, j), rng.randint(-9, 9) or 1) for i in range(degree + 1) for j in range(degree + 1 - i)
            if rng.random() < 0.6] or [((0, 0), 1)]


def fraction_sums(count):
    rng = random.Random(50)
    return [[(random_poly(rng, rng.randint(0, 2)), random_poly(rng, 1)) for _ in range(50)]
            for _ in range(count)]


def build(pool, xs, terms):
    return pool.add([pool.mul([pool.integer(c)] + [v ** e for v, e in zip(xs, exps) if e]) for exps, c in terms])


def sympy_build(terms):
    return sympy.Add(*[c * SX ** i * SY ** j for (i, j), c in terms])


def python_cancel(inputs):
    pool = vantorel.ExprPool()
    xs = [pool.symbol("x"), pool.symbol("y")]
    exprs = [pool.add([build(pool, xs, n) / build(pool, xs, d) for n, d in s]) for s in inputs]
    return sum(best_of(3, lambda: vantorel.cancel(e, xs)) for e in exprs) / len(exprs)


def sympy_cancel(inputs):
    exprs = [sympy.Add(*[sympy_build(n) / sympy_build(d) for n, d in s]) for s in inputs]
    return sum(best_of(1, lambda: sympy.cancel(e)) for e in exprs) / len(exprs)


def python_resultant(inputs):
    pool = vantorel.ExprPool()
    xs = [pool.symbol("x"), pool.symbol("y")]
    pairs = [(build(pool, xs, a), build(pool, xs, b)) for a, b in inputs]
    return sum(best_of(3, lambda: vantorel.resultant(a, b, xs[0])) for a, b in pairs) / len(pairs)


def sympy_resultant(inputs):
    pairs = [(sympy_build(a), sympy_build(b)) for a, b in inputs]
    return sum(best_of(1, lambda: sympy.resultant(a, b, SX)) for a, b in pairs) / len(pairs)


def main():
    out = subprocess.check_output([os.path.join(BUILD, "bench", "bench_cancel"), str(COUNT)], text=True)
    res = json.loads(out)
    print(f"SymPy {sympy.__version__}; averages per input", flush=True)

    sums = fraction_sums(COUNT)
    py = python_cancel(sums)
    sy = sympy_cancel(sums[:1])
    print(f"cancel (sums of 50 bivariate fractions, {COUNT} inputs, SymPy on 1):")
    print(f"  Python    {py * 1e3:9.3f} ms")
    print(f"  SymPy     {sy * 1e3:9.3f} ms  (ratio SymPy/vantorel {sy / py:.1f})")

    flint, core = res["flint_s"] / res["count"], res["ours_s"] / res["count"]
    rinputs = [[[(tuple(e), c) for e, c in t] for t in pair] for pair in res["inputs"]]
    py = python_resultant(rinputs)
    sy = sympy_resultant(rinputs[:SYMPY_COUNT])
    print(f"resultant (dense bivariate, degree {res['degree']}, {res['count']} inputs, "
          f"SymPy on {min(SYMPY_COUNT, res['count'])}):")
    print(f"  raw FLINT {flint * 1e3:9.3f} ms")
    print(f"  core      {core * 1e3:9.3f} ms  (ratio FLINT/core {flint / core:.2f})")
    print(f"  Python    {py * 1e3:9.3f} ms  (ratio FLINT/vantorel {flint / py:.2f})")
    print(f"  SymPy     {sy * 1e3:9.3f} ms  (ratio SymPy/vantorel {sy / py:.1f})")


if __name__ == "__main__":
    main()
