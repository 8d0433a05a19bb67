"""Indefinite and definite sums, even zeta values, products and the WZ-pair
check, end to end from Python, against SymPy and exact arithmetic."""
import random

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy

K, N, X = sympy.symbols("k n x")


@pytest.fixture
def ctx():
    p = v.ExprPool()
    return p, p.symbol("k"), p.symbol("n"), p.symbol("x")


def sym(e):
    return to_sympy(e, {"k": K, "n": N, "x": X})


def gamma(p, a):
    return p.func("gamma", [a])


def exact_at(expr, **values):
    """The exact value of a SymPy expression at integer points (gamma of an
    integer is exact); None where it has no value."""
    val = expr.subs({sympy.Symbol(name): sympy.Integer(x) for name, x in values.items()})
    if val.has(sympy.zoo, sympy.nan, sympy.oo, -sympy.oo):
        return None
    return val if val.is_Rational else sympy.nsimplify(sympy.expand(val))


def assert_antidifference(term, s, points=range(1, 13)):
    """S(k+1) − S(k) = t(k), exactly, at integer points."""
    for k in points:
        t_k = exact_at(term, k=k)
        if t_k is None:
            continue
        assert exact_at(s, k=k + 1) - exact_at(s, k=k) == t_k, (term, s, k)


# ---- term analysis: what the summand reader refuses -----------------------------------


def test_summand_reader_refusals(ctx):
    p, k, n, x = ctx
    two = p.integer(2)
    cases = [
        (two ** (k * k), "geometric exponent must be affine in k"),
        (two ** (k * p.rational(1, 2)), "geometric exponent slope must be an integer"),
        (x ** k, "geometric base must be a rational constant"),
        (gamma(p, -k), "gamma linear argument with negative slope not supported"),
        (gamma(p, k * k), "gamma argument must be linear in k"),
        (gamma(p, k / 2), "gamma argument must have an integer slope in k"),
        # A head the reader has no rule for is named as unread, not called
        # "not hypergeometric": that claim is not proved for it.
        (p.func("besselj", [p.integer(0), k]), "the summand reader cannot read the factor `besselj`"),
        (p.func("binomial", [p.integer(5), k]), "gamma linear argument with negative slope not supported"),
        (k ** p.rational(1, 2), "non-integer exponent"),
        (k ** p.integer(-2147483648), "exponent out of range"),
        (k ** p.integer(2 ** 40), "exponent too large"),
        (k + x, "expected polynomial in k: unexpected free symbol 'x'"),
        (p.integer(0) ** p.integer(-1) * k ** p.integer(-1) * p.integer(0) ** k, "geometric term with zero base"),
        (p.pred_true(), "unsupported expression shape"),
    ]
    for term, text in cases:
        with pytest.raises(v.SumError) as info:
            v.sum_indefinite(term, k)
        assert info.value.code == "E-SUM-001"
        assert text in str(info.value), (term, str(info.value))
        assert "not hypergeometric" not in str(info.value)


