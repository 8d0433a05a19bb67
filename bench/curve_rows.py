"""The row loop shared by the benchmarks of integrals on curves y² = P:
each row integrates 1/((x − a)·√(x^degree + b)) over its cases with
vantorel and SymPy, checks every vantorel answer once (outside the timing)
and prints the times, the ratio SymPy / vantorel and how many integrals
each answered (for vantorel an antiderivative or a non-elementarity proof;
for SymPy a result free of Integral)."""
import sympy
from sympy.core.cache import clear_cache

import vantorel as v
from timing import best_of

X = sympy.Symbol("x")


def answer(f, x):
    try:
        return v.integrate(f, x)
    except v.IntegrationError as err:
        return err


def run_rows(degree, rows):
    """rows: (name, cases (a, b), proofs: a list with a truth per case that
    confirms a non-elementarity proof, or None, check(F, f, a, b))."""
    print(f"{'row':44} {'vantorel':>12} {'SymPy':>12} {'ratio':>9} {'answered':>16}")
    total_ours = total_peer = 0.0
    for name, cases, proofs, check in rows:
        def build():
            pool = v.ExprPool()
            x = pool.symbol("x")
            return x, [1 / ((x - a) * v.sqrt(x**degree + b)) for a, b in cases]

        x, fs = build()
        ours_answered = 0
        for k, (f, (a, b)) in enumerate(zip(fs, cases)):
            r = answer(f, x)
            if isinstance(r, v.IntegrationError):
                if r.code == "E-INT-004":
                    ours_answered += 1
                    assert proofs is None or proofs[k], (a, b, str(r))
            else:
                check(r.value, f, a, b)
                ours_answered += 1

        def ours():
            x, fresh = build()
            return [answer(f, x) for f in fresh]

        t_ours = best_of(3, ours)
        theirs = [1 / ((X - a) * sympy.sqrt(X**degree + b)) for a, b in cases]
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
