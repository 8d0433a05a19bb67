"""series and the Series class: coefficients against mpmath and SymPy,
refusals and reports, argument conversion."""
import fractions
import random

import mpmath
import pytest
import sympy as sp

import vantorel as v
from oracles import to_sympy

X = sp.Symbol("x")


def coefficients(series):
    """Our coefficients {k: SymPy value} read off the terms c·h^k of the series.

    The terms are products of the coefficient and h^k (flattened by the pool),
    and h is the base of the O(h^order) term; reading them off avoids
    expanding large exact coefficients in SymPy.
    """
    terms = series.expr.node()[1]
    big_o = next(t for t in terms if t.node()[0] == "big_o")
    h = big_o.node()[1].node()[1]
    out = {}
    for t in terms:
        if t is big_o or t == big_o:
            continue
        factors = t.node()[1] if t.node()[0] == "mul" else [t]
        k, rest = 0, list(factors)
        for f in factors:
            node = f.node()
            if f == h:
                k = 1
            elif node[0] == "pow" and node[1] == h:
                k = int(to_sympy(node[2]))
            else:
                continue
            rest.remove(f)
            break
        else:
            rest.remove(next(f for f in factors if f.node()[0] == "integer" and f.node()[1] == "1"))
        assert k not in out
        out[k] = sp.Mul(*[to_sympy(f, {"x": X}) for f in rest])
    return out


def random_pair(rng, pool, x, depth):
    """A random composition as (Expr, SymPy expression)."""
    if depth == 0:
        c = sp.Rational(rng.choice([1, 2, -1, 3, sp.Rational(1, 2)]))
        k = rng.choice([1, 1, 2])
        vc = pool.integer(int(c)) if c.q == 1 else pool.rational(int(c.p), int(c.q))
        return vc * (x if k == 1 else x**k), c * X**k
    u, su = random_pair(rng, pool, x, depth - 1)
    op = rng.randrange(9)
    if op == 0:
        return v.sin(u), sp.sin(su)
    if op == 1:
        return v.cos(u), sp.cos(su)
    if op == 2:
        return v.exp(u), sp.exp(su)
    if op == 3:
        return v.atan(u), sp.atan(su)
    if op == 4:
        return v.log(1 + u * u), sp.log(1 + su**2)
    if op == 5:
        return v.sqrt(1 + u * u), sp.sqrt(1 + su**2)
    if op == 6:
        return (u + 2) / (1 + u * u), (su + 2) / (1 + su**2)
    w, sw = random_pair(rng, pool, x, depth - 1)
    return (u + w, su + sw) if op == 7 else (u * w, su * sw)


@pytest.mark.parametrize("seed", range(4))
def test_random_compositions_against_mpmath_taylor(seed):
    # mpmath's Taylor coefficients by high-precision numerical differentiation
    # are the oracle here: SymPy's own series takes minutes on some of these.
    mpmath.mp.dps = 40
    rng = random.Random(seed)
    refused = 0
    for _ in range(50):
        pool = v.ExprPool()
        x = pool.symbol("x")
        e, se = random_pair(rng, pool, x, rng.choice([1, 2, 2, 3]))
        point = sp.Rational(rng.choice([0, 0, sp.Rational(1, 2), 1, -1, sp.Rational(-1, 3)]))
        order = rng.randint(1, 12)
        arg = 0 if point == 0 else fractions.Fraction(int(point.p), int(point.q))
        try:
            s = v.series(e, x, arg, order)
        except v.SeriesError as err:
            # Derivatives of deep compositions may outgrow the work ceiling:
            # a refusal is allowed, a wrong coefficient is not.
            assert err.code == "E-SERIES-003", (se, point, order)
            refused += 1
            continue
        ours = coefficients(s)
        assert set(ours) <= set(range(order))
        ref = mpmath.taylor(sp.lambdify(X, se, "mpmath"), mpmath.mpf(point.p) / point.q, order - 1)
        for k in range(order):
            got = mpmath.mpf(str(sp.N(ours.get(k, 0), 40)))
            assert abs(got - ref[k]) < mpmath.mpf(10) ** -20 * (1 + abs(ref[k])), (se, point, order, k)
    assert refused <= 5


