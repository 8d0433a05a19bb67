"""asymptotic_expand, euler_maclaurin and coefficient_asymptotics against
SymPy's series at infinity, partial fractions and mpmath constants."""
import math

import mpmath
import pytest
import sympy as sp

import vantorel as v
from oracles import from_sympy, to_sympy

X = sp.Symbol("x", positive=True)
N = sp.Symbol("n", positive=True)


def error_code(excinfo):
    return excinfo.value.code


@pytest.fixture
def pool():
    return v.ExprPool()


def sym(terms, **names):
    return [to_sympy(t, names) for t in terms]


# ---- asymptotic_expand ---------------------------------------------------------------------------

# (builder of f from x, the same f in SymPy, n_terms, fewest terms the gate must keep)
EXPANSIONS = [
    ("1/x + 1/x^2", lambda x, p: 1 / x + 1 / x**2, 1 / X + 1 / X**2, 2, 2),
    ("x^2 + 3x", lambda x, p: x**2 + 3 * x, X**2 + 3 * X, 2, 2),
    ("rational", lambda x, p: (2 * x**3 + 1) / (x**2 - x + 5), (2 * X**3 + 1) / (X**2 - X + 5), 4, 4),
    ("rational, eight terms", lambda x, p: (x**4 - 2 * x + 7) / (3 * x**2 + x + 1),
     (X**4 - 2 * X + 7) / (3 * X**2 + X + 1), 8, 8),
    ("cancelling difference", lambda x, p: 1 / x - 1 / (x + 1), 1 / X - 1 / (X + 1), 3, 3),
    ("sqrt(x^2+1)", lambda x, p: v.sqrt(x**2 + 1), sp.sqrt(X**2 + 1), 4, 4),
    ("cube root", lambda x, p: (x**3 + 1) ** p.rational(1, 3) - x, sp.cbrt(X**3 + 1) - X, 3, 3),
    ("x^2 e^(1/x)", lambda x, p: x**2 * v.exp(1 / x), X**2 * sp.exp(1 / X), 4, 4),
    ("log peel", lambda x, p: v.log(x**3 + x), sp.log(X**3 + X), 3, 2),
    ("log peel, two", lambda x, p: v.log(x**2 + 1), sp.log(X**2 + 1), 2, 2),
    ("product peel", lambda x, p: v.log(x) * (x + 1) / x, sp.log(X) * (X + 1) / X, 3, 2),
]


@pytest.mark.parametrize("label,build,reference,n_terms,kept", EXPANSIONS, ids=[e[0] for e in EXPANSIONS])
def test_expansion_agrees_with_sympy_series_at_infinity(pool, label, build, reference, n_terms, kept):
    x = pool.symbol("x")
    terms = v.asymptotic_expand(build(x, pool), x, n_terms)
    assert kept <= len(terms) <= n_terms
    ours = sym(terms, x=X)
    series = sp.series(reference, X, sp.oo, n_terms + 6).removeO()
    # Most significant first, and every term really is the next one: what is
    # left after each prefix is smaller than the term that was added last.
    for i in range(len(ours)):
        rest = sp.expand_log(series - sum(ours[: i + 1]), force=True)
        assert sp.limit(rest / ours[i], X, sp.oo) == 0, (label, i, ours)
    for a, b in zip(ours, ours[1:]):
        assert sp.limit(b / a, X, sp.oo) == 0


def test_expansion_refusals(pool):
    x = pool.symbol("x")
    cases = [
        (x, 0, "E-ASYMPT-001"),  # n_terms = 0
        (v.exp(x), 3, "E-ASYMPT-005"),  # a lone exponential
        (x * v.exp(x), 3, "E-ASYMPT-005"),  # the product overflows at 10^4
        (v.sin(x), 3, "E-ASYMPT-005"),  # oscillates: no power scale
    ]
    for f, n_terms, code in cases:
        with pytest.raises(v.AsymptoticError) as e:
            v.asymptotic_expand(f, x, n_terms)
        assert error_code(e) == code, f
    with pytest.raises(OverflowError):
        v.asymptotic_expand(x, x, -1)
    with pytest.raises(v.PoolError):
        v.asymptotic_expand(x, v.ExprPool().symbol("x"), 2)


def test_gate_keeps_one_term_of_a_list_whose_next_term_dominates_at_100(pool):
    # 1/x + 1000/x^2: at x = 100 the second term is the larger one, so not
    # even the first is confirmed there and nothing survives.
    x = pool.symbol("x")
    terms = v.asymptotic_expand(1 / x + 5 / x**2, x, 2)
    assert sym(terms, x=X) == [1 / X, 5 / X**2]
    with pytest.raises(v.AsymptoticError) as e:
        v.asymptotic_expand(1 / x + 1000 / x**2, x, 2)
    assert error_code(e) == "E-ASYMPT-005"


