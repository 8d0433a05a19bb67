"""Walks over expressions that share sub-terms: each distinct node once."""
import time

import mpmath
import pytest

import vantorel as v

LEVELS = 60


@pytest.fixture
def dag():
    # e_{k+1} = e_k·e_k + y: 60 levels, 2^60 leaves as a tree.
    p = v.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    e = x
    for _ in range(LEVELS):
        e = p.add([p.mul([e, e]), y])
    return p, x, y, e


def _rebuild(p, x, y_value):
    e = x
    for _ in range(LEVELS):
        e = p.add([p.mul([e, e]), y_value])
    return e


def test_walks_take_linear_time_and_keep_their_results(dag):
    p, x, y, e = dag
    # subs: the oracle is the same DAG built with the replacement in place.
    assert v.subs(e, {y: p.integer(0)}) == _rebuild(p, x, p.integer(0))
    assert v.subs(e, {x: y}) == _rebuild(p, y, y)
    # interval_eval: mpmath iterates the recursion once per level.
    ball = v.interval_eval(e, {x: v.ArbBall(0.5, 0), y: v.ArbBall(0.125, 0)})
    with mpmath.workdps(50):
        want = mpmath.mpf(0.5)
        for _ in range(LEVELS):
            want = want * want + mpmath.mpf(0.125)
        assert abs(mpmath.mpf(ball.mid) - want) <= 1e-15 + ball.rad
    # match_pattern: one match per path, found once per node.
    assert v.match_pattern(v.sin(p.symbol("a")), e) == []
    # str and to_json: a placeholder naming the tree size.
    text = str(e)
    assert text.startswith("<expression too large to render: ") and "nodes as a tree>" in text
    assert '"value"' in v.simplify(e).to_json()


def test_too_many_matches_raise_memory_error(dag):
    p, _, _, e = dag
    with pytest.raises(MemoryError):
        v.match_pattern(p.mul([p.symbol("a"), p.symbol("a")]), e)


def test_a_million_terms_print_in_full():
    p = v.ExprPool()
    x = p.symbol("x")
    s = p.add([p.mul([p.integer(k), x]) for k in range(1, 1_000_001)])
    text = str(s)
    assert text.count("+") == 999_999
    assert "(1000000 * x)" in text or "(x * 1000000)" in text


def test_compiling_a_large_sum_is_near_linear():
    # Code generation of one huge function is quadratic; large expressions
    # are interpreted, with the values of the evaluator.
    import math

    p = v.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    times = []
    for n in (10_000, 40_000):
        e = p.add([p.mul([p.integer(k), x.pow_expr(p.integer(k % 7)), v.sin(p.mul([p.integer(k), y]))])
                   for k in range(1, n)])
        start = time.monotonic()
        f = v.compile_expr(e, [x, y])
        times.append(time.monotonic() - start)
        got = f([0.3, 0.7])
        want = math.fsum(k * 0.3 ** (k % 7) * math.sin(k * 0.7) for k in range(1, n))
        assert got == pytest.approx(want, rel=1e-9, abs=1e-6)
        assert got == v.eval_expr(e, {x: 0.3, y: 0.7})
    assert times[1] < 5 and times[1] < 20 * max(times[0], 0.01)
