"""Result conversion and the composite argument shapes, through the test-only
module ``_results_probe`` of the extension's shared object (the helpers have
no public caller of their own yet)."""
import importlib.machinery
import importlib.util

import pytest

import vantorel
import vantorel.vantorel as _ext


def _load_probe():
    loader = importlib.machinery.ExtensionFileLoader("_results_probe", _ext.__file__)
    spec = importlib.util.spec_from_loader("_results_probe", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


probe = _load_probe()


@pytest.fixture
def xyz():
    pool = vantorel.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y"), pool.symbol("z")


def test_lists_rows_and_tuples_keep_their_shape_and_order(xyz):
    pool, x, y, z = xyz
    items = [z, x + y, x, z]
    out = probe.as_list(items)
    assert type(out) is list and out == items
    assert all(type(e) is vantorel.Expr for e in out)
    assert probe.as_list([]) == []
    rows = probe.as_rows([[x, y], [], [z]])
    assert rows == [[x, y], [], [z]] and all(type(r) is list for r in rows)
    t = probe.as_tuple([y, x, z])
    assert type(t) is tuple and t == (y, x, z)
    q = probe.as_tuple([x, y, z, x * y])  # the quaternion's four components
    assert type(q) is tuple and q == (x, y, z, x * y)
    p = probe.pair(x, z)
    assert type(p) is tuple and p == (x, z)


def test_expression_first_multiplicity_second_matrices_last(xyz):
    pool, x, y, _ = xyz
    marker = object()
    assert probe.with_object(marker, y)[0] is marker
    assert probe.with_object(marker, y)[1] == y

    u = vantorel.UniPoly.from_coefficients([-1, 0, 1], x)
    f, m = probe.factor(u, 2)
    assert type(f) is vantorel.UniPoly and f.coefficients() == [-1, 0, 1]
    assert type(m) is int and m == 2
    mp = vantorel.MultiPoly.from_symbolic(x * y + 1)
    f, m = probe.factor(mp, 2**63)
    assert type(f) is vantorel.MultiPoly and m == 2**63

    value, count, basis = probe.eigen(x, 3, 2)
    assert value == x and count == 3
    assert type(basis) is list and [type(b) for b in basis] == [vantorel.Matrix] * 2


def test_values_only_drops_the_steps(xyz):
    pool, x, _, _ = xyz
    u = pool.symbol("u", vantorel.Domain.Positive)
    ctx = vantorel.Assumptions(pool)
    results = [ctx.simplify(pool.func("exp", [pool.func("log", [u])])), ctx.simplify(x)]
    assert results[0].steps
    assert probe.values_only(results) == [u, x]


def test_expression_arguments(xyz):
    pool, x, _, _ = xyz
    got_pool, e = probe.expr_arg(x)
    assert got_pool is pool and e == x
    with pytest.raises(TypeError) as info:
        probe.expr_arg(3)
    assert str(info.value) == "'int' object cannot be converted to 'Expr'"


def test_variate_tuples_are_checked_in_order(xyz):
    pool, x, _, _ = xyz
    with pytest.raises(TypeError) as info:
        probe.variate([x, x])
    assert str(info.value) == "'list' object cannot be converted to 'PyTuple'"
    with pytest.raises(ValueError) as info:
        probe.variate((x, x, x))
    assert str(info.value) == "expected tuple of length 2, but got tuple of length 3"
    with pytest.raises(ValueError) as info:
        probe.variate(())
    assert str(info.value) == "expected tuple of length 2, but got tuple of length 0"
    with pytest.raises(TypeError) as info:
        probe.variate((3, x))
    assert str(info.value) == "'int' object cannot be converted to 'Expr'"
    with pytest.raises(TypeError) as info:
        probe.variate((x, x))
    assert str(info.value) == "'Expr' object cannot be converted to 'Distribution'"
