"""Wrong answers that once came back as successes, each with a generated
family against an independent oracle: undetermined coefficients of
constant-coefficient ODEs (exact substitution into the equation with SymPy),
definite sums and products with poles near the range (exact finite sums in
Python), Zeilberger recurrences at the bottom of their range (exact sums for
n = 0…10), the q-Zeilberger step budget, and exact constants in series."""
import functools
import math
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v
from vantorel.experimental import puiseux_series, q_zeilberger
from oracles import from_sympy, to_sympy

X = sympy.Symbol("x")
NAMES = ["y", "yp", "ypp", "yppp", "ypppp"]


# ---- ODEs: Σ a_k·y^(k) = f, checked by exact substitution ---------------------------------


def ode_answer(coefficients, forcing):
    """dsolve of Σ a_k·y^(k) = f (SymPy numbers and expressions in x): the
    answer, and the particular solution with every constant set to 0."""
    pool = v.ExprPool()
    names = {n: pool.symbol(n) for n in ["x"] + NAMES}
    order = len(coefficients) - 1
    F = sum(a * sympy.Symbol(NAMES[k]) for k, a in enumerate(coefficients)) - forcing
    (answer,) = v.dsolve(from_sympy(pool, F, names), names["x"], names["y"], [names[n] for n in NAMES[1:order + 1]])
    y = to_sympy(answer["y_of_x"], {"x": X})
    return answer, y


def assert_exact_solution(coefficients, forcing):
    answer, y = ode_answer(coefficients, forcing)
    assert not y.atoms(sympy.Float), y
    # Each derivative from the one before: sympy.diff(y, X, k) would start over from y.
    derivatives = [y]
    for _ in coefficients[1:]:
        derivatives.append(sympy.diff(derivatives[-1], X))
    residual = sum(a * d for a, d in zip(coefficients, derivatives)) - forcing
    residual = sympy.expand(sympy.powsimp(sympy.expand(residual)))
    assert residual == 0 or sympy.simplify(residual) == 0, (coefficients, forcing, y)
    assert len(answer["constants"]) == len(coefficients) - 1
    return y


R2 = sympy.sqrt(2)
ODE_REGRESSIONS = [
    # collocation rounded the constant to 15149/146179
    ([sympy.Rational(111, 4), 18, 3], 3 * X**2 + 1),
    # resonant with an irrational root: 6930/19601 for √2/4
    ([-2, 0, 1], -sympy.exp(-R2 * X)),
    # tiny forcings fell below the fraction recognition and were dropped
    ([1, 0, 1], sympy.exp(3 * X) / 10**10),
    ([1, 0, 1], X / 10**10),
    ([0, 0, 1], X**2 / 10**12),
]


@pytest.mark.parametrize("coefficients,forcing", ODE_REGRESSIONS)
def test_ode_regressions_are_exact(coefficients, forcing):
    y = assert_exact_solution(coefficients, forcing)
    if forcing == 3 * X**2 + 1:
        assert sympy.Rational(15748, 151959) in sympy.expand(y).args


def random_operator(rng):
    """Coefficients a_0 … a_n of a product of linear and quadratic factors
    with small rational data, and a root of it to force resonance with."""
    lam = sympy.Symbol("lam")
    factors, roots = [], []
    for _ in range(rng.choice([1, 2])):
        if rng.random() < 0.5:
            r = sympy.Rational(rng.randint(-3, 3), rng.choice([1, 2]))
            factors.append(lam - r)
            roots.append(r)
        else:
            b, c = rng.randint(-3, 3), rng.randint(1, 6)
            factors.append(lam**2 + b * lam + c)
    poly = sympy.Poly(sympy.expand(rng.choice([1, 2, sympy.Rational(3, 2)]) * sympy.Mul(*factors)), lam)
    return list(reversed(poly.all_coeffs())), roots


def test_random_constant_coefficient_equations_solve_exactly():
    rng = random.Random(20261218)
    rates = [0, 1, -2, R2, -R2 / 3, sympy.Rational(1, 2)]
    scales = [1, sympy.Rational(3, 7), sympy.Rational(1, 10**10)]
    checked = 0
    while checked < 16:
        coefficients, roots = random_operator(rng)
        if len(coefficients) < 3:
            continue
        alpha = rng.choice(rates + roots)
        wave = rng.choice([None, None, sympy.cos, sympy.sin])
        omega = rng.choice([1, 2, sympy.sqrt(3)])
        forcing = rng.choice(scales) * X ** rng.randint(0, 2) * sympy.exp(alpha * X)
        if wave is not None:
            forcing *= wave(omega * X)
        assert_exact_solution(coefficients, forcing)
        checked += 1


