"""Distribution functions and quantiles, generating functions, cumulants,
factorial moments, entropy and the divergences: against sympy.stats and
against 50-digit mpmath quadrature (or summation) of the defining integrals
at random admissible parameter points, plus the refusals and the side
channel."""
import math
import random
import zlib
from fractions import Fraction

import mpmath
import pytest
import sympy
from sympy import stats

import vantorel as v
from oracles import exact_number, mpf_exact, to_sympy

P = v.ExprPool()
NAMES = ("mu", "sigma", "a", "b", "c", "d", "lam", "kap", "k", "theta", "alpha", "beta", "p", "q", "x", "t", "z", "B")
S = {n: P.symbol(n) for n in NAMES}
Y = {n: sympy.Symbol(n) for n in NAMES}
TOL = mpmath.mpf(10) ** -35  # a tolerance: rounding it at import does no harm


@pytest.fixture(autouse=True)
def _fifty_digits():
    """The oracles work at 50 digits (the conftest restores the precision)."""
    mpmath.mp.dps = 50


def num(q):
    return exact_number(P, q)


mpf = mpf_exact


def value(expr, **at):
    """The value of an answer with symbols bound to Fractions, at 50 digits."""
    e = to_sympy(expr, dict(Y)).subs({Y[n]: sympy.Rational(f.numerator, f.denominator) for n, f in at.items()})
    return mpmath.mpf(str(sympy.N(e, 60)))


def close(ours, want, tol=TOL):
    return abs(ours - want) <= tol * (1 + abs(want))


def refusal(call):
    with pytest.raises(v.ProbabilityError) as info:
        call()
    return info.value.code, str(info.value)


def eighths(rng, lo, hi):
    return Fraction(rng.randint(math.ceil(lo * 8), math.floor(hi * 8)), 8)


# ---- the laws as mpmath sees them -------------------------------------------------
def density(kind, prm):
    """(pdf, support) of a law at numeric parameters; support is a list of
    breakpoints for mpmath.quad or ("sum", upper) for a discrete law."""
    f = [mpf(q) for q in prm]
    if kind == "Normal":
        m, s = f
        return (lambda x: mpmath.npdf(x, m, s)), [-mpmath.inf, m - 3 * s, m, m + 3 * s, mpmath.inf]
    if kind == "LogNormal":
        m, s = f
        return (lambda x: mpmath.npdf(mpmath.log(x), m, s) / x), [0, mpmath.exp(m), mpmath.exp(m + 3 * s), mpmath.inf]
    if kind == "Uniform":
        a, b = f
        return (lambda x: 1 / (b - a)), [a, b]
    if kind == "Exponential":
        (lam,) = f
        return (lambda x: lam * mpmath.exp(-lam * x)), [0, 1 / lam, 10 / lam, mpmath.inf]
    if kind == "Gamma":
        k, th = f
        return (lambda x: x ** (k - 1) * mpmath.exp(-x / th) / (mpmath.gamma(k) * th**k)), [0, k * th, mpmath.inf]
    if kind == "Beta":
        a, b = f
        return (lambda x: x ** (a - 1) * (1 - x) ** (b - 1) / mpmath.beta(a, b)), [0, mpmath.mpf(1) / 2, 1]
    if kind == "Bernoulli":
        (p,) = f
        return (lambda j: p if j == 1 else 1 - p), ("sum", 1)
    if kind == "Binomial":
        n, p = int(prm[0]), f[1]
        return (lambda j: mpmath.binomial(n, j) * p**j * (1 - p) ** (n - j)), ("sum", n)
    (lam,) = f
    return (lambda j: mpmath.exp(-lam) * lam**j / mpmath.factorial(j)), ("sum", mpmath.inf)


def expect(kind, prm, g):
    """E[g(X)] at 50 digits: quadrature or the defining sum."""
    pdf, sup = density(kind, prm)
    if sup[0] == "sum":
        terms = lambda j: 0 if pdf(j) == 0 else g(j) * pdf(j)  # noqa: E731 - 0·log 0 = 0
        return mpmath.nsum(lambda j: terms(int(j)), [0, sup[1]])
    return mpmath.quad(lambda x: g(x) * pdf(x), sup)


