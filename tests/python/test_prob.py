"""The probability laws: checked constructors, densities, the side channel and
the verified moments, against sympy.stats and against 50-digit mpmath
quadrature of the defining integrals at random admissible parameter points."""
import math
import random
import zlib
from fractions import Fraction

import mpmath
import pytest
import sympy
from sympy import stats

import vantorel as v
from oracles import exact_number, to_sympy

P = v.ExprPool()
S = {name: P.symbol(name) for name in ("mu", "sigma", "a", "b", "lam", "k", "theta", "alpha", "beta", "p", "x")}
# SymPy twins of the parameters, positive where the law needs it.
Y = {name: sympy.Symbol(name, positive=name not in ("mu", "a", "b", "x")) for name in S}
Y["a"], Y["b"] = sympy.Symbol("a", real=True), sympy.Symbol("b", real=True)


def num(q):
    return exact_number(P, q)


def code_of(info):
    return info.value.code


# (constructor, symbolic params, sympy law, parameter ranges for random numeric points)
LAWS = {
    "Normal": (v.Normal, ("mu", "sigma"), stats.Normal, [(-2, 2), (Fraction(1, 2), 3)]),
    "LogNormal": (v.LogNormal, ("mu", "sigma"), stats.LogNormal, [(-1, 1), (Fraction(1, 4), Fraction(3, 4))]),
    "Uniform": (v.Uniform, ("a", "b"), stats.Uniform, [(-3, 0), (Fraction(1, 2), 4)]),
    "Exponential": (v.Exponential, ("lam",), stats.Exponential, [(Fraction(1, 2), 3)]),
    "Gamma": (v.Gamma, ("k", "theta"), stats.Gamma, [(1, 4), (Fraction(1, 2), 2)]),
    "Beta": (v.Beta, ("alpha", "beta"), stats.Beta, [(1, 4), (1, 4)]),
    "Bernoulli": (v.Bernoulli, ("p",), stats.Bernoulli, [(Fraction(1, 10), Fraction(9, 10))]),
    "Poisson": (v.Poisson, ("lam",), stats.Poisson, [(Fraction(1, 2), 4)]),
}


def random_point(rng, ranges):
    # Eighths inside [lo, hi]: rounding inwards keeps a point such as p = 0,
    # where skewness is undefined, out of a range that starts at 1/10.
    return [Fraction(rng.randint(math.ceil(lo * 8), math.floor(hi * 8)), 8) for lo, hi in ranges]


def sympy_law(name, values):
    ctor = LAWS[name][2]
    vals = [sympy.Rational(q.numerator, q.denominator) if isinstance(q, Fraction) else q for q in values]
    return ctor("X", *vals)


class RawMoments:
    """Queries built from raw moments, for the laws sympy.stats cannot serve:
    it has no log-normal moments (the textbook E[X^n] = exp(n·mu +
    n²·sigma²/2) stands in) and its Poisson moments take minutes (a 50-digit
    mpmath sum of the mass stands in); its uniform queries are slow, and the
    integral of x^n over [a, b] stands in there."""

    def __init__(self, raw):
        self.raw = raw

    def central(self, r):
        m = self.raw(1)
        return sum(sympy.binomial(r, j) * self.raw(j) * (-m) ** (r - j) for j in range(r + 1))

    def query(self, q):
        c2 = self.central(2)
        return {"mean": self.raw(1), "variance": c2, "skewness": self.central(3) / c2 ** sympy.Rational(3, 2),
                "excess_kurtosis": self.central(4) / c2**2 - 3}[q]