# ---- definite sums and products against exact finite sums ------------------------------------


@pytest.fixture
def env():
    p = v.ExprPool()
    return p, p.symbol("k"), p.symbol("n")


def value_at(result, **at):
    e = to_sympy(result.value, {})
    return e.subs({sympy.Symbol(name): val for name, val in at.items()})


def test_p_series_read_from_python_quotients(env):
    p, k, _ = env
    x = p.symbol("x")
    one, inf = p.integer(1), p.pos_infinity()
    for term, expected in [(1 / k**2, sympy.pi**2 / 6), (x / k**2, sympy.Symbol("x") * sympy.pi**2 / 6),
                           (3 / k**4, sympy.pi**4 / 30), (1 / k**6, sympy.zeta(6)),
                           (1 / (2 * k**2), sympy.pi**2 / 12)]:
        got = to_sympy(v.sum_definite(term, k, one, inf).value, {"x": sympy.Symbol("x")})
        assert sympy.simplify(got - expected) == 0, (term, got)


def test_p_series_family_against_exact_zeta_values(env):
    """c/k**s in the shapes Python builds (k**-s, 1/k**s, c/(d*k**s),
    x/(d*k**s)) against SymPy's exact ζ(s): even s from 2 to 60 is valued,
    odd s, s > 60 and other lower bounds are refused, never guessed."""
    p, k, _ = env
    x, X = p.symbol("x"), sympy.Symbol("x")
    inf = p.pos_infinity()
    rng = random.Random(134)
    for _ in range(24):
        s = rng.choice([2, 4, 6, 10, 24, 60, 3, 5, 62])
        c, d = rng.randint(1, 9), rng.randint(2, 7)
        shapes = [(k ** (-s), 1), (c / k**s, c), (c / (d * k**s), sympy.Rational(c, d)),
                  (x / (d * k**s), X / d), (c * x * k ** (-s), c * X)]
        term, factor = rng.choice(shapes)
        lo = rng.choice([1, 1, 1, 0, 2])
        if s % 2 or s > 60 or lo != 1:
            with pytest.raises(v.SumError) as info:
                v.sum_definite(term, k, p.integer(lo), inf)
            assert info.value.code == "E-SUM-002"
            continue
        got = to_sympy(v.sum_definite(term, k, p.integer(lo), inf).value, {"x": X})
        assert sympy.simplify(got - factor * sympy.zeta(s)) == 0, (s, term, got)


def test_rational_sums_to_infinity_against_sympy(env):
    """Σ_{k=lo}^{∞} of random rational terms with integer poles: a value
    given is SymPy's exact sum; a range through a pole is refused with
    E-SUM-003, a divergent sum likewise, and only a term Gosper cannot sum
    is called not Gosper-summable."""
    p, k, _ = env
    K = sympy.Symbol("k")
    rng = random.Random(2026)
    answered = 0
    for _ in range(24):
        a = rng.randint(-3, 3)
        d = rng.randint(1, 3)
        c = sympy.Rational(rng.randint(1, 5), rng.randint(1, 3))
        shape = rng.choice(["pair", "pair", "square-difference", "quadratic", "polynomial"])
        if shape == "pair":  # telescopes over d steps
            t = c / ((K - a) * (K - a - d))
        elif shape == "square-difference":  # 1/(k−a)² − 1/(k−a+1)²
            t = (2 * (K - a) + 1) / ((K - a) ** 2 * (K - a + 1) ** 2)
        elif shape == "quadratic":  # no rational antidifference
            t = c / ((K - a) ** 2 + d)
        else:
            t = c * K ** rng.randint(0, 2)
        lo = rng.randint(-2, 5)
        poles = [int(r) for r in sympy.roots(sympy.denom(sympy.together(t)), K) if r.is_integer and r >= lo]
        try:
            got = to_sympy(v.sum_definite(from_sympy(p, t, {"k": k}), k, p.integer(lo), p.pos_infinity()).value)
        except v.SumError as e:
            if poles or shape == "polynomial":
                assert e.code == "E-SUM-003", (t, lo, str(e))
            else:
                assert shape == "quadratic" and e.code == "E-SUM-002", (t, lo, str(e))
            continue
        answered += 1
        assert not poles and shape in ("pair", "square-difference"), (t, lo, got)
        assert sympy.simplify(got - sympy.summation(t, (K, lo, sympy.oo))) == 0, (t, lo, got)
    assert answered >= 5


