"""The Fps class: built-in series and operations against SymPy, the error
table, the rational coercion, the snapshot of from_expr and its mended
failures."""
import decimal
import random
import threading
from fractions import Fraction

import pytest
import sympy as sp
from sympy.polys.domains import QQ
from sympy.polys.rings import ring
from sympy.polys.ring_series import (rs_atan, rs_cos, rs_exp, rs_log, rs_mul, rs_series_inversion,
                                      rs_sin, rs_tan)

import vantorel as v
from vantorel import Fps

X = sp.Symbol("x")


def sympy_coeffs(expr, n):
    """The first n Taylor coefficients at 0 of a SymPy expression."""
    poly = sp.series(expr, X, 0, n).removeO()
    return [Fraction(int(c.p), int(c.q)) for c in (sp.Rational(poly.coeff(X, k)) for k in range(n))]


def as_fractions(values):
    return [Fraction(c) for c in values]


BUILT_INS = [
    (Fps.exp_series, sp.exp(X)),
    (Fps.sin_series, sp.sin(X)),
    (Fps.cos_series, sp.cos(X)),
    (Fps.atan_series, sp.atan(X)),
    (Fps.log1p_series, sp.log(1 + X)),
]


@pytest.mark.parametrize("make, ref", BUILT_INS)
def test_built_in_series_against_sympy(make, ref):
    n = 60
    assert as_fractions(make().coeffs(n)) == sympy_coeffs(ref, n)


def test_binomial_series_for_random_rational_exponents():
    rng = random.Random(5)
    for _ in range(4):
        alpha = Fraction(rng.randint(-9, 9), rng.randint(1, 7))
        n = 50
        want = [Fraction(int(c.p), int(c.q)) for c in (sp.binomial(sp.Rational(alpha.numerator, alpha.denominator), k) for k in range(n))]
        assert as_fractions(Fps.binomial_series(alpha).coeffs(n)) == want
        # The same exponent as a (p, q) tuple.
        assert Fps.binomial_series((alpha.numerator, alpha.denominator)).coeff(7) == want[7]
    assert Fps.binomial_series(2).coeffs(6) == [1, 2, 1, 0, 0, 0]
    assert sympy_coeffs((1 + X) ** sp.Rational(-2, 3), 30) == as_fractions(Fps.binomial_series(Fraction(-2, 3)).coeffs(30))


# SymPy's truncated power-series ring computes the references of the
# compositions (its `series` takes seconds per case there).
def ring_coeffs(build, n):
    R, t = ring("t", QQ)
    p = build(R, t, n)
    return [Fraction(int(c.numerator), int(c.denominator)) for c in (QQ.convert(p.coeff(t**k)) if k else QQ.convert(p.coeff(1)) for k in range(n))]


OPERATIONS = [
    (lambda: Fps.log1p_series().revert(), lambda R, t, n: rs_exp(t, t, n) - 1, 40),
    (lambda: Fps.atan_series().revert(), lambda R, t, n: rs_tan(t, t, n), 40),
    (lambda: Fps.exp_series().compose(Fps.atan_series()), lambda R, t, n: rs_exp(rs_atan(t, t, n), t, n), 30),
    (lambda: Fps.cos_series().compose(Fps.log1p_series()), lambda R, t, n: rs_cos(rs_log(1 + t, t, n), t, n), 25),
    (lambda: Fps.exp_series().mul(Fps.sin_series()), lambda R, t, n: rs_mul(rs_exp(t, t, n), rs_sin(t, t, n), t, n), 40),
    (lambda: Fps.sin_series().div(Fps.cos_series()), lambda R, t, n: rs_tan(t, t, n), 40),
    (lambda: Fps.cos_series().inverse(), lambda R, t, n: rs_series_inversion(rs_cos(t, t, n), t, n), 40),
    (lambda: Fps.from_poly([1, 2, Fraction(1, 3)]).div(Fps.exp_series()),
     lambda R, t, n: rs_mul(1 + 2 * t + t**2 / 3, rs_exp(-t, t, n), t, n), 30),
    (lambda: Fps.from_rational([1, 1], [1, -3, 2]),
     lambda R, t, n: rs_mul(1 + t, rs_series_inversion(1 - 3 * t + 2 * t**2, t, n), t, n), 30),
    (lambda: Fps.exp_series().sub(Fps.constant(1)).revert(), lambda R, t, n: rs_log(1 + t, t, n), 30),
    (lambda: Fps.sin_series().scale(Fraction(2, 3)).add(Fps.x().mul(Fps.x())),
     lambda R, t, n: rs_sin(t, t, n) * QQ(2, 3) + t**2, 20),
    (lambda: Fps.cos_series().integral(), lambda R, t, n: rs_sin(t, t, n), 20),
    (lambda: Fps.atan_series().derivative(), lambda R, t, n: rs_series_inversion(1 + t**2, t, n), 20),
]


