"""bound_on_box and Enclosure: rigorous range enclosures over boxes, checked
against mpmath at 50 digits, and the worker protocol (signals, cancellation,
failures inside the engine)."""
import random
import re
import signal
import threading

import mpmath
import pytest

import vantorel as v

hook = v.vantorel._frame_test_hook


@pytest.fixture
def env():
    pool = v.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y")


@pytest.fixture(autouse=True)
def clear_flag():
    v.clear_cancel()
    yield
    v.clear_cancel()


def long_search(pool, x, y):
    """Arguments of a search no machine finishes: the minimum 0 is taken on a
    whole circle, so with tol 0 and no subdivision limit every box along it is
    refined down to 2^-60 of the box width."""
    f = (x * x + y * y - 1) ** 2
    return f, [(x, -2.0, 2.0), (y, -2.0, 2.0)], dict(tol=0.0, max_subdivisions=2**62)


def test_parabola_is_enclosed_within_tol(env):
    pool, x, _ = env
    e = v.bound_on_box(x * (1 - x), [(x, 0.0, 1.0)])
    assert isinstance(e, v.Enclosure)
    assert e.lower <= 0 and e.upper >= 0.25
    assert e.lower > -2e-9 and e.upper < 0.25 + 2e-9
    assert not e.budget_exhausted and e.subdivisions > 0
    assert e.contains(0.125) and not e.contains(0.3) and not e.contains(float("nan"))
    assert e.width == e.upper - e.lower


def test_variables_the_expression_lacks_are_never_bisected(env):
    # Splitting z would double the boxes at every step without tightening
    # anything: the search over (x, y, z) is the search over (x, y).
    pool, x, y = env
    z = pool.symbol("z")
    f = x * y - x * x + y
    plain = v.bound_on_box(f, [(x, -1.0, 1.0), (y, -1.0, 1.0)])
    padded = v.bound_on_box(f, [(z, 0.0, 5.0), (x, -1.0, 1.0), (y, -1.0, 1.0), (pool.symbol("w"), -3.0, 3.0)])
    assert (padded.lower, padded.upper, padded.subdivisions) == (plain.lower, plain.upper, plain.subdivisions)
    constant = v.bound_on_box(pool.integer(3), [(z, 0.0, 1.0), (x, 0.0, 1.0)])
    assert constant.contains(3.0) and constant.width < 1e-9


def test_an_integer_exponent_written_as_a_rational_is_a_power(env):
    """x^(3/1) is x³, also where x < 0: it was modelled as exp(3·log x) and
    refused on negative boxes, by the bounds and by the integral alike."""
    pool, x, _ = env
    r = pool.rational
    for e, f in [(x ** r(3, 1), lambda t: t**3), (x ** r(4, 2), lambda t: t**2), ((x + r(1, 3)) ** r(-6, 3), lambda t: (t + mpmath.mpf(1) / 3) ** -2)]:
        b = v.bound_on_box(e, [(x, -1.0, -0.5)])
        ys = [f(mpmath.mpf(-1) + mpmath.mpf(k) / 64) for k in range(33)]
        assert mpmath.mpf(b.lower) <= min(ys) and max(ys) <= mpmath.mpf(b.upper), (str(e), b)
        i = v.verified_integral(e, x, -1.0, -0.5)
        assert mpmath.mpf(i.lower) <= mpmath.quad(f, [-1, -0.5]) <= mpmath.mpf(i.upper), (str(e), i)


def test_refusals_and_argument_checks(env):
    pool, x, y = env
    with pytest.raises(v.ValidatedError) as info:
        v.bound_on_box(v.log(x), [(x, -1.0, 1.0)], max_subdivisions=64)
    assert info.value.code in ("E-VALIDATED-003", "E-VALIDATED-004")
    with pytest.raises(v.ValidatedError) as info:
        v.bound_on_box(v.floor(x), [(x, 0.0, 1.0)])
    assert info.value.code == "E-VALIDATED-001"
    assert "no rigorous Taylor model rule for function `floor`" in str(info.value)
    with pytest.raises(v.ValidatedError) as info:
        v.bound_on_box(x + y, [(x, 0.0, 1.0)])
    assert info.value.code == "E-VALIDATED-002"
    with pytest.raises(v.ValidatedError) as info:
        v.bound_on_box(x, [(x, 2.0, 1.0)])
    assert str(info.value).startswith("[E-VALIDATED-005] invalid request: box interval has lo > hi")
    with pytest.raises(ValueError, match="^bound_on_box: the box must constrain at least one variable$"):
        v.bound_on_box(x, [], prec=0)
    for prec in (0, 16777217):
        with pytest.raises(ValueError):
            v.bound_on_box(x, [(x, 0.0, 1.0)], prec=prec)
    assert v.bound_on_box(pool.integer(3), [(x, 0.0, 1.0)], prec=65536, order=1).contains(3)
    with pytest.raises(TypeError):
        v.bound_on_box(x, [[x, 0.0, 1.0]])
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        v.bound_on_box(x, "x")
    other = v.ExprPool().symbol("x")
    with pytest.raises(v.PoolError):
        v.bound_on_box(x, [(other, 0.0, 1.0)])
    with pytest.raises(v.PoolError):
        v.bound_on_box(other, [(x, 0.0, 1.0)])