def exact_product(factor, lo, hi):
    out = Fraction(1)
    for j in range(lo, hi + 1):
        out *= factor(j)
    return out


def test_products_check_the_factor_zero_against_the_range(env):
    p, k, _ = env
    assert value_at(v.product_definite(k - 5, k, p.integer(1), p.integer(2))) == 12
    rng = random.Random(7)
    for _ in range(30):
        a, lo = rng.randint(-6, 9), rng.randint(-4, 5)
        hi = lo + rng.randint(0, 5)
        inverse = rng.random() < 0.4
        term = 1 / (k - a) if inverse else k - a
        call = lambda: v.product_definite(term, k, p.integer(lo), p.integer(hi))
        # k − a over a range through a has the factor 0 and every factor
        # has a value, so the product is 0; 1/(k − a) there has no value.
        if lo <= a <= hi and not inverse:
            assert value_at(call()) == 0, (a, lo, hi)
            continue
        if lo <= a <= hi:
            with pytest.raises(v.ProductError) as info:
                call()
            assert f"vanishes at k = {a}" in str(info.value)
            continue
        expected = exact_product(lambda j: Fraction(1, j - a) if inverse else Fraction(j - a), lo, hi)
        assert value_at(call()) == expected, (a, lo, hi, inverse)


def test_products_below_the_factor_zero_with_a_symbolic_lower_bound(env):
    # hi + 1 − a ≤ 0: every factor of the range is negative, the zero a lies
    # above it, so the product has a value whatever n ≤ hi + 1 is (the range
    # never reaches a).
    p, k, n = env
    for a, hi in [(5, 2), (0, -1), (-3, -5), (7, 6)]:
        r = v.product_definite(k - a, k, n, p.integer(hi))
        for lo in range(hi - 4, hi + 2):
            assert value_at(r, n=lo) == exact_product(lambda j: Fraction(j - a), lo, hi), (a, hi, lo)


def exact_sum(summand, lo, hi):
    return sum((summand(j) for j in range(lo, hi + 1)), Fraction(0))


def conditions_hold(result, **at):
    subs = {sympy.Symbol(name): val for name, val in at.items()}
    return all(bool(sympy.sympify(text).subs(subs)) for text in result.verification["side_conditions"])


def karr_sum(summand, lo, hi):
    """The sum from lo to hi, read for hi < lo - 1 as minus the sum from hi+1
    to lo-1 (what G(hi+1) - G(lo) gives); None when a term has no value."""
    sign, a, b = (1, lo, hi) if hi >= lo - 1 else (-1, hi + 1, lo - 1)
    total = Fraction(0)
    for j in range(a, b + 1):
        term = summand(j)
        if term is None:
            return None
        total += term
    return sign * total


def test_symbolic_bound_sums_state_where_they_hold(env):
    # Wherever the side conditions hold, the value is the sum, backwards
    # ranges included: 1/(k(k+1)) from 1 to n = -3 is minus the terms at
    # -2..0, and the one at 0 has no value.
    p, k, n = env
    m = p.symbol("m")
    r = v.sum_definite(1 / ((k - 3) * (k - 2)), k, p.integer(0), n)
    assert value_at(r, n=1) == sympy.Rational(2, 3)  # once 0/0
    assert all(conditions_hold(r, n=at) for at in (-1, 0, 1)) and not conditions_hold(r, n=2)
    assert not conditions_hold(v.sum_definite(1 / (k * (k + 1)), k, p.integer(1), n), n=-3)
    # integer bounds: from 7 down to 1 is minus the terms at 2..6, two of them undefined
    with pytest.raises(v.SumError, match="undefined at k = 4, which lies between the bounds of this backwards"):
        v.sum_definite(1 / ((k - 5) * (k - 4)), k, p.integer(7), p.integer(1))
    above = v.sum_definite(1 / ((k - 5) * (k - 4)), k, p.integer(9), p.integer(6))
    assert value_at(above) == karr_sum(lambda j: Fraction(1, (j - 5) * (j - 4)), 9, 6)
    rng = random.Random(11)
    for _ in range(16):
        a, d, lo = rng.randint(-3, 6), rng.randint(1, 3), rng.randint(-3, 3)
        f = lambda j: None if j in (a, a + d) else Fraction(1, (j - a) * (j - a - d))
        term = 1 / ((k - a) * (k - a - d))
        span = range(lo - 8, lo + 9)
        shapes = [(p.integer(lo), n, [((lo, y), {"n": y}) for y in span]),
                  (m, p.integer(lo), [((x, lo), {"m": x}) for x in span]),
                  (m, n, [((x, y), {"m": x, "n": y}) for x in span for y in span])]
        for lo_e, hi_e, points in shapes:
            try:
                r = v.sum_definite(term, k, lo_e, hi_e)
            except v.SumError as e:
                # the antidifference Σ_{j=1..d} 1/(k-a-j)/d has no value at the integer bound
                assert e.code == "E-SUM-003" and a <= lo <= a + d + 1, (a, d, lo)
                continue
            for (x, y), at in points:
                if conditions_hold(r, **at):
                    assert value_at(r, **at) == karr_sum(f, x, y), (a, d, lo, x, y)
            if hi_e is n and lo_e is not m:
                # forward ranges that stop before the first pole are all claimed
                top = min([q for q in (a, a + d) if q >= lo], default=lo + 8) - 1
                assert all(conditions_hold(r, n=at) for at in range(lo - 1, top + 1)), (a, d, lo)
    # gamma poles: k·k! = k·Γ(k+1) has none at k ≥ 0 and one at every k ≤ -1
    r = v.sum_definite(k * p.func("gamma", [k + 1]), k, m, p.integer(6))
    assert conditions_hold(r, m=0) and not conditions_hold(r, m=-1)
    for lo in range(0, 10):
        assert value_at(r, m=lo) == karr_sum(lambda j: j * math.factorial(j), lo, 6)