@pytest.mark.parametrize("make, ref, n", OPERATIONS)
def test_operations_against_sympy(make, ref, n):
    assert as_fractions(make().coeffs(n)) == ring_coeffs(ref, n)


def test_revert_and_compose_are_inverse():
    f = Fps.log1p_series().compose(Fps.sin_series()).add(Fps.x().mul(Fps.x()).scale(3))
    g = f.revert()
    assert f.compose(g).coeffs(30) == [0, 1] + [0] * 28
    assert g.compose(f).coeffs(30) == [0, 1] + [0] * 28


def test_spec_examples_and_memo_sharing():
    assert Fps.sin_series().revert().coeffs(6) == [0, 1, 0, Fraction(1, 6), 0, Fraction(3, 40)]
    assert Fps.exp_series().compose(Fps.sin_series()).coeffs(5) == [1, 1, Fraction(1, 2), 0, Fraction(-1, 8)]
    assert Fps.from_rational([1], [1, -1]).coeffs(5) == [1] * 5
    f = Fps.from_poly([1, 2, 3])
    assert f.coeff(10) == 0 and f.coeffs(0) == []
    e = Fps.exp_series().coeffs(3)
    assert [type(c) for c in e] == [int, int, Fraction]
    assert type(Fps.zero().coeff(0)) is int
    assert repr(Fps.x()) == "Fps(...)"
    with pytest.raises(TypeError):
        Fps()


def test_to_expr():
    pool = v.ExprPool()
    x = pool.symbol("x")
    assert str(Fps.from_poly([1, 2]).to_expr(x, 4)) == "(1 + (x * 2) + O(x^4))"
    assert str(Fps.zero().to_expr(x, 0)) == "(O(x^0))"
    s = Fps.sin_series().to_expr(x, 4)
    assert [t.node()[0] for t in s.node()[1]].count("mul") == 2 and "O(x^4)" in str(s)
    with pytest.raises(ValueError, match=r"^Fps order must be at most 1048576 \(got 1048577\)$"):
        Fps.x().to_expr(x, 1048577)


def raises_fps(code, fn):
    with pytest.raises(v.FpsError) as info:
        fn()
    assert info.value.code == code
    return info.value


def test_error_table():
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    table = [
        ("E-FPS-001", lambda: Fps.from_rational([1], [])),
        ("E-FPS-001", lambda: Fps.from_rational([1], [0, 1])),
        ("E-FPS-002", lambda: Fps.from_expr(1 / x, x)),
        ("E-FPS-003", lambda: Fps.from_expr(v.exp(x + 1), x)),
        ("E-FPS-004", lambda: Fps.x().compose(Fps.constant(1))),
        ("E-FPS-004", lambda: Fps.exp_series().revert()),
        ("E-FPS-006", lambda: Fps.x().inverse()),
        ("E-FPS-006", lambda: Fps.exp_series().div(Fps.x())),
        ("E-FPS-006", lambda: Fps.from_poly([0, 0, 1]).revert()),
        ("E-FPS-007", lambda: Fps.from_expr(x * pool.func("mystery", [x]), x)),  # fails past the probe
    ]
    for code, fn in table:
        err = raises_fps(code, fn)
        assert err.remediation
    err = raises_fps("E-FPS-002", lambda: Fps.from_expr(1 / x, x))
    assert str(err).startswith("[E-FPS-002] expression is not analytic at x = 0\nRemediation: ")