def test_factorials_and_binomials_are_read_as_gamma_factors(ctx):
    # Σ k·k! was refused as "not hypergeometric" though its term ratio
    # (k+2)(k+1)/k is rational; x! is Γ(x+1) and binomial(x, y) is
    # Γ(x+1)/(Γ(y+1)Γ(x−y+1)). Each antidifference is checked exactly at many
    # points and each definite sum against direct summation.
    p, k, n, x = ctx
    fac = lambda a: p.func("factorial", [a])
    binom = lambda a, b: p.func("binomial", [a, b])
    cases = [
        (k * fac(k), 0),
        (k / fac(k + 1), 0),
        (k * binom(2 * k, k) / p.integer(4) ** k, 0),
        (binom(k, p.integer(2)), 0),
        (fac(2 * k) * (3 * k + 1) / fac(k) ** 2 / p.integer(4) ** k, 0),
        (k * fac(k), 3),
    ]
    for term, lo in cases:
        T = sym(term)
        s = sym(v.sum_indefinite(term, k).value)
        for j in range(lo, lo + 12):
            d = sympy.simplify(sympy.combsimp(s.subs(K, j + 1) - s.subs(K, j) - T.subs(K, j)))
            assert d == 0, (T, s, j)
        for hi in (lo, lo + 1, lo + 4, lo + 9):
            r = v.sum_definite(term, k, p.integer(lo), p.integer(hi))
            want = sum(T.subs(K, j) for j in range(lo, hi + 1))
            assert sympy.simplify(sym(r.value) - want) == 0, (T, lo, hi, r.value)
    r = v.sum_definite(k * fac(k), k, p.integer(0), n)
    for m in range(0, 10):
        assert sympy.simplify(sym(r.value).subs(N, m)) == sympy.factorial(m + 1) - 1
    # x! has the poles of Γ(x + 1): a range that meets one is refused (it was
    # summed to an expression holding (-1)!).
    for term, lo, hi, at in [(k * fac(k), -1, 2, -1), (fac(k - 2) / fac(k + 1), 1, 9, 1),
                             (fac(k) / fac(k + 2), -1, 1, -1)]:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(term, k, p.integer(lo), p.integer(hi))
        assert info.value.code == "E-SUM-003"
        assert f"the summand is undefined at k = {at}, which lies inside" in str(info.value), str(info.value)


def test_gamma_with_a_rational_shift_is_hypergeometric(ctx):
    # Γ(k + 1/2)/Γ(k + 1) = binomial(2k, k)/(4^k·√π) was refused as "not
    # hypergeometric"; its antidifference is 2k times itself.
    p, k, n, x = ctx
    t = gamma(p, k + p.rational(1, 2)) / gamma(p, k + 1)
    s = sym(v.sum_indefinite(t, k).value)
    T = sym(t)
    for j in range(0, 8):
        assert sympy.simplify(sympy.gammasimp((s.subs(K, j + 1) - s.subs(K, j)) - T.subs(K, j))) == 0, j
    r = v.sum_definite(t, k, p.integer(0), p.integer(5))
    assert sympy.simplify(sym(r.value) - sum(T.subs(K, j) for j in range(6))) == 0


def test_size_refusals_come_before_any_work(ctx):
    # Γ(2^40·k + 1) would mean 2^40 factors and k^5000 5000 products: both are
    # refused at once, before a single step of the budget is charged.
    p, k, n, x = ctx
    one = p.integer(1)
    for term, text in [
        (gamma(p, p.integer(2 ** 40) * k + one), "gamma slope 1099511627776 exceeds the supported size 1024"),
        (k ** p.integer(5000), "exponent 5000 exceeds the supported size 1024"),
        (p.integer(2) ** (p.integer(2 ** 20) * k), "slope 1048576 exceeds the supported size 1024"),
    ]:
        with v.context(max_steps=1):
            with pytest.raises(v.SumError) as info:
                v.sum_indefinite(term, k)
        assert info.value.code == "E-SUM-001" and text in str(info.value)
    with v.context(max_steps=1):
        with pytest.raises(v.ProductError) as info:
            v.product_definite(k ** p.integer(-5000), k, one, p.symbol("n"))
    assert info.value.code == "E-PROD-001" and "exceeds the supported size" in str(info.value)


# ---- indefinite sums -------------------------------------------------------------------


def test_indefinite_sums_of_the_basic_terms(ctx):
    p, k, n, x = ctx
    r = v.sum_indefinite(k, k)
    assert [s["rule"] for s in r.steps] == ["gosper_indefinite"]
    assert sympy.expand(sym(r.value) - K * (K - 1) / 2) == 0
    for c, expect in [(p.integer(5), 5 * K), (x, X * K)]:
        assert sympy.expand(sym(v.sum_indefinite(c, k).value) - expect) == 0
    assert sympy.simplify(sym(v.sum_indefinite(k * gamma(p, k + 1), k).value) - sympy.gamma(K + 1)) == 0
    for term in [1 / k, gamma(p, k + 1)]:
        with pytest.raises(v.SumError) as info:
            v.sum_indefinite(term, k)
        assert info.value.code == "E-SUM-002"
        assert "sum: term is not Gosper-summable" in str(info.value)


