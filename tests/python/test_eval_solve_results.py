"""The conversion of solver outcomes into what `solve` returns, fed with
hand-built outcomes through the test-only module ``_eval_probe``."""
import importlib.machinery
import importlib.util
import math

import pytest

import vantorel as v
import vantorel.vantorel as _ext


@pytest.fixture(scope="module")
def probe():
    loader = importlib.machinery.ExtensionFileLoader("_eval_probe", _ext.__file__)
    spec = importlib.util.spec_from_loader("_eval_probe", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


@pytest.fixture
def pool():
    return v.ExprPool()


def test_symbolic_solutions_are_simplified_dicts(probe, pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    two = pool.integer(2)
    tuples = [[two + 1, x * 0 + 5], [two + 1, x * 0 + 5], [pool.integer(7)]]
    out = probe.convert(pool, [x, y], tuples, False)
    assert out == [{x: pool.integer(3), y: pool.integer(5)}] * 2 + [{x: pool.integer(7)}]
    # Two equal solutions stay two dicts; keys follow the unknowns' order.
    assert out[0] is not out[1] and list(out[0]) == [x, y]
    assert all(type(k) is v.Expr for d in out for k in d)


def test_numeric_values_and_values_without_a_number(probe, pool):
    x, y, a = pool.symbol("x"), pool.symbol("y"), pool.symbol("a")
    sqrt2 = pool.func("sqrt", [pool.integer(2)])
    out = probe.convert(pool, [x, y], [[sqrt2, pool.func("tan", [pool.integer(1)])]], True)
    assert out == [{x: math.sqrt(2), y: math.tan(1)}]
    assert all(type(val) is float for val in out[0].values())
    # A parameter left in the value has no number (NaN); a square root of a
    # negative number is a complex value, exact in its real part.
    out = probe.convert(pool, [x, y], [[a + 1, pool.func("sqrt", [pool.integer(-4)]) / 2]], True)
    unbound, root = out[0][x], out[0][y]
    assert type(unbound) is float and math.isnan(unbound)
    assert type(root) is complex and root == 1j
    # Values are not simplified first on the numeric road.
    assert probe.convert(pool, [x], [[pool.integer(1) / 3]], True) == [{x: 1 / 3}]


def test_no_solutions_basis_and_failures(probe, pool):
    x = pool.symbol("x")
    assert probe.convert(pool, [x], "none", False) == []
    basis = probe.convert(pool, [x], "basis", False)
    assert isinstance(basis, v.GroebnerBasis) and basis.order == "lex"
    assert basis.variables() == [x] and basis.contains(x - 1) and not basis.contains(x)
    with pytest.raises(v.SolverError) as info:
        probe.convert(pool, [x], ("not_polynomial", "sin(x)"), False)
    assert info.value.code == "E-SOLVE-001" and "not a polynomial: sin(x)" in str(info.value)
    with pytest.raises(v.SolverError) as info:
        probe.convert(pool, [x], ("high_degree", 3), False)
    assert info.value.code == "E-SOLVE-002" and "degree-3 univariate" in str(info.value)
    with pytest.raises(v.SolverError) as info:
        probe.convert(pool, [x], "not_square", False)
    assert info.value.code == "E-SOLVE-003"


def test_undefined_equation_note(probe, pool):
    x = pool.symbol("x")
    text = probe.leave_note()
    assert text == "equation is undefined everywhere: a denominator is identically zero"
    # Another variant leaves the note where it is.
    with pytest.raises(v.SolverError) as info:
        probe.convert(pool, [x], ("high_degree", 4), False)
    assert info.value.code == "E-SOLVE-002" and probe.has_note()
    with pytest.raises(v.SolverError) as info:
        probe.convert(pool, [x], ("not_polynomial", text), False)
    assert info.value.code == "E-SOLVE-005"
    assert str(info.value).startswith("[E-SOLVE-005] " + text)
    assert "a denominator simplifies to zero" in info.value.remediation
    assert not probe.has_note()
    with pytest.raises(v.SolverError) as info:
        probe.convert(pool, [x], ("not_polynomial", text), False)
    assert info.value.code == "E-SOLVE-001"


def test_too_many_values_is_an_internal_fault(probe, pool):
    x = pool.symbol("x")
    with pytest.raises(BaseException, match="more values than unknowns"):
        probe.convert(pool, [x], [[pool.integer(1), pool.integer(2)]], False)
