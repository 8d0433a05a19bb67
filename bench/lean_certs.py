"""Lean certificate benchmark: to_lean of the results of the Gosper-sum and
product suites (indefinite and definite sums of polynomial, geometric and
rational summands; products of k up to a number or n) and of integration
and limit suites (indefinite and definite integrals of sums of powers, cos,
sin and exp of affine arguments, 1/(1 + x²) and log; the limit catalogue),
against SymPy's LaTeX printer on the same results (a text-printing peer:
SymPy writes no proofs). SymPy prints each identity as an unevaluated
Integral, Sum, Product or Limit equal to the result's value, built before
the clock runs.

Every to_lean call rebuilds what it certifies (a derivative and its log, a
Gosper sum), as the certificate getters do. Reports the total time of each
side, vantorel's time per certificate and the ratio peer time / our time. A
measurement only; it never fails on a figure.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402
from timing import best_interleaved  # noqa: E402

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 4


def suites(pool, rng):
    """(result, SymPy identity) pairs."""
    x, k, n = pool.symbol("x"), pool.symbol("k"), pool.symbol("n")
    X, K, N = sp.symbols("x k n")
    inf = pool.pos_infinity()
    out = []

    def pair(result, lhs):
        out.append((result, sp.Eq(lhs, to_sympy(result.value), evaluate=False)))

    for _ in range(ROUNDS):
        # Gosper sums and products.
        for term in (pool.add([rng.randint(1, 5) * k ** d for d in range(1, rng.randint(2, 5))]),
                     rng.randint(1, 4) * pool.integer(rng.choice([2, -3, 5])) ** k,
                     1 / (k * (k + 1))):
            T = to_sympy(term)
            pair(v.sum_indefinite(term, k), sp.Sum(T, (K, 0, N - 1)))
            pair(v.sum_definite(term, k, pool.integer(1), n), sp.Sum(T, (K, 1, N)))
            hi = rng.randint(3, 12)
            pair(v.sum_definite(term, k, pool.integer(2), pool.integer(hi)), sp.Sum(T, (K, 2, hi)))
        for hi in (pool.integer(rng.randint(1, 20)), n):
            pair(v.product_definite(k, k, pool.integer(1), hi), sp.Product(K, (K, 1, to_sympy(hi))))
        # Integrals.
        parts = [rng.randint(1, 5) * x ** rng.randint(1, 6), rng.randint(1, 3) * v.cos(x),
                 v.sin(rng.randint(2, 4) * x + 1), v.exp(x), 1 / (1 + x ** 2)]
        f = pool.add(rng.sample(parts, rng.randint(1, 4)))
        F = to_sympy(f)
        pair(v.integrate(f, x), sp.Integral(F, X))
        lo = rng.randint(0, 2)
        pair(v.integrate_definite(f, x, pool.integer(lo), pool.integer(lo + 2)), sp.Integral(F, (X, lo, lo + 2)))
        pair(v.integrate_definite(v.log(x), x, pool.integer(1), pool.integer(rng.randint(2, 9))),
             sp.Integral(sp.log(X), (X, 1, 2)))
        # Limits.
        for e, point in ((x ** rng.randint(1, 9) * v.exp(-x), inf), (x ** rng.randint(2, 9), inf),
                         (v.sin(x) / x, pool.integer(0)), ((1 + rng.randint(1, 5) / x) ** x, inf),
                         (1 / x, inf), (v.exp(x), inf)):
            pair(v.limit(e, x, point), sp.Limit(to_sympy(e), X, to_sympy(point)))
    return out


def main():
    pool = v.ExprPool()
    pairs = suites(pool, random.Random(20261219))
    results = [r for r, _ in pairs]
    identities = [s for _, s in pairs]
    emitted = sum(1 for r in results if v.to_lean(r))

    def ours():
        for r in results:
            v.to_lean(r)

    def peer():
        for s in identities:
            sp.latex(s)

    t_ours, t_peer = best_interleaved([ours, peer], repeat=3)
    print(f"lean_certs: {len(results)} results (sums, products, integrals, limits), {emitted} certificates emitted")
    print(f"  vantorel to_lean: {t_ours * 1e3:.1f} ms ({t_ours / len(results) * 1e6:.1f} µs per certificate)")
    print(f"  SymPy latex:      {t_peer * 1e3:.1f} ms ({t_peer / len(results) * 1e6:.1f} µs per identity)")
    print(f"  ratio peer/ours:  {t_peer / t_ours:.1f}")


if __name__ == "__main__":
    main()
