"""The call path and the object lifecycle: panics, borrow flags,
thread-bound classes, argument conversion errors and deallocation."""
import gc
import sys
import threading
import time

import pytest

import vantorel

hook = vantorel.vantorel._frame_test_hook  # the extension module, outside __all__


def panic_class():
    with pytest.raises(BaseException) as info:
        hook("panic", "probe")
    return type(info.value)


def test_panic_becomes_a_base_exception_and_the_module_survives(capfd):
    cls = panic_class()
    assert issubclass(cls, BaseException) and not issubclass(cls, Exception)
    assert cls.__bases__ == (BaseException,)
    try:
        hook("panic", "ExprPool: ExprId out of range")
    except Exception:  # noqa: BLE001 - must not catch it
        pytest.fail("a handler for Exception caught the panic")
    except BaseException as e:  # noqa: BLE001
        assert type(e) is cls
        assert e.args == ("ExprPool: ExprId out of range",)
    assert "ExprId out of range" in capfd.readouterr().err
    pool = vantorel.ExprPool()
    assert str(pool.add([pool.symbol("a"), pool.integer(1)])) == "(a + 1)"


def test_conversion_errors_name_the_argument_and_the_types():
    pool = vantorel.ExprPool()
    with pytest.raises(TypeError) as info:
        pool.add([1])
    assert str(info.value) == "argument 'args': 'int' object cannot be converted to 'Expr'"
    x = pool.symbol("x")
    with pytest.raises(TypeError) as info:
        x.pow_expr(1.5)
    assert str(info.value) == "argument 'exp': 'float' object cannot be converted to 'Expr'"


def test_unreadable_type_name():
    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                raise AttributeError(name)
            return super().__getattribute__(name)

    class Odd(metaclass=Meta):
        pass

    with pytest.raises(TypeError) as info:
        vantorel.ExprPool().add([Odd()])
    assert "'<failed to extract type name>' object cannot be converted to 'Expr'" in str(info.value)


def test_mixed_pools_are_refused():
    a, b = vantorel.ExprPool(), vantorel.ExprPool()
    with pytest.raises(vantorel.PoolError) as info:
        a.add([a.symbol("x"), b.symbol("y")])
    assert str(info.value) == ("expressions belong to different ExprPool instances; combine only "
                               "symbols and values created from the same pool")


def test_borrow_flags():
    pool = vantorel.ExprPool()

    def nested(mode):
        return lambda: hook("borrow", pool, "ExprPool", mode, lambda: "inside")

    # Shared borrows nest; an exclusive one is refused while any borrow is held.
    assert hook("borrow", pool, "ExprPool", "shared", nested("shared")) == "inside"
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        hook("borrow", pool, "ExprPool", "shared", nested("exclusive"))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        hook("borrow", pool, "ExprPool", "exclusive", nested("shared"))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        hook("borrow", pool, "ExprPool", "exclusive", nested("exclusive"))
    # Methods take shared borrows, so they work under a shared borrow...
    assert str(hook("borrow", pool, "ExprPool", "shared", lambda: pool.symbol("x"))) == "x"
    # ... and are refused under an exclusive one.
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        hook("borrow", pool, "ExprPool", "exclusive", lambda: pool.symbol("x"))


def test_borrow_is_given_back_after_errors_and_panics():
    pool = vantorel.ExprPool()

    def boom():
        raise KeyError("boom")

    with pytest.raises(KeyError):
        hook("borrow", pool, "ExprPool", "exclusive", boom)
    with pytest.raises(BaseException, match="probe"):
        hook("borrow", pool, "ExprPool", "shared", lambda: hook("panic", "probe"))
    # Both borrows are released: an exclusive borrow succeeds again.
    assert hook("borrow", pool, "ExprPool", "exclusive", lambda: 1) == 1


def test_frozen_class_reads_without_borrow_bookkeeping():
    support = hook("new", "BoundsSupport")
    inner = lambda: hook("borrow", support, "BoundsSupport", "shared", lambda: 7)  # noqa: E731
    assert hook("borrow", support, "BoundsSupport", "shared", inner) == 7


def test_wrong_class_is_a_type_error():
    with pytest.raises(TypeError, match="^'ExprPool' object cannot be converted to 'CompileCache'$"):
        hook("borrow", vantorel.ExprPool(), "CompileCache", "shared", lambda: None)


def run_in_thread(fn):
    # Cyclic garbage that earlier tests left is collected here, on the thread
    # that made it: a collection that ran inside the new thread would drop
    # thread-bound objects there and report them.
    gc.collect()
    out = {}

    def target():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: BLE001
            out["error"] = e

    t = threading.Thread(target=target)
    t.start()
    t.join()
    return out