# kind → (constructor, parameter names, random numeric parameters)
LAWS = {
    "Normal": (v.Normal, ("mu", "sigma"), lambda r: [eighths(r, -2, 2), eighths(r, 0.5, 2)]),
    "LogNormal": (v.LogNormal, ("mu", "sigma"), lambda r: [eighths(r, -1, 1), eighths(r, 0.25, 0.75)]),
    "Uniform": (v.Uniform, ("a", "b"), lambda r: [eighths(r, -3, 0), eighths(r, 0.5, 3)]),
    "Exponential": (v.Exponential, ("lam",), lambda r: [eighths(r, 0.5, 3)]),
    "Gamma": (v.Gamma, ("k", "theta"), lambda r: [eighths(r, 1, 4), eighths(r, 0.5, 2)]),
    "Beta": (v.Beta, ("alpha", "beta"), lambda r: [eighths(r, 1, 4), eighths(r, 1, 4)]),
    "Bernoulli": (v.Bernoulli, ("p",), lambda r: [eighths(r, 0.125, 0.875)]),
    "Binomial": (v.Binomial, ("n", "p"), lambda r: [r.randint(1, 7), eighths(r, 0.125, 0.875)]),
    "Poisson": (v.Poisson, ("lam",), lambda r: [eighths(r, 0.5, 4)]),
}


def rng_for(*tags):
    return random.Random(zlib.crc32(":".join(map(str, tags)).encode()))


def law(kind, prm):
    return LAWS[kind][0](*[num(q) for q in prm])


def sympy_law(kind, prm):
    ctor = getattr(stats, kind)
    vals = [sympy.Rational(Fraction(q).numerator, Fraction(q).denominator) for q in prm]
    return ctor("X", *vals)


# ---- distribution functions and quantiles -------------------------------------------
CDF_LAWS = {
    "Normal": lambda r: LAWS["Normal"][2](r),
    "LogNormal": lambda r: LAWS["LogNormal"][2](r),
    "Uniform": lambda r: LAWS["Uniform"][2](r),
    "Exponential": lambda r: LAWS["Exponential"][2](r),
    "Gamma": lambda r: [r.randint(1, 5), eighths(r, 0.5, 2)],  # Erlang: integer shape
    "Beta": lambda r: [r.randint(1, 4), r.randint(1, 4)],
}


@pytest.mark.parametrize("kind", list(CDF_LAWS))
def test_cdf_agrees_with_sympy_stats(kind):
    """At random numeric parameters and random x inside the support, F(x)
    equals sympy.stats' cdf to 35 digits."""
    rng = rng_for("cdf", kind)
    for _ in range(2):
        prm = CDF_LAWS[kind](rng)
        F = law(kind, prm).cdf(S["x"])
        theirs = stats.cdf(sympy_law(kind, prm))
        for _ in range(3):
            f = Fraction(rng.randint(1, 15), 16)
            if kind == "Normal":
                x = eighths(rng, -3, 3) + Fraction(prm[0])
            elif kind == "Uniform":
                x = Fraction(prm[0]) + (Fraction(prm[1]) - Fraction(prm[0])) * f
            elif kind == "Beta":
                x = f
            else:
                x = eighths(rng, 0.125, 4)
            want = mpmath.mpf(str(sympy.N(theirs(sympy.Rational(x.numerator, x.denominator)), 60)))
            assert close(value(F, x=x), want), (kind, prm, x)


def test_cdf_with_symbolic_parameters_against_quadrature():
    """Symbolic parameters: the closed forms at random points equal the
    50-digit quadrature of the density up to x."""
    cases = [
        (v.Normal(S["mu"], S["sigma"]), "Normal", ("mu", "sigma")),
        (v.Exponential(S["lam"]), "Exponential", ("lam",)),
        (v.Gamma(num(3), S["theta"]), "Gamma", ("k", "theta")),
        (v.Uniform(S["a"], S["b"]), "Uniform", ("a", "b")),
    ]
    rng = rng_for("cdf-sym")
    for dist, kind, names in cases:
        F = dist.cdf(S["x"])
        for _ in range(2):
            prm = LAWS[kind][2](rng)
            if kind == "Gamma":
                prm[0] = 3
            pdf, sup = density(kind, prm)
            x = Fraction(prm[0]) + Fraction(1, 3) if kind in ("Normal", "Uniform") else Fraction(rng.randint(1, 30), 8)
            if kind == "Uniform":
                x = (Fraction(prm[0]) + Fraction(prm[1])) / 2
            want = mpmath.quad(pdf, [sup[0], min(mpf(x), sup[-1])] if sup[0] != -mpmath.inf else [-mpmath.inf, mpf(x)])
            at = {n: Fraction(q) for n, q in zip(names, prm) if n in ("mu", "sigma", "lam", "theta", "a", "b")}
            assert close(value(F, x=x, **at), want), (kind, prm)


