"""limit: values against SymPy's limit, refusals with their codes, the sign
dependence, ambient facts, budgets and cancellation."""
import random

import mpmath
import pytest
import sympy as sp

import vantorel as v
import limit_cases
from oracles import to_sympy

X = sp.Symbol("x")


@pytest.fixture
def env():
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = lambda name, *a: pool.func(name, list(a))  # noqa: E731
    return pool, x, f


def sympy_point(pool, p):
    if p == pool.pos_infinity():
        return sp.oo
    if p == -1 * pool.pos_infinity():
        return -sp.oo
    return to_sympy(p)


def ours(pool, e, x, p, d):
    value = v.limit(e, x, p, d).value
    text = str(value)
    assert "__lt_" not in text
    if value == pool.pos_infinity():
        return sp.oo
    if value == -1 * pool.pos_infinity():
        return -sp.oo
    return to_sympy(value, {"x": X})


def check_against_sympy(pool, x, e, p, d):
    got = ours(pool, e, x, p, d)
    sp_dir = {"+": "+", "-": "-", None: "+-"}[d]
    pt = sympy_point(pool, p)
    if pt in (sp.oo, -sp.oo):
        sp_dir = "+" if pt is -sp.oo else "-"
    want = sp.limit(to_sympy(e, {"x": X}), X, pt, sp_dir)
    assert sp.simplify(got - want) == 0 if got not in (sp.oo, -sp.oo) else got == want, (e, p, d, got, want)


def mpmath_agrees(e, p, want):
    """mpmath evaluations of e at growing distance towards the infinite point
    p: an infinite expected value must show a growing magnitude of its sign,
    a finite one must match mpmath's numeric limit."""
    fn = sp.lambdify(X, to_sympy(e, {"x": X}), "mpmath")
    sign = 1 if p == sp.oo else -1
    if want in (sp.oo, -sp.oo):
        ys = [fn(mpmath.mpf(sign * r)) for r in (10, 20, 40)]
        s = 1 if want == sp.oo else -1
        return all(s * y > 0 for y in ys) and abs(ys[0]) < abs(ys[1]) < abs(ys[2]) and abs(ys[2]) > 1e10
    return abs(mpmath.limit(fn, sign * mpmath.inf) - float(want)) < 1e-8


def test_limit_table(env):
    """The limit table: values against SymPy (or mpmath where SymPy 1.11 is
    wrong), refusals with their codes; no value mentions an internal symbol."""
    pool, x, _ = env
    wrong = []
    for e, p, d, want in limit_cases.cases(pool, x):
        try:
            got = ours(pool, e, x, p, d)
        except v.LimitError as err:
            got = err.code
        pt = sympy_point(pool, p)
        if isinstance(want, tuple):  # (MPMATH, value)
            ok = got == sp.sympify(want[1]) and mpmath_agrees(e, pt, got)
        elif want == limit_cases.SYMPY:
            sp_dir = {"+": "+", "-": "-", None: "+-"}[d]
            if pt in (sp.oo, -sp.oo):
                sp_dir = "-" if pt == sp.oo else "+"
            ref = sp.limit(to_sympy(e, {"x": X}), X, pt, sp_dir)
            if isinstance(got, str) or got in (sp.oo, -sp.oo) or ref in (sp.oo, -sp.oo):
                ok = got == ref
            else:
                ok = sp.simplify(got - ref) == 0
        else:
            ok = got == want
        if not ok:
            wrong.append((str(e), str(p), d, got, want))
    assert not wrong, wrong


def test_random_rational_functions_against_sympy(env):
    pool, x, _ = env
    rng = random.Random(29)
    oo = pool.pos_infinity()
    done = 0
    for _ in range(40):
        num = sum(pool.integer(rng.randint(-4, 4)) * x**k for k in range(rng.randint(0, 3) + 1))
        den = sum(pool.integer(rng.randint(-4, 4)) * x**k for k in range(1, rng.randint(1, 3) + 1)) + 1
        e = num / den
        for p in (pool.integer(rng.randint(-3, 3)), pool.rational(rng.randint(-5, 5), 3), oo, -1 * oo):
            for d in ((None,) if p in (oo, -1 * oo) else ("+", "-")):
                try:
                    got = ours(pool, e, x, p, d)
                except v.LimitError as err:
                    # A pole taken from one side is never a refusal
                    assert err.code in ("E-LIMIT-005",), (e, p, d, err)
                    continue
                check_against_sympy(pool, x, e, p, d)
                done += 1
    assert done > 150


