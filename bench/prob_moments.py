"""Verified moments: vantorel against sympy.stats, in one run.

Queries: Normal(mu, sigma).moment(12), Gamma(k, theta).moment(8),
Beta(a, b).variance() and the excess kurtosis of each of the nine laws, all
with symbolic parameters (Binomial with n = 10). Each of our answers
includes its verification: up to three 192-bit quadrature (or summation)
gates against the defining integral. Each query is timed as the best of a
few runs, in a fresh pool for ours and with SymPy's cache emptied for
theirs; SymPy is given at most LIMIT seconds per query. Reported: both
times and the ratio SymPy / vantorel. A measurement only; it never fails on
a figure.
"""
import os
import sys

import sympy
from sympy import stats
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vantorel as v  # noqa: E402
from timing import peer_table  # noqa: E402

LIMIT = 60.0
REPS = 3


def sym(name, positive=True):
    return sympy.Symbol(name, positive=positive)


# name, ours (pool → value), theirs (→ value)
def queries():
    mu, a, b = sympy.Symbol("mu", real=True), sympy.Symbol("a", real=True), sympy.Symbol("b", real=True)
    s, k, th, al, be, lam, p = (sym(n) for n in ("sigma", "k", "theta", "alpha", "beta", "lam", "p"))
    laws = [
        ("Normal", lambda P: v.Normal(P.symbol("mu"), P.symbol("sigma")), lambda: stats.Normal("X", mu, s)),
        ("LogNormal", lambda P: v.LogNormal(P.symbol("mu"), P.symbol("sigma")), lambda: stats.LogNormal("X", mu, s)),
        ("Uniform", lambda P: v.Uniform(P.symbol("a"), P.symbol("b")), lambda: stats.Uniform("X", a, b)),
        ("Exponential", lambda P: v.Exponential(P.symbol("lam")), lambda: stats.Exponential("X", lam)),
        ("Gamma", lambda P: v.Gamma(P.symbol("k"), P.symbol("theta")), lambda: stats.Gamma("X", k, th)),
        ("Beta", lambda P: v.Beta(P.symbol("alpha"), P.symbol("beta")), lambda: stats.Beta("X", al, be)),
        ("Bernoulli", lambda P: v.Bernoulli(P.symbol("p")), lambda: stats.Bernoulli("X", p)),
        ("Binomial", lambda P: v.Binomial(P.integer(10), P.symbol("p")), lambda: stats.Binomial("X", 10, p)),
        ("Poisson", lambda P: v.Poisson(P.symbol("lam")), lambda: stats.Poisson("X", lam)),
    ]
    law = dict((n, (o, t)) for n, o, t in laws)
    out = [
        ("Normal.moment(12)", lambda P: law["Normal"][0](P).moment(12), lambda: stats.moment(law["Normal"][1](), 12)),
        ("Gamma.moment(8)", lambda P: law["Gamma"][0](P).moment(8), lambda: stats.moment(law["Gamma"][1](), 8)),
        ("Beta.variance()", lambda P: law["Beta"][0](P).variance(), lambda: stats.variance(law["Beta"][1]())),
    ]
    for name, ours, theirs in laws:
        out.append((f"{name}.excess_kurtosis()", lambda P, o=ours: o(P).excess_kurtosis(),
                    lambda t=theirs: stats.kurtosis(t()) - 3))
    return out


def main():
    peer_table(queries(), v.ExprPool, clear_cache, REPS, LIMIT)

if __name__ == "__main__":
    main()