def test_cdf_placement_side_conditions_and_refusals():
    G = v.Gamma(num(3), num(Fraction(4, 5)))
    U = v.Uniform(num(0), num(1))
    placed = [(lambda: G.cdf(num(-5)), "0"), (lambda: U.cdf(num(1)), "1"), (lambda: U.cdf(num(2)), "1")]
    for call, want in placed:
        assert str(call()) == want and v.prob_side_conditions() == []
    assert str(U.cdf(num(0))) == "0" and v.prob_side_conditions() == []  # x = lo is inside: the formula
    # The Erlang sum, checked against sympy, with the one argument hypothesis.
    F = G.cdf(S["x"])
    assert v.prob_side_conditions() == ["x > 0"]
    X = stats.Gamma("X", 3, sympy.Rational(4, 5))
    xp = sympy.Symbol("x", positive=True)
    assert sympy.simplify(to_sympy(F, {"x": xp}) - stats.cdf(X)(xp)) == 0
    U.cdf(S["x"])
    assert v.prob_side_conditions() == ["x > 0", "(1 + (x * -1)) > 0"]
    v.Normal(S["mu"], S["sigma"]).cdf(S["x"])
    assert v.prob_side_conditions() == ["sigma > 0"]  # no argument condition on the whole line
    beta = v.Beta(num(2), num(3)).cdf(S["x"])
    assert beta.node()[0] == "add" and len(beta.node()[1]) == 3
    refused = [
        (lambda: v.Gamma(num(Fraction(5, 2)), num(1)).cdf(num(1)), "the Gamma CDF with a non-integer shape"),
        (lambda: v.Gamma(P.float(3.0), num(1)).cdf(num(1)), "the Gamma CDF with a non-integer shape"),
        (lambda: v.Gamma(num(Fraction(5, 2)), num(1)).cdf(num(-1)), "the Gamma CDF with a non-integer shape"),
        (lambda: v.Beta(num(Fraction(1, 2)), num(2)).cdf(S["x"]), "the Beta CDF with a non-integer parameter"),
        (lambda: v.Poisson(S["lam"]).cdf(num(3)), "a discrete CDF"),
        (lambda: v.Binomial(num(4), S["p"]).cdf(num(-1)), "a discrete CDF"),
        (lambda: v.Gamma(num(300), num(1)).cdf(S["x"]), "MAX_CDF_TERMS = 256"),
    ]
    for call, what in refused:
        code, text = refusal(call)
        assert code == "E-PROB-004" and what in text, text
        assert v.prob_side_conditions() == []


def test_quantiles_round_trip_and_refusals():
    lam, q = Y["lam"], Y["q"]
    E = v.Exponential(S["lam"])
    half = E.quantile(num(Fraction(1, 2)))
    assert sympy.simplify(to_sympy(half, {"lam": lam}) - sympy.log(2) / lam) == 0
    assert v.prob_side_conditions() == ["lam > 0"]
    # The top of the support, not a logarithm of zero.
    assert str(E.quantile(num(1))) == "∞" and str(E.quantile(num(0))) == "0"
    Q = E.quantile(S["q"])
    assert v.prob_side_conditions() == ["q > 0", "(1 + (q * -1)) > 0", "lam > 0"]
    # sympy.stats' quantile as the oracle, at random levels and rates.
    rng = rng_for("quantile")
    for _ in range(3):
        rate, level = eighths(rng, 0.5, 3), Fraction(rng.randint(1, 15), 16)
        want = stats.quantile(stats.Exponential("X", sympy.Rational(rate.numerator, rate.denominator)))(
            sympy.Rational(level.numerator, level.denominator))
        assert close(value(Q, lam=rate, q=level), mpmath.mpf(str(sympy.N(want, 60))))
    U = v.Uniform(S["a"], S["b"]).quantile(S["q"])
    assert sympy.expand(to_sympy(U, dict(Y)) - (Y["a"] + q * (Y["b"] - Y["a"]))) == 0
    for call, code, what in [
        (lambda: E.quantile(num(Fraction(3, 2))), "E-PROB-001", "parameter `p` violates the constraint 0 ≤ p ≤ 1"),
        (lambda: v.Normal(num(0), num(1)).quantile(num(Fraction(1, 2))), "E-PROB-004", "the Normal/LogNormal quantile"),
        (lambda: v.Gamma(S["k"], S["theta"]).quantile(S["q"]), "E-PROB-004", "the Gamma/Beta quantile"),
        (lambda: v.Poisson(S["lam"]).quantile(S["q"]), "E-PROB-004", "a discrete quantile"),
    ]:
        got, text = refusal(call)
        assert got == code and what in text, text
        assert v.prob_side_conditions() == []


