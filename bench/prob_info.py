"""Distribution functions, generating functions, entropy and divergences:
vantorel against sympy.stats, in one run.

Queries, all with symbolic parameters (Binomial with n = 10, an integer
Gamma shape and integer Beta parameters for the distribution functions):
cdf(x) of each law that has a closed one, the moment generating function
M(t) of each law that has one, the entropy of each law that has a closed
one, and the KL divergence of two laws of one family for the five families
sympy can be asked about (it has no divergence function: the expectation
E_P[log p(X)/q(X)] stands in). Each of our answers includes its
verification against 192-bit quadrature of the defining integral or sum.
Each query is timed as the best of a few runs, in a fresh pool for ours and
with SymPy's cache emptied for theirs; SymPy is given at most LIMIT seconds
per query. Reported: both times and the ratio SymPy / vantorel. A
measurement only; it never fails on a figure.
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


def pos(name):
    return sympy.Symbol(name, positive=True)


def real(name):
    return sympy.Symbol(name, real=True)


# name → (ours: pool → law, theirs: suffix → sympy random symbol)
LAWS = {
    "Normal": (lambda P, s="": v.Normal(P.symbol("mu" + s), P.symbol("sigma" + s)),
               lambda s="": stats.Normal("X" + s, real("mu" + s), pos("sigma" + s))),
    "LogNormal": (lambda P, s="": v.LogNormal(P.symbol("mu" + s), P.symbol("sigma" + s)),
                  lambda s="": stats.LogNormal("X" + s, real("mu" + s), pos("sigma" + s))),
    "Uniform": (lambda P, s="": v.Uniform(P.symbol("a" + s), P.symbol("b" + s)),
                lambda s="": stats.Uniform("X" + s, real("a" + s), real("b" + s))),
    "Exponential": (lambda P, s="": v.Exponential(P.symbol("lam" + s)),
                    lambda s="": stats.Exponential("X" + s, pos("lam" + s))),
    "Gamma": (lambda P, s="": v.Gamma(P.symbol("k" + s), P.symbol("theta" + s)),
              lambda s="": stats.Gamma("X" + s, pos("k" + s), pos("theta" + s))),
    "Beta": (lambda P, s="": v.Beta(P.symbol("alpha" + s), P.symbol("beta" + s)),
             lambda s="": stats.Beta("X" + s, pos("alpha" + s), pos("beta" + s))),
    "Bernoulli": (lambda P, s="": v.Bernoulli(P.symbol("p" + s)),
                  lambda s="": stats.Bernoulli("X" + s, pos("p" + s))),
    "Binomial": (lambda P, s="": v.Binomial(P.integer(10), P.symbol("p" + s)),
                 lambda s="": stats.Binomial("X" + s, 10, pos("p" + s))),
    "Poisson": (lambda P, s="": v.Poisson(P.symbol("lam" + s)),
                lambda s="": stats.Poisson("X" + s, pos("lam" + s))),
}

# The distribution functions with a closed form need integer shapes.
CDF_LAWS = {
    "Normal": LAWS["Normal"],
    "LogNormal": LAWS["LogNormal"],
    "Uniform": LAWS["Uniform"],
    "Exponential": LAWS["Exponential"],
    "Gamma(3, theta)": (lambda P: v.Gamma(P.integer(3), P.symbol("theta")),
                        lambda: stats.Gamma("X", 3, pos("theta"))),
    "Beta(2, 3)": (lambda P: v.Beta(P.integer(2), P.integer(3)), lambda: stats.Beta("X", 2, 3)),
}
MGF_LAWS = ["Normal", "Uniform", "Exponential", "Gamma", "Bernoulli", "Binomial", "Poisson"]
ENTROPY_LAWS = ["Normal", "LogNormal", "Uniform", "Exponential", "Gamma", "Beta", "Bernoulli", "Binomial"]
KL_LAWS = ["Normal", "Exponential", "Gamma", "Poisson", "Bernoulli"]


def sympy_kl(name):
    X, Y = LAWS[name][1]("1"), LAWS[name][1]("2")
    z = sympy.Dummy("z")
    p, q = stats.density(X)(z), stats.density(Y)(z)
    return stats.E(sympy.log(p / q).subs(z, X))


def queries():
    x, t = real("x"), real("t")
    out = []
    for name, (ours, theirs) in CDF_LAWS.items():
        out.append((f"{name}.cdf(x)", lambda P, o=ours: o(P).cdf(P.symbol("x")),
                    lambda th=theirs: stats.cdf(th())(x)))
    for name in MGF_LAWS:
        ours, theirs = LAWS[name]
        out.append((f"{name}.mgf(t)", lambda P, o=ours: o(P).moment_generating_function(P.symbol("t")),
                    lambda th=theirs: stats.moment_generating_function(th())(t)))
    for name in ENTROPY_LAWS:
        ours, theirs = LAWS[name]
        out.append((f"{name}.entropy()", lambda P, o=ours: o(P).entropy(), lambda th=theirs: stats.entropy(th())))
    for name in KL_LAWS:
        ours, _ = LAWS[name]
        out.append((f"kl({name}, {name})", lambda P, o=ours: v.kl_divergence(o(P, "1"), o(P, "2")),
                    lambda n=name: sympy_kl(n)))
    return out


def main():
    peer_table(queries(), v.ExprPool, clear_cache, REPS, LIMIT)

if __name__ == "__main__":
    main()
