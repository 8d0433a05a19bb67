"""Recurrence asymptotics and series solutions against their peers, in one run:

- asymptotics_from_recurrence on the Apéry recurrence
  (n+2)³·u(n+2) − (2n+3)(17n²+51n+39)·u(n+1) + (n+1)³·u(n) = 0 from u(0) = 1,
  u(1) = 5 (an exact forward run to n = 1024, then the fit and the gate),
  against the same exact forward run in gmpy2 (mpq);
- series_solve of Bessel's equation x²·y'' + x·y' + (x² − ν²)·y = 0 about 0
  to order 200 (ν = 0: equal roots and a logarithmic second solution; ν = 1/3:
  two plain Frobenius series), against SymPy's series solution of the same
  equation at the same order (bounded by a time limit), and at order 10."""
import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.dirname(__file__))

import gmpy2  # noqa: E402
import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
from timing import best_of, within  # noqa: E402

APERY = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]
TARGET = 1024
SYMPY_LIMIT = 120.0


def gmpy2_forward_run():
    u = [gmpy2.mpq(1), gmpy2.mpq(5)]
    polys = [[gmpy2.mpz(c) for c in p] for p in APERY]

    def at(p, n):
        acc = gmpy2.mpz(0)
        for c in reversed(p):
            acc = acc * n + c
        return acc
    while len(u) <= TARGET:
        n0 = len(u) - 2
        s = at(polys[0], n0) * u[n0] + at(polys[1], n0) * u[n0 + 1]
        u.append(-s / at(polys[2], n0))
    return u


def main():
    pool = v.ExprPool()
    n = pool.symbol("n")
    ours = best_of(5, lambda: v.asymptotics_from_recurrence(APERY, n, terms=[1, 5]))
    peer = best_of(5, gmpy2_forward_run)
    r = v.asymptotics_from_recurrence(APERY, n, terms=[1, 5])
    assert r.connection_constant_converged and r.follows_dominant_root
    print(f"asymptotics_from_recurrence (Apéry, forward run to n = {TARGET} + fit + gate): ours {ours * 1e3:.2f} ms, "
          f"gmpy2 forward run alone {peer * 1e3:.2f} ms; ratio (gmpy2/ours) {peer / ours:.2f}x")

    x = pool.symbol("x")
    # Order 10 as well: there SymPy finishes and the ratio is measured, not bounded.
    for order in (10, 200):
        for label, nu in (("0", sp.Integer(0)), ("1/3", sp.Rational(1, 3))):
            bessel(pool, x, label, nu, order)


def bessel(pool, x, label, nu, order):
    X = sp.Symbol("x")
    f = sp.Function("f")
    nu2 = pool.integer(0) if nu == 0 else pool.rational(int((nu**2).p), int((nu**2).q))
    args = (x, x**2, x, x**2 - nu2, pool.integer(0), order)
    ours = best_of(3, lambda: v.series_solve(*args))
    assert len(v.series_solve(*args)["solutions"]) == 2
    eq = X**2 * f(X).diff(X, 2) + X * f(X).diff(X) + (X**2 - nu**2) * f(X)

    def sympy_solve():
        import time
        t0 = time.perf_counter()
        sp.dsolve(eq, f(X), hint="2nd_power_series_regular", n=order)
        return time.perf_counter() - t0
    peer = within(SYMPY_LIMIT, sympy_solve)
    peer_text = (f"SymPy {peer * 1e3:.1f} ms; ratio (sympy/ours) {peer / ours:.1f}x" if peer is not None else
                 f"SymPy did not finish within {SYMPY_LIMIT:.0f} s; ratio (sympy/ours) > {SYMPY_LIMIT / ours:.0f}x")
    print(f"series_solve (Bessel ν = {label}, order {order}): ours {ours * 1e3:.2f} ms, {peer_text}")

if __name__ == "__main__":
    main()