def test_boxes_wider_than_the_largest_double_are_still_split(env):
    # hi − lo = 2e308 overflows a double: the least width a box may be split
    # to must not become infinite, or the first box is never split.
    # With u = x/10^308 in [−1, 1], 1/((u − 1)² + 1/10) ranges over
    # [1/4.1, 10]; its model over the whole box holds 0 in the denominator.
    pool, x, _ = env
    u = x * pool.rational(1, 10**308)
    f = 1 / ((u - 1) ** 2 + pool.rational(1, 10))
    box = [(x, -1e308, 1e308)]
    e = v.bound_on_box(f, box)
    assert e.lower <= 1 / 4.1 <= e.lower + 1e-8 and 10 <= e.upper <= 10 + 1e-8, e
    assert v.verified_sign(f, box, "positive") == "true"
    assert v.verified_no_roots(f, box) == "true"


def test_repr_writes_plain_decimals(env):
    pool, x, _ = env
    e = v.bound_on_box(x * pool.rational(1, 10**12), [(x, 0.0, 1.0)])
    text = repr(e)
    m = re.fullmatch(r"Enclosure\(\[(\S+), (\S+)\], budget_exhausted=(true|false), subdivisions=(\d+)\)", text)
    assert m, text
    assert "e" not in m.group(1) + m.group(2)
    assert float(m.group(1)) == e.lower and float(m.group(2)) == e.upper
    assert float(m.group(2)) >= 1e-12


def test_cancellation_from_another_thread_returns_a_wider_true_enclosure(env):
    pool, x, y = env
    f, box, opts = long_search(pool, x, y)
    timer = threading.Timer(0.2, v.request_cancel)
    timer.start()
    try:
        e = v.bound_on_box(f, box, **opts)
    finally:
        timer.cancel()
    assert e.budget_exhausted
    assert e.lower <= 0 and e.upper >= 49
    # Another thread's request is not cleared by the call.
    assert v.is_cancelled()


def test_a_cancellation_made_before_the_call_stays_set(env):
    pool, x, y = env
    f, box, opts = long_search(pool, x, y)
    v.request_cancel()
    e = v.bound_on_box(f, box, **opts)
    assert e.budget_exhausted and e.contains(0.0) and e.contains(49.0)
    assert v.is_cancelled()


def test_sigint_raises_keyboard_interrupt_promptly(env):
    pool, x, y = env
    f, box, opts = long_search(pool, x, y)
    # A process started in the background may inherit SIGINT as ignored;
    # the interpreter's own handler is what turns it into KeyboardInterrupt.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.2, signal.raise_signal, [signal.SIGINT])
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            v.bound_on_box(f, box, **opts)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert not v.is_cancelled()


def test_an_exception_inside_the_engine_is_a_runtime_error():
    with pytest.raises(RuntimeError, match="^the validated-bounds worker thread panicked$"):
        hook("worker_throws")
    assert not v.is_cancelled()


def test_the_worker_runs_under_the_callers_budget(env):
    pool, x, y = env
    f, box, opts = long_search(pool, x, y)
    with v.context(max_steps=50):
        e = v.bound_on_box(f, box, **opts)
    assert e.budget_exhausted and e.subdivisions <= 100


