"""Rational-function integration: vantorel.integrate against SymPy's ratint,
each integrand once per system in this run:
  (x⁹ + 3x + 1)/((x² + 1)³(x³ − 2)²(x − 5)), 1/(x¹⁶ − 1), 1/∏(x − i) for
  32 and 64 linear factors, 1/(xⁿ − 1) for n = 29, 31, 37, 61 and 64 (root
  sums over cyclotomic residue fields of degree up to 60), and random
  rational functions whose denominators (degree 10 to 30) are products of
  random linear, quadratic and cubic factors with multiplicities.

vantorel's time includes the whole driver: the rule engine declining, the
rational integrator, simplification of the answer and its check. SymPy runs
in a child process stopped after SYMPY_LIMIT seconds (its root sums over
high-degree factors can take far longer); a stopped run gives a lower bound
of the ratio, marked ">=". Reported: each time and the ratio SymPy /
vantorel. A measurement only; it never fails on a figure.
"""
import multiprocessing
import os
import random
import sys
import time
from fractions import Fraction

import sympy
from sympy.integrals.rationaltools import ratint

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402

X = sympy.Symbol("x")
SYMPY_LIMIT = 30.0


def random_integrand(rng, x, low, high):
    """A proper fraction whose denominator has degree low..high."""
    while True:
        f, degree = _random_integrand(rng, x, low, high)
        if degree >= low:
            return f


def _random_integrand(rng, x, low, high):
    target = rng.randint(low, high)
    den, degree = 1, 0
    while degree < target:
        kind = rng.random()
        if kind < 0.4:
            f, d = rng.randint(1, 3) * x + rng.randint(-5, 5), 1
        elif kind < 0.8:
            f, d = x**2 + rng.randint(-4, 4) * x + rng.randint(-5, 6), 2
        else:
            f, d = x**3 + rng.randint(-2, 2) * x + rng.choice([-3, -2, -1, 1, 2, 3]), 3
        m = rng.choice([1, 1, 2, 3])
        if degree + d * m > high:
            m = 1
            if degree + d > high:
                break
        den, degree = den * f**m, degree + d * m
    num = rng.randint(1, 5)
    for k in range(rng.randint(0, degree - 1)):
        num = num + Fraction(rng.randint(-9, 9), rng.randint(1, 4)) * x**k
    return num / den, degree


def timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def _ratint_child(text):
    ratint(sympy.sympify(text), X)


def sympy_time(sf):
    """Seconds of ratint(sf), and whether it finished within SYMPY_LIMIT."""
    child = multiprocessing.get_context("fork").Process(target=_ratint_child, args=(str(sf),))
    t = time.perf_counter()
    child.start()
    child.join(SYMPY_LIMIT)
    elapsed = time.perf_counter() - t
    if child.is_alive():
        child.kill()
        child.join()
        return elapsed, False
    return elapsed, True


def report(name, ours, sf):
    theirs, done = sympy_time(sf)
    mark = "  " if done else ">="
    print(f"  {name:44s} vantorel {ours*1e3:9.1f} ms  sympy {mark}{theirs*1e3:9.1f} ms  "
          f"ratio {mark}{theirs/ours:8.1f}", flush=True)


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    named = [
        ("(x^9+3x+1)/((x^2+1)^3 (x^3-2)^2 (x-5))",
         (x**9 + 3 * x + 1) / ((x**2 + 1) ** 3 * (x**3 - 2) ** 2 * (x - 5))),
        ("1/(x^16-1)", 1 / (x**16 - 1)),
    ]
    for n in (32, 64):
        d = pool.integer(1)
        for i in range(1, n + 1):
            d = d * (x - i)
        named.append((f"1/((x-1)(x-2)...(x-{n}))", 1 / d))
    for n in (29, 31, 37, 61, 64):
        named.append((f"1/(x^{n}-1)", 1 / (x**n - 1)))
    print("bench/ratint: vantorel.integrate vs sympy ratint (one run each)")
    for name, f in named:
        report(name, timed(lambda: v.integrate(f, x)), to_sympy(f, {"x": X}))
    rng = random.Random(30)
    for low in (10, 15, 20, 25, 30):
        f = random_integrand(rng, x, low, low)
        sf = to_sympy(f, {"x": X})
        degree = sympy.degree(sympy.denom(sympy.together(sf)), X)
        report(f"random, denominator of degree {degree}", timed(lambda: v.integrate(f, x)), sf)


if __name__ == "__main__":
    main()