def theirs(name, values, q):
    """The oracle's value of query q ("mean", …, or "m<n>") at numeric values."""
    exact = [sympy.Rational(x.numerator, x.denominator) for x in values]
    law = None
    if name == "LogNormal":
        mu, sigma = exact
        law = RawMoments(lambda n: sympy.exp(n * mu + sympy.Rational(n * n, 2) * sigma**2))
    elif name == "Uniform":
        lo, hi = exact
        law = RawMoments(lambda n: sympy.integrate(Y["x"] ** n, (Y["x"], lo, hi)) / (hi - lo))
    elif name == "Poisson":
        mpmath.mp.dps = 60
        lam = mpmath.mpf(values[0].numerator) / values[0].denominator
        law = RawMoments(lambda n: sympy.Float(str(mpmath.nsum(
            lambda j: (j**n if n else 1) * mpmath.exp(-lam) * lam**j / mpmath.factorial(j), [0, mpmath.inf])), 55))
    if law is not None:
        return law.raw(int(q[1:])) if q[1:].isdigit() else law.query(q)
    X = sympy_law(name, values)
    return stats.moment(X, int(q[1:])) if q[1:].isdigit() else QUERIES[q][1](X)


QUERIES = {
    "mean": (lambda d: d.mean(), lambda X: stats.E(X)),
    "variance": (lambda d: d.variance(), lambda X: stats.variance(X)),
    "skewness": (lambda d: d.skewness(), lambda X: stats.skewness(X)),
    "excess_kurtosis": (lambda d: d.excess_kurtosis(), lambda X: stats.kurtosis(X) - 3),
}


def value_at(expr, names, values):
    e = to_sympy(expr, {n: Y[n] for n in names})
    return sympy.N(e.subs({Y[n]: sympy.Rational(q.numerator, q.denominator) for n, q in zip(names, values)}), 50)


@pytest.mark.parametrize("name", list(LAWS))
def test_numeric_laws_agree_with_sympy_stats(name):
    """At a random admissible point: every query equals sympy.stats exactly."""
    ctor, names, _, ranges = LAWS[name]
    rng = random.Random(zlib.crc32(name.encode()))
    values = random_point(rng, ranges)
    d = ctor(*[num(q) for q in values])
    for n in [0, 1, rng.randint(2, 11), 12]:
        ours = to_sympy(d.moment(n))
        want = theirs(name, values, f"m{n}")
        if name in ("Poisson", "Uniform"):
            assert abs(sympy.N(ours, 50) - want) < sympy.Float("1e-40") * (1 + abs(want)), (name, n)
        else:
            assert sympy.simplify(ours - want) == 0, (name, n)
    for q, (mine, _) in QUERIES.items():
        ours = to_sympy(mine(d))
        assert abs(sympy.N(ours - theirs(name, values, q), 40)) < sympy.Float("1e-30"), (name, q)


@pytest.mark.parametrize("name", list(LAWS))
def test_symbolic_laws_agree_at_random_points(name):
    """Symbolic parameters: the closed forms equal sympy.stats' at random
    admissible points to 40 digits (sympy.stats at those points is exact)."""
    ctor, names, _, ranges = LAWS[name]
    d = ctor(*[S[n] for n in names])
    rng = random.Random(7 + len(name))
    results = {q: mine(d) for q, (mine, _) in QUERIES.items()}
    results.update({f"m{n}": d.moment(n) for n in (rng.randint(2, 12), 12)})
    for _ in range(2):
        values = random_point(rng, ranges)
        for q, expr in results.items():
            want = sympy.N(theirs(name, values, q), 50)
            assert abs(value_at(expr, names, values) - want) < sympy.Float("1e-35") * (1 + abs(want)), (name, q)


def test_binomial_moments_against_mpmath_sums():
    d = v.Binomial(P.integer(7), S["p"])
    n = 9
    m = d.moment(n)
    for pv in (Fraction(1, 3), Fraction(5, 8)):
        exact = sum(sympy.binomial(7, j) * sympy.Rational(pv.numerator, pv.denominator) ** j
                    * (1 - sympy.Rational(pv.numerator, pv.denominator)) ** (7 - j) * j ** n for j in range(8))
        assert value_at(m, ["p"], [pv]) == sympy.N(exact, 50)
    assert sympy.expand(to_sympy(v.Binomial(P.integer(3), S["p"]).moment(2), {"p": Y["p"]})) == 3 * Y["p"] + 6 * Y["p"] ** 2


