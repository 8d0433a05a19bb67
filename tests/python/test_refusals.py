"""Requests that cannot be answered are refused cleanly, in the argument
kit's words or the engine family's code, before any work starts."""
import sys

import pytest
import sympy

import vantorel as vt


@pytest.fixture
def pool():
    return vt.ExprPool()


def test_a_variable_must_be_a_symbol(pool):
    x = pool.symbol("x")
    calls = [
        lambda: vt.integrate(x**2, x + 1),
        lambda: vt.diff(x**2, pool.integer(2)),
        lambda: vt.diff(x**2, vt.sin(x)),
        lambda: vt.limit(1 / x, x**2, 0),
        lambda: vt.series(vt.sin(x), 2 * x, 0, 4),
    ]
    for call in calls:
        with pytest.raises(TypeError, match="^argument 'var': must be a symbol, got "):
            call()


def test_refusals_show_a_bounded_prefix_of_a_huge_expression(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    # Sixty levels of e·(e + y): 2⁶⁰ leaves as a tree in a few hundred
    # nodes, a text no machine writes out.
    huge = x + 1
    for _ in range(60):
        huge = huge * (huge + y)
    cases = [
        (lambda e: vt.diff(x**2, e), TypeError),
        (lambda e: vt.limit(x, x, x * e), vt.LimitError),
        (lambda e: vt.Coordinates.cartesian(e, x, y), Exception),
    ]
    for call, cls in cases:
        with pytest.raises(cls) as info:
            call(huge)
        text = str(info.value)
        assert text.count("…") >= 1 and len(text) < 800, text
        with pytest.raises(cls) as info:
            call(y + 1)
        assert "…" not in str(info.value) and str(y + 1) in str(info.value)


def test_a_point_containing_the_variable_is_refused(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    cases = [
        (lambda p: vt.limit(x, x, p), vt.LimitError, "E-LIMIT-007"),
        (lambda p: vt.series(vt.exp(x), x, p, 3), vt.SeriesError, "E-SERIES-007"),
        (lambda p: vt.puiseux_series(vt.sqrt(x), x, p, 3), vt.SeriesError, "E-SERIES-007"),
    ]
    for call, cls, code in cases:
        for point in (x + 1, vt.sin(x) * y):
            with pytest.raises(cls) as info:
                call(point)
            assert info.value.code == code
            assert "contains the variable x" in str(info.value)
    # A point free of the variable is still answered.
    assert str(vt.limit(x, x, y + 1).value) == str(y + 1)


def test_coefficient_lists_beyond_any_series_are_refused_at_once():
    for call in (lambda: vt.Fps.from_poly(range(10**18)),
                 lambda: vt.Fps.from_rational(range(10**18), [1]),
                 lambda: vt.Fps.from_poly(iter(int, 1))):  # endless
        with pytest.raises(OverflowError, match="a coefficient list holds at most"):
            call()
    assert vt.Fps.from_poly(range(4)).coeffs(4) == [0, 1, 2, 3]


def test_integers_past_the_decimal_conversion_limit_reach_number_theory():
    if not hasattr(sys, "set_int_max_str_digits"):
        pytest.skip("no decimal conversion limit in this interpreter")
    n = 10**5000 + 1
    assert vt.nt_isprime(n) == sympy.isprime(n)
    assert vt.nt_isprime(str(7)) is True


def test_a_str_row_of_a_lattice_is_the_kits_type_error():
    with pytest.raises(TypeError, match="^argument 'rows': Can't extract `str` to `Vec`$"):
        vt.lat_lll_reduce_rows(["x", [0, 1, 7]])


def test_the_package_keeps_its_docstring():
    assert vt.__doc__.startswith("vantorel: a computer-algebra engine")


def test_compiled_functions_name_the_batch_method(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vt.compile_expr(x + y, [x, y])
    for call, cls in ((lambda: f(1.0, 2.0), TypeError), (lambda: f(3.0), TypeError),
                      (lambda: f([1.0, 2.0, 3.0]), ValueError)):
        with pytest.raises(cls, match=r"call_batch_buffer\(\[xs, ys\], out\)") as info:
            call()
        assert "numpy_eval" not in str(info.value)


def test_the_readme_lists_the_functions_still_to_build(pool):
    """Every module function the README's list names raises
    NotImplementedError, and every one that does is listed."""
    import inspect
    import os
    import re
    readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8").read()
    section = readme.split("## Still raising NotImplementedError", 1)[1].split("\n## ", 1)[0]
    listed = {name for name in re.findall(r"`([A-Za-z_0-9]+)`", section) if hasattr(vt, name)}
    x = pool.symbol("x")
    pending = set()
    for name in vt.__all__:
        fn = getattr(vt, name)
        if isinstance(fn, type) or not callable(fn) or name in ("context", "request_cancel"):
            continue
        try:
            sig = inspect.signature(fn)
        except (TypeError, ValueError):
            continue
        required = [q for q in sig.parameters.values() if q.default is q.empty
                    and q.kind in (q.POSITIONAL_ONLY, q.POSITIONAL_OR_KEYWORD)]
        try:
            with vt.context(max_steps=10_000):
                fn(*[x] * len(required))
        except NotImplementedError:
            pending.add(name)
        except BaseException:  # noqa: BLE001 - any other outcome means built
            pass
    assert pending == listed
