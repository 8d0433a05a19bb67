"""Context functions: per-thread budgets and scopes, cancellation, context frames."""
import re
import threading

import pytest

import vantorel
import vantorel._context as ctx
from vantorel import Domain

NO_BUDGET = "pop_budget() called with no active budget on this thread"
NO_SCOPE = "pop_assumptions() called with no active assumption scope on this thread"
WALL = "wall_ms must be a finite, non-negative number of milliseconds"


def in_thread(fn):
    """Runs fn on a new thread and returns its result (or raises its exception)."""
    box = {}

    def run():
        try:
            box["value"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the caller
            box["error"] = e

    t = threading.Thread(target=run)
    t.start()
    t.join()
    if "error" in box:
        raise box["error"]
    return box["value"]


@pytest.fixture(autouse=True)
def clean_thread():
    """Leaves the main thread as it found it: no budget, no cancellation."""
    yield
    while True:
        try:
            vantorel.pop_budget()
        except RuntimeError:
            break
    vantorel.clear_cancel()


def test_pop_without_push():
    def fresh():
        with pytest.raises(RuntimeError) as info:
            vantorel.pop_budget()
        assert str(info.value) == NO_BUDGET
        vantorel.push_budget()
        vantorel.pop_budget()
        with pytest.raises(RuntimeError, match=re.escape(NO_BUDGET)):
            vantorel.pop_budget()
        return True

    assert in_thread(fresh)


def test_budget_frames_nest():
    assert not vantorel.is_budget_active() and vantorel.budget_seed() is None
    vantorel.push_budget()
    assert vantorel.is_budget_active() and vantorel.budget_seed() is None
    vantorel.push_budget(seed=7)
    assert vantorel.budget_seed() == 7
    vantorel.push_budget(max_steps=10)  # no seed of its own
    assert vantorel.budget_seed() is None
    vantorel.pop_budget()
    assert vantorel.budget_seed() == 7
    vantorel.push_budget(seed=2**64 - 1)
    assert vantorel.budget_seed() == 2**64 - 1
    vantorel.pop_budget()
    vantorel.pop_budget()
    vantorel.pop_budget()
    assert not vantorel.is_budget_active()


@pytest.mark.parametrize("wall_ms", [-1, -1e-300, float("nan"), float("inf"), float("-inf")])
def test_bad_wall_clock(wall_ms):
    with pytest.raises(ValueError) as info:
        vantorel.push_budget(wall_ms=wall_ms)
    assert str(info.value) == WALL
    assert not vantorel.is_budget_active()


@pytest.mark.parametrize("wall_ms", [0, -0.0, 1.5, 1e20, True])
def test_accepted_wall_clock(wall_ms):
    vantorel.push_budget(wall_ms=wall_ms)
    assert vantorel.is_budget_active()
    vantorel.pop_budget()


@pytest.mark.parametrize("kwargs,error", [
    ({"max_steps": -1}, OverflowError),
    ({"seed": 2**64}, OverflowError),
    ({"max_bytes": -5}, OverflowError),
    ({"max_steps": 1.5}, TypeError),
    ({"wall_ms": "10"}, TypeError),
    ({"wall_ms": 10, "seed": "7"}, TypeError),
])
def test_bad_arguments_push_nothing(kwargs, error):
    with pytest.raises(error) as info:
        vantorel.push_budget(**kwargs)
    if error is TypeError:
        assert str(info.value).startswith(f"argument '{list(kwargs)[-1]}': ")
    assert not vantorel.is_budget_active()


def test_budgets_are_per_thread():
    vantorel.push_budget(seed=3)
    assert in_thread(vantorel.is_budget_active) is False
    with pytest.raises(RuntimeError, match=re.escape(NO_BUDGET)):
        in_thread(vantorel.pop_budget)
    assert vantorel.budget_seed() == 3
    # a thread may end with frames still pushed
    in_thread(lambda: vantorel.push_budget(seed=9))
    assert vantorel.budget_seed() == 3
    vantorel.pop_budget()


def test_cancellation_is_process_wide():
    assert not vantorel.is_cancelled()
    in_thread(vantorel.request_cancel)
    assert vantorel.is_cancelled() and in_thread(vantorel.is_cancelled)
    vantorel.clear_cancel()
    assert not vantorel.is_cancelled() and not in_thread(vantorel.is_cancelled)


def test_memory_counts():
    pool = vantorel.ExprPool()
    before = vantorel.gmp_live_bytes()
    assert isinstance(before, int) and before >= 0
    assert vantorel.budget_bytes_used() == 0  # no frame
    vantorel.push_budget(max_bytes=2**40)
    big = pool.integer(7**100000)  # about 35 kB of limbs, kept by the pool
    assert vantorel.budget_bytes_used() > 30000
    assert vantorel.gmp_live_bytes() > before
    vantorel.pop_budget()
    assert big.node()[0] == "integer"


def test_context_frame_count_saturates(monkeypatch):
    pool = vantorel.ExprPool()
    monkeypatch.setattr(ctx, "active_domain", lambda: Domain.Integer)
    real, integer = pool.symbol("x", "real"), pool.symbol("x", "integer")
    assert pool.symbol("x") == real  # no frame: not consulted
    vantorel._note_context_pop()  # at zero: stays zero
    vantorel._note_context_pop()
    vantorel._note_context_push()  # so one push makes it one
    try:
        assert pool.symbol("x") == integer
    finally:
        vantorel._note_context_pop()
    assert pool.symbol("x") == real
    # frames of other threads count too
    started, release = threading.Event(), threading.Event()

    def hold():
        vantorel._note_context_push()
        started.set()
        release.wait()
        vantorel._note_context_pop()

    t = threading.Thread(target=hold)
    t.start()
    started.wait()
    try:
        assert pool.symbol("x") == integer
    finally:
        release.set()
        t.join()
    assert pool.symbol("x") == real


def test_assumption_scopes():
    with pytest.raises(RuntimeError) as info:
        vantorel.pop_assumptions()
    assert str(info.value) == NO_SCOPE
    with pytest.raises(TypeError) as info:
        vantorel.push_assumptions(3)
    assert str(info.value) == "argument 'assumptions': 'int' object cannot be converted to 'Assumptions'"


def test_context_manager_budget_and_domain():
    pool = vantorel.ExprPool()
    with vantorel.context(domain="integer", max_steps=100, seed=11) as c:
        assert isinstance(c, vantorel.context)
        assert vantorel.is_budget_active() and vantorel.budget_seed() == 11
        assert ctx.active_domain() is Domain.Integer
        assert in_thread(ctx.active_domain) is None  # frames are per thread
        with vantorel.context(domain=Domain.NonZero):
            assert ctx.active_domain() is Domain.NonZero
            assert vantorel.budget_seed() == 11  # no budget of its own
        n = pool.symbol("n")
    assert n == pool.symbol("n", "integer")
    assert not vantorel.is_budget_active() and ctx.active_domain() is None
    with pytest.raises(ZeroDivisionError):
        with vantorel.context(wall_ms=1000):
            assert vantorel.is_budget_active()
            1 / 0
    assert not vantorel.is_budget_active()


def test_context_manager_arguments():
    with pytest.raises(ValueError, match="^unknown domain 'Integer'"):
        vantorel.context(domain="Integer")
    with pytest.raises(TypeError):
        vantorel.context(domain=2)
    with pytest.raises(TypeError):
        vantorel.context(assumptions=3)
    with pytest.raises(ValueError, match=re.escape(WALL)):
        with vantorel.context(wall_ms=-1):
            pass
    assert ctx.active_domain() is None and not vantorel.is_budget_active()
    c = vantorel.context(domain="positive")
    with c:
        with c:  # re-entered
            assert ctx.active_domain() is Domain.Positive
        assert ctx.active_domain() is Domain.Positive
    assert ctx.active_domain() is None


def test_context_manager_assumptions(monkeypatch):
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    a = vantorel.Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    with vantorel.context(assumptions=a, seed=4):
        assert vantorel.budget_seed() == 4
        vantorel.pop_assumptions()  # the block's scope is there ...
        vantorel.push_assumptions(a)  # ... and is put back for the block to pop
    with pytest.raises(RuntimeError, match=re.escape(NO_SCOPE)):
        vantorel.pop_assumptions()
    assert not vantorel.is_budget_active()

    # a failing push of the assumptions pops the budget pushed before it
    def refuse(_):
        raise MemoryError("no room")

    monkeypatch.setattr(vantorel.vantorel, "push_assumptions", refuse)
    with pytest.raises(MemoryError):
        with vantorel.context(assumptions=a, max_steps=5):
            pass
    assert not vantorel.is_budget_active() and ctx.active_domain() is None


def test_context_simplify_resimplifies_results_and_keeps_logs():
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    two = pool.integer(2)
    # simplify_trig answers x + x + 1 here: the context collects it further.
    e = pool.add([vantorel.sin(x).pow_expr(two), vantorel.cos(x).pow_expr(two), x, x])
    plain = vantorel.simplify_trig(e)
    with vantorel.context(simplify=True):
        inside = vantorel.simplify_trig(e)
        with vantorel.context(simplify=False):
            off = vantorel.simplify_trig(e)
    after = vantorel.simplify_trig(e)
    again = vantorel._derived_result_context_simplify(plain)
    assert inside.value == again.value == vantorel.simplify(plain.value).value != plain.value
    # The plain log, then the re-simplification's own steps.
    assert inside.steps == again.steps
    assert inside.steps[: len(plain.steps)] == plain.steps
    assert inside.steps[len(plain.steps)]["rule"] == "context_simplify"
    assert off.steps == plain.steps and after.steps == plain.steps
    with pytest.raises(TypeError):
        vantorel.context(simplify="yes")