def laurent_cases(pool, x):
    return [
        (1 / x, 1 / X),
        (v.sin(x) / x**2, sp.sin(X) / X**2),
        (v.cos(x) / x**3, sp.cos(X) / X**3),
        (1 / (x**2 - x), 1 / (X**2 - X)),
        (1 / (x * (1 + x)), 1 / (X * (1 + X))),
        ((x + 2) / (x**3 * (1 - 2 * x)), (X + 2) / (X**3 * (1 - 2 * X))),
        (1 / v.sin(x), 1 / sp.sin(X)),
        (x / (1 - v.cos(x)), X / (1 - sp.cos(X))),
        (1 / (v.exp(x) - 1), 1 / (sp.exp(X) - 1)),
        (v.exp(x) / (x - x**2), sp.exp(X) / (X - X**2)),
        (v.tan(x) / x**4, sp.tan(X) / X**4),
        (x**3, X**3),
        (v.atan(x) / v.sin(x) ** 3, sp.atan(X) / sp.sin(X) ** 3),
    ]


@pytest.mark.parametrize("order", [1, 2, 5, 9])
def test_laurent_series_and_the_rescue_by_division_against_sympy(order):
    pool = v.ExprPool()
    x = pool.symbol("x")
    for e, se in laurent_cases(pool, x):
        ours = coefficients(v.series(e, x, 0, order))
        ref = sp.series(se, X, 0, order).removeO()
        low = min([0, *ours])
        for k in range(low - 5, order):
            assert ours.get(k, 0) == ref.coeff(X, k), (se, order, k)
        assert max(ours, default=0) < order


def unfolded_zeros(pool, p):
    """Zeros the simplifier leaves unfolded (products of radicals of different
    bases, logs of products, the two spellings of a square root); for some p
    their doubles are a rounding error, not 0."""
    n, two, half = pool.integer(p), pool.integer(2), pool.rational(1, 2)
    return [
        two ** half * n ** half - (2 * n) ** half,
        v.log(2 * n) - v.log(two) - v.log(n),
        v.sqrt(n) - n ** half,
    ]


@pytest.mark.parametrize("p", [2, 3, 7, 13, 15, 58, 59])
def test_a_coefficient_the_simplifier_leaves_unfolded_is_no_divisor(p):
    # Dividing by such a zero, or taking its log, read 1/0 as a large number:
    # 1/(x + z) came out as 1/z − x/z² (it is 1/x), and a leading denominator
    # coefficient z made a pole x^-1 that is not there. Each expansion is the
    # true one or refused.
    pool = v.ExprPool()
    x = pool.symbol("x")
    for z in unfolded_zeros(pool, p):
        for e, se in [
            (1 / (x * z + x**2), 1 / X**2),
            (1 / (v.sin(x) * z + x**2 * v.exp(x)), 1 / (X**2 * sp.exp(X))),
            (1 / (x + z), 1 / X),
            (1 / (v.sin(x) + z), 1 / sp.sin(X)),
            (v.log(x + z), None),
            (v.sqrt(x + z), None),
        ]:
            try:
                ours = coefficients(v.series(e, x, 0, 2))
            except v.SeriesError as err:
                assert err.code == "E-SERIES-004", (p, e)
                continue
            assert se is not None, (p, e, ours)
            ref = sp.series(se, X, 0, 2).removeO()
            assert set(ours) <= set(range(-2, 2)), (p, e)
            for k in range(-2, 2):
                assert abs(sp.N(ours.get(k, 0) - ref.coeff(X, k), 50)) < 1e-40, (p, e, k)
        # A radicand that may vanish at the point is a branch point: even to
        # order 1, sqrt(x + z) is no constant plus O(x).
        for e in (v.sqrt(x + z), (x + z) ** pool.rational(1, 3), v.log(x + z)):
            with pytest.raises(v.SeriesError) as info:
                v.series(e, x, 0, 1)
            assert info.value.code == "E-SERIES-004", (p, e)
    if p == 2:
        # exp(log 3) − 3 folds to 0: log 3 is a branch point of sqrt(e^x − 3).
        f, at = v.sqrt(v.exp(x) - 3), v.log(pool.integer(3))
        for order in (1, 2):
            with pytest.raises(v.SeriesError) as info:
                v.series(f, x, at, order)
            assert info.value.code == "E-SERIES-004"
    # A coefficient that is provably non-zero still divides.
    r7 = pool.integer(7) ** pool.rational(1, 2)
    ours = coefficients(v.series(1 / (x * r7 + x**2), x, 0, 1))
    assert sp.simplify(ours[-1] - 1 / sp.sqrt(7)) == 0 and sp.simplify(ours[0] + sp.Rational(1, 7)) == 0
    ours = coefficients(v.series(1 / (x + r7), x, 0, 2))
    assert sp.simplify(ours[0] - 1 / sp.sqrt(7)) == 0 and sp.simplify(ours[1] + sp.Rational(1, 7)) == 0


