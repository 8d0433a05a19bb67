"""The CompileCache class."""
import pytest

import vantorel as vt


def test_new_cache():
    c = vt.CompileCache()
    assert c.len == 0 and c.is_empty is True
    assert c.stats() == {"len": 0.0, "compiles": 0.0, "hits": 0.0, "hit_rate": 0.0}
    assert all(type(v) is float for v in c.stats().values())
    assert repr(c) == "<CompileCache len=0 hits=0 compiles=0>"
    with pytest.raises(TypeError):
        vt.CompileCache(1)


def test_hits_compiles_and_clear():
    pool = vt.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    c = vt.CompileCache()
    e = x ** 2
    assert c.contains(e, [x]) is False
    f1 = c.compile(e, [x])
    f2 = c.compile(e, [x])
    assert f1 is not f2  # two objects sharing one engine function
    assert f1([3.0]) == f2([3.0]) == 9.0
    assert c.stats() == {"len": 1.0, "compiles": 1.0, "hits": 1.0, "hit_rate": 0.5}
    assert c.contains(e, [x]) is True
    assert c.stats()["hits"] == 1.0  # asking is not a hit
    # Input order is part of the key.
    s = x + 2 * y
    c.compile(s, [x, y])
    c.compile(s, [y, x])
    assert c.len == 3
    assert repr(c) == "<CompileCache len=3 hits=1 compiles=3>"
    c.clear()
    assert c.len == 0 and c.is_empty
    assert repr(c) == "<CompileCache len=0 hits=1 compiles=3>"
    assert f1([4.0]) == 16.0  # handed-out functions stay valid
    assert c.contains(e, [x]) is False


def test_argument_checks():
    pool = vt.ExprPool()
    x = pool.symbol("x")
    c = vt.CompileCache()
    with pytest.raises(TypeError, match="inputs"):
        c.compile(x, (x,))
    with pytest.raises(TypeError, match="inputs"):
        c.contains(x, (x,))
    with pytest.raises(TypeError, match="expr"):
        c.compile(2.0, [x])
    with pytest.raises(ValueError, match="CompileCache.compile: inputs must be symbols"):
        c.compile(x, [x + 1])
    e = x
    for _ in range(2100):
        e = pool.func("cos", [e])
    with pytest.raises(vt.DepthLimitError):
        c.compile(e, [x])
    assert c.contains(e, [x]) is False  # no depth check, no counter change
    assert c.stats()["compiles"] == 0.0


def test_two_pools_never_share_an_entry():
    # The same ids name sin(x) in one pool and cos(x) in the other.
    c = vt.CompileCache()
    p1, p2 = vt.ExprPool(), vt.ExprPool()
    x1, x2 = p1.symbol("x"), p2.symbol("x")
    f1 = c.compile(p1.func("sin", [x1]), [x1])
    assert c.contains(p2.func("cos", [x2]), [x2]) is False
    f2 = c.compile(p2.func("cos", [x2]), [x2])
    assert (f1([0.0]), f2([0.0])) == (0.0, 1.0)
    assert c.stats()["compiles"] == 2.0


def test_thread_bound():
    import threading

    c = vt.CompileCache()
    errors = []

    def use():
        try:
            c.stats()
        except BaseException as e:
            errors.append(e)

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert errors and "unsendable" in str(errors[0])
