"""The Risch–Norman tier of integrate: antiderivatives of exp/log integrands
differentiated back by SymPy, compared with SymPy's own integrate; declines
never turn into wrong answers."""
import pytest
import sympy

import vantorel as v
from oracles import to_sympy

X = sympy.Symbol("x")


def table(x):
    E, L = v.exp, v.log
    return {
        "x^3 e^(2x)": x**3 * E(2 * x),
        "(x^2+1) e^(-x/2)": (x**2 + 1) * E(-x / 2),
        "x^3 log(x+1)^2": x**3 * L(x + 1) ** 2,
        "(x+2) log(x)^3": (x + 2) * L(x) ** 3,
        "e^(x/4) e^(x/6)": E(x / 4) * E(x / 6),
        "x e^(x/2) e^(x/3)": x * E(x / 2) * E(x / 3),
        "log(x)/x": L(x) / x,
        "(2x+1)/(x^2+x)": (2 * x + 1) / (x**2 + x),
    }


@pytest.mark.parametrize("name", list(table(v.ExprPool().symbol("x"))))
def test_solved_by_the_risch_norman_tier(name):
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = table(x)[name]
    result = v.integrate(f, x)
    F, sf = to_sympy(result.value, {"x": X}), to_sympy(f, {"x": X})
    assert sympy.simplify(sympy.diff(F, X) - sf) == 0
    # SymPy integrates every entry of the table as well.
    assert not sympy.integrate(sf, X).has(sympy.Integral)


def test_the_step_is_named_risch_norman():
    pool = v.ExprPool()
    x = pool.symbol("x")
    # The Risch dispatcher leaves eˣ·exp(x + e^(2x)) undecided: the exponent
    # derivative 1 + 2e^(2x) is no bare exponential.
    result = v.integrate(v.exp(x) * v.exp(x + v.exp(2 * x)), x)
    assert result.steps[0]["rule"] == "risch_norman"


def test_non_elementary_is_still_refused():
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(v.IntegrationError):
        v.integrate(v.exp(x**2), x)