@pytest.mark.parametrize("name", ["CompileCache", "CompiledFn", "Fps"])
def test_thread_bound_classes_refuse_other_threads(name):
    obj = hook("new", name)
    assert hook("borrow", obj, name, "shared", lambda: "home") == "home"
    out = run_in_thread(lambda: hook("borrow", obj, name, "shared", lambda: "away"))
    err = out["error"]
    assert not isinstance(err, Exception) and isinstance(err, BaseException)
    lines = str(err).split("\n")
    assert lines[0] == (f"assertion `left == right` failed: vantorel::Py{name} is unsendable, "
                        "but sent to another thread")
    assert lines[1].startswith("  left: ") and lines[2].startswith(" right: ")
    assert hook("borrow", obj, name, "shared", lambda: "home") == "home"


def test_thread_bound_drop_on_another_thread_is_reported():
    seen = []
    # Unsendable objects that earlier tests left in reference cycles are
    # dropped now, under the default hook, and no collection runs inside.
    gc.collect()
    gc.disable()
    old = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(u)
    try:
        box = [hook("new", "Fps")]
        run_in_thread(lambda: box.pop() and None)  # the last reference dies there
    finally:
        sys.unraisablehook = old
        gc.enable()
    assert len(seen) == 1
    assert type(seen[0].exc_value) is RuntimeError
    assert str(seen[0].exc_value) == (
        "vantorel::PyFps is unsendable, but is being dropped on another thread")


def test_matrix_subclass_instances_pass_the_type_test():
    class MyMatrix(vantorel.Matrix):
        pass

    m = hook("new_of_type", MyMatrix)
    assert type(m) is MyMatrix
    assert hook("borrow", m, "Matrix", "exclusive", lambda: "ok") == "ok"
    m.extra = 1  # the subclass has its own dictionary
    del m


def test_pool_lives_as_long_as_its_expressions():
    pool = vantorel.ExprPool()
    base = sys.getrefcount(pool)
    xs = [pool.symbol(f"x{i}") for i in range(5)]
    assert sys.getrefcount(pool) == base + 5
    s = pool.add(xs)
    del xs, pool
    # The expression keeps its pool (and every node) alive.
    assert str(s) == "(x0 + x1 + x2 + x3 + x4)"


def test_references_dropped_without_the_lock_are_applied_later():
    obj = object()
    before = sys.getrefcount(obj)
    for _ in range(3):
        hook("defer_decref", obj)
    assert sys.getrefcount(obj) == before


def test_expr_pool_type_check():
    pool = vantorel.ExprPool()
    assert hook("check_expr_pool", pool) is pool
    with pytest.raises(TypeError, match="^'int' object cannot be converted to 'ExprPool'$"):
        hook("check_expr_pool", 3)


def test_experimental_namespace_names_the_experimental_classes():
    import vantorel.experimental as ex
    for name in ex.__all__:
        assert getattr(ex, name) is getattr(vantorel, name)
    for cls in (ex.Quaternion, ex.Coordinates, ex.Distribution, ex.PuiseuxExpansion):
        assert cls.__module__ == "vantorel.experimental"


SIDE_CONDITION_READERS = [  # in the order of the per-thread lists
    "solve_side_conditions", "apart_side_conditions", "prob_side_conditions",
    "transform_side_conditions", "matrix_exp_side_conditions", "matrix_inverse_side_conditions",
]


def test_side_condition_lists_are_per_thread_and_per_family():
    readers = [getattr(vantorel, name) for name in SIDE_CONDITION_READERS]
    for family, read in enumerate(readers):
        hook("store_side_conditions", family, [f"x{family} ≠ 0", "y > 0"])
    for family, read in enumerate(readers):
        first = read()
        assert first == [f"x{family} ≠ 0", "y > 0"]
        assert read() == first and read() is not first  # a copy; reading does not clear
    assert run_in_thread(lambda: [read() for read in readers])["value"] == [[]] * 6
    hook("store_side_conditions", 1, [])
    assert vantorel.apart_side_conditions() == []
    assert vantorel.solve_side_conditions() == ["x0 ≠ 0", "y > 0"]


def test_scopes_left_on_an_ending_thread_are_released_later():
    obj = object()
    before = sys.getrefcount(obj)
    run_in_thread(lambda: [hook("push_scope", obj) for _ in range(3)])
    # join() can return before the ending thread's native storage is torn
    # down, so its drops may be deferred a moment later; the next entry
    # after that applies them.
    deadline = time.monotonic() + 10
    while True:
        vantorel.version()
        if sys.getrefcount(obj) == before or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    assert sys.getrefcount(obj) == before