def test_half_powers_at_a_square_point_are_zero_over_zero(env):
    """(x^(k/2) − a^k)/(x − a²) at x = a² is a 0/0 form whichever way the
    root is written; 64^(1/2) − 8 is a zero like sqrt(64) − 8."""
    pool, x, _ = env
    for a in (2, 3, 8):
        for k in (1, 3, -1):
            root = pool.integer(a) ** k
            for spelled in (x ** pool.rational(k, 2), v.sqrt(x) ** pool.integer(k)):
                check_against_sympy(pool, x, (spelled - root) / (x - a * a), pool.integer(a * a), None)


@pytest.mark.parametrize("case, code", [
    ("odd_pole", "E-LIMIT-003"),
    ("log_two_sided", "E-LIMIT-003"),
    ("oscillation", "E-LIMIT-005"),
    ("log_from_below", "E-LIMIT-005"),
    ("sqrt_from_below", "E-LIMIT-005"),
])
def test_refusals(env, case, code):
    pool, x, f = env
    zero, two = pool.integer(0), pool.integer(2)
    e, p, d = {
        "odd_pole": (1 / (x - 2)**3, two, None),
        "log_two_sided": (f("log", x), zero, None),
        "oscillation": (f("sin", 1 / x), zero, None),
        "log_from_below": (f("log", x), zero, "-"),
        "sqrt_from_below": (f("sqrt", x) + 1, zero, "-"),
    }[case]
    with pytest.raises(v.LimitError) as info:
        v.limit(e, x, p, d)
    assert info.value.code == code