# ---- euler_maclaurin -------------------------------------------------------------------------------


def split_constant(terms):
    constants = [t for t in terms if not t.free_symbols]
    return constants, [t for t in terms if t.free_symbols]


@pytest.mark.parametrize(
    "summand,reference,constant",
    [
        (lambda k: v.log(k), sp.loggamma(N + 1), mpmath.log(mpmath.sqrt(2 * mpmath.pi))),
        (lambda k: 1 / k**2, sp.zeta(2) - sp.polygamma(1, N + 1), mpmath.zeta(2)),
    ],
    ids=["log k", "1/k^2"],
)
def test_euler_maclaurin_matches_sympy_and_the_known_constant(pool, summand, reference, constant):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = v.euler_maclaurin(summand(k), k, 1, n)
    assert r.method == "euler-maclaurin" and r.rigor == "numerically_consistent"
    ours = sym(r.terms, n=N)
    constants, symbolic = split_constant(ours)
    assert len(constants) == 1 and abs(float(constants[0]) - float(constant)) < 1e-9
    assert ("assumed", "the additive constant was fitted numerically from the exact sum, not derived; it was refit "
            "at a second, larger point and agreed") == r.hypotheses[2]
    assert not r.all_hypotheses_checked
    exact = sp.expand_log(sp.series(reference, N, sp.oo, 6).removeO(), force=True)
    exact_constant = exact.as_independent(N)[0]
    for i in range(1, len(ours) + 1):
        prefix = [exact_constant if not t.free_symbols else t for t in ours[:i]]
        rest = sp.expand_log(exact - sum(prefix), force=True)
        assert sp.limit(rest / ours[i - 1], N, sp.oo) == 0, (i, ours)
    assert r.max_relative_error < 1e-8
    assert len(r.verification) == 4 and [row[0] for row in r.verification] == [64.0, 128.0, 256.0, 512.0]


