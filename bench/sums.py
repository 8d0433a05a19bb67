"""Summation benchmark: a 50-term suite of indefinite and definite sums
(polynomial·2^k, k·Γ(k+1) and its relatives, telescoping rational terms,
binomial-type terms, the Basel family) against SymPy's gosper_sum and
summation, in one run. Each case is timed in a fresh pool and a fresh SymPy
cache, best of a few interleaved rounds."""
import os
import random
import statistics
import sys

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy as sp  # noqa: E402
from sympy.concrete.gosper import gosper_sum  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import from_sympy  # noqa: E402
from timing import best_interleaved  # noqa: E402

K, N = sp.symbols("k n", integer=True)


def suite():
    """(kind, SymPy summand, lower bound, upper bound); kind "indefinite"
    cases run sum_indefinite against gosper_sum(t, (k, 0, n)), the others
    sum_definite against summation."""
    rng = random.Random(2026)
    cases = []
    for i in range(12):  # polynomial · 2^k, 3^k, (1/2)^k
        poly = sum(rng.randint(-3, 3) * K ** j for j in range(rng.randint(1, 3))) + rng.randint(1, 3) * K ** 3
        c = [2, 3, sp.Rational(1, 2)][i % 3]
        cases.append(("indefinite" if i % 2 else "definite", sp.factor(poly) * c ** K, 0, N))
    for i in range(10):  # p(k)·Γ(k+1)-type: Σ (k·p(k+1)+p(k+1)−p(k))·k!
        poly = sum(rng.randint(-2, 2) * K ** j for j in range(3)) + K ** 2
        t = sp.factor((K + 1) * poly.subs(K, K + 1) - poly) * sp.gamma(K + 1)
        cases.append(("indefinite" if i % 2 else "definite", t, 0, N))
    for i in range(12):  # telescoping rational functions
        a, b = rng.sample(range(1, 8), 2)
        s = (rng.randint(1, 4) * K + rng.randint(-2, 2)) / ((K + a) * (K + b))
        cases.append(("indefinite" if i % 2 else "definite", sp.factor(s.subs(K, K + 1) - s), 1, N))
    for i in range(8):  # binomial-type: p(k)·C(2k, k)/4^k
        poly = rng.randint(1, 3) * K + rng.randint(-2, 2)
        h = sp.gamma(2 * K + 1) * sp.gamma(K + 1) ** -2 * sp.Rational(1, 4) ** K
        t = sp.factor(poly.subs(K, K + 1) * (2 * K + 1) / (2 * K + 2) - poly) * h
        cases.append(("indefinite" if i % 2 else "definite", t, 0, N))
    for s in range(2, 18, 2):  # the Basel family
        cases.append(("definite", rng.randint(1, 5) * K ** -s, 1, sp.oo))
    return cases


def ours(kind, t, lo, hi):
    pool = v.ExprPool()
    k, n = pool.symbol("k"), pool.symbol("n")
    term = from_sympy(pool, t, {"k": k})
    if kind == "indefinite":
        return lambda: v.sum_indefinite(term, k)
    lo_e = pool.integer(lo)
    hi_e = pool.pos_infinity() if hi == sp.oo else n
    return lambda: v.sum_definite(term, k, lo_e, hi_e)


def peer(kind, t, lo, hi):
    def run():
        sp.core.cache.clear_cache()
        if kind == "indefinite":
            return gosper_sum(t, (K, lo, hi))
        return sp.summation(t, (K, lo, hi))
    return run


def main():
    cases = suite()
    assert len(cases) == 50
    mine, theirs = [], []
    for case in cases:
        a, b = best_interleaved([ours(*case), peer(*case)], repeat=2)
        mine.append(a)
        theirs.append(b)
    mo, mp = statistics.median(mine), statistics.median(theirs)
    print(f"sums: {len(cases)} cases; ours median {mo * 1e3:.3f} ms total {sum(mine) * 1e3:.1f} ms; "
          f"sympy median {mp * 1e3:.3f} ms total {sum(theirs) * 1e3:.1f} ms; "
          f"ratio (sympy/ours) median {statistics.median(t / m for t, m in zip(theirs, mine)):.1f}x "
          f"total {sum(theirs) / sum(mine):.1f}x")


if __name__ == "__main__":
    main()
