"""Rewrites that must keep the value: complex exponents under a logarithm,
indeterminate forms, derivatives through zero bases, signed zeros, and
results that must not depend on the pool's history."""
import math
import random

import mpmath
import pytest
import sympy

import vantorel as v


@pytest.fixture
def pool():
    return v.ExprPool()


def _complex_value(expr, bindings):
    """The value of a simplified expression at a point, through SymPy."""
    text = str(expr).replace("^", "**").replace("∞", "oo")
    return complex(sympy.sympify(text, locals={"I": sympy.I}).subs(bindings).evalf(30))


@pytest.mark.parametrize("exponent", [(0, 4), (1, 3), (2, -5)])
@pytest.mark.parametrize("route", [v.simplify, v.simplify_egraph])
def test_log_of_power_keeps_complex_exponents(pool, exponent, route):
    # log(b^c) = c·log b only for real c: with b = e and c = 4i the left side
    # is i(4 − 2π). The oracle is mpmath's principal logarithm.
    b = pool.symbol("b", domain=v.Domain.Positive)
    re_part, im_part = exponent
    c = pool.add([pool.integer(re_part), pool.mul([pool.integer(im_part), pool.imaginary_unit()])])
    out = route(v.log(b.pow_expr(c))).value
    got = _complex_value(out, {sympy.Symbol("b"): sympy.E})
    want = complex(mpmath.log(mpmath.e ** complex(re_part, im_part)))
    assert got == pytest.approx(want, abs=1e-12), str(out)


def test_log_of_power_still_applies_to_real_exponents(pool):
    b = pool.symbol("b", domain=v.Domain.Positive)
    a = pool.symbol("a", domain=v.Domain.Real)
    out = v.simplify(v.log(b.pow_expr(a))).value
    assert out == pool.mul([a, v.log(b)])


def _indeterminate_cases(p):
    x = p.symbol("x")
    oo = p.pos_infinity()
    inf, nan = p.float(math.inf), p.float(math.nan)
    neg = lambda e: p.mul([p.integer(-1), e])  # noqa: E731
    return {
        "oo - oo": p.add([oo, neg(oo)]),
        "2*oo - oo": p.add([p.mul([p.integer(2), oo]), neg(oo)]),
        "oo * 0": p.mul([oo, p.integer(0)]),
        "oo / oo": p.mul([oo, oo.pow_expr(p.integer(-1))]),
        "x*oo / oo": p.mul([x, oo, oo.pow_expr(p.integer(-1))]),
        "inf - inf": p.add([inf, neg(inf)]),
        "x*inf - x*inf": p.add([p.mul([x, inf]), neg(p.mul([x, inf]))]),
        "nan - nan": p.add([nan, neg(nan)]),
        "0 * nan": p.mul([p.integer(0), nan]),
    }


@pytest.mark.parametrize("route", [v.simplify, v.simplify_egraph, v.simplify_expanded])
def test_indeterminate_forms_keep_no_value(pool, route):
    # IEEE semantics: ∞ − ∞, ∞·0, ∞/∞ and anything with NaN are NaN, so the
    # compiled result must be NaN as well, never a number.
    x = pool.symbol("x")
    for name, e in _indeterminate_cases(pool).items():
        out = route(e).value
        value = v.compile_expr(out, [x])([1.5])
        assert math.isnan(value), f"{name} became {out}"
    # ∞·(x − x + 1) is ∞: spreading ∞ over the sum first would lose it.
    inf = pool.float(math.inf)
    spread = pool.mul([inf, pool.add([x, pool.mul([pool.integer(-1), x]), pool.integer(1)])])
    assert v.compile_expr(route(spread).value, [x])([1.5]) == math.inf


def test_finite_cancellation_still_happens(pool):
    x = pool.symbol("x")
    assert v.simplify(pool.add([x, pool.mul([pool.integer(-1), x])])).value == pool.integer(0)
    assert v.simplify(pool.mul([x, pool.integer(0)])).value == pool.integer(0)
    oo = pool.pos_infinity()
    assert v.simplify(pool.add([oo, oo])).value == pool.mul([pool.integer(2), oo])