def _random_summable(rng, p, k):
    """A Gosper-summable term t = S(k+1) − S(k) of one of four families, as a
    vantorel Expr and as SymPy."""
    coeffs = [rng.randint(-4, 4) for _ in range(rng.randint(1, 3))] + [rng.randint(1, 4)]
    poly = sum(c * K ** i for i, c in enumerate(coeffs))
    family = rng.randrange(4)
    p1 = poly.subs(K, K + 1)
    if family == 0:  # polynomial · c^k
        c = rng.choice([2, 3, sympy.Rational(1, 2), sympy.Rational(-2, 3)])
        t = sympy.factor(c * p1 - poly) * c ** K
    elif family == 1:  # polynomial · c^k · Γ(k+1)
        c = rng.choice([1, 2])
        t = sympy.factor(c * (K + 1) * p1 - poly) * c ** K * sympy.gamma(K + 1)
    elif family == 2:  # telescoping rational function
        a, b = rng.sample(range(0, 6), 2)
        s = (rng.randint(1, 5) * K + rng.randint(-3, 3)) / ((K + a) * (K + b))
        t = sympy.factor(s.subs(K, K + 1) - s)
    else:  # binomial-type: p(k)·C(2k, k)/4^k, whose ratio is (2k+1)/(2k+2)
        h = sympy.gamma(2 * K + 1) * sympy.gamma(K + 1) ** -2 * sympy.Rational(1, 4) ** K
        t = sympy.factor(p1 * (2 * K + 1) / (2 * K + 2) - poly) * h
    return from_sympy(p, t, {"k": k}), t


def test_random_gosper_summable_terms_against_exact_and_sympy_oracles(ctx):
    p, k, n, x = ctx
    rng = random.Random(74)
    for _ in range(24):
        term, t = _random_summable(rng, p, k)
        r = v.sum_indefinite(term, k)
        assert_antidifference(t, sym(r.value))
        lo = 6  # past every pole of the rational family
        d = v.sum_definite(term, k, p.integer(lo), n)
        assert [s["rule"] for s in d.steps] == ["gosper_definite_telescope"]
        closed = sym(d.value)
        # The partial sums term by term, exactly, at 20 upper bounds; SymPy's
        # summation at one of them.
        total = sympy.Integer(0)
        for m in range(lo - 1, lo + 19):
            if m >= lo:
                total += exact_at(t, k=m)
            assert exact_at(closed, n=m) == total, (t, m)
        assert exact_at(closed, n=lo + 3) == sympy.summation(t, (K, lo, lo + 3))


# ---- definite sums -------------------------------------------------------------------------


def test_far_shifts_are_taken_into_the_normal_form(ctx):
    # 1/(k(k+d)) telescopes for every d; a normal form that looked only at shifts
    # up to the degrees + 32 called d = 40 "not Gosper-summable"
    p, k, n, x = ctx
    rng = random.Random(5)
    for d in [1, 2, 37, 40, 52, 64]:
        a = rng.randint(-3, 3)
        t = 1 / ((k + a) * (k + a + d))
        s = sym(v.sum_indefinite(t, k).value)
        assert_antidifference(sym(t), s, points=range(4, 8))
    # A shift past the default allowance of 64 is work not granted, never "not
    # hypergeometric": the step-limit stop, and a step limit that grants the
    # shift lets it through.
    # The count in the stop is the steps taken, one past the limit, never the
    # shift.
    for d in [100, 10**12]:
        with pytest.raises(v.BudgetExceededError) as info:
            v.sum_indefinite(1 / (k * (k + d)), k)
        assert info.value.code == "E-BUDGET-002" and "step limit 64 reached (65 steps taken)" in str(info.value)
        with v.context(max_steps=150), pytest.raises(v.BudgetExceededError) as info:
            v.sum_indefinite(1 / (k * (k + d)), k)
        assert "step limit 150 reached (151 steps taken)" in str(info.value)
    t = 1 / (k * (k + 66))
    with v.context(max_steps=10**6):
        s = sym(v.sum_indefinite(t, k).value)
    assert_antidifference(sym(t), s, points=range(1, 4))
    with v.context(max_steps=150), pytest.raises(v.BudgetExceededError):
        v.sum_indefinite(t, k)