# ---- generating functions -----------------------------------------------------------
def strip_point(kind, prm, rng):
    """A random t inside the convergence strip."""
    f = Fraction(rng.randint(-12, 7), 8)
    if kind == "Exponential":
        return f * Fraction(prm[0])
    if kind == "Gamma":
        return f / Fraction(prm[1])
    return f


@pytest.mark.parametrize("kind", ["Normal", "Uniform", "Exponential", "Gamma", "Bernoulli", "Binomial", "Poisson"])
def test_generating_functions_agree_with_sympy_and_sums(kind):
    """M(t) equals sympy.stats' MGF; e^K(t) equals M(t); G(z) equals the
    defining sum, all at random points and random numeric parameters."""
    ctor, names, draw = LAWS[kind]
    rng = rng_for("mgf", kind)
    prm = draw(rng)
    d = law(kind, prm)
    M, K = d.moment_generating_function(S["t"]), d.cumulant_generating_function(S["t"])
    theirs = stats.moment_generating_function(sympy_law(kind, prm))
    for _ in range(3):
        t = strip_point(kind, prm, rng)
        if t == 0:
            t = Fraction(1, 8)
        want = mpmath.mpf(str(sympy.N(theirs(sympy.Rational(t.numerator, t.denominator)), 60)))
        assert close(value(M, t=t), want), (kind, prm, t)
        assert close(mpmath.exp(value(K, t=t)), want), (kind, prm, t)
    if kind in ("Bernoulli", "Binomial", "Poisson"):
        G = d.probability_generating_function(S["z"])
        for zf in (Fraction(1, 3), Fraction(7, 4)):
            assert close(value(G, z=zf), expect(kind, prm, lambda j: mpf(zf) ** j)), (kind, zf)


def test_generating_function_strips_side_conditions_and_refusals():
    M = v.Exponential(S["lam"]).moment_generating_function(S["t"])
    assert sympy.simplify(to_sympy(M, dict(Y)) - Y["lam"] / (Y["lam"] - Y["t"])) == 0
    assert v.prob_side_conditions() == ["(lam + (t * -1)) > 0", "lam > 0"]
    v.Normal(S["mu"], S["sigma"]).moment_generating_function(S["t"])
    assert v.prob_side_conditions() == ["sigma > 0"]
    # A numeric argument with a symbolic rate: checked only at rates inside the strip.
    M1 = v.Exponential(S["lam"]).moment_generating_function(num(1))
    assert v.prob_side_conditions() == ["(lam + -1) > 0", "lam > 0"]
    assert close(value(M1, lam=Fraction(3)), mpmath.mpf(3) / 2)
    # Inside for every λ > 0: only the law's constraint is left.
    v.Exponential(S["lam"]).moment_generating_function(S["lam"] / 2)
    assert v.prob_side_conditions() == ["lam > 0"]
    U = v.Uniform(S["a"], S["b"])  # its table form is 0/0 at t = 0
    assert (str(U.moment_generating_function(num(0))), str(U.cumulant_generating_function(num(0)))) == ("1", "0")
    K = v.Poisson(S["lam"]).cumulant_generating_function(S["t"])
    assert "log" not in str(K)
    assert sympy.simplify(to_sympy(K, dict(Y)) - Y["lam"] * (sympy.exp(Y["t"]) - 1)) == 0
    pgf = v.Bernoulli(S["p"]).probability_generating_function(S["z"])
    assert sympy.expand(to_sympy(pgf, dict(Y)) - (1 - Y["p"] + Y["p"] * Y["z"])) == 0
    refused = [
        (lambda: v.Exponential(num(2)).moment_generating_function(num(3)), "E-PROB-006",
         ["moment generating function of a Exponential", "t < lambda"]),
        (lambda: v.Gamma(num(2), num(Fraction(1, 2))).cumulant_generating_function(num(2)), "E-PROB-006",
         ["cumulant generating function of a Gamma", "t < 1/theta"]),
        # Outside the strip for every rate the law admits (λ > 0) and every real t.
        (lambda: v.Exponential(S["lam"]).moment_generating_function(2 * S["lam"]), "E-PROB-006", ["t < lambda"]),
        (lambda: v.Exponential(S["lam"]).moment_generating_function(S["lam"] + S["t"] ** 2), "E-PROB-006",
         ["t < lambda"]),
        (lambda: v.Gamma(S["k"], S["theta"]).cumulant_generating_function(2 / S["theta"]), "E-PROB-006",
         ["t < 1/theta"]),
        (lambda: v.LogNormal(num(0), num(1)).moment_generating_function(num(1)), "E-PROB-006",
         ["a log-normal has no moment generating function"]),
        (lambda: v.LogNormal(num(0), num(1)).cumulant_generating_function(S["t"]), "E-PROB-006",
         ["a log-normal has no cumulant generating function"]),
        (lambda: v.LogNormal(num(0), num(1)).moment_generating_function(num(-1)), "E-PROB-004",
         ["the log-normal moment generating function at a non-positive argument"]),
        (lambda: v.Beta(S["alpha"], S["beta"]).moment_generating_function(S["t"]), "E-PROB-004", ["₁F₁"]),
        (lambda: v.Normal(num(0), num(1)).probability_generating_function(S["z"]), "E-PROB-002",
         ["; Normal is not one of them"]),
    ]
    for call, code, parts in refused:
        got, text = refusal(call)
        assert got == code and all(part in text for part in parts), text
        assert v.prob_side_conditions() == []


