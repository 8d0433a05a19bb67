"""residue: exact residues of rational functions against SymPy's residue at
Gaussian-rational poles of orders 1 to 6 and at non-poles, the engine's
errors E-RESIDUE-001…004 and the point conversions (E-RESIDUE-005)."""
import decimal
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy

X = sympy.Symbol("x")


@pytest.fixture
def env():
    pool = v.ExprPool()
    return pool, pool.symbol("x")


def as_sympy(e):
    return sympy.nsimplify(to_sympy(e, {"x": X}))


def test_random_rational_functions_match_sympy(env):
    pool, x = env
    rng = random.Random(31)
    points = [(0, 0), (1, 0), (Fraction(-1, 2), 0), (0, 1), (1, -2), (Fraction(1, 3), Fraction(2, 5))]
    for trial in range(6):
        poles = rng.sample(points, rng.randint(1, 3))
        factors = []
        for re, im in poles:
            p = sympy.Rational(re) + sympy.I * sympy.Rational(im)
            k = rng.randint(1, 6)
            factors.append((X - p) ** k)
            if im != 0:  # keep the coefficients rational
                factors.append((X - sympy.conjugate(p)) ** k)
        den = sympy.Mul(*factors)
        num = sum(rng.randint(-5, 5) * X**k for k in range(rng.randint(0, 4))) or sympy.Integer(1)
        ours_f = from_sympy(pool, num, {"x": x}) * from_sympy(pool, sympy.expand(den), {"x": x}) ** -1
        for re, im in poles + [(2, 3), (Fraction(1, 7), 0)]:
            p = sympy.Rational(re) + sympy.I * sympy.Rational(im)
            got = v.residue(ours_f, x, (Fraction(re), Fraction(im)))
            assert sympy.simplify(as_sympy(got) - sympy.residue(num / den, X, p)) == 0, (num / den, p)


def test_named_values(env):
    pool, x = env
    assert v.residue(1 / x, x, 0) == pool.integer(1)
    assert v.residue(x**-2, x, 0) == pool.integer(0)
    assert as_sympy(v.residue(1 / (x**2 + 1), x, 1j)) == -sympy.I / 2
    assert v.residue(x / x, x, 0) == pool.integer(0)
    assert v.residue(1 / (x - 1), x, 2) == pool.integer(0)
    assert as_sympy(v.residue(x**3 / (x**2 + 1) ** 2, x, (0, 1))) == sympy.residue(X**3 / (X**2 + 1) ** 2, X, sympy.I)


@pytest.mark.parametrize("make, code, message", [
    (lambda pool, x: v.sin(x) / x, "E-RESIDUE-001", "residue: not a rational function of the variable"),
    (lambda pool, x: x ** -40, "E-RESIDUE-003", "residue: pole order 40 too high"),
])
def test_engine_errors(env, make, code, message):
    pool, x = env
    with pytest.raises(v.VantorelError) as info:
        v.residue(make(pool, x), x, 0)
    assert type(info.value) is v.VantorelError
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {message}\nRemediation: ")
    assert info.value.span is None


def test_points_accepted(env):
    pool, x = env
    f = 1 / ((x - 1) * (2 * x - 1) * (x**2 + 4) * (x**2 + 1))
    F = to_sympy(f, {"x": X})
    for point, exact in [(1, 1), (Fraction(1, 2), sympy.Rational(1, 2)), (2j, 2 * sympy.I), ((0, 1), sympy.I),
                         ((Fraction(1, 2), 0), sympy.Rational(1, 2)), (10**30, 10**30), (True, 1)]:
        assert sympy.simplify(as_sympy(v.residue(f, x, point)) - sympy.residue(F, X, exact)) == 0, point


@pytest.mark.parametrize("point, type_name", [
    (0.5, "float"), (decimal.Decimal(1), "Decimal"), ((1, 2, 3), "tuple"), ((0.5, 0), "tuple"),
    (0.5j, "complex"),
])
def test_points_refused(env, point, type_name):
    pool, x = env
    with pytest.raises(v.VantorelError) as info:
        v.residue(1 / x, x, point)
    assert type(info.value) is v.VantorelError
    assert info.value.code == "E-RESIDUE-005"
    message = str(info.value).split("\n")[0]
    assert message.startswith("[E-RESIDUE-005] residue: the point must be an exact constant in ℚ(i), got ")
    assert message.endswith(type_name)
    assert info.value.remediation.startswith("pass an int, a fractions.Fraction, a complex with integral parts")


@pytest.mark.parametrize("point", ["1", None, object()])
def test_points_of_no_number_type_are_type_errors(env, point):
    pool, x = env
    with pytest.raises(TypeError, match=r"^argument 'point': expected an exact number, got "):
        v.residue(1 / x, x, point)


def test_expr_point_and_foreign_pool_refused(env):
    pool, x = env
    with pytest.raises(v.VantorelError) as info:
        v.residue(1 / x, x, pool.integer(0))
    assert info.value.code == "E-RESIDUE-005" and str(info.value).split("\n")[0].endswith("Expr")
    other = v.ExprPool().symbol("x")
    with pytest.raises(v.PoolError):
        v.residue(1 / x, other, 0)