def test_definite_sums_by_route(ctx):
    p, k, n, x = ctx
    one, zero = p.integer(1), p.integer(0)
    r = v.sum_definite(k, k, one, n)
    assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    assert sympy.expand(sym(r.value) - N * (N + 1) / 2) == 0
    assert sym(v.sum_definite(k, k, one, zero).value) == 0
    r = v.sum_definite(1 / (k * (k + 1)), k, one, n)
    assert sympy.simplify(sym(r.value) - (1 - 1 / (N + 1))) == 0
    r = v.sum_definite(p.integer(2) ** k, k, zero, n)
    assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    assert sympy.expand(sym(r.value) - (2 ** (N + 1) - 1)) == 0
    r = v.sum_definite(x ** k, k, zero, n)
    (step,) = r.steps
    assert step["rule"] == "geometric_symbolic_ratio"
    assert sympy.simplify(sym(r.value) - (X ** (N + 1) - 1) / (X - 1)) == 0
    assert step["side_conditions"] == ["(x + -1) ≠ 0"]
    # Two factors depend on k: the geometric route does not apply and the
    # reader's refusal stands.
    with pytest.raises(v.SumError) as info:
        v.sum_definite(x ** k * k, k, zero, n)
    assert info.value.code == "E-SUM-001" and "geometric base must be a rational constant" in str(info.value)
    # A Piecewise in k, alone or under a function, is no constant factor: it
    # once came out of the sum with k free in the value.
    pw = v.piecewise([(p.lt(k, p.integer(3)), p.integer(1))], p.integer(2))
    for t in (pw * x**k, v.sin(pw) * x**k):
        with pytest.raises(v.SumError) as info:
            v.sum_definite(t, k, zero, n)
        assert info.value.code == "E-SUM-001"
    # One that does not mention k still is.
    r = v.sum_definite(v.piecewise([(p.lt(x, p.integer(3)), p.integer(1))], p.integer(2)) * x**k, k, zero, n)
    assert r.steps[0]["rule"] == "geometric_symbolic_ratio"


def test_a_range_across_a_pole_is_refused_naming_the_point(ctx):
    p, k, n, x = ctx
    with pytest.raises(v.SumError) as info:
        v.sum_definite(1 / (k * (k + 1)), k, p.integer(-1), p.integer(3))
    assert info.value.code == "E-SUM-003"
    assert "the summand is undefined at k = -1, which lies inside" in str(info.value)
    # every term of -2..0 has a value, only the antidifference has poles at both ends:
    # the refusal must not say that a term is undefined
    with pytest.raises(v.SumError) as info:
        v.sum_definite(1 / ((k - 1) * (k + 3)), k, p.integer(-2), p.integer(0))
    assert info.value.code == "E-SUM-003" and "undefined" not in str(info.value)
    assert "every term of the range was checked to have a value" in str(info.value)
    # G as Gosper writes it, R·t, reads 0·0^-1 at a bound where a zero of R
    # meets a pole of t: no pole of G, so the sum is telescoped (it was
    # refused as "the antidifference has a pole at a bound").
    K = sympy.Symbol("k")
    for term, lo, hi in [(-1 / (k * (k + 1)), -3, -2), (-2 / ((k - 4) * (k - 3) * (k - 2)), -6, 1),
                         (-1 / ((k + 2) * (k + 3)), -6, -4), (-6 / ((k - 3) * (k - 2)), -2, 1)]:
        exact = sum(sym(term).subs(K, j) for j in range(lo, hi + 1))
        assert sym(v.sum_definite(term, k, p.integer(lo), p.integer(hi)).value) == exact, (term, lo, hi)
    # the empty range from 0 to -1 is 0, though G has a pole at 0
    empty = v.sum_definite(2 * (-k**2 - 5 * k - 2) / (k**2 * (k + 1) ** 2), k, p.integer(0), p.integer(-1))
    assert sym(empty.value) == 0


