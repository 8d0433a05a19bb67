"""The probability gates decide in ball arithmetic: right closed forms of
singular, extreme and discrete laws are returned, a closed form off by 1e-9
is refused by every gate with a proved disagreement, a divergent quantity is
reported only when a comparison test proves it, and a check that cannot
decide says so. Oracles: independent closed formulas in mpmath at 50
digits, exact sums, sympy."""
import math
import random
from fractions import Fraction

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import exact_number, mpf_exact, to_sympy

P = v.ExprPool()
x, t, mu = P.symbol("x"), P.symbol("t"), P.symbol("mu")
hook = v.vantorel._frame_test_hook


@pytest.fixture(autouse=True)
def _fifty_digits():
    mpmath.mp.dps = 50


def num(q):
    return exact_number(P, q)


mpf = mpf_exact


def value(e):
    return mpmath.mpf(str(sympy.N(to_sympy(e), 60)))


def close(ours, want, digits=30):
    return abs(ours - want) <= mpmath.mpf(10) ** -digits * (1 + abs(want))


def refusal(call):
    with pytest.raises(v.ProbabilityError) as info:
        call()
    return info.value.code, str(info.value)


# ---- support boundaries -------------------------------------------------------------
def boundary_family(rng):
    """(name, law, lower end, upper end or None) with random exact parameters."""
    e = lambda lo, hi: Fraction(rng.randint(lo * 8, hi * 8), 8)  # noqa: E731
    a, w = e(-3, 2), e(1, 3)
    return [
        ("LogNormal", v.LogNormal(num(e(-1, 1)), num(e(1, 2))), 0, None),
        ("Exponential", v.Exponential(num(e(1, 4))), 0, None),
        ("Gamma", v.Gamma(num(rng.randint(1, 4)), num(e(1, 3))), 0, None),
        ("Uniform", v.Uniform(num(a), num(a + w)), a, a + w),
        ("Beta", v.Beta(num(rng.randint(1, 3)), num(rng.randint(1, 3))), 0, 1),
    ]


@pytest.mark.parametrize("seed", range(4))
def test_cdf_at_and_beyond_the_support_ends(seed):
    """F is 0 at and below the lower end of every continuous law (the
    log-normal formula would read log 0 there) and 1 at and above an upper
    end; the log-normal density at 0 is its limit 0."""
    rng = random.Random(seed)
    for name, law, lo, hi in boundary_family(rng):
        assert str(law.cdf(num(lo))) == "0", name
        assert str(law.cdf(num(lo - Fraction(1, 3)))) == "0", name
        if hi is not None:
            assert str(law.cdf(num(hi))) == "1", name
            assert str(law.cdf(num(hi + 2))) == "1", name
    assert str(v.LogNormal(num(0), num(1)).pdf(num(0))) == "0"


def test_cdf_placement_of_symbolic_arguments_and_ends():
    """An argument placed against a symbolic end after simplification (x − a
    is 0 at x = a, 1/2 inside Uniform(a, a + 1)) or by its structure (−x² ≤ 0
    for a real x, 1 + x² ≥ 1) gets its exact value with no hypothesis on the
    argument; a hypothesis that is a false or constant predicate such as
    "0 > 0" is never published."""
    a, b, y, lam = (P.symbol(n) for n in ("a", "b", "y", "lam"))
    U = v.Uniform(a, b)
    # The parameter constraints the laws publish; nothing else may appear.
    allowed = {"(b + (a * -1)) > 0", "lam > 0"}
    cases = [
        (lambda: U.cdf(a), "0"),
        (lambda: U.cdf(b), "1"),
        (lambda: v.Uniform(a, a + 1).cdf(a + num(Fraction(1, 2))), "1/2"),
        (lambda: v.Exponential(lam).cdf(-(y**2)), "0"),
        (lambda: v.Gamma(num(2), num(3)).cdf(-v.exp(y)), "0"),
        (lambda: v.LogNormal(num(0), num(1)).cdf(-(y**2)), "0"),
        (lambda: v.Beta(num(2), num(3)).cdf(1 + y**2), "1"),
        (lambda: v.Uniform(num(-1), num(1)).cdf(1 + v.exp(y)), "1"),
    ]
    for call, want in cases:
        got = call()
        published = v.prob_side_conditions()
        assert str(got) == want and set(published) <= allowed, (got, published)


def test_arguments_that_are_no_finite_real_number():
    """F(±∞) is 1 or 0; F at a complex argument would be no probability and
    a generating function at ∞ is no number: both are refused as E-PROB-001
    naming the argument, with nothing published."""
    inf, i = P.pos_infinity(), v.sqrt(num(-1))
    laws = [v.Normal(num(0), num(1)), v.Exponential(num(1)), v.Uniform(num(0), num(1)), v.Beta(num(2), num(3))]
    for law in laws:
        assert (str(law.cdf(inf)), str(law.cdf(-inf))) == ("1", "0")
        for bad in (i, 1 + i / 2, v.log(num(-1))):
            with pytest.raises(v.ProbabilityError) as info:
                law.cdf(bad)
            assert info.value.code == "E-PROB-001" and "`x` violates the constraint a finite real number" in str(info.value)
            assert v.prob_side_conditions() == []
    for law in laws[:3]:
        for call in (law.characteristic_function, law.moment_generating_function, law.cumulant_generating_function):
            with pytest.raises(v.ProbabilityError) as info:
                call(inf)
            assert info.value.code == "E-PROB-001" and "`t` violates the constraint a finite number" in str(info.value)
    with pytest.raises(v.ProbabilityError) as info:
        v.Poisson(num(1)).probability_generating_function(inf)
    assert "`z` violates the constraint a finite number" in str(info.value)


