"""Characteristic functions and expectations: vantorel against sympy.stats
and mpmath.quad, in one run.

Queries: Gamma(k, theta).characteristic_function(t) with symbolic parameters;
call-option expectations E[max(X - K, 0)] under Normal(mu, sigma) and
Gamma(3, theta) with a symbolic strike K; the independent variance of an
affine combination of five variates; E[sin X] under Exponential(2) and
Gamma(3, 2) (each call in a fresh pool, so nothing is remembered). Our answers are exact closed forms that
include their verification (192-bit quadratures of the defining integrals at
up to three parameter points). sympy.stats answers symbolically (given at
most LIMIT seconds, its cache emptied before each run); mpmath.quad gives one
number at 58 digits for one numeric parameter point, the work a user without
a closed form would do per point. Reported: each time and the ratio peer /
vantorel (> 1: we are faster). A measurement only; it never fails on a figure.
"""
import os
import sys

import mpmath
import sympy
from sympy import stats
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vantorel as v  # noqa: E402
from timing import best_of, within  # noqa: E402

LIMIT = 60.0
REPS = 3
DIGITS = 58


def positive(name):
    return sympy.Symbol(name, positive=True)


def gamma_pdf(k, th):
    return lambda x: x ** (k - 1) * mpmath.exp(-x / th) / (mpmath.gamma(k) * th**k)


def mp_charfun():
    k, th, t = mpmath.mpf(5) / 2, mpmath.mpf(2) / 3, mpmath.mpf(9) / 10
    f = gamma_pdf(k, th)
    return mpmath.quad(lambda x: f(x) * mpmath.expj(t * x), [0, 1, 2, 4, 8, 16, 32, mpmath.inf])


def mp_call_normal():
    mu, s, strike = mpmath.mpf(1) / 2, mpmath.mpf(3) / 2, mpmath.mpf(1)
    return mpmath.quad(lambda x: (x - strike) * mpmath.npdf(x, mu, s), [strike, mpmath.inf])


def mp_call_gamma():
    th, strike = mpmath.mpf(2) / 3, mpmath.mpf(2)
    f = gamma_pdf(3, th)
    return mpmath.quad(lambda x: (x - strike) * f(x), [strike, mpmath.inf])


# Five variates: (ours, sympy law, mpmath density and support)
def five(P):
    mu, s, lam, k, th = (P.symbol(n) for n in ("mu", "sigma", "lam", "k", "theta"))
    return [v.Normal(mu, s), v.Exponential(lam), v.Gamma(k, th), v.Normal(P.integer(2), P.integer(3)),
            v.Exponential(P.integer(5))]


COEFFS = [3, -2, 5, 1, -4]


def ours_variance(P):
    xs = [P.symbol(f"x{i}") for i in range(5)]
    expr = sum((P.integer(c) * x for c, x in zip(COEFFS, xs)), P.integer(7))
    return v.variance_affine_independent(expr, list(zip(xs, five(P))))


def sympy_variance():
    mu, s, lam, k, th = sympy.Symbol("mu", real=True), *(positive(n) for n in ("sigma", "lam", "k", "theta"))
    X = [stats.Normal("X0", mu, s), stats.Exponential("X1", lam), stats.Gamma("X2", k, th), stats.Normal("X3", 2, 3),
         stats.Exponential("X4", 5)]
    return stats.variance(sum((c * x for c, x in zip(COEFFS, X)), 7))


def mp_variance():
    mu, s, lam, k, th = mpmath.mpf(1) / 2, mpmath.mpf(3) / 2, mpmath.mpf(2), mpmath.mpf(5) / 2, mpmath.mpf(2) / 3
    laws = [(lambda x: mpmath.npdf(x, mu, s), [-mpmath.inf, mu, mpmath.inf]),
            (lambda x: lam * mpmath.exp(-lam * x), [0, mpmath.inf]), (gamma_pdf(k, th), [0, 1, mpmath.inf]),
            (lambda x: mpmath.npdf(x, 2, 3), [-mpmath.inf, 2, mpmath.inf]),
            (lambda x: 5 * mpmath.exp(-5 * x), [0, mpmath.inf])]
    total = 0
    for c, (f, ends) in zip(COEFFS, laws):
        m = mpmath.quad(lambda x: x * f(x), ends)
        total += c**2 * mpmath.quad(lambda x: (x - m) ** 2 * f(x), ends)
    return total