def test_undefined_terms_in_the_forms_the_simplifier_leaves(ctx):
    # Telescoping alone would return a value here: 3!·… − Γ(−2) and a sum
    # over 1/0.0. Both are found through the real simplifier: Γ at a
    # non-positive integer, and a Float zero raised to a negative power.
    p, k, n, x = ctx
    cases = [
        (k * gamma(p, k + 1), -3, 2, "k = -3"),
        (k * p.float(0.0) ** p.integer(-1), 1, 3, "division by zero"),
        ((k - 2) * gamma(p, k - 1), 1, 4, "k = 1"),
    ]
    # (k + 2)·Γ(k) at k = -2 simplifies to 0, but Γ(-2) is a pole (the limit there is 1/2):
    # this telescoped summand was summed to 0 from -2 to -2, and claimed from m to -2 for every m
    # past the removable-looking point -2, into the poles at -3, -4, …
    # a Gosper-summable term with the factor (k + 2)
    telescoped = -(k + 2) * (k**4 - 5 * k**2 + 5 * k + 3) * gamma(p, k) / (k * (k + 1))
    cases.append((telescoped, -2, -2, "k = -2"))
    for term, lo, hi, text in cases:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(term, k, p.integer(lo), p.integer(hi))
        assert info.value.code == "E-SUM-003" and text in str(info.value), str(info.value)
    # From a symbolic m to -2 the antidifference is taken at -1, where it has
    # a pole (Γ(-1) three times over, whose coefficients add up to 0): no
    # value is claimed for any m.
    m = p.symbol("m")
    with pytest.raises(v.SumError) as info:
        v.sum_definite(telescoped, k, m, p.integer(-2))
    assert info.value.code == "E-SUM-003" and "gamma pole" in str(info.value), str(info.value)


def test_infinite_bounds(ctx):
    p, k, n, x = ctx
    inf, one = p.pos_infinity(), p.integer(1)
    for term, expect in [
        (k ** -2, sympy.pi ** 2 / 6),
        (x * k ** -2, X * sympy.pi ** 2 / 6),
        (3 * k ** -4, 3 * sympy.zeta(4)),
        (k ** -60, sympy.zeta(60)),
    ]:
        r = v.sum_definite(term, k, one, inf)
        assert [s["rule"] for s in r.steps] == ["basel_zeta_even"]
        assert sympy.simplify(sym(r.value) - expect) == 0
        assert r.certificate_status["reason"] != "withheld_gosper_shape"  # no Gosper record
    for term, lo in [(k ** -3, one), (k ** -62, one), (k ** -2, p.integer(0)), ((1 / (2 * k)) ** 2, one)]:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(term, k, lo, inf)
        assert info.value.code == "E-SUM-002"
    # Gosper-summable terms are not refused as "not Gosper-summable": the
    # text says what stopped the sum.
    for term, lo, text in [(k * k, one, "the sum diverges"),
                           (p.rational(1, 2) ** k, p.integer(0), "its limit as k → ∞ is not taken")]:
        with pytest.raises(v.SumError) as info:
            v.sum_definite(term, k, lo, inf)
        assert info.value.code == "E-SUM-003" and text in str(info.value)
    # An infinite lower bound is not substituted into an antidifference.
    with pytest.raises(v.SumError) as info:
        v.sum_definite(k, k, inf, n)
    assert info.value.code == "E-SUM-003"


def test_records(ctx):
    p, k, n, x = ctx
    one = p.integer(1)
    # The records decide the certificate: emitted for these, withheld for shapes
    # the Lean scripts do not close.
    assert v.sum_indefinite(k, k).certificate_status["reason"] == "emitted"
    assert v.sum_definite(k, k, one, n).certificate_status["reason"] == "emitted"
    assert v.sum_definite(x ** k, k, one, n).certificate_status["reason"] == "withheld_gosper_shape"
    assert v.product_definite(k, k, one, n).certificate_status["reason"] == "emitted"
    assert v.product_definite(k + 1, k, one, n).certificate_status["reason"] == "withheld_product_shape"
    assert v.product_indefinite(k, k).certificate_status["reason"] == "withheld_uncertifiable_step"


