"""Expr: operators, equality, hashing, text forms and the structural view."""
import os
import random
import subprocess
import sys
from fractions import Fraction

import pytest
import sympy

import vantorel
from oracles import surface_probe, to_sympy

MIXED = ("expressions belong to different ExprPool instances; combine only symbols and "
         "values created from the same pool")


@pytest.fixture
def pool():
    return vantorel.ExprPool()


def deep(pool, depth):
    """x^(x^(…)) nested to the given depth."""
    x = pool.symbol("x")
    e = x
    for _ in range(depth - 1):
        e = x.pow_expr(e)
    return e


def test_operator_nodes(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    m1 = pool.integer(-1)
    assert x + 1 == 1 + x == pool.add([x, pool.integer(1)])
    assert x - 1 != 1 - x
    assert x - 1 == pool.add([x, pool.mul([m1, pool.integer(1)])])
    assert 1 - x == pool.add([pool.integer(1), pool.mul([m1, x])])
    assert x - x == pool.add([x, pool.mul([m1, x])])  # built, not simplified
    assert -x == pool.mul([m1, x])
    assert x * y == pool.mul([x, y])
    assert x / 2 == pool.mul([x, pool.integer(2).pow_expr(m1)])
    assert 2 / x == pool.mul([pool.integer(2), x.pow_expr(m1)])
    assert x ** y == x.pow_expr(y) and x ** 3 == x.pow_expr(pool.integer(3))
    assert pow(x, 2, None) == x ** 2
    assert x / (y - y) == pool.mul([x, (y - y).pow_expr(m1)])


def test_python_numbers_as_operands(pool):
    x = pool.symbol("x")
    assert x + True == x + pool.integer(1)
    assert x * Fraction(4, 2) == x * pool.integer(2)
    assert x * Fraction(1, 3) == x * pool.rational(1, 3)
    assert (x + 0.5).node()[1][1].node() == ["float", pool.float(0.5).node()[1]]
    assert x + 2**300 == x + pool.integer(2**300)


@pytest.mark.parametrize("zero", [0, 0.0, -0.0, Fraction(0, 5), False])
def test_division_by_a_literal_zero(pool, zero):
    x = pool.symbol("x")
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        x / zero
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        x / pool.float(zero)  # the same zero as a node
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        1 / pool.integer(0)  # reflected: the receiver is the divisor


def test_refused_operands(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError):
        2 ** x
    with pytest.raises(TypeError) as info:
        pow(x, 2, 5)
    assert str(info.value) == ("pow() with a modulus is not supported for Expr; reduce the result "
                               "with a modular primitive instead of passing a third argument")
    for bad in ("a", 1j, None, [1]):
        with pytest.raises(TypeError):
            x + bad
        with pytest.raises(TypeError):
            bad * x
    with pytest.raises(ZeroDivisionError, match="^rational with a zero denominator$"):
        x + type("R", (), {"numerator": 1, "denominator": 0})()
    other = vantorel.ExprPool().symbol("y")
    for op in (lambda: x + other, lambda: other - x, lambda: x * other, lambda: x / other,
               lambda: x ** other, lambda: x.pow_expr(other)):
        with pytest.raises(vantorel.PoolError) as info:
            op()
        assert str(info.value) == MIXED
    with pytest.raises(TypeError) as info:
        x.pow_expr(2)  # pow_expr takes an Expr only
    assert str(info.value) == "argument 'exp': 'int' object cannot be converted to 'Expr'"


def test_equality_and_hash(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert (x == 3) is False and (x != 3) is True
    assert x != y and not (x != pool.symbol("x"))
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError):
            eval(f"x {op} y")
    same = pool.symbol("x")
    assert same == x and same is not x and hash(same) == hash(x)
    assert len({x, same, y}) == 2
    a, b = vantorel.ExprPool().symbol("a"), vantorel.ExprPool().symbol("b")
    assert a != b and hash(a) == hash(b)  # same id, different pools


def test_hash_is_siphash13_of_the_id():
    # With PYTHONHASHSEED=0 the interpreter hashes bytes with SipHash-1-3 and
    # zero keys: the hash of an expression equals that of its id's four
    # little-endian bytes there.
    code = ("import vantorel\n"
            "p = vantorel.ExprPool()\n"
            "es = [p.integer(i) for i in range(300)]\n"
            "print(all(hash(e) == hash(i.to_bytes(4, 'little')) for i, e in enumerate(es)))\n"
            "print(all(hash(e) != -1 for e in es))\n")
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                         check=True).stdout.split()
    assert out == ["True", "True"]


