"""The first cut of ExprPool and Expr: building and printing expressions."""
import sys

import pytest

import vantorel


def test_build_and_print():
    with vantorel.ExprPool() as pool:
        x, y = pool.symbol("x"), pool.symbol("y")
        assert str(x) == repr(x) == "x"
        s = pool.add([y, pool.mul([pool.integer(3), x.pow_expr(2)])])
        assert str(s) == str(pool.add([pool.mul([pool.integer(3), x.pow_expr(2)]), y]))
        assert str(pool.func("sin", [x])) == "sin(x)"
        assert str(x.pow_expr(pool.integer(-1))) == "x^-1"
        assert str(pool.pos_infinity()) == "∞"
        assert str(pool.imaginary_unit()) == "I"


def test_integers_of_any_size():
    pool = vantorel.ExprPool()
    big = 7 ** 20000  # beyond the interpreter's 4300-digit limit for decimal text
    text = str(pool.integer(-big))
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        assert text == str(-big)
    finally:
        sys.set_int_max_str_digits(limit)
    assert str(pool.integer(-(2 ** 200))) == str(-(2 ** 200))
    assert str(pool.integer(True)) == "1"
    with pytest.raises(TypeError) as info:
        pool.integer(1.5)
    assert str(info.value).startswith("argument 'n': ")


def test_symbol_arguments():
    pool = vantorel.ExprPool()
    with pytest.raises(TypeError) as info:
        pool.symbol(5)
    assert str(info.value).startswith("argument 'name': ")
    with pytest.raises(TypeError):
        pool.add("xy")  # a str is not a sequence of expressions here
    with pytest.raises(NotImplementedError):
        pool.symbol("x", "integer")
    with pytest.raises(NotImplementedError, match="^ExprPool.rational is not implemented yet$"):
        pool.rational(1, 2)
    with pytest.raises(NotImplementedError, match="^ExprPool.load_from is not implemented yet$"):
        vantorel.ExprPool.load_from("nowhere")