def test_moment_identities():
    k, th, lam, p = (Y[n] for n in ("k", "theta", "lam", "p"))
    assert sympy.expand(to_sympy(v.Gamma(S["k"], S["theta"]).moment(2), Y) - th**2 * k * (k + 1)) == 0
    assert sympy.expand(to_sympy(v.Poisson(S["lam"]).moment(2), Y) - (lam + lam**2)) == 0
    n = v.Normal(S["mu"], S["sigma"])
    assert (str(n.skewness()), str(n.excess_kurtosis())) == ("0", "0")
    e = v.Exponential(S["lam"])
    assert sympy.simplify(to_sympy(e.skewness(), Y)) == 2
    assert sympy.simplify(to_sympy(e.excess_kurtosis(), Y)) == 6
    # Standardising divides by σ: a point mass has no skewness, and a
    # Bernoulli or binomial p in [0, 1] is assumed to leave a positive variance.
    for law in (v.Bernoulli(num(0)), v.Bernoulli(num(1)), v.Binomial(num(0), S["p"])):
        for query in (law.skewness, law.excess_kurtosis):
            with pytest.raises(v.ProbabilityError) as info:
                query()
            assert code_of(info) == "E-PROB-006" and "the variance is 0" in str(info.value)
    skew = v.Bernoulli(S["p"]).skewness()
    strict = [c for c in v.prob_side_conditions() if c.endswith(" > 0")]
    assert len(strict) == 1 and "p" in strict[0], v.prob_side_conditions()  # p(1 − p) > 0
    assert sympy.simplify(to_sympy(skew, Y) - (1 - 2 * p) / sympy.sqrt(p * (1 - p))) == 0
    for law in (n, e, v.Beta(S["alpha"], S["beta"]), v.Binomial(P.integer(4), S["p"])):
        assert to_sympy(law.moment(0)) == 1
        assert sympy.simplify(to_sympy(law.moment(1), Y) - to_sympy(law.mean(), Y)) == 0
    # With numbers the first moment folds to the very number the mean is.
    half = P.rational(3, 2)
    for law in (v.Beta(half, P.rational(5, 2)), v.Gamma(half, P.integer(2)), v.Uniform(P.integer(0), half)):
        assert str(law.moment(1)) == str(law.mean()), law


def test_lognormal_moments_against_mpmath_quadrature():
    """A law without cumulants still has skewness; checked at 50 digits."""
    mpmath.mp.dps = 50
    mu, s = mpmath.mpf(1) / 4, mpmath.mpf(1) / 2
    d = v.LogNormal(num(Fraction(1, 4)), num(Fraction(1, 2)))
    pdf = lambda x: mpmath.exp(-(mpmath.log(x) - mu) ** 2 / (2 * s**2)) / (x * s * mpmath.sqrt(2 * mpmath.pi))
    raw = [mpmath.quad(lambda x, j=j: x**j * pdf(x), [0, 1, 5, mpmath.inf]) for j in range(4)]
    m, var = raw[1], raw[2] - raw[1] ** 2
    skew = (raw[3] - 3 * m * raw[2] + 2 * m**3) / var ** mpmath.mpf(1.5)
    assert abs(sympy.N(to_sympy(d.skewness()), 50) - sympy.Float(str(skew), 50)) < 1e-35
    assert abs(sympy.N(to_sympy(d.moment(3)), 50) - sympy.Float(str(raw[3]), 50)) < 1e-35