def test_poles_at_points_whose_values_fold_to_zero():
    # sqrt(2)^2 − 2 and exp(log 3) − 3 are 0 (their doubles 4.4e-16: read as
    # numbers, the pole at the point vanished into a constant 1/4.4e-16).
    pool = v.ExprPool()
    x = pool.symbol("x")
    H = sp.Symbol("h")
    for e, se, at, sat in [
        (1 / (x**2 - 2), 1 / (X**2 - 2), v.sqrt(pool.integer(2)), sp.sqrt(2)),
        (1 / (v.exp(x) - 3), 1 / (sp.exp(X) - 3), v.log(pool.integer(3)), sp.log(3)),
        (x / (v.exp(x) - 3) ** 2, X / (sp.exp(X) - 3) ** 2, v.log(pool.integer(3)), sp.log(3)),
    ]:
        s = v.series(e, x, at, 3)
        body = [t for t in s.expr.node()[1] if t.node()[0] != "big_o"]
        ours = sp.expand(sp.Add(*[to_sympy(t, {"x": X}) for t in body]).subs(X, sat + H))
        ref = sp.series(se.subs(X, sat + H), H, 0, 3).removeO()
        for k in range(-2, 3):
            assert abs(sp.N(ours.coeff(H, k) - ref.coeff(H, k), 40)) < 1e-30, (se, k)

def test_high_orders_against_sympy_ring_series():
    # Orders the derivative route could not reach; SymPy's truncated
    # power-series ring is the independent oracle.
    from sympy.polys.domains import QQ
    from sympy.polys.rings import ring
    from sympy.polys.ring_series import rs_atan, rs_exp, rs_log, rs_mul, rs_pow, rs_sin, rs_tan

    R, t = ring("t", QQ)
    pool = v.ExprPool()
    x = pool.symbol("x")
    cases = [
        (v.tan(x), rs_tan(t, t, 200), 0, 200),
        (v.exp(v.sin(x)), rs_exp(rs_sin(t, t, 120), t, 120), 0, 120),
        (v.log(1 + v.atan(x)) / (1 + x) ** 3, rs_mul(rs_log(1 + rs_atan(t, t, 90), t, 90), rs_pow(1 + t, -3, t, 90), t, 90), 0, 90),
        # a pole: the rescue divides two expansions of the arithmetic route
        ((v.tan(x) - v.sin(x)) / x**5, (rs_tan(t, t, 85) - rs_sin(t, t, 85)), -5, 80),
    ]
    for e, ref, shift, order in cases:
        ours = coefficients(v.series(e, x, 0, order))
        want = {k + shift: c for (k,), c in ref.terms() if k + shift < order}
        assert {k: c for k, c in ours.items() if c != 0} == {k: sp.Rational(c.numerator, c.denominator)
                                                             for k, c in want.items() if c != 0}, e


