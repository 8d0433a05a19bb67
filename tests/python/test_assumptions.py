"""The Assumptions class and the ambient assumption scopes of a thread."""
import sys
import threading
import time

import pytest

import vantorel
from vantorel import Assumptions, Domain, ExprPool

MIXED = ("expressions belong to different ExprPool instances; combine only symbols and values "
         "created from the same pool")
NO_SCOPE = "pop_assumptions() called with no active assumption scope on this thread"


@pytest.fixture
def pool():
    return ExprPool()


def log(pool, x):
    return pool.func("log", [x])


def exp(pool, x):
    return pool.func("exp", [x])


def test_refine_lists_predicates_and_decides_positivity(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    zero = pool.integer(0)
    ctx = Assumptions(pool)
    assert ctx.predicates == []
    assert not ctx.is_positive(x)
    gt = pool.gt(x, zero)
    assert ctx.refine(gt) is None
    assert ctx.predicates == [gt]
    assert ctx.is_positive(x)
    ctx.refine(gt)  # listed twice
    ctx.refine(pool.ge(y, zero))  # kept as provenance, no fact
    ctx.refine(pool.lt(zero, y))
    assert ctx.predicates == [gt, gt, pool.ge(y, zero), pool.lt(zero, y)]
    assert ctx.is_positive(y)
    # Exactly the node a fact names: nothing is derived for x·x or x + 1.
    assert not ctx.is_positive(x * x)
    assert not ctx.is_positive(x + 1)
    assert not ctx.is_positive(pool.integer(3))
    # A symbol of domain Positive is positive in any context.
    assert Assumptions(pool).is_positive(pool.symbol("u", Domain.Positive))
    assert not Assumptions(pool).is_positive(pool.symbol("n", Domain.NonZero))


def test_refine_refuses_a_proved_contradiction_only(pool):
    x, y, zero = pool.symbol("x"), pool.symbol("y"), pool.integer(0)
    ctx = Assumptions(pool)
    ctx.refine(pool.gt(x, pool.integer(2)))
    with pytest.raises(vantorel.AssumptionError) as info:
        ctx.refine(pool.lt(x, zero))
    assert "assumption contradicts the current context" in str(info.value)
    assert ctx.predicates == [pool.gt(x, pool.integer(2))]
    assert not ctx.is_positive(x)  # no fact of the refused predicate
    # Nothing is proved through one disjunct's box or a quantified name, so
    # these go in although their boxes miss the context's.
    let_in = [
        vantorel.Or(pool.lt(x, zero), pool.gt(x, pool.integer(5))),
        vantorel.Exists(x, pool.lt(x, zero)),
        pool.lt(x, y),
    ]
    for p in let_in:
        ctx.refine(p)
    assert ctx.predicates == [pool.gt(x, pool.integer(2)), *let_in]


def test_simplify_uses_the_facts(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    zero = pool.integer(0)
    ctx = Assumptions(pool)
    ctx.refine(pool.pred_and([pool.gt(x, zero), pool.gt(y, zero)]))

    r = ctx.simplify(exp(pool, log(pool, x)))
    assert isinstance(r, vantorel.DerivedResult)
    assert r.value == x
    assert [(s["rule"], s["side_conditions"]) for s in r.steps] == [("exp_of_log", ["x > 0"])]

    r = ctx.simplify(log(pool, x * y))
    assert r.value == log(pool, x) + log(pool, y)
    assert r.steps[-1]["side_conditions"] == ["x > 0", "y > 0"]

    r = ctx.simplify(pool.func("sqrt", [pool.symbol("z") ** 2]))
    assert r.value == pool.func("sqrt", [z ** 2])  # nothing known about z
    # Symbols of domain Positive bring their own facts.
    u = pool.symbol("u", Domain.Positive)
    assert Assumptions(pool).simplify(exp(pool, log(pool, u))).value == u


def test_simplify_refuses_too_deep_expressions(pool):
    e = pool.symbol("x")
    for _ in range(3000):
        e = pool.func("f", [e])
    with pytest.raises(vantorel.DepthLimitError) as info:
        Assumptions(pool).simplify(e)
    assert info.value.code == "E-DEPTH-001"


def test_arguments_of_another_pool_or_class(pool):
    other = ExprPool()
    ctx = Assumptions(pool)
    foreign = other.gt(other.symbol("x"), other.integer(0))
    for method in (ctx.refine, ctx.simplify, ctx.is_positive):
        with pytest.raises(vantorel.PoolError) as info:
            method(foreign)
        assert str(info.value) == MIXED
        with pytest.raises(TypeError) as info:
            method(3)
        name = "predicate" if method.__name__ == "refine" else "expr"
        assert str(info.value) == f"argument '{name}': 'int' object cannot be converted to 'Expr'"
    assert ctx.predicates == []
    with pytest.raises(TypeError) as info:
        Assumptions(3)
    assert str(info.value) == "argument 'pool': 'int' object cannot be converted to 'ExprPool'"
    with pytest.raises(TypeError):
        Assumptions()


def test_contexts_compare_by_identity(pool):
    a, b = Assumptions(pool), Assumptions(pool)
    assert a == a and a != b
    with pytest.raises(AttributeError):
        a.predicates = []


def test_scopes_push_pop_and_keep_their_object(pool):
    ctx = Assumptions(pool)
    ctx.refine(pool.gt(pool.symbol("x"), pool.integer(0)))
    before = sys.getrefcount(ctx)
    vantorel.push_assumptions(ctx)
    vantorel.push_assumptions(ctx)
    assert sys.getrefcount(ctx) == before + 2
    vantorel.pop_assumptions()
    vantorel.pop_assumptions()
    assert sys.getrefcount(ctx) == before
    with pytest.raises(RuntimeError) as info:
        vantorel.pop_assumptions()
    assert str(info.value) == NO_SCOPE

    with vantorel.context(assumptions=ctx):
        assert sys.getrefcount(ctx) > before
    assert sys.getrefcount(ctx) == before
    with pytest.raises(RuntimeError):
        vantorel.pop_assumptions()


def test_scopes_belong_to_their_thread(pool):
    ctx = Assumptions(pool)
    vantorel.push_assumptions(ctx)
    seen = []

    def other():
        try:
            vantorel.pop_assumptions()
        except RuntimeError as e:
            seen.append(str(e))

    t = threading.Thread(target=other)
    t.start()
    t.join()
    assert seen == [NO_SCOPE]
    vantorel.pop_assumptions()


def test_a_thread_that_ends_with_open_scopes_releases_them(pool):
    ctx = Assumptions(pool)
    before = sys.getrefcount(ctx)
    t = threading.Thread(target=lambda: vantorel.push_assumptions(ctx))
    t.start()
    t.join()
    # The ending thread drops its reference without the interpreter lock; a
    # later entry applies the drop (join() may return before it is recorded).
    deadline = time.monotonic() + 10
    while True:
        vantorel.version()
        if sys.getrefcount(ctx) == before or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    assert sys.getrefcount(ctx) == before