@pytest.mark.parametrize("stop,code", [
    (lambda: v.context(max_steps=1), "E-BUDGET-002"),
    (lambda: v.context(wall_ms=0), "E-BUDGET-001"),
    ("cancel", "E-BUDGET-003"),
])
def test_a_stop_before_any_enclosure_is_the_budget_error(env, stop, code):
    # tanh(x − y) has no finite Taylor model on the whole box: a search
    # stopped before its first bisection has no enclosure to give, and the
    # stop, not a "not finite" failure, is what it reports.
    pool, x, y = env
    z = pool.symbol("z")
    args = (v.tanh(x - y), [(x, -1, 1), (y, -1, 1), (z, -1, 1)])
    with pytest.raises(v.ValidatedError, match="range enclosure"):
        v.bound_on_box(*args, max_subdivisions=0)
    with pytest.raises(v.BudgetExceededError) as info:
        if stop == "cancel":
            v.request_cancel()
            try:
                v.bound_on_box(*args)
            finally:
                v.clear_cancel()
        else:
            with stop():
                v.bound_on_box(*args)
    assert info.value.code == code
    # Enough steps for both searches to enclose: the wider, valid result.
    with v.context(max_steps=120):
        e = v.bound_on_box(*args)
    assert e.budget_exhausted and e.lower <= -0.96 and e.upper >= 0.96


# ---- rigour against mpmath ----------------------------------------------------------

mpmath.mp.dps = 50
WIDE = 2**200 + 12345


class Gen:
    """Random expressions with their mpmath twins (functions of x, y)."""

    def __init__(self, pool, x, y, rng):
        self.pool, self.x, self.y, self.rng = pool, x, y, rng

    def leaf(self):
        p, r = self.pool, self.rng
        k = r.randrange(6)
        if k == 0:
            return self.x, lambda a, b: a
        if k == 1:
            return self.y, lambda a, b: b
        if k == 2:
            n = r.randint(-4, 4)
            return p.integer(n), lambda a, b: mpmath.mpf(n)
        if k == 3:
            q = r.randint(1, 9)
            return p.rational(q, 7), lambda a, b: mpmath.mpf(q) / 7
        if k == 4:
            # Integers wider than any working precision that cancel to 1.
            return p.add([p.integer(WIDE + 1), p.integer(-WIDE)]), lambda a, b: mpmath.mpf(1)
        # A Float literal kept at 200 bits (its value is the double nearest 0.1).
        return p.float(0.1, 200), lambda a, b: mpmath.mpf(0.1)

    def make(self, depth):
        p, r = self.pool, self.rng
        if depth == 0:
            return self.leaf()
        k = r.randrange(9)
        (e1, f1), (e2, f2) = self.make(depth - 1), self.make(depth - 1)
        if k in (0, 1):
            return e1 + e2, lambda a, b: f1(a, b) + f2(a, b)
        if k in (2, 3):
            return e1 * e2, lambda a, b: f1(a, b) * f2(a, b)
        if k == 4:
            n = r.randint(-2, 3)
            return e1.pow_expr(p.integer(n)), lambda a, b: f1(a, b) ** n
        if k == 5:
            return v.exp(e1 / 3), lambda a, b: mpmath.exp(f1(a, b) / 3)
        shifted = e1 * e1 + 1 + v.abs(e2)
        g = lambda a, b: f1(a, b) ** 2 + 1 + abs(f2(a, b))
        if k == 6:
            return v.log(shifted), lambda a, b: mpmath.log(g(a, b))
        if k == 7:
            return v.sqrt(shifted), lambda a, b: mpmath.sqrt(g(a, b))
        return shifted.pow_expr(p.rational(2, 3)), lambda a, b: g(a, b) ** (mpmath.mpf(2) / 3)


@pytest.mark.parametrize("prec", [16, 64, 128])
def test_enclosures_contain_mpmath_values(env, prec):
    pool, x, y = env
    rng = random.Random(5800 + prec)
    gen = Gen(pool, x, y, rng)
    checked = 0
    for trial in range(30):
        expr, f = gen.make(rng.randint(1, 3))
        a, b = sorted(rng.uniform(-2, 2) for _ in range(2))
        c, d = sorted(rng.uniform(-2, 2) for _ in range(2))
        try:
            e = v.bound_on_box(expr, [(x, a, b), (y, c, d)], prec=prec, order=1 + trial % 6, tol=1e-6,
                               max_subdivisions=64)
        except v.ValidatedError as err:
            assert err.code in ("E-VALIDATED-003", "E-VALIDATED-004"), str(err)
            continue
        for i in range(7):
            for j in range(7):
                xa = mpmath.mpf(a) + (mpmath.mpf(b) - a) * i / 6
                yb = mpmath.mpf(c) + (mpmath.mpf(d) - c) * j / 6
                try:
                    val = f(xa, yb)
                except (ZeroDivisionError, ValueError):
                    continue
                if not mpmath.isfinite(val) or isinstance(val, mpmath.mpc):
                    continue
                checked += 1
                assert e.lower <= val <= e.upper, (trial, str(expr), float(val), e)
    assert checked > 400