@pytest.mark.parametrize("seed,big", [(0, False), (1, False), (2, False), (3, True), (4, True)])
def test_integer_compositions_against_sympy_ring_series(seed, big):
    # Integer constants, sums, products, powers and sin, cos, tan, exp,
    # sinh, cosh of series without a constant term: the family whose k!·c_k
    # stay integers, at orders from 1 to past the small-order route. With
    # `big`, constants up to 10^12 and orders up to 21 put the machine-word
    # recurrences on both sides of an overflow.
    from sympy.polys.domains import QQ
    from sympy.polys.rings import ring
    from sympy.polys.ring_series import rs_cos, rs_cosh, rs_exp, rs_mul, rs_pow, rs_sin, rs_sinh, rs_tan

    R, t = ring("t", QQ)
    heads = [(v.sin, rs_sin), (v.cos, rs_cos), (v.tan, rs_tan), (v.exp, rs_exp), (v.sinh, rs_sinh), (v.cosh, rs_cosh)]
    rng = random.Random(seed)

    def pair(pool, x, depth, n):
        if depth == 0:
            if rng.random() < 0.7:
                return x, t
            c = rng.choice([-10**12, 10**9 + 7, 99991]) if big and rng.random() < 0.3 else rng.randint(-3, 3)
            return pool.integer(c), R(c)
        u, ru = pair(pool, x, depth - 1, n)
        op = rng.random()
        if op < 0.5:
            c = ru.coeff(1)
            if c != 0:  # the heads are taken at 0
                u, ru = u - pool.integer(int(c)), ru - c
            ours, theirs = rng.choice(heads)
            return ours(u), theirs(ru, t, n)
        if op < 0.85:
            w, rw = pair(pool, x, depth - 1, n)
            return (u + w, ru + rw) if op < 0.65 else (u * w, rs_mul(ru, rw, t, n))
        k = rng.randint(0, 4)
        return u**k, rs_pow(ru, k, t, n)

    for i in range(30):
        n = rng.choice([5, 10, 14, 18, 20, 21, 22]) if big else 160 if i == 0 else rng.choice([1, 2, 3, 7, 12, 25, 40])
        pool = v.ExprPool()
        x = pool.symbol("x")
        e, ref = pair(pool, x, rng.randint(2, 4), n)
        ours = {k: c for k, c in coefficients(v.series(e, x, 0, n)).items() if c != 0}
        want = {k: sp.Rational(c.numerator, c.denominator) for (k,), c in ref.terms() if k < n and c != 0}
        assert ours == want, (e, n)


def test_series_shape_point_and_members():
    pool = v.ExprPool()
    x = pool.symbol("x")
    s = v.series(v.exp(x), x, 3, 3)
    text = str(s.expr)
    assert str(s) == text and repr(s) == f"Series({text})"
    # h = x + (−1)·3 as built, never simplified.
    assert ("O((x + (-1 * 3))^3)" in text) or ("O((x + (3 * -1))^3)" in text)
    assert s.expr.node()[0] == "add" and any(t.node()[0] == "big_o" for t in s.expr.node()[1])
    assert all(t.node()[0] != "big_o" for t in s.truncated().node()[1])
    assert sp.simplify(to_sympy(s.truncated(), {"x": X}) - sp.series(sp.exp(X), X, 3, 3).removeO()) == 0
    assert type(s).__module__ == "builtins"
    zero = v.series(pool.integer(0), x, 0, 3)
    assert zero.truncated() == pool.integer(0) and str(zero) == "(O(x^3))"  # a one-child sum
    one = v.series(1 + x, x, 0, 2)
    assert sp.expand(to_sympy(one.truncated(), {"x": X}) - (1 + X)) == 0
    with pytest.raises(TypeError):
        type(s)()


def test_points_orders_and_pools():
    pool, other = v.ExprPool(), v.ExprPool()
    x, y = pool.symbol("x"), other.symbol("x")
    e = v.exp(x)
    for point in [0, fractions.Fraction(1, 2), pool.integer(2), 0.5]:
        assert isinstance(v.series(e, x, point, 2), type(v.series(e, x, 0, 1)))
    with pytest.raises(ValueError) as info:
        v.series(e, x, 0, 2000000)
    assert str(info.value) == "series order must be at most 1048576 (got 2000000)"
    with pytest.raises(OverflowError):
        v.series(e, x, 0, 2**32)
    with pytest.raises(v.SeriesError) as info:  # a negative order is the order error
        v.series(e, x, 0, -1)
    assert info.value.code == "E-SERIES-002"
    with pytest.raises(TypeError):
        v.series(e, x, 0, "3")
    for args in [(e, x, other.integer(1), 2), (e, y, 0, 2)]:
        with pytest.raises(v.PoolError):
            v.series(*args)
    # 2^20 passes the check and reaches the engine, which the budget stops.
    v.push_budget(max_steps=3)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.series(v.sqrt(1 + v.sqrt(1 + x)), x, 0, 1048576)
    finally:
        v.pop_budget()


