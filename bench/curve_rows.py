"""The row loop shared by the benchmarks of integrals on curves y² = P:
each row integrates its cases with vantorel and SymPy, checks every vantorel
answer once (outside the timing) and prints the times, the ratio SymPy /
vantorel and how many integrals each answered (for vantorel an
antiderivative or a non-elementarity proof; for SymPy a result free of
Integral), and on request the form of SymPy's first answer."""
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


def run_rows(rows, integrand, show_form=False):
    """rows: (name, cases, proofs: a list with a truth per case that confirms
    a non-elementarity proof, or None, check(F, f, case)); integrand(x,
    sqrt, case) builds a case's integrand with either library's x and sqrt."""
    form_head = "  SymPy's form" if show_form else ""
    print(f"{'row':44} {'vantorel':>12} {'SymPy':>12} {'ratio':>9} {'answered':>16}{form_head}")
    total_ours = total_peer = 0.0
    for name, cases, proofs, check in rows:
        def build():
            pool = v.ExprPool()
            x = pool.symbol("x")
            return x, [integrand(x, v.sqrt, case) for case in cases]

        x, fs = build()
        ours_answered = 0
        for k, (f, case) in enumerate(zip(fs, cases)):
            r = answer(f, x)
            if isinstance(r, v.IntegrationError):
                if r.code == "E-INT-004":
                    ours_answered += 1
                    assert proofs is None or proofs[k], (case, str(r))
            else:
                check(r.value, f, case)
                ours_answered += 1

        def ours():
            x, fresh = build()
            return [answer(f, x) for f in fresh]

        t_ours = best_of(3, ours)
        theirs = [integrand(X, sympy.sqrt, case) for case in cases]
        peer_answered = 0
        form = ""

        def peer():
            nonlocal peer_answered, form
            clear_cache()
            results = [sympy.integrate(g, X) for g in theirs]
            peer_answered = sum(1 for r in results if not r.has(sympy.Integral))
            form = "unevaluated Integral" if results[0].has(sympy.Integral) else str(results[0])[:40]

        t_peer = best_of(1, peer)
        total_ours += t_ours
        total_peer += t_peer
        counts = f"{ours_answered}/{peer_answered} of {len(cases)}"
        shown = f"  {form}" if show_form else ""
        print(f"{name:44} {t_ours * 1e3:10.2f}ms {t_peer * 1e3:10.1f}ms {t_peer / t_ours:8.1f}x {counts:>16}{shown}")
    print(f"{'all rows':44} {total_ours * 1e3:10.2f}ms {total_peer * 1e3:10.1f}ms {total_peer / total_ours:8.1f}x")


def over_line_times_root(degree):
    """1/((x − a)·√(x^degree + b)) for the case (a, b)."""
    return lambda x, sqrt, case: 1 / ((x - case[0]) * sqrt(x**degree + case[1]))
