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
            assert "is an indeterminate form" in str(err)
            continue
        got = to_sympy(s.truncated(), {"x": X})
        assert sp.simplify(got - ref) == 0, (se, order, got, ref)