# ---- cumulants and factorial moments -------------------------------------------------
def oracle_cumulants(kind, prm, n):
    """κ_1 … κ_n from raw moments integrated (or summed) at 50 digits."""
    m = [mpmath.mpf(1)] + [expect(kind, prm, lambda x, j=j: mpmath.mpf(x) ** j) for j in range(1, n + 1)]
    kappa = [None]
    for j in range(1, n + 1):
        kappa.append(m[j] - sum(mpmath.binomial(j - 1, i - 1) * kappa[i] * m[j - i] for i in range(1, j)))
    return kappa


@pytest.mark.parametrize("kind", ["Normal", "Uniform", "Exponential", "Gamma", "Beta", "Bernoulli", "Binomial",
                                  "Poisson"])
def test_cumulants_against_integrated_moments(kind):
    """Symbolic parameters; each κ_n evaluated at a random point equals the
    cumulant of the moments integrated there at 50 digits."""
    ctor, names, draw = LAWS[kind]
    rng = rng_for("cumulant", kind)
    prm = draw(rng)
    params = [num(q) if name == "n" else S[name] for name, q in zip(names, prm)]
    d = ctor(*params)
    want = oracle_cumulants(kind, prm, 6)
    at = {name: Fraction(q) for name, q in zip(names, prm) if name != "n"}
    for n in (1, 2, rng.randint(3, 5), 6):
        assert close(value(d.cumulant(n), **at), want[n], TOL * 10 ** (n + 2)), (kind, n)


def test_cumulant_values_and_refusals():
    N = v.Normal(S["mu"], S["sigma"])
    assert (str(N.cumulant(2)), str(N.cumulant(3))) == ("sigma^2", "0")
    assert str(v.Poisson(S["lam"]).cumulant(4)) == "lam"
    assert sympy.expand(to_sympy(v.Bernoulli(S["p"]).cumulant(2), dict(Y)) - (Y["p"] - Y["p"] ** 2)) == 0
    assert str(v.Gamma(S["k"], S["theta"]).cumulant(1)) == str(v.Gamma(S["k"], S["theta"]).mean())
    for d in (N, v.LogNormal(S["mu"], S["sigma"])):
        code, text = refusal(lambda: d.cumulant(0))
        assert code == "E-PROB-002" and "there is no zeroth cumulant" in text
        code, text = refusal(lambda: d.cumulant(7))
        assert code == "E-PROB-002" and "cumulant order 7 exceeds MAX_CUMULANT_ORDER = 6" in text
    code, text = refusal(lambda: v.LogNormal(S["mu"], S["sigma"]).cumulant(1))
    assert code == "E-PROB-006" and "a log-normal has no cumulants" in text
    assert v.prob_side_conditions() == []