CONSTRUCTOR_REFUSALS = [
    (lambda: v.Normal(num(0), num(0)), "sigma", "> 0"),
    (lambda: v.Normal(num(0), num(-1)), "sigma", "> 0"),
    (lambda: v.LogNormal(num(0), num(0)), "sigma", "> 0"),
    (lambda: v.Uniform(num(2), num(1)), "b", "a < b"),
    (lambda: v.Uniform(num(1), num(1)), "b", "a < b"),
    (lambda: v.Exponential(num(-2)), "lambda", "> 0"),
    (lambda: v.Gamma(num(-1), num(-1)), "k", "> 0"),
    (lambda: v.Beta(num(1), num(0)), "beta", "> 0"),
    (lambda: v.Bernoulli(num(Fraction(3, 2))), "p", "0 ≤ p ≤ 1"),
    (lambda: v.Bernoulli(num(Fraction(-1, 10))), "p", "0 ≤ p ≤ 1"),
    (lambda: v.Binomial(S["x"], num(2)), "n", "a literal non-negative integer"),
    (lambda: v.Binomial(num(Fraction(5, 2)), num(2)), "n", "a literal non-negative integer"),
    (lambda: v.Binomial(P.float(3.0), num(2)), "n", "a literal non-negative integer"),
    (lambda: v.Binomial(P.integer(2**32), num(2)), "n", "a literal non-negative integer"),
    (lambda: v.Poisson(num(0)), "lambda", "> 0"),
    # Decided by structure: no real s makes −s² positive or s < s.
    (lambda: v.Normal(num(0), -S["sigma"] ** 2), "sigma", "> 0"),
    (lambda: v.Exponential(-P.symbol("r", domain="positive")), "lambda", "> 0"),
    (lambda: v.Uniform(S["a"], S["a"]), "b", "a < b"),
    (lambda: v.Uniform(S["a"], S["a"] - 1), "b", "a < b"),
    # No finite real number: the law has no density there.
    (lambda: v.Normal(v.sqrt(num(-1)), num(1)), "mu", "a finite real number"),
    (lambda: v.Gamma(num(1), v.log(num(-1))), "theta", "a finite real number"),
    (lambda: v.Uniform(num(0), P.pos_infinity()), "b", "a finite real number"),
    (lambda: v.Bernoulli(v.sqrt(num(-1)) / 2), "p", "a finite real number"),
]


@pytest.mark.parametrize("build,name,constraint", CONSTRUCTOR_REFUSALS)
def test_constructors_refuse_decided_violations(build, name, constraint):
    with pytest.raises(v.ProbabilityError) as info:
        build()
    assert code_of(info) == "E-PROB-001"
    assert f"prob: parameter `{name}` violates the constraint {constraint}" in str(info.value)


def test_constructors_accept_undecided_and_boundary_parameters():
    n = v.Normal(num(0), S["sigma"])
    assert [str(c) for c in n.constraints()] == [str(P.gt(S["sigma"], num(0)))]
    assert v.Uniform(S["a"], S["b"]).kind == "Uniform"
    for p in (num(0), num(1), S["p"]):
        v.Bernoulli(p)
    assert v.Binomial(num(0), S["p"]).support() == ("integers_up_to", 0)
    # Literals are exact: (2^200 + 1) − 2^200 is positive, not zero.
    sigma = P.add([P.integer(2**200 + 1), P.mul([P.integer(-1), P.integer(2**200)])])
    assert v.Normal(num(0), sigma).kind == "Normal"


def test_point_masses_at_p_one_answer():
    """Bernoulli(1) and Binomial(n, 1) sit at their top point: the defining
    sum reads the mass 1·0^0 there as 1, exactly as the closed forms do."""
    x = S["x"]
    cases = [
        (v.Bernoulli(num(1)), [(lambda d: d.mean(), 1), (lambda d: d.variance(), 0),
                               (lambda d: v.expectation(x**3 + 2 * x, x, d), 3),
                               (lambda d: v.expectation(1 / (x + 1), x, d), sympy.Rational(1, 2)),
                               (lambda d: v.expectation(v.exp(x), x, d), sympy.E)]),
        (v.Binomial(num(3), num(1)), [(lambda d: d.mean(), 3), (lambda d: d.moment(2), 9),
                                      (lambda d: v.expectation(1 / (x + 1), x, d), sympy.Rational(1, 4)),
                                      (lambda d: d.moment_generating_function(num(1)), sympy.E**3)]),
    ]
    for law, queries in cases:
        for query, want in queries:
            assert sympy.simplify(to_sympy(query(law)) - want) == 0, (law, want)