def queries():
    t, K = sympy.Symbol("t", real=True), positive("K")
    mu, s, th = sympy.Symbol("mu", real=True), positive("sigma"), positive("theta")
    return [
        ("Gamma(k, theta).charfun(t)",
         lambda P: v.Gamma(P.symbol("k"), P.symbol("theta")).characteristic_function(P.symbol("t")),
         lambda: stats.characteristic_function(stats.Gamma("X", positive("k"), th))(t), mp_charfun),
        ("E[max(X - K, 0)], Normal",
         lambda P: v.expectation(v.max(P.symbol("x") - P.symbol("K"), P.integer(0)), P.symbol("x"),
                                 v.Normal(P.symbol("mu"), P.symbol("sigma"))),
         lambda: stats.E(sympy.Max(stats.Normal("X", mu, s) - K, 0)), mp_call_normal),
        ("E[max(X - K, 0)], Gamma(3, theta)",
         lambda P: v.expectation(v.max(P.symbol("x") - P.symbol("K"), P.integer(0)), P.symbol("x"),
                                 v.Gamma(P.integer(3), P.symbol("theta"))),
         lambda: stats.E(sympy.Max(stats.Gamma("X", 3, th) - K, 0)), mp_call_gamma),
        ("Var[affine, 5 independent]", ours_variance, sympy_variance, mp_variance),
        ("E[sin X], Exponential(2)",
         lambda P: v.expectation(v.sin(P.symbol("x")), P.symbol("x"), v.Exponential(P.integer(2))),
         lambda: stats.E(sympy.sin(stats.Exponential("X", 2))),
         lambda: mpmath.quad(lambda x: mpmath.sin(x) * 2 * mpmath.exp(-2 * x), [0, 4, 16, mpmath.inf])),
        ("E[sin X], Gamma(3, 2)",
         lambda P: v.expectation(v.sin(P.symbol("x")), P.symbol("x"), v.Gamma(P.integer(3), P.integer(2))),
         lambda: stats.E(sympy.sin(stats.Gamma("X", 3, 2))),
         lambda: mpmath.quad(lambda x: mpmath.sin(x) * gamma_pdf(3, 2)(x), [0, 4, 16, 64, mpmath.inf])),
    ]


def peer_time(fn):
    """(seconds, note): None seconds when over LIMIT or refused."""
    def run():
        clear_cache()
        return fn()
    try:
        first = within(LIMIT, run)
    except Exception as exc:  # noqa: BLE001 - the peer's refusal is reported, not raised
        return None, type(exc).__name__
    if first is None:
        return None, f">{int(LIMIT)}s"
    return best_of(1, run), str(first)[:40]


def main():
    mpmath.mp.dps = DIGITS
    print(f"{'query':34} {'vantorel':>9} {'sympy':>9} {'ratio':>7} {'mpmath':>9} {'ratio':>7}  sympy's answer")
    for name, ours, theirs, numeric in queries():
        t_ours = best_of(REPS, lambda: ours(v.ExprPool()))
        t_sym, note = peer_time(theirs)
        t_mp = best_of(REPS, numeric)
        sym = f"{t_sym:9.4f} {t_sym / t_ours:7.2f}" if t_sym is not None else f"{note:>9} {'-':>7}"
        print(f"{name:34} {t_ours:9.4f} {sym} {t_mp:9.4f} {t_mp / t_ours:7.2f}  {note if t_sym else ''}")


if __name__ == "__main__":
    main()
