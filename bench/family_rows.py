"""The row loop shared by the benchmarks that integrate seeded families of
integrands with vantorel and SymPy. Each row draws its cases from a
generator seeded by the row's name. vantorel's batch is timed as the best of
three runs, the integrands built in a fresh pool each time; every vantorel
answer is checked once by differentiation (outside the timing). SymPy
integrates each case once, its cache emptied first, under a time limit per
integrand; a stopped or unevaluated integral counts as unsolved."""
import random
import time

import sympy
from sympy.core.cache import clear_cache

import vantorel as v
from oracles import differentiates_back
from timing import best_of, within


def run_rows(rows, batch, ours_integrand, peer_integrand, *, symbol, points, limit, width=28):
    """rows: (name, make(rng) → case); ours_integrand(pool, x, case) and
    peer_integrand(case) build a case's integrand for each library; points
    are where the answers are differentiated back."""
    print(f"{'row':{width}} {'vantorel':>12} {'solved':>7} {'SymPy':>12} {'solved':>7} {'ratio':>9}")
    for name, make in rows:
        rng = random.Random(name)
        cases = [make(rng) for _ in range(batch)]

        def ours():
            pool = v.ExprPool()
            x = pool.symbol("x")
            out = []
            for case in cases:
                f = ours_integrand(pool, x, case)
                try:
                    out.append((f, v.integrate(f, x).value))
                except v.IntegrationError:
                    out.append((f, None))
            return out

        solved_ours = 0
        for f, F in ours():
            if F is not None:
                differentiates_back(F, f, points, tolerance=1e-15, symbol=symbol)
                solved_ours += 1
        t_ours = best_of(3, ours)
        t_peer = 0.0
        solved_peer = 0
        for case in cases:
            clear_cache()
            g = peer_integrand(case)
            t0 = time.perf_counter()
            r = within(limit, lambda: sympy.integrate(g, symbol))
            t_peer += time.perf_counter() - t0
            solved_peer += r is not None and not r.has(sympy.Integral)
        print(f"{name:{width}} {t_ours * 1e3:10.2f}ms {solved_ours:4}/{batch} {t_peer * 1e3:10.1f}ms {solved_peer:4}/{batch}"
              f" {t_peer / t_ours:8.1f}x")