def test_euler_maclaurin_harmonic_order_and_corrections(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = v.euler_maclaurin(1 / k, k, 1, n)
    ours = sym(r.terms, n=N)
    assert ours[0] == sp.log(N) and ours[2] == 1 / (2 * N)
    assert abs(float(ours[1]) - float(mpmath.euler)) < 1e-9
    # γ is fitted in floating point and only checked numerically: a Float
    # term, never an exact rational that would read as a derived constant.
    assert r.terms[1].node()[0] == "float"
    plain = v.euler_maclaurin(1 / k, k, 1, n, corrections=0)
    assert not any(line.startswith("Bernoulli correction") for line in plain.derivation)
    full = v.euler_maclaurin(1 / k**2, k, 1, n, corrections=8)
    assert "Bernoulli correction j = 8 (B_16 term)" in full.derivation
    assert full.derivation[0] == "∫f dk = (-1 * k^-1), evaluated at n"


def test_euler_maclaurin_drifting_constant_is_not_claimed(pool):
    # Σ k³: with no corrections the n²/4 term is missing, so the fitted
    # "constant" moves between n = 512 and n = 1024.
    k, n = pool.symbol("k"), pool.symbol("n")
    r = v.euler_maclaurin(k**3, k, 1, n, corrections=0)
    assert any(line.startswith("no additive constant is claimed") for line in r.derivation)
    assert all(t.free_symbols for t in sym(r.terms, n=N))
    assert r.hypotheses[2] == ("checked", "no numerically fitted additive constant is part of this expansion")


def test_euler_maclaurin_refusals(pool):
    k, n, c = pool.symbol("k"), pool.symbol("n"), pool.symbol("c")
    cases = [
        (dict(summand=1 / k, k=k, a=1, n=n, corrections=9), "E-ASYMPT-001", "corrections must be at most 8"),
        (dict(summand=1 / k, k=k, a=1, n=k), "E-ASYMPT-001", "the summation and asymptotic variables must differ"),
        (dict(summand=v.exp(k**2) * v.sin(k**3), k=k, a=1, n=n), "E-ASYMPT-005", None),
        (dict(summand=c / k**2, k=k, a=1, n=n), "E-ASYMPT-004", None),
        (dict(summand=1 / k**2, k=k, a=-10**15, n=n), "E-ASYMPT-001", "a must be at least"),
    ]
    for kwargs, code, text in cases:
        args = (kwargs.pop("summand"), kwargs.pop("k"), kwargs.pop("a"), kwargs.pop("n"))
        with pytest.raises(v.AsymptoticError) as e:
            v.euler_maclaurin(*args, **kwargs)
        assert error_code(e) == code, args
        if text:
            assert text in str(e.value)
            # The advice names the argument at fault, not another function's.
            advice = {"corrections": "pass corrections <= 8", "the": "summation variable", "a": "pass a >= "}
            assert advice[text.split()[0]] in e.value.remediation
    with pytest.raises(OverflowError):
        v.euler_maclaurin(1 / k, k, 1, n, corrections=-1)
    with pytest.raises(v.PoolError):
        v.euler_maclaurin(1 / k, k, 1, v.ExprPool().symbol("n"))


def test_euler_maclaurin_lower_limit_above_the_points_sums_nothing(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    with pytest.raises(v.AsymptoticError) as e:
        v.euler_maclaurin(1 / k**2, k, 2000, n)
    assert error_code(e) == "E-ASYMPT-004"


def test_euler_maclaurin_budget_stop(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    # About five million summand evaluations: the wall clock stops the sums.
    v.push_budget(wall_ms=100)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.euler_maclaurin(1 / (k**2 + 1), k, -990000, n)
    finally:
        v.pop_budget()


# ---- coefficient_asymptotics ---------------------------------------------------------------------

Z = sp.Symbol("z")


def dominant_law(reference):
    """(K, rho) of the dominant simple pole from SymPy's partial fractions."""
    num, den = sp.fraction(sp.together(reference))
    poles = sp.Poly(den, Z).all_roots()
    z0 = min(poles, key=lambda r: abs(complex(r)))
    K = sp.limit((1 - Z / z0) * reference, Z, z0)
    return float(K), float(1 / z0)


@pytest.mark.parametrize(
    "build,reference",
    [
        (lambda z: 1 / (1 - 2 * z - z**2), 1 / (1 - 2 * Z - Z**2)),
        (lambda z: z / (1 - 3 * z + z**2), Z / (1 - 3 * Z + Z**2)),
        (lambda z: 1 / ((1 - z) * (1 - 3 * z)), 1 / ((1 - Z) * (1 - 3 * Z))),
        (lambda z: 1 / (1 - z - z**2), 1 / (1 - Z - Z**2)),
    ],
)
def test_coefficient_law_agrees_with_partial_fractions(pool, build, reference):
    z, n = pool.symbol("z"), pool.symbol("n")
    r = v.coefficient_asymptotics(build(z), z, n)
    assert r.method == "singularity-analysis" and len(r.terms) == 1
    term = to_sympy(r.leading, {"n": N})
    K, rho = dominant_law(reference)
    assert abs(float(term.subs(N, 0)) - K) < 1e-10
    assert abs(float(term.subs(N, 1) / term.subs(N, 0)) - rho) < 1e-10
    # Rational and quadratic-irrational poles alike: the constants are exact.
    assert [h[0] for h in r.hypotheses] == ["checked", "checked", "assumed", "checked"]
    assert r.derivation[0].startswith("dominant pole at z = ")
    assert "float" not in repr_kinds(r.leading)


def test_rational_poles_give_exact_laws():
    """A dominant pole at a rational point is found exactly and its whole
    contribution is exact: the sum over its principal part from SymPy's
    partial fractions, on a generated family; a quadratic irrational one is
    exact in its field, never a floating-point fit."""
    import random

    rng = random.Random(72)
    pool = v.ExprPool()
    z, n = pool.symbol("z"), pool.symbol("n")
    checked = 0
    for _ in range(12):
        c1 = sp.Rational(rng.randint(2, 5), rng.randint(1, 3))
        c2 = sp.Rational(rng.randint(1, 3), rng.randint(2, 4))
        m = rng.randint(1, 3)
        num = rng.choice([1, 1 + Z, 2 - Z])
        f = num / ((1 - c1 * Z) ** m * (1 - c2 * Z))
        if abs(c2) >= abs(c1):
            continue
        g = from_sympy(pool, f, {"z": z})
        try:
            r = v.coefficient_asymptotics(g, z, n)
        except v.AsymptoticError:
            continue  # a multiple pole the root finder splits is refused, never guessed
        # What the other, simple pole leaves is exactly geometric of ratio c2:
        # r_n = a_n − T(n) satisfies r_(n+1) = c2·r_n, which holds for no
        # other T (an error in T would leave a c1ⁿ part behind).
        got = to_sympy(r.leading, {"n": N})
        a = sp.Poly(sp.series(f, Z, 0, 14).removeO(), Z).all_coeffs()[::-1]
        rest = [a[k] - got.subs(N, k) for k in range(4, 13)]
        assert all(sp.simplify(rest[i + 1] - c2 * rest[i]) == 0 for i in range(len(rest) - 1)), (f, got)
        checked += 1
    assert checked >= 4
    fib = v.coefficient_asymptotics(1 / (1 - z - z**2), z, n)
    assert "float" not in repr_kinds(fib.leading)


def repr_kinds(e):
    kind, children = e.node()[0], e.node()[1]
    out = {kind}
    if isinstance(children, (list, tuple)):
        for c in children:
            if isinstance(c, v.Expr):
                out |= repr_kinds(c)
    return out


def test_coefficient_refusals(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    cases = [
        (1 / (1 - z**4), "E-ASYMPT-005"),  # equal-modulus poles
        (1 / (1 + 4 * z**2), "E-ASYMPT-005"),  # complex dominant poles
        (1 + z + z**3, "E-ASYMPT-005"),  # a polynomial: no pole
        (1 / z, "E-ASYMPT-005"),  # a pole at 0
        (v.exp(z), "E-ASYMPT-005"),  # not rational
        (z - z, "E-ASYMPT-004"),  # the zero function
    ]
    for gf, code in cases:
        with pytest.raises(v.AsymptoticError) as e:
            v.coefficient_asymptotics(gf, z, n)
        assert error_code(e) == code, gf
    with pytest.raises(v.AsymptoticError) as e:
        v.coefficient_asymptotics(1 / (1 - 2 * z), z, z)
    assert error_code(e) == "E-ASYMPT-001"
    with pytest.raises(v.PoolError):
        v.coefficient_asymptotics(1 / (1 - 2 * z), z, v.ExprPool().symbol("n"))


def test_a_zero_generating_function_is_refused_for_what_it_is(pool):
    # Every coefficient is 0: there is no leading term, and no gate ran.
    z, n = pool.symbol("z"), pool.symbol("n")
    for gf in (pool.integer(0), z - z, (z - z) / z, (z * z - z**2) / (1 - z)):
        with pytest.raises(v.AsymptoticError) as e:
            v.coefficient_asymptotics(gf, z, n)
        assert error_code(e) == "E-ASYMPT-004", gf
        assert "the generating function is 0: every coefficient is 0" in str(e.value), gf
        assert "o()-gate" not in str(e.value) and "a_n = 0 for every n" in e.value.remediation


def test_double_pole_is_never_a_simple_pole_law(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    # [z^n] 1/(1 − 2z)^2 = (n + 1)·2^n
    try:
        r = v.coefficient_asymptotics(1 / (1 - 2 * z) ** 2, z, n)
    except v.AsymptoticError as e:
        assert e.code == "E-ASYMPT-005"
        return
    assert "with multiplicity 2" in r.derivation[0]
    term = to_sympy(r.leading, {"n": N})
    assert sp.limit(term / ((N + 1) * 2**N), N, sp.oo) == 1


# ---- AsymptoticReport ------------------------------------------------------------------------------


def test_report_getters_and_repr(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    r = v.coefficient_asymptotics(1 / (1 - z - z**2), z, n)
    assert repr(r) == 'AsymptoticReport(method="singularity-analysis", terms=1, rigor="numerically_consistent")'
    assert r.leading == r.terms[0]
    assert all(isinstance(row, tuple) and len(row) == 4 for row in r.verification)
    assert r.max_relative_error == max(row[3] for row in r.verification)
    assert isinstance(r.derivation, list) and all(isinstance(s, str) for s in r.derivation)
    assert r.all_hypotheses_checked is False
    with pytest.raises(TypeError):
        v.AsymptoticReport()
    with pytest.raises(AttributeError):
        r.method = "x"


def test_a_term_much_larger_than_the_function_is_no_leading_term(pool):
    # z = 58·(1/58)^(1/3) − 58^(2/3) is 0, left unfolded, its double a
    # rounding error: the expansions divided by it or peeled log(z·x) and
    # claimed 1/(z·x) for 1/(z·x + 1) (which is 1) and log(x) for
    # log(z·x + 1) (which is 0). Such a term is far larger than the function
    # at the gate's points, so it must not pass as its leading term: the list
    # is refused, or it is true.
    x = pool.symbol("x", "positive")
    n = pool.integer(58)
    z = pool.rational(1, 58) ** pool.rational(1, 3) * n - n ** pool.rational(2, 3)
    mpmath.mp.dps = 60
    for f, sf in [(1 / (x * z + 1), sp.Integer(1)), (v.log(x * z + 1), sp.Integer(0)),
                  (x**2 / (x**2 * z + x + 1), X**2 / (X + 1))]:
        try:
            terms = sym(v.asymptotic_expand(f, x, 3), x=X)
        except v.AsymptoticError:
            continue
        at = mpmath.mpf(10) ** 20
        for k in range(1, len(terms) + 1):
            rest = sp.N((sf - sum(terms[:k])).subs(X, at), 60)
            assert abs(rest) <= 1e-3 * abs(sp.N(terms[k - 1].subs(X, at), 60)), (f, terms)
