"""Definite-integration benchmark: the finite-interval table against SymPy's
integrate and mpmath's quad, the whole-line residue route (its quadratic,
quartic and spectral branches, with the sampled test enclosure provider
standing in for validated numerics) against the same peers, and residue
against SymPy's residue, all in one run."""
import os
import random
import statistics
import sys
import time

os.environ.setdefault("VANTOREL_TEST_HOOKS", "1")
sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import mpmath  # noqa: E402
import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402

X = sp.Symbol("x")


def timed(fn):
    t0 = time.perf_counter()
    try:
        fn()
    except Exception:  # noqa: BLE001 - refusals and the peers' failures are timed too
        pass
    return time.perf_counter() - t0


def report(name, ours, peers):
    mo = statistics.median(ours)
    parts = [f"{name}: {len(ours)} cases; ours median {mo * 1e3:.3f} ms total {sum(ours) * 1e3:.1f} ms"]
    for peer, times in peers.items():
        mp = statistics.median(times)
        parts.append(f"{peer} median {mp * 1e3:.3f} ms, ratio ({peer}/ours) median {mp / mo:.1f}x "
                     f"total {sum(times) / sum(ours):.1f}x")
    print("; ".join(parts))


def finite_table(pool, x):
    f = lambda name, a: pool.func(name, [a])  # noqa: E731
    zero, one, two = pool.integer(0), pool.integer(1), pool.integer(2)
    return [(x**3 - 2 * x + 1, zero, two), (f("exp", 2 * x), -1 * one, one), (f("sin", 3 * x), zero, one),
            (f("cos", x / 2), zero, pool.symbol("pi")), (x * f("exp", x**2), zero, one),
            (2 * x * f("cos", x**2), zero, one), (x**2, two, zero), (1 / (x**2 + 1), zero, one),
            (x**5 - x, -1 * two, one), (f("exp", -3 * x), zero, pool.pos_infinity())]


def whole_line_table(pool, x):
    rng = random.Random(5)
    out = [1 / (x**2 + 4), 3 / (4 * x**2 + 4 * x + 5), 1 / (x**4 + 4), (x**2 + 2) / (x**4 + 3 * x**2 + 1),
           (x**2 + 2) / (x**6 + 1), 1 / ((x**2 + 1) * (x**2 + 4) * (x**2 + 9))]
    for _ in range(5):
        den = pool.integer(1)
        for c in rng.sample(range(1, 9), rng.randint(3, 5)):
            den = den * (x**2 + c * c)
        out.append((x**2 + 1) / den)
    return out


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    mpmath.mp.dps = 15

    ours, sym, quad = [], [], []
    for e, a, b in finite_table(pool, x):
        ours.append(timed(lambda: v.integrate_definite(e, x, a, b)))
        se, sa, sb = to_sympy(e, {"x": X}), to_sympy(a), to_sympy(b)
        sa, sb = [sp.oo if s == sp.oo else s for s in (sa, sb)]
        sym.append(timed(lambda: sp.integrate(se, (X, sa, sb))))
        g = sp.lambdify(X, se, "mpmath")
        quad.append(timed(lambda: mpmath.quad(g, [mpmath.mpf(sp.N(sa)), mpmath.inf if sb == sp.oo
                                                  else mpmath.mpf(sp.N(sb))])))
    report("definite (finite and half-line)", ours, {"sympy": sym, "mpmath": quad})

    v.vantorel._frame_test_hook("sampled_enclosures", True)
    ours, sym, quad = [], [], []
    for e in whole_line_table(pool, x):
        ours.append(timed(lambda: v.integrate_definite(e, x, -1 * oo, oo)))
        se = to_sympy(e, {"x": X})
        sym.append(timed(lambda: sp.integrate(se, (X, -sp.oo, sp.oo))))
        g = sp.lambdify(X, se, "mpmath")
        quad.append(timed(lambda: mpmath.quad(g, [-mpmath.inf, 0, mpmath.inf])))
    v.vantorel._frame_test_hook("sampled_enclosures", False)
    report("definite (whole line, residue route incl. sampled enclosure)", ours, {"sympy": sym, "mpmath": quad})

    rng = random.Random(11)
    ours, sym = [], []
    for _ in range(20):
        den, sden = pool.integer(1), sp.Integer(1)
        for re in rng.sample(range(-3, 4), rng.randint(1, 3)):
            k = rng.randint(1, 5)
            den = den * (x - re) ** k
            sden *= (X - re) ** k
        den = den * (x**2 + 1)
        sden *= X**2 + 1
        num = x**2 + rng.randint(1, 5)
        point = rng.choice([0, 1, -1, 2, 1j])
        ours.append(timed(lambda: v.residue(num / den, x, point)))
        sp_point = sp.I if point == 1j else sp.Integer(point)
        sexpr = (X**2 + to_sympy(num - x**2)) / sden
        sym.append(timed(lambda: sp.residue(sexpr, X, sp_point)))
    report("residue", ours, {"sympy": sym})


if __name__ == "__main__":
    main()