def test_rational_coercion_table():
    cases = [
        ((1, 3), Fraction(1, 3)),
        (Fraction(2, 4), Fraction(1, 2)),
        ("7", 7),
        (10**30, 10**30),
        (-(10**40) + 1, -(10**40) + 1),
        (Fraction(10**50, 3), Fraction(10**50, 3)),
        (True, 1),
        (decimal.Decimal("12"), 12),
        ((-4, 6), Fraction(-2, 3)),
    ]
    for value, want in cases:
        got = Fps.constant(value).coeff(0)
        assert got == want and type(got) is type(want), value
    for value, exc, text in [
        (0.5, TypeError, "cannot coerce 0.5 to a rational"),
        ("1/2", TypeError, "cannot coerce 1/2 to a rational"),
        (decimal.Decimal("1.5"), TypeError, "cannot coerce 1.5 to a rational"),
        ((1, 0), ZeroDivisionError, "Fps coefficient denominator is zero"),
        ((1, 2, 3), TypeError, "cannot coerce (1, 2, 3) to a rational"),
    ]:
        with pytest.raises(exc) as info:
            Fps.constant(value)
        assert str(info.value) == text
    assert Fps.from_poly([(1, 2), "3", Fraction(1, 5)]).coeffs(3) == [Fraction(1, 2), 3, Fraction(1, 5)]
    assert Fps.scale(Fps.x(), (3, 4)).coeff(1) == Fraction(3, 4)


def test_limits_and_argument_errors():
    f = Fps.exp_series()
    with pytest.raises(ValueError, match=r"^Fps coefficient index must be at most 1048576 \(got 1048577\)$"):
        f.coeff(1048577)
    with pytest.raises(ValueError, match=r"^Fps coefficient count must be at most 1048576 \(got 2000000\)$"):
        f.coeffs(2000000)
    with pytest.raises(OverflowError):
        f.coeff(-1)
    with pytest.raises(TypeError):
        f.coeff(1.5)
    with pytest.raises(TypeError):
        f.mul(3)
    pool, other = v.ExprPool(), v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(ValueError, match=r"^Fps order must be at most 1048576 \(got 1048577\)$"):
        Fps.from_expr(v.exp(x), x, 1048577)
    with pytest.raises(v.PoolError):
        Fps.from_expr(v.exp(x), other.symbol("x"))


def test_from_expr_snapshot_and_mended_failures():
    pool = v.ExprPool()
    x, a = pool.symbol("x"), pool.symbol("a")
    assert Fps.from_expr(v.exp(x), x, 6).coeffs(8) == [1, 1, Fraction(1, 2), Fraction(1, 6), Fraction(1, 24), Fraction(1, 120), 0, 0]
    assert Fps.from_expr(1 / (1 - x), x).coeffs(40) == [1] * 32 + [0] * 8
    assert Fps.from_expr(x**2 + 3, x, 3).coeffs(4) == [3, 0, 1, 0]
    assert as_fractions(Fps.from_expr(v.sin(x) / v.cos(x), x, 15).coeffs(15)) == sympy_coeffs(sp.tan(X), 15)
    # A coefficient past the constant term that is not rational: an error,
    # never a zero.
    raises_fps("E-FPS-003", lambda: Fps.from_expr(v.exp(a * x), x, 8))
    assert Fps.from_expr(v.exp(a * x), x, 1).coeffs(2) == [1, 0]
    # A large order under a budget stops with the budget's error.
    nested = v.sqrt(1 + v.sqrt(1 + v.sqrt(1 + x)))
    v.push_budget(max_steps=40)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            Fps.from_expr(nested, x, 200)
        assert info.value.code == "E-BUDGET-002"
    finally:
        v.pop_budget()
    # Without a budget the node ceiling stops it, with the report's text.
    err = raises_fps("E-FPS-007", lambda: Fps.from_expr(nested, x, 200))
    assert "series expansion failed: series expansion stopped after" in str(err)


def test_thread_binding():
    f = Fps.exp_series()
    seen = []

    def use():
        try:
            f.coeff(3)
        except BaseException as exc:  # the binding refuses with a panic exception
            seen.append(exc)

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert len(seen) == 1 and "vantorel::PyFps is unsendable" in str(seen[0])
    assert f.coeff(3) == Fraction(1, 6)
