"""The package imports from the build tree and prints expressions built in a pool."""
import vantorel


def test_import_and_print():
    assert vantorel.version() == "3.11.0"
    pool = vantorel.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    assert str(pool.add([y, x])) == "(x + y)"
    assert str(pool.integer(-3).pow_expr(x)) == "(-3)^x"
    # Python ints of any size arrive exactly (Python refuses huge decimal texts).
    assert str(pool.integer(-(10**5000))) == "-1" + "0" * 5000