def test_factorial_moments():
    p, lam = Y["p"], Y["lam"]
    B = v.Binomial(num(5), S["p"])
    assert sympy.expand(to_sympy(B.factorial_moment(2), dict(Y)) - 20 * p**2) == 0
    assert [str(B.factorial_moment(n)) for n in (0, 6)] == ["1", "0"]
    assert str(v.Bernoulli(S["p"]).factorial_moment(3)) == "0"
    assert sympy.simplify(to_sympy(v.Poisson(S["lam"]).factorial_moment(4), dict(Y)) - lam**4) == 0
    # sympy.stats as the oracle at a random numeric point.
    rng = rng_for("factorial")
    for kind in ("Binomial", "Poisson", "Bernoulli"):
        prm = LAWS[kind][2](rng)
        n = rng.randint(1, 5)
        want = stats.factorial_moment(sympy_law(kind, prm), n)
        assert close(value(law(kind, prm).factorial_moment(n)), mpmath.mpf(str(sympy.N(want, 60)))), (kind, n)
    for call, text in [
        (lambda: v.Exponential(S["lam"]).factorial_moment(2), "; Exponential is not one of them"),
        (lambda: v.Poisson(S["lam"]).factorial_moment(13), "factorial moment order 13 exceeds MAX_MOMENT_ORDER = 12"),
    ]:
        code, got = refusal(call)
        assert code == "E-PROB-002" and text in got


# ---- entropy ------------------------------------------------------------------------
def oracle_entropy(kind, prm):
    pdf, _ = density(kind, prm)
    return expect(kind, prm, lambda x: -mpmath.log(pdf(x)))


@pytest.mark.parametrize("kind", [k for k in LAWS if k != "Poisson"])
def test_entropy_against_quadrature(kind):
    """Numeric parameters, and symbolic ones evaluated at the same random
    point: both equal −∫ p log p at 50 digits."""
    ctor, names, draw = LAWS[kind]
    rng = rng_for("entropy", kind)
    prm = draw(rng)
    want = oracle_entropy(kind, prm)
    assert close(value(law(kind, prm).entropy()), want), (kind, prm)
    params = [num(q) if name == "n" else S[name] for name, q in zip(names, prm)]
    h = ctor(*params).entropy(num(2))
    at = {name: Fraction(q) for name, q in zip(names, prm) if name != "n"}
    assert close(value(h, **at), want / mpmath.log(2)), (kind, prm)


def test_entropy_edges():
    assert str(v.Uniform(num(0), num(Fraction(1, 2))).entropy()) == "log(1/2)"
    assert str(v.Uniform(num(0), S["b"]).entropy()) == "log(b)"
    h = v.Exponential(num(2)).entropy(num(2))
    assert sympy.simplify(to_sympy(h) - (1 - sympy.log(2)) / sympy.log(2)) == 0
    v.Exponential(num(2)).entropy(S["B"])
    assert v.prob_side_conditions() == ["B > 0", "(B + -1) ≠ 0"]
    for p in (0, 1):
        assert str(v.Bernoulli(num(p)).entropy()) == "0" and v.prob_side_conditions() == []
    assert str(v.Binomial(num(0), S["p"]).entropy()) == "0"
    v.Bernoulli(S["p"]).entropy()
    assert v.prob_side_conditions() == ["p > 0", "(1 + (p * -1)) > 0"]
    assert len(v.Binomial(num(64), S["p"]).entropy().node()[1]) == 64
    n1 = to_sympy(v.Binomial(num(1), S["p"]).entropy(), dict(Y))
    assert sympy.simplify(n1 - to_sympy(v.Bernoulli(S["p"]).entropy(), dict(Y))) == 0
    gap = to_sympy(v.LogNormal(S["mu"], S["sigma"]).entropy(), dict(Y)) - to_sympy(
        v.Normal(S["mu"], S["sigma"]).entropy(), dict(Y))
    assert sympy.simplify(gap - Y["mu"]) == 0
    refused = [
        (lambda: v.Exponential(num(2)).entropy(num(1)), "E-PROB-001", "≠ 1 (log 1 = 0, so there is no such unit)"),
        (lambda: v.Exponential(num(2)).entropy(num(0)), "E-PROB-001", "`base` violates the constraint > 0"),
        (lambda: v.Exponential(num(2)).entropy(num(-3)), "E-PROB-001", "`base` violates the constraint > 0"),
        (lambda: v.Exponential(num(2)).entropy(-S["c"] ** 2), "E-PROB-001", "`base` violates the constraint > 0"),
        (lambda: v.Exponential(num(2)).entropy(v.sqrt(num(-1))), "E-PROB-001",
         "`base` violates the constraint a finite real number"),
        (lambda: v.kl_divergence(v.Exponential(num(2)), v.Exponential(num(1)), P.pos_infinity()), "E-PROB-001",
         "`base` violates the constraint a finite real number"),
        (lambda: v.Binomial(num(65), S["p"]).entropy(), "E-PROB-002", "n = 65 exceeds MAX_BINOMIAL_ENTROPY_N = 64"),
        (lambda: v.Binomial(num(100), num(0)).entropy(), "E-PROB-002", "n = 100 exceeds"),
        (lambda: v.Poisson(S["lam"]).entropy(num(1)), "E-PROB-004", "the Poisson entropy"),
    ]
    for call, code, text in refused:
        got, msg = refusal(call)
        assert got == code and text in msg, msg
        assert v.prob_side_conditions() == []


