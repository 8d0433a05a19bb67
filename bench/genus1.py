"""Integrals on genus-one curves y² = P: vantorel.integrate against SymPy's
integrate, in one run:

- ∫ dx/(x·√(x³ + c²)) for c = 2…20, a torsion residue divisor of order 3:
  the answer is one logarithm;
- the verdicts on ∫ dx/((x − a)·√(x³ + b)) for random integers a, b with
  a³ + b a nonzero square (seeded): a logarithm, or a proof that no
  elementary antiderivative exists, or an honest refusal; the proofs are
  checked against PARI/GP's ellorder (non-torsion exactly when the point
  2·(a, √(a³ + b)) has order 0).

Each row is timed as a whole, as the best of a few runs for vantorel (a
fresh pool each run) and one run for SymPy (its cache emptied). Every
vantorel antiderivative is checked once by differentiation with SymPy
(outside the timing). Reported: the times, the ratio SymPy / vantorel and
how many integrals each answered (for vantorel an antiderivative or a
non-elementarity proof; for SymPy a result free of Integral). A measurement
only; it never fails on a figure.
"""
import os
import random
import shutil
import subprocess
import sys

import sympy
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402
from timing import best_of  # noqa: E402

X = sympy.Symbol("x")


def torsion_row():
    return [(0, c * c) for c in range(2, 21)]


def verdict_row(count=10):
    rng = random.Random(54)
    out = []
    while len(out) < count:
        a, s = rng.randint(-9, 9), rng.randint(1, 12)
        b = s * s - a**3
        if b != 0 and (a, b) not in out:
            out.append((a, b))
    return out


def pari_orders(cases):
    if shutil.which("gp") is None:
        return None
    script = "".join(
        f"print(my(E=ellinit([0,0,0,0,{b}]));ellorder(E,ellmul(E,[{a},{sympy.sqrt(a**3 + b)}],2)));\n"
        for a, b in cases) + "quit;\n"
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=120).stdout
    return [int(t) for t in out.split()]


def answer(f, x):
    try:
        return v.integrate(f, x)
    except v.IntegrationError as err:
        return err


def check(F, f, a, b):
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    point = sympy.Rational(max(a, 0) + 2) + sympy.ceiling(abs(b) ** sympy.Rational(1, 3))
    r = (sympy.diff(sF, X) - sf).subs(X, point).evalf(30)
    assert abs(r) < 1e-12 * (1 + abs(sf.subs(X, point).evalf(30))), (F, f, r)


def main():
    print(f"{'row':44} {'vantorel':>12} {'SymPy':>12} {'ratio':>9} {'answered':>16}")
    total_ours = total_peer = 0.0
    for name, cases in (("dx/(x·√(x³ + c²)), c = 2…20", torsion_row()),
                        ("dx/((x − a)·√(x³ + b)), a³ + b = s²", verdict_row())):
        def build():
            pool = v.ExprPool()
            x = pool.symbol("x")
            return x, [1 / ((x - a) * v.sqrt(x**3 + b)) for a, b in cases]

        x, fs = build()
        ours_answered = 0
        orders = pari_orders(cases)
        for k, (f, (a, b)) in enumerate(zip(fs, cases)):
            r = answer(f, x)
            if isinstance(r, v.IntegrationError):
                if r.code == "E-INT-004":
                    ours_answered += 1
                    assert orders is None or orders[k] == 0, (a, b, str(r))
            else:
                check(r.value, f, a, b)
                ours_answered += 1

        def ours():
            x, fresh = build()
            return [answer(f, x) for f in fresh]

        t_ours = best_of(3, ours)
        theirs = [1 / ((X - a) * sympy.sqrt(X**3 + b)) for a, b in cases]
        peer_answered = 0

        def peer():
            nonlocal peer_answered
            clear_cache()
            results = [sympy.integrate(g, X) for g in theirs]
            peer_answered = sum(1 for r in results if not r.has(sympy.Integral))

        t_peer = best_of(1, peer)
        total_ours += t_ours
        total_peer += t_peer
        counts = f"{ours_answered}/{peer_answered} of {len(cases)}"
        print(f"{name:44} {t_ours * 1e3:10.2f}ms {t_peer * 1e3:10.1f}ms {t_peer / t_ours:8.1f}x {counts:>16}")
    print(f"{'all rows':44} {total_ours * 1e3:10.2f}ms {total_peer * 1e3:10.1f}ms {total_peer / total_ours:8.1f}x")


if __name__ == "__main__":
    main()
