"""ExprPool methods, Domain, and pool files through Python."""
import os
import pathlib

import pytest

import vantorel
from vantorel import Domain

MIXED = ("expressions belong to different ExprPool instances; combine only symbols and "
         "values created from the same pool")


@pytest.fixture
def pool():
    return vantorel.ExprPool()


def test_with_block_binds_the_pool(pool):
    with pool as p:
        assert p is pool
        x = p.symbol("x")
    assert str(pool.add([x, pool.integer(1)])) == "(x + 1)"
    with pytest.raises(KeyError):
        with vantorel.ExprPool():
            raise KeyError("propagates")


def test_symbols(pool):
    x = pool.symbol("x")
    assert x == pool.symbol("x") == pool.symbol("x", None, None) == pool.symbol("x", "real")
    assert x == pool.symbol("x", Domain.Real) == pool.symbol("x", "reals")
    assert x != pool.symbol("x", commutative=False)
    assert x == pool.symbol("x", commutative=True)
    assert x != pool.symbol("x", "integer")
    assert pool.symbol("n", Domain.Integer) == pool.symbol("n", domain="integer")
    assert pool.symbol("t", "nonneg") == pool.symbol("t", "nonnegative") == pool.symbol("t", Domain.NonNegative)
    with pytest.raises(TypeError, match=r"^domain must be a str \(e\.g\. 'real'\) or vantorel\.Domain$"):
        pool.symbol("x", 2)
    for typo in ("Complex ", "NonZero", "positve"):
        with pytest.raises(ValueError, match="^unknown domain"):
            pool.symbol("x", typo)
    with pytest.raises(TypeError, match="^argument 'name': "):
        pool.symbol(5)
    with pytest.raises(TypeError, match="^argument 'commutative': "):
        pool.symbol("x", commutative=1)
    assert pool.imaginary_unit() == pool.symbol("I", "complex")
    assert pool.pos_infinity() == pool.symbol("∞", "positive")


def test_symbol_domain_from_the_context(pool, monkeypatch):
    import vantorel._context as ctx
    calls = []
    real_active = ctx.active_domain

    def spy():
        calls.append(1)
        return real_active()

    monkeypatch.setattr(ctx, "active_domain", spy)
    x_real = pool.symbol("x", "real")
    assert pool.symbol("x") == x_real and calls == []  # outside any block: not consulted
    with vantorel.context(domain=Domain.Integer):
        assert pool.symbol("x") == pool.symbol("x", "integer")
        assert pool.symbol("x", "real") == x_real
        with vantorel.context(domain="positive"):
            assert pool.symbol("x") == pool.symbol("x", Domain.Positive)
        with vantorel.context():  # sets no domain: the outer one holds
            assert pool.symbol("x") == pool.symbol("x", "integer")
    assert calls and pool.symbol("x") == x_real
    # an unreadable answer falls back to Real
    monkeypatch.setattr(ctx, "active_domain", lambda: 1 / 0)
    with vantorel.context():
        assert pool.symbol("x") == x_real


def test_integers_and_rationals(pool):
    assert pool.rational(4, 2) != pool.integer(2)
    assert pool.rational(3, -6).node() == ["rational", "-1", "2"]
    assert pool.rational(2**200, 2**199 * 3).node() == ["rational", "2", "3"]
    with pytest.raises(ZeroDivisionError, match=r"^pool\.rational\(p, q\) needs a non-zero denominator$"):
        pool.rational(1, 0)
    assert pool.integer(2**200).node() == ["integer", str(2**200)]
    assert pool.integer("17") == pool.integer(17) == pool.integer(" 1_7 ")
    with pytest.raises(TypeError, match="^argument 'n': expected an integer, got builtins.float$"):
        pool.integer(1.5)
    with pytest.raises(OverflowError, match="^integer literal out of range or invalid: 1/2$"):
        pool.rational("1/2", 3)