# ---- Zeilberger recurrences from the bottom of their range -----------------------------------


def zeil_terms(p, n, k):
    b = p.func("binomial", [n, k])
    minus = p.integer(-1) ** k
    return [
        ("(-1)^k k binomial", minus * k * b, lambda N, K: (-1) ** K * K * math.comb(N, K)),
        ("(-1)^k k^2 binomial", minus * k**2 * b, lambda N, K: (-1) ** K * K * K * math.comb(N, K)),
        ("k binomial", k * b, lambda N, K: K * math.comb(N, K)),
        ("k^2 binomial^2", k**2 * b**2, lambda N, K: K * K * math.comb(N, K) ** 2),
        ("binomial/(k+1)", b / (k + 1), lambda N, K: Fraction(math.comb(N, K), K + 1)),
        ("2^k k binomial", p.integer(2) ** k * k * b, lambda N, K: 2**K * K * math.comb(N, K)),
        ("(-1)^k binomial/(k+2)", minus * b / (k + 2), lambda N, K: Fraction((-1) ** K * math.comb(N, K), K + 2)),
    ]


@pytest.mark.parametrize("index", range(7))
def test_zeilberger_recurrences_hold_on_exact_sums_from_their_start(index):
    p = v.ExprPool()
    n, k = p.symbol("n"), p.symbol("k")
    name, term, F = zeil_terms(p, n, k)[index]
    cert = v.zeilberger(term, n, k)
    verdict = cert.boundary_at(p.integer(0), n)
    if verdict["boundary"] == "unknown":
        return
    sn = sympy.Symbol("n")
    a = [to_sympy(c, {"n": sn}) for c in cert.coeffs]
    rhs = 0 if verdict["boundary"] == "vanishes" else to_sympy(verdict["rhs"], {"n": sn})
    S = lambda N: exact_sum(lambda K: F(N, K), 0, N)
    start = max(0, verdict["valid_from"] if verdict["valid_from"] is not None else 0)
    assert start <= 2, (name, start)
    for N in range(start, 11):
        lhs = sum(Fraction(str(ai.subs(sn, N))) * S(N + i) for i, ai in enumerate(a))
        assert lhs == Fraction(str(sympy.sympify(rhs).subs(sn, N))), (name, N)


def test_zeilberger_certificate_pole_in_n_raises_the_start():
    p = v.ExprPool()
    n, k = p.symbol("n"), p.symbol("k")
    cert = v.zeilberger(p.integer(-1) ** k * k * p.func("binomial", [n, k]), n, k)
    # S(n) = -[n = 1]: S(n+1) = 0 fails at n = 0, where the certificate has a pole
    assert cert.boundary_valid_from == 1
    assert any("pole at n = 0" in s for s in cert.side_conditions)


# ---- q-Zeilberger under a step budget ---------------------------------------------------------


def test_q_zeilberger_budget_stops_do_not_outlive_their_call():
    p = v.ExprPool()
    q, n, k = p.symbol("q"), p.symbol("n"), p.symbol("k")
    qb = p.func("qbinomial", [n, k])
    for term in (qb**3, qb**2 * q ** (k * k)):
        for steps in (1, 2, 9, 30, 58, 107, 177):
            with pytest.raises(v.BudgetExceededError) as info:
                with v.context(max_steps=steps):
                    q_zeilberger(term, q, n, k)
            assert info.value.code == "E-BUDGET-002"
            assert q_zeilberger(qb, q, n, k).order == 2