NESTED = "E-SERIES-003"


def test_refusals_and_reports():
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(v.SeriesError) as info:
        v.series(v.sin(x), x, 0, 0)
    assert info.value.code == "E-SERIES-002"
    assert "series order must be >= 1 and reachable" in str(info.value)

    with pytest.raises(v.SeriesError) as info:
        v.series(v.sqrt(x), x, 0, 4)
    assert info.value.code == "E-SERIES-004"
    assert str(info.value).startswith(
        "[E-SERIES-004] the expansion point is a branch point of a radical in the expression, and its expansion "
        "for h > 0 has the fractional power |h|^(1/2) below the order: a Puiseux series, not a Taylor series")
    with pytest.raises(v.SeriesError) as info:
        v.series(v.log(x), x, 0, 3)
    assert "coefficient 0 of 3" in str(info.value)

    nested = v.sqrt(1 + v.sqrt(1 + v.sqrt(1 + x)))
    with pytest.raises(v.SeriesError) as info, v.context(max_steps=10**6):
        v.series(nested, x, 0, 60)
    assert info.value.code == NESTED
    assert "Taylor coefficients (internal work ceiling); refusing" in str(info.value)
    assert "of 60 Taylor" in str(info.value)
    # The ceiling counts the work of the call, not the pool's growth: the
    # nodes the first call left behind do not let a second one go further.
    for _ in range(2):
        with pytest.raises(v.SeriesError) as again:
            v.series(nested, x, 0, 60)
        assert str(again.value) == str(info.value)

    v.push_budget(max_steps=50)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.series(nested, x, 0, 60)
        assert info.value.code == "E-BUDGET-002"
    finally:
        v.pop_budget()
    # The thread's state is back: the same call without a budget still
    # reaches the ceiling, and a plain expansion works.
    with pytest.raises(v.SeriesError):
        v.series(nested, x, 0, 60)
    assert str(v.series(v.sin(x), x, 0, 4)).count("x") == 3


def test_unknown_function_is_a_differentiation_failure():
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = pool.func("mystery", [x]) if hasattr(pool, "func") else None
    if f is None:
        pytest.skip("no way to build an unknown function")
    with pytest.raises(v.SeriesError) as info:
        v.series(f, x, 0, 3)
    assert info.value.code == "E-SERIES-001"


def test_high_orders_of_small_arguments_against_closed_forms():
    # Orders past the cut of the checked Newton iterations, on arguments small
    # enough for the single call (the iteration itself is checked against
    # that call in the core tests); the rational power is log then exp.
    from math import factorial
    F = fractions.Fraction
    pool = v.ExprPool()
    x = pool.symbol("x")
    n = 1030

    def binomials(a):
        # binom(a, k) for k < n, each from the one before.
        out = [F(1)]
        for i in range(n - 1):
            out.append(out[-1] * (a - i) / (i + 1))
        return out.__getitem__

    cases = [
        (v.exp(x), lambda k: F(1, factorial(k))),
        (v.exp(-2 * x), lambda k: F((-2) ** k, factorial(k))),
        (v.log(1 + x), lambda k: F((-1) ** (k + 1), k) if k else F(0)),
        (v.sqrt(1 + x), binomials(F(1, 2))),
        ((1 + x) ** -3, binomials(-3)),
    ]
    for e, coeff in cases:
        ours = coefficients(v.series(e, x, 0, n))
        want = (coeff(k) for k in range(n))
        assert {k: c for k, c in ours.items() if c != 0} == {
            k: sp.Rational(c.numerator, c.denominator) for k, c in enumerate(want) if c != 0}, e