# ---- products ------------------------------------------------------------------------------


def test_products_by_route_and_refusal(ctx):
    p, k, n, x = ctx
    one = p.integer(1)
    r = v.product_definite(k, k, one, n)
    assert [s["rule"] for s in r.steps] == ["product_definite"]
    assert sympy.simplify(sym(r.value) - sympy.factorial(N)) == 0
    assert sym(v.product_definite(p.integer(2), k, one, n).value) == 2 ** N
    assert sym(v.product_definite(p.integer(0), k, one, n).value) == 0
    r = v.product_definite(p.integer(0), k, p.integer(3), p.integer(2))
    assert [s["rule"] for s in r.steps] == ["product_definite_empty"] and sym(r.value) == 1
    for call, code, text in [
        (lambda: v.product_definite(k * k + 1, k, one, n), "E-PROD-003", "non-linear irreducible factor"),
        (lambda: v.product_indefinite(p.integer(0), k), "E-PROD-001", "indefinite product of zero unsupported"),
        (lambda: v.product_definite(x * k, k, one, n), "E-PROD-001", "free symbol `x`"),
        (lambda: v.product_definite(1 / (k - 3), k, one, n), "E-PROD-004", "vanishes at k = 3"),
        (lambda: v.product_definite(k, k, p.integer(0), n), "E-PROD-004", "gamma argument 0 is a pole"),
        (lambda: v.product_definite((k - 2) / (k - 5), k, one, p.integer(6)), "E-PROD-004", "vanishes at k = 5"),
        (lambda: v.product_indefinite(k ** p.integer(-2147483648), k), "E-PROD-001", "exponent out of range"),
        (lambda: v.product_indefinite(k ** x, k), "E-PROD-001", "non-constant exponent"),
        (lambda: v.product_indefinite(v.sin(k), k), "E-PROD-001", "not a rational function of k"),
    ]:
        with pytest.raises(v.ProductError) as info:
            call()
        assert info.value.code == code and text in str(info.value), str(info.value)
    # A range of integers through a zero of the term and no pole of it has a
    # 0 among its factors: the product is 0 (it was refused, as the gamma
    # quotient has a pole there).
    K = sympy.Symbol("k")
    for term, lo, hi in [(k - 5, 1, 6), (k, -1, 2), ((k - 3) / (k + 1), 0, 5), ((k + 2) / (k + 5), -2, 2),
                         ((2 * k - 6) * (k + 7) / (3 * k + 1), -3, 4)]:
        direct = sympy.prod([sym(term).subs(K, j) for j in range(lo, hi + 1)])
        r = v.product_definite(term, k, p.integer(lo), p.integer(hi))
        assert direct == 0 and sym(r.value) == 0, (term, lo, hi)


def test_random_products_against_sympy(ctx):
    # Closed forms evaluated by mpmath at 50 digits against the exact
    # partial products; the indefinite product's quotient P(k+1)/P(k) = q(k).
    p, k, n, x = ctx
    rng = random.Random(1374)
    mpmath.mp.dps = 50
    tol = mpmath.mpf(10) ** -40
    for _ in range(12):
        factors = [(rng.randint(1, 3), rng.randint(1, 6), rng.choice([1, -1])) for _ in range(rng.randint(1, 3))]
        q = sympy.Rational(rng.randint(1, 4), rng.randint(1, 3))
        for a, b, e in factors:
            q *= (a * K + b) ** e
        term = from_sympy(p, q, {"k": k})
        closed = sympy.lambdify(N, sym(v.product_definite(term, k, p.integer(1), n).value), "mpmath")
        exact = sympy.Integer(1)
        for m in range(0, 20):
            if m >= 1:
                exact *= q.subs(K, m)
            assert abs(closed(m) - mpmath.mpf(sympy.Rational(exact).p) / sympy.Rational(exact).q) <= tol * abs(closed(m))
        big = sympy.lambdify(K, sym(v.product_indefinite(term, k).value), "mpmath")
        for m in range(1, 6):
            assert abs(big(m + 1) / big(m) - mpmath.mpf(q.subs(K, m).p) / q.subs(K, m).q) <= tol