# ---- expectations at singular ends, and divergence ------------------------------------
def test_convergent_expectations_with_singular_integrands_answer():
    """E[X^c] for c in (−1, 0): the integrand is unbounded at 0 but
    integrable; the values are b^c/(c + 1) (uniform) and B(α + c, β)/B(α, β)."""
    rng = random.Random(11)
    cases = [(Fraction(-1, 2), "U", 1, None), (Fraction(-9, 10), "U", 1, None), (Fraction(-1, 2), "B", 1, 1)]
    for _ in range(4):
        c = Fraction(-rng.randint(1, 7), 8)
        # An integer β keeps the reduction a power of x times a polynomial.
        cases.append((c, rng.choice("UB"), Fraction(rng.randint(1, 8), 4), rng.randint(1, 3)))
    for c, kind, p1, p2 in cases:
        if kind == "U":
            law, want = v.Uniform(num(0), num(p1)), mpf(p1) ** mpf(c) / (mpf(c) + 1)
        else:
            p2 = p2 or 1
            law = v.Beta(num(p1), num(p2))
            want = mpmath.beta(mpf(p1) + mpf(c), mpf(p2)) / mpmath.beta(mpf(p1), mpf(p2))
            if p1 + c <= 0:
                continue
        assert close(value(v.expectation(x ** num(c), x, law)), want), (c, kind, p1, p2)


@pytest.mark.parametrize(
    "f, law",
    [
        (lambda: v.exp(2 * x), lambda: v.Exponential(num(1))),
        (lambda: x ** -1, lambda: v.Exponential(num(1))),
        (lambda: x ** -1, lambda: v.Uniform(num(0), num(1))),
        (lambda: x ** num(Fraction(-3, 2)), lambda: v.Beta(num(1), num(2))),
        (lambda: v.exp(x**2), lambda: v.Normal(num(0), num(1))),
    ],
)
def test_proved_divergence_is_the_only_does_not_exist(f, law):
    code, text = refusal(lambda: v.expectation(f(), x, law()))
    assert code == "E-PROB-006" and "diverges" in text, text


def test_polynomial_expectations_of_large_binomials_go_by_the_moments():
    p = P.symbol("p")
    assert sympy.simplify(to_sympy(v.expectation(x**2, x, v.Binomial(num(2001), p))) -
                          (2001 * sympy.Symbol("p") + 2001 * 2000 * sympy.Symbol("p") ** 2)) == 0
    assert str(v.expectation(x, x, v.Binomial(num(10**6), num(Fraction(1, 2))))) == "500000"


def test_kl_of_identical_and_shifted_normals():
    rng = random.Random(5)
    for _ in range(8):
        m, s = Fraction(rng.randint(-16, 16), 8), Fraction(rng.randint(1, 24), 8)
        assert str(v.kl_divergence(v.Normal(num(m), num(s)), v.Normal(num(m), num(s)))) == "0", (m, s)
    d = v.kl_divergence(v.Normal(mu, num(1)), v.Normal(num(0), num(1)))
    assert sympy.simplify(to_sympy(d) - sympy.Symbol("mu") ** 2 / 2) == 0


# ---- 200 random queries ------------------------------------------------------------------
def normal_raw(m, s, n):
    return sum(mpmath.binomial(n, k) * m ** (n - k) * s**k * mpmath.fac2(k - 1) for k in range(0, n + 1, 2))


