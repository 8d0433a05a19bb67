"""One argument kit for every binding: a list argument refuses a str and a
non-sequence in the same words everywhere, and a list element of another pool
is the bare PoolError."""
import pytest

import vantorel as vt


@pytest.fixture
def pool():
    return vt.ExprPool()


def list_calls(pool):
    x = pool.symbol("x")
    # (call taking the bad value for its list argument, the argument's name)
    return [
        (lambda v: vt.grad(x, v), "vars"),
        (lambda v: vt.jacobian(v, [x]), "f_vec"),
        (lambda v: vt.simplify_with(x, v), "rules"),
        (lambda v: vt.piecewise(v, x), "branches"),
        (lambda v: pool.add(v), "args"),
        (lambda v: vt.compile_expr(x, [x]).call_batch_buffer(v, None), "inputs"),
    ]


def test_a_str_for_a_list_is_refused_alike(pool):
    for call, name in list_calls(pool):
        with pytest.raises(TypeError, match=f"^argument '{name}': Can't extract `str` to `Vec`$"):
            call("xy")


def test_a_non_sequence_for_a_list_is_refused_alike(pool):
    for call, name in list_calls(pool):
        with pytest.raises(TypeError, match=f"^argument '{name}': 'int' object cannot be converted to 'Sequence'$"):
            call(5)


def test_list_elements_of_another_pool(pool):
    x, other = pool.symbol("x"), vt.ExprPool().symbol("x")
    for call in (lambda: vt.grad(x, [x, other]), lambda: pool.add([x, other]),
                 lambda: vt.jacobian([x], [x, other])):
        with pytest.raises(vt.PoolError) as info:
            call()
        assert str(info.value) == ("expressions belong to different ExprPool instances; "
                                   "combine only symbols and values created from the same pool")