def test_floats(pool):
    assert pool.float(0.1) == pool.float(0.1, None) == pool.float(0.1, 53)
    assert pool.float(0.1, 16777216) != pool.float(0.1)
    assert pool.float(2) == pool.float(2.0)
    with pytest.raises(ValueError, match=r"^precision must be between 1 and 16777216 bits \(got 0\)$"):
        pool.float(0.1, 0)
    with pytest.raises(ValueError, match=r"\(got 16777217\)$"):
        pool.float(0.1, 16777217)
    with pytest.raises(OverflowError):
        pool.float(0.1, -1)
    with pytest.raises(TypeError, match="^argument 'prec': "):
        pool.float(0.1, "53")
    with pytest.raises(TypeError, match="^argument 'value': "):
        pool.float("0.1")


def test_sequences_and_predicates(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    assert pool.add([b, a]) == pool.add([a, b]) == pool.add((a, b))
    assert pool.mul([a, b]).node() == ["mul", [a, b]]
    assert pool.pred_and([b, a]).node() == ["predicate", "and", [b, a]]  # kept as given
    assert pool.pred_or([a]).node() == ["predicate", "or", [a]]
    with pytest.raises(TypeError, match="^argument 'args': "):
        pool.add("ab")  # a str is refused as a sequence
    with pytest.raises(TypeError, match="^argument 'args': "):
        pool.add([1, a])  # numbers are not converted here
    with pytest.raises(TypeError, match="^argument 'a': "):
        pool.lt(1, a)


def test_expressions_of_another_pool_are_refused(pool):
    x = pool.symbol("x")
    y = vantorel.ExprPool().symbol("y")
    calls = [
        lambda: pool.add([x, y]), lambda: pool.mul([y]), lambda: pool.func("f", [x, y]),
        lambda: pool.big_o(y), lambda: pool.lt(x, y), lambda: pool.ge(y, x),
        lambda: pool.pred_eq(x, y), lambda: pool.pred_and([y]), lambda: pool.pred_not(y),
        lambda: pool.forall(y, x), lambda: pool.exists(x, y),
    ]
    for call in calls:
        with pytest.raises(vantorel.PoolError) as info:
            call()
        assert str(info.value) == MIXED


def build_everything(p):
    """One expression of every kind the pool methods make, rebuilt identically in any pool."""
    x, y = p.symbol("x"), p.symbol("y", "positive")
    n = p.symbol("n", Domain.Integer)
    nc = p.symbol("A", commutative=False)
    return [
        x, y, n, nc, p.imaginary_unit(), p.pos_infinity(),
        p.integer(-(7**3000)), p.rational(-3, 4), p.rational(2**100 + 1, 3**70),
        p.float(0.1), p.float(-2.5e300, 200), p.float(float("inf")), p.float(float("nan")),
        p.add([x, y, n]), p.mul([nc, x, nc]), x.pow_expr(p.rational(1, 2)),
        p.func("sin", [x + y]), p.big_o(x ** 4),
        p.lt(x, y), p.le(x, y), p.gt(x, y), p.ge(x, y), p.pred_eq(x, y), p.pred_ne(x, y),
        p.pred_and([p.lt(x, y), p.pred_true()]), p.pred_or([p.pred_false()]),
        p.pred_not(p.lt(x, y)), p.forall(n, p.ge(n * n, p.integer(0))), p.exists(x, p.pred_eq(x, p.integer(1))),
        (x - y) / (n + 2),
    ]


def test_save_and_load_round_trip(pool, tmp_path):
    exprs = build_everything(pool)
    path = str(tmp_path / "pool.vtrp")
    assert pool.save_to(path) is None
    assert not os.path.exists(path + ".tmp")
    with open(path, "rb") as f:
        assert f.read(12) == b"VTRP" + (5).to_bytes(4, "little") + bytes(4)
    loaded = vantorel.ExprPool.load_from(path)
    assert isinstance(loaded, vantorel.ExprPool) and loaded is not pool
    again = build_everything(loaded)
    for a, b in zip(exprs, again):
        # the same ids (the hash is the id's) and the same nodes
        assert hash(a) == hash(b)
        assert str(a) == str(b)
        if a.node()[0] not in ("add", "mul", "pow", "func", "predicate", "forall", "exists", "big_o"):
            assert a.node() == b.node()
    # saving the loaded pool gives the same bytes
    path2 = str(tmp_path / "again.vtrp")
    loaded.save_to(path2)
    assert pathlib.Path(path).read_bytes() == pathlib.Path(path2).read_bytes()


def test_pool_file_errors(pool, tmp_path):
    missing = str(tmp_path / "nowhere" / "p.vtrp")
    with pytest.raises(FileNotFoundError) as info:
        vantorel.ExprPool.load_from(missing)
    assert str(info.value) == f"pool file not found: {missing}"
    with pytest.raises(TypeError, match="^argument 'path': "):
        pool.save_to(pathlib.Path(tmp_path / "p.vtrp"))
    with pytest.raises(TypeError, match="^argument 'path': "):
        vantorel.ExprPool.load_from(pathlib.Path(missing))
    bad = tmp_path / "bad.vtrp"
    bad.write_bytes(b"NOPE" + bytes(20))
    with pytest.raises(vantorel.IoError) as info:
        vantorel.ExprPool.load_from(str(bad))
    assert info.value.code == "E-IO-002"
    assert "not an vantorel pool file (bad magic)" in str(info.value)
    pool.symbol("x")
    good = tmp_path / "good.vtrp"
    pool.save_to(str(good))
    truncated = tmp_path / "cut.vtrp"
    truncated.write_bytes(good.read_bytes()[:-3])
    with pytest.raises(vantorel.IoError) as info:
        vantorel.ExprPool.load_from(str(truncated))
    assert info.value.code.startswith("E-IO-")
    with pytest.raises(vantorel.IoError) as info:
        pool.save_to(str(tmp_path / "no" / "such" / "dir.vtrp"))
    assert info.value.code == "E-IO-001"


def test_domain_members():
    members = [Domain.Real, Domain.Complex, Domain.Integer, Domain.Positive,
               Domain.NonNegative, Domain.NonZero]
    words = ["real", "complex", "integer", "positive", "nonneg", "nonzero"]
    names = ["Real", "Complex", "Integer", "Positive", "NonNegative", "NonZero"]
    for i, (m, w, n) in enumerate(zip(members, words, names)):
        assert m is getattr(Domain, n)  # the same object on every read
        assert m == i and i == m and int(m) == i and m == m
        assert str(m) == w and repr(m) == f"Domain.{n}"
    assert Domain.NonNegative == 4 and Domain.NonNegative != 3
    assert Domain.Real == False and Domain.Complex == True  # noqa: E712 (bools are ints)
    assert Domain.Real != 0.0 and Domain.Real != "real"
    assert Domain.Real != Domain.Positive
    with pytest.raises(TypeError):
        Domain.Real < Domain.Complex
    with pytest.raises(TypeError):
        {Domain.Real}
    with pytest.raises(TypeError):
        hash(Domain.Real)
    with pytest.raises(TypeError, match="^No constructor defined$"):
        Domain()


def test_threads_sharing_a_pool_get_one_node_per_expression():
    # Eight threads differentiate the same expressions in one pool, built on
    # the main thread and then shared; the engine interns with the GIL
    # released, so the threads fill the pool's index together while it
    # spreads. Expressions compare by node id: each result must be the very
    # node every other thread got, and equal SymPy's derivative.
    import random
    import threading

    import sympy
    from oracles import to_sympy

    X = sympy.Symbol("x")
    for round_ in range(4):
        pool = vantorel.ExprPool()
        x = pool.symbol("x")
        exprs = [(x + k) ** 3 * vantorel.sin(k * x) + vantorel.exp(x**2 / (k + 1)) for k in range(1, 90)]
        results = [None] * 8
        start = threading.Barrier(8)

        def work(t):
            order = list(range(len(exprs)))
            random.Random(10 * round_ + t).shuffle(order)
            start.wait()
            got = [None] * len(exprs)
            for k in order:
                got[k] = (vantorel.diff(exprs[k], x).value, pool.integer(k - 1000), pool.integer(37 * k))
            results[t] = got

        threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        for t in range(1, 8):
            assert results[t] == results[0], (round_, t)
        for k, (d, a, b) in enumerate(results[0]):
            assert sympy.expand(to_sympy(d, {"x": X}) - sympy.diff(to_sympy(exprs[k], {"x": X}), X)) == 0
            assert a == pool.integer(k - 1000) and b == pool.integer(37 * k)
            assert str(a) == str(k - 1000) and str(b) == str(37 * k)
