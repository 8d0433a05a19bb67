"""Expansions at a branch point of a radical: the derivative there has no
value, so the series must either agree with SymPy or refuse with
E-SERIES-004, never return a coefficient folded from 0·0^(-1/2)."""
import pytest
import sympy as sp

import vantorel as v
from oracles import to_sympy

X = sp.Symbol("x")


def cases(pool, x):
    third = pool.rational(1, 3)
    return [
        (v.sqrt(x**2 + x**3), sp.sqrt(X**2 + X**3)),
        (v.sqrt(x**2 + x**4) * v.cos(x), sp.sqrt(X**2 + X**4) * sp.cos(X)),
        ((x**3 + x**4) ** third, (X**3 + X**4) ** sp.Rational(1, 3)),
    ]


@pytest.mark.parametrize("order", [1, 2, 3, 4])
def test_branch_point_gives_the_true_series_or_refuses(order):
    pool = v.ExprPool()
    x = pool.symbol("x")
    for e, se in cases(pool, x):
        ref = sp.series(se, X, 0, order).removeO()
        try:
            s = v.series(e, x, 0, order)
        except v.SeriesError as err:
            assert err.code == "E-SERIES-004", (se, order)
            assert "the expansion point is a branch point" in str(err)
            continue
        got = to_sympy(s.truncated(), {"x": X})
        assert sp.simplify(got - ref) == 0, (se, order, got, ref)


def test_an_integral_rational_exponent_is_no_radical():
    # pool.rational(6, 2) is the Rational node 3/1: an integer power, with a
    # Taylor series, not a branch point; the sums read it as the integer too.
    pool = v.ExprPool()
    x, k, n = pool.symbol("x"), pool.symbol("k"), pool.symbol("n")
    three = pool.rational(6, 2)
    for e, se in [(v.sin(x) ** three, sp.sin(X) ** 3), ((x + x**2) ** three, (X + X**2) ** 3),
                  (x ** pool.rational(4, 2) * v.cos(x), X**2 * sp.cos(X))]:
        got = to_sympy(v.series(e, x, 0, 7).truncated(), {"x": X})
        assert sp.expand(got - sp.series(se, X, 0, 7).removeO()) == 0, se
    K, N = sp.symbols("k n", integer=True, positive=True)
    got = to_sympy(v.sum_definite(k**three, k, pool.integer(1), n).value, {"n": N})
    assert sp.expand(got - sp.summation(K**3, (K, 1, N))) == 0


def test_a_branch_point_expansion_is_a_taylor_series_only_on_both_sides():
    # The expansion for h > 0 is a Taylor series when every power below the
    # order is an integer and the side h < 0 has the same coefficients:
    # sqrt(x^4 + x^6) = x^2·sqrt(1 + x^2) on both sides; sqrt(x^2 + x^3) is
    # |x|·sqrt(1 + x), x + … for x > 0 but −x − … for x < 0.
    pool = v.ExprPool()
    x = pool.symbol("x")
    answered = [
        (v.sqrt(x**4 + x**6), sp.sqrt(X**4 + X**6), 7),
        (v.sqrt(x**4 + x**6) * v.cos(x), sp.sqrt(X**4 + X**6) * sp.cos(X), 6),
        (v.sqrt(x**2 + x**3), sp.sqrt(X**2 + X**3), 1),  # O(x) on both sides
    ]
    for e, se, order in answered:
        got = to_sympy(v.series(e, x, 0, order).truncated(), {"x": X})
        assert sp.expand(got - sp.series(se, X, 0, order).removeO()) == 0, (se, order, got)
    refused = [
        (v.sqrt(x**2 + x**3), 2, "its expansions on the two sides of the point differ at h^1"),
        (v.sqrt(1 - v.cos(x)), 3, "its expansions on the two sides of the point differ at h^1"),
        (v.sqrt(x) * v.exp(x), 2, "has the fractional power |h|^(1/2)"),
        # x^(3/2) has no real value for x < 0.
        (v.log(1 + x) * x ** pool.rational(3, 2), 1, "no expansion for h < 0 could be confirmed"),
    ]
    for e, order, why in refused:
        with pytest.raises(v.SeriesError) as info:
            v.series(e, x, 0, order)
        assert info.value.code == "E-SERIES-004" and why in str(info.value), str(info.value)