def test_coefficients_past_the_double_range_are_numbers():
    # Exact coefficients above 1.8·10³⁰⁸ overflow a double to ±∞ without being
    # infinite: the expansion returns them instead of calling the point a
    # singularity. SymPy's truncated power-series ring is the oracle.
    from sympy.polys.domains import QQ
    from sympy.polys.rings import ring
    from sympy.polys.ring_series import rs_mul, rs_pow, rs_sin

    R, t = ring("t", QQ)
    pool = v.ExprPool()
    x = pool.symbol("x")
    order = 120
    big = pool.integer(10) ** 400
    cases = [
        ((1 + x + x**2) ** 65536, rs_pow(1 + t + t**2, 65536, t, order)),  # x^95 passes 10^308
        (pool.integer(2) ** 2000 * (1 + x), 2**2000 * (1 + t)),
        (big * v.exp(x) * v.cos(x), None),
    ]
    for e, ref in cases:
        ours = {k: c for k, c in coefficients(v.series(e, x, 0, order)).items() if c != 0}
        if ref is None:
            want = {k: c for k, c in sp.Poly(sp.series(10**400 * sp.exp(X) * sp.cos(X), X, 0, 30).removeO(), X).as_dict().items()}
            want = {k[0]: c for k, c in want.items() if c != 0}
            assert {k: c for k, c in ours.items() if k < 30} == want, e
            continue
        want = {k: sp.Rational(c.numerator, c.denominator) for (k,), c in ref.terms() if k < order and c != 0}
        assert ours == want, e


def test_wide_coefficients_under_every_head_against_sympy_ring_series():
    # Arguments whose coefficients pass a few hundred bits: FLINT's own atan
    # and asin series end the process there (asin(x + 10^100·x³) to order 12),
    # so the table first, then a generated family of compositions with huge
    # and tiny rational coefficients at orders up to 60.
    from sympy.polys.domains import QQ
    from sympy.polys.rings import ring
    from sympy.polys.ring_series import (rs_asin, rs_atan, rs_cos, rs_exp, rs_log, rs_mul, rs_nth_root, rs_sin,
                                         rs_sinh, rs_tan)

    R, t = ring("t", QQ)
    heads = [(v.sin, rs_sin), (v.cos, rs_cos), (v.tan, rs_tan), (v.exp, rs_exp), (v.sinh, rs_sinh),
             (v.atan, rs_atan), (v.asin, rs_asin)]
    rng = random.Random(21)

    def number(pool):
        q = fractions.Fraction(rng.randint(-9, 9) * rng.choice([1, 10 ** rng.randint(100, 600)]),
                               rng.choice([1, 3, 7, 10 ** rng.randint(1, 600)]))
        c = pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)
        return c, QQ(q.numerator, q.denominator)

    def pair(pool, x, depth, n):
        if depth == 0:
            (c, rc), k = number(pool), rng.randint(1, 3)
            return c * x**k, rc * t**k
        u, ru = pair(pool, x, depth - 1, n)
        c0 = ru.coeff(1)
        if c0 != 0:  # the heads are taken at 0
            u, ru = u - pool.rational(int(c0.numerator), int(c0.denominator)), ru - c0
        op = rng.random()
        if op < 0.6:
            ours, theirs = rng.choice(heads)
            return ours(u), theirs(ru, t, n)
        if op < 0.65:
            return v.log(1 + u), rs_log(1 + ru, t, n)
        if op < 0.7:
            return v.sqrt(1 + u), rs_nth_root(1 + ru, 2, t, n)
        w, rw = pair(pool, x, depth - 1, n)
        return (u + w, ru + rw) if op < 0.85 else (u * w, rs_mul(ru, rw, t, n))

    def cases():
        for n in (12, 20, 60):
            for ours, theirs in [(v.asin, rs_asin), (v.atan, rs_atan)]:
                pool = v.ExprPool()
                x = pool.symbol("x")
                yield ours(x + pool.integer(10) ** 100 * x**3), x, theirs(t + 10**100 * t**3, t, n), n
        for _ in range(24):
            n = rng.choice([1, 2, 5, 12, 30, 60])
            pool = v.ExprPool()
            x = pool.symbol("x")
            e, ref = pair(pool, x, rng.randint(1, 2), n)
            yield e, x, ref, n

    for e, x, ref, n in cases():
        ours = {k: c for k, c in coefficients(v.series(e, x, 0, n)).items() if c != 0}
        want = {k: sp.Rational(int(c.numerator), int(c.denominator)) for (k,), c in ref.terms() if k < n and c != 0}
        assert ours == want, (str(e)[:200], n)
