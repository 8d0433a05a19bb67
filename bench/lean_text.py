"""Lean export benchmark: to_lean of the logs of diff and simplify on 200
random expressions, against SymPy's LaTeX printer on the same expressions
(a text-printing peer: SymPy writes no proofs).

The expressions are random sums of products, powers, sin, cos and exp in x
and y; those whose derivative log has 10 to 1000 steps and whose
simplification records a step are kept (the simplifier's logs are shorter). vantorel
prints the certificate files of both results of every expression; SymPy
prints the expression and its derivative (computed before the clock runs)
in stored order.
Reports the total time of each side, vantorel's time per log step and the
ratio peer time / our time. A measurement only; it never fails on a figure.
"""
import random
import sys

import sympy

import vantorel as vt
from timing import best_interleaved

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 200


def random_pair(rng, pool, depth, width):
    """The same random expression in the pool and in SymPy."""
    x, y = pool.symbol("x"), pool.symbol("y")
    sx, sy = sympy.symbols("x y")

    def gen(d):
        pick = rng.randrange(9 if d > 0 else 3)
        if pick == 0:
            return x, sx
        if pick == 1:
            return y, sy
        if pick == 2:
            n = rng.randint(1, 5)
            return pool.integer(n), sympy.Integer(n)
        a, sa = gen(d - 1)
        if pick in (3, 4):
            b, sb = gen(d - 1)
            return (a + b, sa + sb) if pick == 3 else (a * b, sa * sb)
        if pick == 5:
            n = rng.randint(2, 4)
            return a**n, sa**n
        f = ("sin", "cos", "exp")[pick - 6]
        return getattr(vt, f)(a), getattr(sympy, f)(sa)
    terms = [gen(depth) for _ in range(rng.randint(2, 4 + depth * 12) * width)]
    return pool.add([t for t, _ in terms]), sympy.Add(*[s for _, s in terms]), x, sx


def main():
    rng = random.Random(20261218)
    pool = vt.ExprPool()
    results, sympy_exprs, steps, kept, i = [], [], 0, 0, 0
    while kept < COUNT:
        e, se, x, sx = random_pair(rng, pool, 2 + i % 3, 1 + i % 9)
        i += 1
        d, s = vt.diff(e, x), vt.simplify(e)
        # Derivative logs of 10 to 1000 steps, and something simplified.
        if not 10 <= len(d.steps) <= 1000 or not s.steps:
            continue
        kept += 1
        results += [d, s]
        steps += len(d.steps) + len(s.steps)
        sympy_exprs += [se, sympy.diff(se, sx)]
    diff_sizes = sorted(len(r.steps) for r in results[0::2])
    simp_sizes = sorted(len(r.steps) for r in results[1::2])
    emitted = sum(1 for r in results if vt.to_lean(r))

    def ours():
        for r in results:
            vt.to_lean(r)

    def peer():
        for se in sympy_exprs:
            # Stored order, as to_lean prints: ordering the terms would
            # make SymPy evaluate constant terms numerically.
            sympy.latex(se, order="none")
    t_ours, t_peer = best_interleaved([ours, peer], repeat=3)
    print(f"lean_text: {COUNT} expressions, {len(results)} logs ({steps} steps): diff logs of "
          f"{diff_sizes[0]}..{diff_sizes[-1]} steps, simplify logs of {simp_sizes[0]}..{simp_sizes[-1]}; "
          f"{emitted} certificates emitted")
    print(f"  vantorel to_lean: {t_ours * 1e3:.1f} ms ({t_ours / steps * 1e6:.2f} µs per step)")
    print(f"  SymPy latex:      {t_peer * 1e3:.1f} ms")
    print(f"  ratio peer/ours:  {t_peer / t_ours:.1f}")


if __name__ == "__main__":
    main()