def test_class_surface():
    e = v.Exponential(S["lam"])
    assert (e.kind, repr(e), e.support()) == ("Exponential", "Exponential(lam)", ("positive", None))
    lo, hi = v.Beta(S["a"], S["b"]).support()[1]
    assert (str(lo), str(hi)) == ("0", "1")
    assert v.Binomial(num(10), S["p"]).support() == ("integers_up_to", 10)
    assert v.Poisson(S["lam"]).support() == ("non_negative_integers", None)
    assert [str(q) for q in v.Gamma(S["k"], S["theta"]).params()] == ["k", "theta"]
    assert type(e).__module__ == "vantorel.experimental"
    with pytest.raises(TypeError):
        v.Distribution()
    with pytest.raises(v.PoolError):
        v.Normal(S["mu"], v.ExprPool().symbol("s"))
    # Numbers are interned into the pool of the first Expr argument.
    assert repr(v.Gamma(3, S["theta"])) == "Gamma(3, theta)"
    assert str(v.Binomial(5, S["p"]).params()[0]) == "5"
    with pytest.raises(TypeError):
        v.Normal(0, 1)
    with pytest.raises(OverflowError):
        e.moment(-1)


def test_densities():
    b = v.Binomial(num(5), S["p"])
    assert "0" in [str(f) for f in b.pdf(num(7)).node()[1]]
    assert "10" in [str(f) for f in b.pdf(num(2)).node()[1]]
    assert "gamma" in str(b.pdf(S["k"]))
    assert "x" not in str(v.Uniform(S["a"], S["b"]).pdf(S["x"]))
    pdf = to_sympy(v.Gamma(num(3), num(Fraction(4, 5))).pdf(S["x"]), Y)
    assert sympy.simplify(pdf - stats.density(stats.Gamma("X", 3, sympy.Rational(4, 5)))(Y["x"])) == 0
    with pytest.raises(v.PoolError):
        b.pdf(v.ExprPool().symbol("y"))


def test_side_channel():
    n = v.Normal(num(0), S["sigma"])
    n.mean()
    assert v.prob_side_conditions() == ["sigma > 0"]
    assert v.prob_side_conditions() == ["sigma > 0"]  # reads agree
    v.Normal(num(1), num(2)).pdf(S["x"])  # neither constructors nor pdf touch it
    assert v.prob_side_conditions() == ["sigma > 0"]
    with pytest.raises(v.ProbabilityError) as info:
        n.moment(13)
    assert code_of(info) == "E-PROB-002"
    assert "moment order 13 exceeds MAX_MOMENT_ORDER = 12" in str(info.value)
    assert v.prob_side_conditions() == []  # the refusal left it empty
    n.mean()
    with pytest.raises(OverflowError):
        n.moment(-1)
    assert v.prob_side_conditions() == ["sigma > 0"]  # argument errors leave it
    v.Normal(num(0), num(2)).variance()
    assert v.prob_side_conditions() == []
    v.Bernoulli(S["p"]).mean()
    # A sum prints its terms in the order they entered the pool, which the
    # tests run before this one decide: the expected text is printed from
    # the same node.
    one_minus_p = P.integer(1) - S["p"]
    assert v.prob_side_conditions() == ["p ∈ NonNegative", f"{one_minus_p} ∈ NonNegative"]


def test_integral_rational_parameters_read_as_integers():
    # pool.rational(6, 2) is the Rational node 3/1, not the Integer 3: the
    # laws read it as the integer all the same. The CDFs are checked against
    # the defining integral of the density.
    mpmath.mp.dps = 30
    cases = [
        (v.Beta(P.rational(3, 1), P.rational(8, 2)), Fraction(3, 4), lambda x: 60 * x**2 * (1 - x) ** 3, 0),
        (v.Gamma(P.rational(6, 2), P.integer(2)), Fraction(1), lambda x: x**2 * mpmath.exp(-x / 2) / 16, 0),
    ]
    for law, at, density, lo in cases:
        got = mpmath.mpf(str(sympy.N(to_sympy(law.cdf(num(at))), 40)))
        assert abs(got - mpmath.quad(density, [lo, mpmath.mpf(at.numerator) / at.denominator])) < 1e-25
    assert v.Binomial(P.rational(10, 2), num(Fraction(1, 2))).mean() == num(Fraction(5, 2))