def test_nested_heads_read_from_power_series(env):
    # tan^k(x) = x + k·x³/3 + …, sin^k(x) = x − k·x³/6 + …: the quotient tends
    # to k/2; the same with one side, and with a pole left to the rules.
    pool, x, _ = env
    for k in (3, 24):
        a = b = x
        for _ in range(k):
            a, b = v.tan(a), v.sin(b)
        zero = pool.integer(0)
        assert v.limit((a - b) / x**3, x, zero).value == (pool.rational(k, 2) if k % 2 else pool.integer(k // 2))
        assert v.limit((a - b) / x**3, x, zero, "+").value == v.limit((a - b) / x**3, x, zero).value
        assert v.limit((a - b) / x**4, x, zero, "+").value == pool.pos_infinity()


def test_taylor_remainders_over_powers(env):
    # (f − Tₙ f)/x^(n+1) tends to the next Taylor coefficient, and to ±∞ or
    # 0 one power off; SymPy's series gives that coefficient. The remainders
    # are long sums, divided as written.
    pool, x, _ = env
    zero = pool.integer(0)
    cases = [(v.exp(x), sp.exp(X)), (v.sqrt(1 + x), sp.sqrt(1 + X)), (v.exp(x) * v.cos(2 * x), sp.exp(X) * sp.cos(2 * X))]
    for (f, sf), n in zip(cases * 2, (6, 9, 12, 150, 40, 30)):
        coeffs = sp.Poly(sp.series(sf, X, 0, n + 2).removeO(), X).all_coeffs()[::-1] if n < 100 else None
        c = [sp.Rational(1, sp.factorial(k)) for k in range(n + 2)] if coeffs is None else coeffs + [0] * (n + 2 - len(coeffs))
        taylor = sum((pool.rational(int(ck.p), int(ck.q)) * x**k for k, ck in enumerate(c[: n + 1]) if ck != 0), zero)
        got = v.limit((f - taylor) / x ** (n + 1), x, zero).value
        assert got == pool.rational(int(c[n + 1].p), int(c[n + 1].q)), (sf, n)
        assert v.limit((f - taylor) / x**n, x, zero).value == zero
    assert v.limit((v.exp(x) - 1 - x) / x**3, x, zero, "+").value == pool.pos_infinity()


def test_directions_and_result(env):
    pool, x, _ = env
    zero = pool.integer(0)
    assert v.limit(1 / x, x, zero, " + ").value == pool.pos_infinity()
    assert v.limit(1 / x, x, zero, "-\n").value == -1 * pool.pos_infinity()
    with pytest.raises(v.LimitError):
        v.limit(1 / x, x, zero, "+-")
    r = v.limit(x + 1, x, zero)
    assert r.value == pool.integer(1)
    with pytest.raises(TypeError):
        v.limit(x, x, zero, 1)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.limit(x, x, other.integer(0))
    with pytest.raises(v.PoolError):
        v.limit(x, other.symbol("x"), zero)


def test_sign_dependence_and_ambient_facts(env):
    pool, x, _ = env
    zero = pool.integer(0)
    c = pool.symbol("c")
    with pytest.raises(v.LimitError) as info:
        v.limit(c / x**2, x, zero)
    assert info.value.code == "E-LIMIT-006"
    assert "`c`" in str(info.value)
    cp = pool.symbol("c", v.Domain.Positive)
    assert v.limit(cp / x**2, x, zero).value == pool.pos_infinity()
    ctx = v.Assumptions(pool)
    ctx.refine(pool.gt(c, zero))
    with v.context(assumptions=ctx):
        assert v.limit(c / x**2, x, zero).value == pool.pos_infinity()
    k = pool.symbol("k")
    eqs = v.Assumptions(pool)
    eqs.refine(pool.pred_eq(k, pool.integer(3)))
    eqs.refine(pool.pred_eq(x, pool.integer(5)))
    with v.context(assumptions=eqs):
        assert v.limit(k * x, x, pool.integer(1)).value == pool.integer(3)
    # a later call starts with an empty sign record
    assert v.limit(x, x, zero).value == zero


def test_budget_and_cancellation(env, cancel_soon):
    pool, x, f = env
    with v.context(max_steps=5):
        with pytest.raises(v.BudgetExceededError):
            v.limit(f("sin", x) / x, x, pool.integer(0))
    e = sum(f("exp", pool.integer(k) * x) / (k + x**k) for k in range(1, 40))

    cancel_soon(0.05)
    with pytest.raises(v.BudgetExceededError) as info:
        for _ in range(1000):
            v.limit(e, x, pool.pos_infinity())
    assert info.value.code == "E-BUDGET-003"


def test_vanishing_times_bounded_oscillation(env):
    """A part tending to 0 times sines, cosines and arctangents of real
    arguments tends to 0, though the bounded factor has no limit of its own
    (a random family against SymPy); where the other part does not vanish
    the limit is still refused."""
    pool, x, f = env
    oo, zero = pool.pos_infinity(), pool.integer(0)
    rng = random.Random(112)
    for _ in range(6):
        k, a, b, c = rng.randint(0, 3), rng.randint(1, 3), rng.randint(1, 4), rng.randint(1, 4)
        p, q = rng.randint(-3, 3) or 1, rng.randint(-3, 3)
        bounded = p * f("sin", pool.rational(b, 2) * x) + q * f("cos", c * x) ** 2 + f("atan", x)
        check_against_sympy(pool, x, x**k * f("exp", -a * x) * bounded, oo, None)
        check_against_sympy(pool, x, x**(k + 1) * f("sin", b / x) * f("cos", 1 / x), zero, "+")
    with pytest.raises(v.LimitError) as info:
        v.limit((1 + 1 / x) * f("sin", x), x, oo)
    assert info.value.code == "E-LIMIT-005"


def test_a_jump_is_claimed_only_between_sides_proved_apart(env):
    """|x|/x jumps from -1 to 1; a·|x|/x jumps too except at a = 0, where its
    limit is 0, so its refusal must not say the sides differ."""
    pool, x, f = env
    a = pool.symbol("a")
    with pytest.raises(v.LimitError) as jump:
        v.limit(f("abs", x) / x, x, pool.integer(0))
    assert "limits differ" in str(jump.value)
    with pytest.raises(v.LimitError) as unproved:
        v.limit(a * f("abs", x) / x, x, pool.integer(0))
    assert "differ" not in str(unproved.value) and "could not be shown equal" in str(unproved.value)
