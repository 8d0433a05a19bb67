"""A zero times a part that has no value (log 0, sin(1/0), tan(π/2), ∞) has
no value: simplify, cancel and together keep such a product instead of
folding it to 0, while 0·X still folds for every X that has a value. SymPy
judges which is which."""
import random

import pytest

import vantorel as v

sp = pytest.importorskip("sympy")
from oracles import to_sympy  # noqa: E402

X, Y = sp.symbols("x y")
SYMS = {"x": X, "y": Y}


def valueless_parts(p):
    z, x = p.integer(0), p.symbol("x")
    inv0 = z.pow_expr(p.integer(-1))
    half_pi = p.mul([p.rational(1, 2), p.symbol("pi")])
    return {
        "log(0)": v.log(z),
        "log(0)^2": v.log(z).pow_expr(p.integer(2)),
        "sin(1/0)": v.sin(inv0),
        "tan(pi/2)": p.func("tan", [half_pi]),
        "x + log(0)": p.add([x, v.log(z)]),
        "exp(x*log(0))": v.exp(p.mul([x, v.log(z)])),
        "oo": p.pos_infinity(),
    }


def is_no_value(s):
    return s.has(sp.nan, sp.zoo) or s in (sp.oo, -sp.oo)


def is_plain_number(e):
    return e.node()[0] in ("integer", "rational")


def apart_or_refusal(e, x):
    # apart in x may refuse such an input (it is no rational function), but
    # never reduce it to a number
    try:
        return v.apart(e, x)
    except ValueError:
        return e


@pytest.mark.parametrize("name", list(valueless_parts(v.ExprPool())))
def test_zero_times_a_valueless_part_is_not_folded(name):
    p = v.ExprPool()
    part = valueless_parts(p)[name]
    z = p.integer(0)
    # The oracle agrees that the part has no value, so 0 times it has none.
    assert is_no_value(to_sympy(part, SYMS))
    built = {
        "pool": z * part,
        "list": p.mul([z, part, p.symbol("y")]),
        "quotient": p.mul([part, part.pow_expr(p.integer(-1))]),
        "nested": p.add([p.symbol("y"), p.mul([p.integer(2), z, part])]),
        # ∞ − ∞, whatever the coefficients: no value either
        "cancelling sum": p.add([part, p.mul([p.integer(-1), part])]),
        "scaled difference": p.add([p.mul([p.integer(3), part]), p.mul([p.integer(-3), part]), p.symbol("y")]),
    }
    for how, e in built.items():
        for engine in (lambda e: v.simplify(e).value, lambda e: v.simplify_expanded(e).value, v.cancel, v.together,
                       lambda e: apart_or_refusal(e, p.symbol("x"))):
            got = engine(e)
            assert not is_plain_number(got) and got != p.symbol("y"), (name, how, str(e), str(got))


def test_substituting_a_point_is_no_limit():
    p = v.ExprPool()
    x = p.symbol("x")
    z = p.integer(0)
    for e in (x * v.log(x), x * v.sin(x.pow_expr(p.integer(-1))), x ** 2 * v.log(x) ** 3):
        at0 = v.subs(e, {x: z})
        assert not is_plain_number(v.simplify(at0).value), str(at0)
        assert not is_plain_number(v.cancel(at0)), str(at0)
        # The limit is another question, and it still has its answer.
        assert v.limit(e, x, z, "+").value == z


def random_valued(rng, p, depth):
    x, y = p.symbol("x"), p.symbol("y")
    if depth == 0:
        return rng.choice([x, y, p.integer(rng.randint(-3, 3)), p.rational(rng.randint(1, 5), 7)])
    a = random_valued(rng, p, depth - 1)
    b = random_valued(rng, p, depth - 1)
    pick = rng.randrange(7)
    if pick == 0:
        return a + b
    if pick == 1:
        return a * b
    if pick == 2:
        return a ** rng.randint(1, 3)
    if pick == 3:
        return v.sin(a)
    if pick == 4:
        return v.exp(a)
    if pick == 5:
        return v.log(p.add([x * x, p.integer(1)]))  # positive argument: always valued
    return p.func("tan", [p.mul([p.rational(1, 4), p.symbol("pi")])]) * a  # tan(pi/4) = 1


def test_zero_times_or_minus_a_valued_expression_still_folds():
    rng = random.Random(20261230)
    p = v.ExprPool()
    z = p.integer(0)
    for _ in range(150):
        e = random_valued(rng, p, rng.randint(1, 4))
        assert to_sympy(p.mul([z, e]), SYMS) == 0
        product = p.mul([z, e, p.symbol("y")])
        assert v.simplify(product).value == z, str(e)
        assert v.cancel(product) == z, str(e)
        # e − e and 2·e − 3·e + e still cancel: e has a value.
        assert v.simplify(p.add([e, p.mul([p.integer(-1), e])])).value == z, str(e)
        assert v.simplify(p.add([2 * e, p.mul([p.integer(-3), e]), e])).value == z, str(e)
        # The same expression with a valueless part hidden inside keeps its product.
        hidden = p.mul([z, e + v.log(z * e)]) if rng.random() < 0.5 else p.mul([z, v.sin(e * z.pow_expr(p.integer(-1)))])
        if is_no_value(to_sympy(hidden, SYMS)):
            assert not is_plain_number(v.simplify(hidden).value), str(hidden)