# ---- exact constants and honest truncations in series ----------------------------------------


def test_series_of_gamma_keeps_euler_constant_exact():
    p = v.ExprPool()
    x = p.symbol("x")
    terms = v.series(p.func("gamma", [x]), x, p.integer(1), 3).expr.node()[1]
    s = sum(to_sympy(t, {"x": X}) for t in terms if t.node()[0] != "big_o")
    s = s.replace(sympy.Function("trigamma"), lambda z: sympy.polygamma(1, z))
    assert not s.atoms(sympy.Float), s
    expected = sympy.series(sympy.gamma(X), X, 1, 3).removeO()
    assert sympy.simplify(s - expected) == 0


@pytest.mark.parametrize("order", [1, 2, 3])
def test_puiseux_of_x_to_the_x_refuses_at_every_order(order):
    p = v.ExprPool()
    x = p.symbol("x")
    log_x = p.func("log", [x])
    # 1 + O(x) and O(x) would hide x·log x in each of these
    for e in (x**x, p.func("exp", [x * log_x]), x * log_x, x + x * log_x):
        with pytest.raises(v.SeriesError) as info:
            puiseux_series(e, x, p.integer(0), order)
        assert info.value.code == "E-SERIES-005", e
        with pytest.raises(v.SeriesError) as info:
            v.series(e, x, p.integer(0), order)
        assert info.value.code in ("E-SERIES-001", "E-SERIES-004"), e


def _random_expansion_case(rng):
    """A composition at 0 in SymPy: heads over x, √x and x·log x, so some
    cases have logarithmic terms (which no Taylor or Puiseux series holds)."""
    atoms = [X, X**2, 1 + X, 2 * X - X**2, sympy.sqrt(X), X * sympy.log(X), X**2 * sympy.log(X)]
    heads = [sympy.exp, sympy.sin, sympy.cos, sympy.atan, lambda a: sympy.log(1 + a), lambda a: 1 / (1 + a)]
    e = rng.choice(atoms)
    for _ in range(rng.randint(1, 2)):
        e = rng.choice(heads)(e) if rng.random() < 0.6 else e * rng.choice(atoms) + rng.choice(atoms)
    return e


@functools.cache
def _expansion_oracle():
    """The cases of the test below with SymPy's expansions, computed once for
    both engines: (e, n, want, fractional, logarithmic), SymPy's own
    refusals left out."""
    rng = random.Random(12)
    cases = []
    for _ in range(40):
        e, n = _random_expansion_case(rng), rng.randint(1, 3)
        try:
            want = sympy.series(e, X, 0, n).removeO()
            beyond = sympy.series(e, X, 0, n + 1).removeO()
        except (sympy.PoleError, NotImplementedError):
            continue
        fractional = any(not t.as_coeff_exponent(X)[1].is_integer for t in sympy.Add.make_args(sympy.expand(want)))
        logarithmic = want.has(sympy.log(X)) or beyond.has(sympy.log(X))
        cases.append((e, n, want, fractional, logarithmic))
    return cases


@pytest.mark.parametrize("engine", ["series", "puiseux"])
def test_expansions_never_hide_a_term_below_their_order(engine):
    """Random compositions at 0 against SymPy's expansion: an answer to order
    n has SymPy's terms below x^n exactly; where SymPy's expansion has a
    logarithm (x·log x) or a fractional power the Taylor route cannot take,
    the call refuses."""
    answered = 0
    for e, n, want, fractional, logarithmic in _expansion_oracle():
        p = v.ExprPool()
        x = p.symbol("x")
        try:
            if engine == "series":
                got_expr = v.series(from_sympy(p, e, {"x": x}), x, p.integer(0), n).expr
                got = sum(to_sympy(t, {"x": X}) for t in got_expr.node()[1] if t.node()[0] != "big_o")
            else:
                r = puiseux_series(from_sympy(p, e, {"x": x}), x, p.integer(0), n)
                got = sum(to_sympy(c, {}) * X ** sympy.Rational(str(q)) for q, c in r.terms)
        except v.SeriesError:
            continue
        answered += 1
        assert not logarithmic and (engine == "puiseux" or not fractional), (e, n, got)
        assert sympy.simplify(sympy.expand(got - want)) == 0, (e, n, got, want)
    assert answered >= 10, answered