def test_derivatives_through_zero_bases_follow_sympy(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    zero_third = pool.integer(0).pow_expr(pool.rational(1, 3))
    y_minus_y = pool.add([y, pool.mul([pool.integer(-1), y])])
    cases = [
        (zero_third, "0**(1/3)"),
        (pool.mul([x, zero_third]), "x*0**(1/3)"),
        (pool.add([x, pool.mul([y, zero_third])]), "x + y*0**(1/3)"),
        (pool.mul([x, x, y_minus_y.pow_expr(pool.integer(0))]), "x**2"),
    ]
    sx, sy = sympy.symbols("x y")
    for e, text in cases:
        want = sympy.diff(sympy.sympify(text), sx)
        for route in (v.diff, v.diff_forward):
            got = route(e, x).value
            assert sympy.simplify(sympy.sympify(str(got).replace("^", "**")) - want) == 0, (text, str(got))
        grad = v.grad(e, [x, y])
        for value, var in zip(grad, (sx, sy)):
            want_g = sympy.diff(sympy.sympify(text), var)
            assert "0^-" not in str(value) and "0^(-" not in str(value), str(value)
            assert sympy.simplify(sympy.sympify(str(value).replace("^", "**")) - want_g) == 0


def test_signed_zeros_are_two_nodes(pool):
    x = pool.symbol("x")
    neg = pool.float(-0.0)
    pos = pool.float(0.0)
    assert neg != pos
    assert str(pos) == "0" and str(neg) == "-0"
    inv = lambda z: v.compile_expr(pool.mul([x, z.pow_expr(pool.integer(-1))]), [x])([1.0])  # noqa: E731
    assert inv(pos) == math.inf and inv(neg) == -math.inf
    # A fresh pool in the other order agrees.
    q = v.ExprPool()
    assert str(q.float(0.0)) == "0" and str(q.float(-0.0)) == "-0"
    # Value comparison still finds them equal.
    same = v.piecewise([(pool.pred_eq(pos, neg), pool.integer(1))], pool.integer(0))
    assert v.compile_expr(same, [x])([0.0]) == 1.0 and v.eval_expr(same, {x: 0.0}) == 1.0


def _random_spec(rng, depth):
    r = rng.random()
    if depth == 0 or r < 0.3:
        return rng.choice([("y",), ("x",), ("i", rng.randint(1, 4))])
    if r < 0.65:
        return ("+", [_random_spec(rng, depth - 1) for _ in range(rng.randint(2, 3))])
    if r < 0.95:
        return ("*", [_random_spec(rng, depth - 1) for _ in range(rng.randint(2, 3))])
    return ("^", _random_spec(rng, depth - 1), ("i", rng.randint(2, 3)))


def _build(p, spec):
    kind = spec[0]
    if kind in ("x", "y"):
        return p.symbol(kind)
    if kind == "i":
        return p.integer(spec[1])
    if kind == "+":
        return p.add([_build(p, c) for c in spec[1]])
    if kind == "*":
        return p.mul([_build(p, c) for c in spec[1]])
    return _build(p, spec[1]).pow_expr(_build(p, spec[2]))


def test_egraph_result_does_not_depend_on_the_pool_history():
    # The same input must give the same shape whatever the pool interned
    # before (ids decide the canonical child order).
    rng = random.Random(7)
    histories = ([], [2], [4, 3, 2, 1, 5], [5, 4, 3, 2, 1])
    for _ in range(60):
        spec = _random_spec(rng, 3)
        shapes = set()
        for history in histories:
            p = v.ExprPool()
            for k in history:
                p.integer(k)
            out = v.simplify_egraph(_build(p, spec)).value
            parsed = sympy.parse_expr(str(out).replace("^", "**"), evaluate=False)
            shapes.add(sympy.count_ops(parsed))
        assert len(shapes) == 1, spec


def _random_valued(p, rng, syms, depth):
    r = rng.random()
    if depth == 0 or r < 0.25:
        pick = rng.random()
        if pick < 0.65:
            return rng.choice(syms)
        if pick < 0.8:
            return p.imaginary_unit()
        return p.integer(rng.choice([-2, -1, 2, 3]))
    kids = [_random_valued(p, rng, syms, depth - 1) for _ in range(2)]
    if r < 0.45:
        return p.add(kids + [kids[0]] if rng.random() < 0.3 else kids)
    if r < 0.65:
        return p.mul(kids)
    if r < 0.75:
        return kids[0].pow_expr(rng.choice([p.integer(2), p.integer(-1), p.rational(1, 2), kids[1]]))
    return rng.choice([v.log, v.exp, v.sqrt])(kids[0])


@pytest.mark.parametrize("domain", ["complex", "real", "positive"])
@pytest.mark.parametrize("route", [v.simplify, v.simplify_egraph, v.simplify_log_exp])
def test_simplifiers_preserve_values_over_each_domain(domain, route):
    # Random expressions with logarithms, exponentials, roots and I over
    # symbols of one domain; the simplified form must agree with the input
    # (mpmath, principal branches) at points of that domain.
    p = v.ExprPool()
    syms = [p.symbol(n, domain=domain) for n in ("x", "y")]
    rng = random.Random({"complex": 1, "real": 2, "positive": 3}[domain])
    names = sympy.symbols("x y")
    compared = 0
    for _ in range(60):
        e = _random_valued(p, rng, syms, 3)
        out = route(e).value
        fa = sympy.lambdify(names, sympy.sympify(str(e).replace("^", "**")), "mpmath")
        fb = sympy.lambdify(names, sympy.sympify(str(out).replace("^", "**")), "mpmath")
        for _ in range(3):
            if domain == "complex":
                pt = [mpmath.mpc(rng.uniform(-2, 2), rng.uniform(-2, 2)) for _ in names]
            else:
                pt = [mpmath.mpf(rng.uniform(0.1 if domain == "positive" else -2, 2)) for _ in names]
            with mpmath.workdps(30):
                try:
                    want = fa(*pt)
                except (ZeroDivisionError, ValueError):
                    continue
                if not mpmath.isfinite(want):
                    continue
                got = fb(*pt)
                assert abs(got - want) <= mpmath.mpf(10) ** -15 * (1 + abs(want)), (str(e), str(out), pt)
                compared += 1
    assert compared > 60