# ---- WZ pairs ------------------------------------------------------------------------------


def test_wz_pairs(ctx):
    p, k, n, x = ctx
    one = p.integer(1)
    zero = p.integer(0)
    assert v.verify_wz_pair(zero, zero, n, k) is True
    rng = random.Random(7)
    for _ in range(6):
        # F = H(n, k+1) − H(n, k), G = H(n+1, k) − H(n, k) for a rational H
        # satisfy the WZ equation; a perturbed G does not.
        a, b = rng.randint(1, 4), rng.randint(0, 3)
        h = (a * n + k) / ((k + n + b + 1) * (k + 1))
        hs = lambda nn, kk: (a * nn + kk) / ((kk + nn + b + 1) * (kk + 1))
        f = hs(n, k + 1) - hs(n, k)
        g = hs(n + 1, k) - hs(n, k)
        assert v.verify_wz_pair(f, g, n, k) is True
        assert v.verify_wz_pair(f, g + k / (n + 1), n, k) is False
        del h
    # Not rational in n and k and not the same expression: undecided, False.
    assert v.verify_wz_pair(gamma(p, n + k), zero, n, k) is False


def _sympy_wz(f, g):
    """SymPy's verdict on the WZ equation divided by F."""
    lhs = f.subs(N, N + 1) - f - (g.subs(K, K + 1) - g)
    return sympy.simplify(sympy.combsimp(lhs / f)) == 0


def test_hypergeometric_wz_pairs_against_sympy(ctx):
    # Pairs G = R·F from the WZ certificates of Σ C(n,k)/2^n = 1 and
    # Σ C(n,k)²/C(2n,n) = 1, each also with its certificate perturbed.
    p, k, n, x = ctx
    b = sympy.binomial
    pairs = []
    f1 = b(N, K) / 2 ** N
    f2 = b(N, K) ** 2 / b(2 * N, N)
    for f, r in [(f1, -K / (2 * (N - K + 1))),
                 (f2, -K ** 2 * (3 * N - 2 * K + 3) / (2 * (2 * N + 1) * (N - K + 1) ** 2))]:
        for scale in [1, -1, 2]:
            pairs.append((f, scale * r * f))
    pairs.append((f1, -b(N, K - 1) / 2 ** (N + 1)))
    seen = set()
    for f, g in pairs:
        expect = _sympy_wz(f, g)
        seen.add(expect)
        names = {"n": n, "k": k}
        assert v.verify_wz_pair(from_sympy(p, f, names), from_sympy(p, g, names), n, k) is expect, (f, g)
    assert seen == {True, False}


# ---- stops ---------------------------------------------------------------------------------


def _long_search(p, k):
    # Γ(k)/(k·Γ(k + 10^6)) has no antidifference and a degree bound of
    # 10^6 − 1: the trial degrees run far beyond what any machine finishes.
    return gamma(p, k) * k ** -1 * gamma(p, k + p.integer(10 ** 6)) ** -1


def test_a_cancellation_stops_the_trial_degree_search(ctx, cancel_soon):
    p, k, n, x = ctx
    cancel_soon(0.2)
    with pytest.raises(v.BudgetExceededError) as info:
        v.sum_indefinite(_long_search(p, k), k)
    assert info.value.code == "E-BUDGET-003"


def test_a_step_budget_stops_the_trial_degree_search(ctx):
    p, k, n, x = ctx
    with pytest.raises(v.BudgetExceededError):
        with v.context(max_steps=500):
            v.sum_definite(_long_search(p, k), k, p.integer(1), n)
    # The stop does not linger into the next call.
    assert sympy.expand(sym(v.sum_indefinite(k, k).value) - K * (K - 1) / 2) == 0


def test_arguments(ctx):
    p, k, n, x = ctx
    other = v.ExprPool().symbol("k")
    with pytest.raises(v.PoolError):
        v.sum_indefinite(k, other)
    with pytest.raises(TypeError, match="lo"):
        v.sum_definite(k, k, 1, n)
