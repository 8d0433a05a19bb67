"""The package imports from the build tree and builds and prints expressions."""
import vantorel


def test_import_build_and_print():
    assert vantorel.version() == "3.11.0"
    pool = vantorel.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    assert str(y + x) == "(x + y)"
    assert str(pool.integer(-3) ** x) == "(-3)^x"
    assert str(x / 2) == "(x * 2^-1)"
    # Python ints of any size arrive exactly (Python refuses huge decimal texts).
    assert str(pool.integer(-(10**5000))) == "-1" + "0" * 5000