# ---- divergences --------------------------------------------------------------------
PAIRS = ["Normal", "LogNormal", "Exponential", "Gamma", "Beta", "Poisson", "Bernoulli", "Binomial"]


@pytest.mark.parametrize("kind", PAIRS)
def test_divergences_against_quadrature(kind):
    """KL divergence and cross entropy of two random laws of one family equal
    the 50-digit quadrature (or sum) of ∫ p log(p/q) and −∫ p log q; the
    symbolic-parameter closed forms agree at the same point."""
    ctor, names, draw = LAWS[kind]
    rng = rng_for("kl", kind)
    a, b = draw(rng), draw(rng)
    if kind == "Binomial":
        b[0] = a[0]
    pa, _ = density(kind, a)
    pb, _ = density(kind, b)
    kl = expect(kind, a, lambda x: mpmath.log(pa(x) / pb(x)))
    ce = expect(kind, a, lambda x: -mpmath.log(pb(x)))
    P1, Q1 = law(kind, a), law(kind, b)
    assert close(value(v.kl_divergence(P1, Q1)), kl), (kind, a, b)
    assert close(value(v.kl_divergence(P1, Q1, num(2))), kl / mpmath.log(2)), (kind, a, b)
    if kind != "Poisson":
        assert close(value(v.cross_entropy(P1, Q1)), ce), (kind, a, b)
    second = {"mu": "a", "sigma": "b", "lam": "kap", "k": "c", "theta": "d", "alpha": "c", "beta": "d", "p": "q"}
    sym1 = [num(q) if n == "n" else S[n] for n, q in zip(names, a)]
    sym2 = [num(q) if n == "n" else S[second[n]] for n, q in zip(names, b)]
    at = {n: Fraction(q) for n, q in zip(names, a) if n != "n"}
    at.update({second[n]: Fraction(q) for n, q in zip(names, b) if n != "n"})
    assert close(value(v.kl_divergence(ctor(*sym1), ctor(*sym2)), **at), kl), (kind, a, b)


