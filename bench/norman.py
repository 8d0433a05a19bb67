"""Risch–Norman integration: vantorel.integrate_parallel_risch against
SymPy's integrate and risch_integrate, each integrand once per system in this
run: integrands with 1 to 6 exp/log generators, rational functions in them
with denominators of rising degree, and declines at the size caps.

With x and four generators the monomial box already holds 3^5 = 243 > 240
monomials, so the 4- to 6-generator rows measure the decline at that cap.
SymPy runs in a child process (its times include starting the child) stopped after SYMPY_LIMIT seconds; a stopped
run gives a lower bound of the ratio, marked ">=". Reported: each time, the
outcome of each system, and the ratio SymPy / vantorel. A measurement only;
it never fails on a figure.
"""
import multiprocessing
import os
import sys
import time

import sympy
from sympy.integrals.risch import risch_integrate

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402

X = sympy.Symbol("x")
SYMPY_LIMIT = 20.0


def _child(kind, text):
    f = sympy.sympify(text)
    if kind == "risch":
        risch_integrate(f, X)
    else:
        sympy.integrate(f, X)


def sympy_time(kind, sf):
    child = multiprocessing.get_context("fork").Process(target=_child, args=(kind, str(sf)))
    t = time.perf_counter()
    child.start()
    child.join(SYMPY_LIMIT)
    elapsed = time.perf_counter() - t
    if child.is_alive():
        child.kill()
        child.join()
        return elapsed, False
    return elapsed, child.exitcode == 0


def cases(x):
    E, L = v.exp, v.log
    return [
        ("1 gen: x^3 e^(2x)", x**3 * E(2 * x)),
        ("2 gens: x^2 e^x + log(x)^2", x**2 * E(x) + L(x) ** 2),
        ("3 gens: e^x + log(x) + log(x+1)", E(x) + L(x) * x + L(x + 1)),
        ("4 gens: e^x + e^(x^2)·2x + log(x) + log(x+1)", E(x) + 2 * x * E(x**2) + L(x) + L(x + 1)),
        ("5 gens: + log(x+2)", E(x) + 2 * x * E(x**2) + L(x) + L(x + 1) + L(x + 2)),
        ("6 gens: + log(x+3)", E(x) + 2 * x * E(x**2) + L(x) + L(x + 1) + L(x + 2) + L(x + 3)),
        ("den deg 2: (2x+1)/(x^2+x)", (2 * x + 1) / (x**2 + x)),
        ("den (x e^x+1)^2: (x+1)e^x/(x e^x+1)^2", (x + 1) * E(x) / (x * E(x) + 1) ** 2),
        ("den deg 3: (3x^2+1)/(x^3+x+1)", (3 * x**2 + 1) / (x**3 + x + 1)),
        ("den deg 8: (8x^7+1)/(x^8+x+1)", (8 * x**7 + 1) / (x**8 + x + 1)),
        ("decline at the box cap: x^59 e^(2x)", x**59 * E(x) ** 2),
        ("decline at the generator cap: 7 logs", sum(L(x + k) for k in range(1, 8))),
        ("decline: exp(x^2)", E(x**2)),
    ]


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    print("bench/norman: integrate_parallel_risch vs sympy integrate / risch_integrate (one run each)")
    for name, f in cases(x):
        t = time.perf_counter()
        r = v.integrate_parallel_risch(f, x)
        ours = time.perf_counter() - t
        sf = to_sympy(f, {"x": X})
        row = f"  {name:46s} ours {ours*1e3:8.2f} ms ({'solved' if r.solved else 'declined'})"
        for kind in ("integrate", "risch"):
            theirs, done = sympy_time(kind, sf)
            mark = "  " if done else ">="
            row += f"  {kind} {mark}{theirs*1e3:8.1f} ms ratio {mark}{theirs/ours:7.1f}"
        print(row, flush=True)


if __name__ == "__main__":
    main()