def draw_query(rng):
    """(law, query name, call, oracle) with parameters over many scales and
    every shape below 1."""
    scale = lambda: Fraction(10) ** rng.randint(-6, 6)  # noqa: E731
    shape = lambda: rng.choice([Fraction(k, 8) for k in range(1, 8)] + [Fraction(1), Fraction(3, 2), Fraction(5, 2)])  # noqa: E731
    family = rng.choice(["Normal", "LogNormal", "Uniform", "Exponential", "Gamma", "Beta", "Poisson", "Binomial"])
    n = rng.randint(1, 3)
    if family == "Normal":
        m, s = rng.choice([-1, 1]) * scale() * rng.randint(1, 9), scale()
        return family, (m, s), n, v.Normal(num(m), num(s)), lambda k: normal_raw(mpf(m), mpf(s), k)
    if family == "LogNormal":
        m, s = Fraction(rng.randint(-8, 8), 8), Fraction(rng.randint(1, 8), 8)
        return family, (m, s), n, v.LogNormal(num(m), num(s)), lambda k: mpmath.exp(k * mpf(m) + k * k * mpf(s) ** 2 / 2)
    if family == "Uniform":
        a, w = rng.choice([-1, 1]) * scale(), scale()
        lo, hi = mpf(a), mpf(a + w)
        return family, (a, w), n, v.Uniform(num(a), num(a + w)), lambda k: (hi ** (k + 1) - lo ** (k + 1)) / ((k + 1) * (hi - lo))
    if family == "Exponential":
        lam = scale()
        return family, (lam,), n, v.Exponential(num(lam)), lambda k: mpmath.factorial(k) / mpf(lam) ** k
    if family == "Gamma":
        k0, th = shape(), scale()
        return family, (k0, th), n, v.Gamma(num(k0), num(th)), lambda k: mpf(th) ** k * mpmath.rf(mpf(k0), k)
    if family == "Beta":
        a, b = shape(), shape()
        return family, (a, b), n, v.Beta(num(a), num(b)), lambda k: mpmath.rf(mpf(a), k) / mpmath.rf(mpf(a) + mpf(b), k)
    if family == "Poisson":
        lam = Fraction(10) ** rng.randint(-6, 4) * rng.randint(1, 9)
        touchard = lambda k: sum(sympy.functions.combinatorial.numbers.stirling(k, j) * mpf(lam) ** j for j in range(k + 1))  # noqa: E731
        return family, (lam,), n, v.Poisson(num(lam)), touchard
    N, p = rng.choice([rng.randint(1, 40), 10 ** rng.randint(2, 6)]), Fraction(rng.randint(1, 7), 8)
    raw = {1: N * mpf(p), 2: N * mpf(p) * (1 - mpf(p)) + (N * mpf(p)) ** 2}
    return family, (N, p), min(n, 2), v.Binomial(num(N), num(p)), lambda k: raw[k]


QUERIES = [random.Random(2024 + i) for i in range(200)]


@pytest.mark.parametrize("i", range(200))
def test_random_query_returns_the_right_closed_form(i):
    family, prm, n, law, raw = draw_query(QUERIES[i])
    kind = QUERIES[i].choice(["mean", "variance", "moment"])
    if kind == "mean":
        ours, want = law.mean(), raw(1)
    elif kind == "variance":
        ours, want = law.variance(), raw(2) - raw(1) ** 2
    else:
        ours, want = law.moment(n), raw(n)
    assert close(value(ours), want), (family, prm, kind, n)


# ---- the gates are not weakened ----------------------------------------------------------
GATES = [
    ("moment (integral)", lambda: v.Beta(num(Fraction(1, 2)), num(Fraction(1, 2))).mean()),
    ("moment (extreme scale)", lambda: v.Normal(num(0), num(Fraction(1, 10**6))).variance()),
    ("moment (infinite sum)", lambda: v.Poisson(num(10**4)).mean()),
    ("moment (large finite sum)", lambda: v.Binomial(num(10**6), num(Fraction(1, 2))).mean()),
    ("expectation (finite sum)", lambda: v.expectation(v.max(x - 1, num(0)), x, v.Binomial(num(3), num(Fraction(1, 2))))),
    ("expectation (singular end)", lambda: v.expectation(x ** num(Fraction(-1, 2)), x, v.Uniform(num(0), num(1)))),
    ("expectation (kink)", lambda: v.expectation(v.max(x - 1, num(0)), x, v.Exponential(num(2)))),
    ("generating function", lambda: v.Normal(num(1), num(2)).moment_generating_function(t)),
    ("probability generating function", lambda: v.Poisson(num(3)).probability_generating_function(t)),
    ("cumulant", lambda: v.Gamma(num(Fraction(1, 2)), num(1)).cumulant(3)),
    ("characteristic function", lambda: v.Normal(num(0), num(1)).characteristic_function(t)),
    ("distribution function", lambda: v.Exponential(num(2)).cdf(x)),
    ("quantile", lambda: v.Exponential(num(2)).quantile(x)),
    ("entropy", lambda: v.Normal(num(0), num(2)).entropy()),
    ("divergence", lambda: v.kl_divergence(v.Exponential(num(1)), v.Exponential(num(4)))),
]


@pytest.mark.parametrize("label, call", GATES, ids=[g[0] for g in GATES])
def test_every_gate_refutes_a_closed_form_off_by_1e_9(label, call):
    call()  # the right form passes
    hook("prob_closed_form_offset", 1e-9)
    try:
        code, text = refusal(call)
    finally:
        hook("prob_closed_form_offset", 0.0)
    assert code == "E-PROB-005" and "excludes 0" in text, (label, text)


def test_an_undecided_check_says_so():
    """No enclosure (log·x^(−1/2) has no Taylor model at 0 and the estimate
    does not decay there): the refusal blames the check, not the form."""
    try:
        r = v.expectation(v.log(x) * x ** num(Fraction(-1, 2)), x, v.Uniform(num(0), num(1)))
    except v.ProbabilityError as e:
        assert e.code == "E-PROB-005" and "undecided" in str(e) and "disagrees" not in str(e), str(e)
    else:
        assert close(value(r), mpmath.mpf(-4))