def test_text_forms(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = (x + y) ** 2
    assert str(e) == repr(e) == "(x + y)^2"
    assert isinstance(e.display_latex(), str) and "x" in e.display_latex()
    assert "²" in e.display_unicode()


def test_deep_expressions(pool):
    e = deep(pool, 2049)
    for show in (str, repr, lambda v: v.display_latex(), lambda v: v.display_unicode()):
        with pytest.raises(vantorel.DepthLimitError) as info:
            show(e)
        assert info.value.code == "E-DEPTH-001"
    # the structural view, the operators and equality work at any depth
    assert e.node()[0] == "pow"
    assert e + 1 == 1 + e
    assert str(deep(pool, 2048)).count("^") == 2047


def test_node_view(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert x.node() == ["symbol", "x"]
    assert pool.integer(-12).node() == ["integer", "-12"]
    assert pool.rational(-3, 4).node() == ["rational", "-3", "4"]
    assert pool.rational(4, 2).node() == ["rational", "2", "1"]
    assert (x + y).node() == ["add", [x, y]]
    assert (y * x).node() == ["mul", [x, y]]  # stored order
    assert (x ** y).node() == ["pow", x, y]
    assert pool.func("f", [y, x]).node() == ["func", "f", [y, x]]
    assert pool.lt(x, y).node() == ["predicate", "lt", [x, y]]
    assert pool.pred_ne(x, y).node() == ["predicate", "ne", [x, y]]
    assert pool.pred_not(pool.pred_true()).node() == ["predicate", "not", [pool.pred_true()]]
    assert pool.pred_false().node() == ["predicate", "false", []]
    assert pool.forall(x, pool.gt(x, y)).node() == ["forall", x, pool.gt(x, y)]
    assert pool.exists(x, pool.pred_true()).node() == ["exists", x, pool.pred_true()]
    assert pool.big_o(x ** 3).node() == ["big_o", x ** 3]
    f = pool.float(0.25)
    assert f.node() == ["float", str(f)]
    assert [e.node_tag() for e in (x, pool.integer(1), pool.rational(1, 2), x + 1)] == [
        "symbol", "integer", "other", "other"]


def random_pair(rng, pool, xs, sx, depth):
    """The same random expression built with vantorel's operators and with SymPy."""
    if depth == 0 or rng.random() < 0.25:
        kind = rng.randrange(4)
        if kind == 0:
            i = rng.randrange(len(xs))
            return xs[i], sx[i]
        if kind == 1:
            n = rng.randrange(-5, 6)
            return pool.integer(n), sympy.Integer(n)
        if kind == 2:
            q = Fraction(rng.randrange(-9, 10), rng.randrange(1, 7))
            return pool.rational(q.numerator, q.denominator), sympy.Rational(q.numerator, q.denominator)
        q = Fraction(rng.randrange(1, 9), rng.randrange(1, 5))
        return (pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)), sympy.Rational(q.numerator, q.denominator)
    a, sa = random_pair(rng, pool, xs, sx, depth - 1)
    op = rng.randrange(6)
    if op == 5:
        n = rng.randrange(0, 4)
        return a ** n, sa ** n
    b, sb = random_pair(rng, pool, xs, sx, depth - 1)
    # Python numbers on either side take the reflected and forward forms.
    if rng.random() < 0.3:
        py = Fraction(rng.randrange(1, 7), rng.randrange(1, 4))
        b, sb = py, sympy.Rational(py.numerator, py.denominator)
        if rng.random() < 0.5:
            a, b, sa, sb = b, a, sb, sa
    if op == 0:
        return a + b, sa + sb
    if op == 1:
        return a - b, sa - sb
    if op == 2:
        return a * b, sa * sb
    if op == 3:
        if sb == 0:
            return a + b, sa + sb
        return a / b, sa / sb
    return -a if isinstance(a, vantorel.Expr) else -b, -sa if isinstance(a, vantorel.Expr) else -sb


def test_operators_agree_with_sympy(pool):
    rng = random.Random(2024)
    names = ["x", "y", "z"]
    xs = [pool.symbol(n) for n in names]
    sx = [sympy.Symbol(n) for n in names]
    for _ in range(150):
        e, expected = random_pair(rng, pool, xs, sx, 4)
        if not isinstance(e, vantorel.Expr):
            continue
        assert sympy.simplify(to_sympy(e) - expected) == 0, (str(e), expected)


def test_to_sympy_round_trip_of_numbers(pool):
    big = 3**5000
    assert to_sympy(pool.integer(-big)) == -big
    assert to_sympy(pool.rational(big, 7)) == sympy.Rational(big, 7)
    assert to_sympy(pool.func("sin", [pool.symbol("x")])) == sympy.sin(sympy.Symbol("x"))
    assert to_sympy(pool.imaginary_unit() ** 2) == -1


def test_expr_cannot_be_constructed_or_changed(pool):
    with pytest.raises(TypeError, match="^No constructor defined$"):
        vantorel.Expr()
    x = pool.symbol("x")
    with pytest.raises(AttributeError):
        x.id = 3
    with pytest.raises(TypeError):
        vantorel.Expr.node(pool)  # a method called with another object


def test_results_compare_with_expressions(pool):
    probe = surface_probe()
    x = pool.symbol("x")
    r = probe.derived(x + 1, [])
    assert (x + 1) == r and r == (x + 1)
    assert not ((x + 1) != r)
    assert x != r


def test_piecewise_node_and_sympy(pool):
    x = pool.symbol("x")
    cond = pool.lt(x, pool.integer(0))
    pw = vantorel.piecewise([(cond, -x)], x)
    kind, branches, default = pw.node()
    assert kind == "piecewise" and default == x
    assert branches == [(cond, -x)] and isinstance(branches[0], tuple)
    sx = sympy.Symbol("x")
    assert to_sympy(pw) == sympy.Piecewise((-sx, sx < 0), (sx, True))