def test_divergence_edges():
    E1, E4 = v.Exponential(num(1)), v.Exponential(num(4))
    forward, backward = v.kl_divergence(E1, E4), v.kl_divergence(E4, E1)
    assert sympy.simplify(to_sympy(forward) - (sympy.log(sympy.Rational(1, 4)) + 3)) == 0
    assert sympy.simplify(to_sympy(backward) - (sympy.log(4) - sympy.Rational(3, 4))) == 0
    assert str(v.kl_divergence(E1, E4, None)) == str(forward)
    assert str(v.kl_divergence(v.Uniform(num(0), num(Fraction(1, 2))), v.Uniform(num(0), num(1)))) == "log(2)"
    lam = v.Poisson(S["lam"])
    assert str(v.kl_divergence(lam, lam)) == "0"
    v.kl_divergence(v.Uniform(S["a"], S["b"]), v.Uniform(S["c"], S["d"]))
    # a₁ − a₂ ≥ 0 and b₂ − b₁ ≥ 0, as simplified (the order of terms is the pool's).
    (first, dom1), (second, dom2) = (c.split(" ∈ ") for c in v.prob_side_conditions()[:2])
    assert (dom1, dom2) == ("NonNegative", "NonNegative")
    assert set(first) & set("abcd") == {"a", "c"} and set(second) & set("abcd") == {"b", "d"}
    assert sympy.simplify(to_sympy(v.kl_divergence(v.Bernoulli(num(0)), v.Bernoulli(num(Fraction(1, 2))))) -
                          sympy.log(2)) == 0
    whole = v.cross_entropy(v.Bernoulli(num(0)), v.Bernoulli(S["q"]))
    assert str(whole) == str(v.kl_divergence(v.Bernoulli(num(0)), v.Bernoulli(S["q"])))
    refused = [
        (lambda: v.kl_divergence(v.Uniform(num(0), num(1)), v.Uniform(num(0), num(Fraction(1, 2)))), "E-PROB-006",
         "(b₁ ≤ b₂ fails)"),
        (lambda: v.kl_divergence(v.Bernoulli(num(Fraction(1, 2))), v.Bernoulli(num(0))), "E-PROB-006",
         "(q(1) > 0 fails)"),
        (lambda: v.kl_divergence(v.Binomial(num(3), S["p"]), v.Binomial(num(5), S["q"])), "E-PROB-002",
         "D(Binomial(3, p₁) ‖ Binomial(5, p₂)) with n₁ ≠ n₂"),
        (lambda: v.kl_divergence(v.Normal(num(0), num(1)), E1), "E-PROB-002", "D(Normal ‖ Exponential)"),
        (lambda: v.cross_entropy(v.Normal(num(0), num(1)), E1), "E-PROB-002", "H(Normal, Exponential)"),
        (lambda: v.cross_entropy(v.Poisson(num(1)), v.Poisson(num(2))), "E-PROB-004", "the Poisson entropy"),
        (lambda: v.mutual_information_independent(E1, E4, num(1)), "E-PROB-001", "≠ 1"),
    ]
    for call, code, text in refused:
        got, msg = refusal(call)
        assert got == code and text in msg, msg
        assert v.prob_side_conditions() == []
    assert str(v.mutual_information_independent(E1, v.Poisson(num(2)))) == "0"
    assert v.prob_side_conditions() == []
    v.mutual_information_independent(v.Normal(num(0), S["sigma"]), E1)
    assert v.prob_side_conditions() == ["sigma > 0"]


def test_side_channel_and_pools():
    G = v.Gamma(num(3), num(Fraction(4, 5)))
    G.cdf(S["x"])
    assert v.prob_side_conditions() == ["x > 0"]
    G.pdf(S["x"])
    assert v.prob_side_conditions() == ["x > 0"]  # pdf leaves it as it was
    other = v.ExprPool()
    foreign = v.Exponential(other.symbol("lam"))
    calls = [
        lambda: v.kl_divergence(G, foreign),
        lambda: v.cross_entropy(G, foreign),
        lambda: v.mutual_information_independent(foreign, G),
        lambda: v.kl_divergence(G, G, other.integer(2)),  # a base of another pool
        lambda: v.kl_divergence(G, foreign, v.ExprPool().integer(2)),
        lambda: G.cdf(other.symbol("x")),
        lambda: G.entropy(other.integer(2)),
        lambda: G.moment_generating_function(other.symbol("t")),
    ]
    for call in calls:
        with pytest.raises(v.PoolError):
            call()
        assert v.prob_side_conditions() == ["x > 0"]  # unchanged
    with pytest.raises(TypeError, match="argument 'q'"):
        v.kl_divergence(G, S["x"])
    with pytest.raises(OverflowError):
        G.cumulant(-1)
    assert str(G.entropy()) == str(G.entropy(None))
    with pytest.raises(v.ProbabilityError):
        G.cumulant(0)
    assert v.prob_side_conditions() == []


def test_a_step_budget_stops_the_checks():
    with v.context(max_steps=5):
        with pytest.raises(v.BudgetExceededError):
            v.Gamma(num(3), S["theta"]).cdf(S["x"])
    with v.context(max_steps=5):
        with pytest.raises(v.BudgetExceededError):
            v.kl_divergence(v.Gamma(S["k"], S["theta"]), v.Gamma(S["c"], S["d"]))
