"""The double kernels of gamma, lambert_w and atanh near their hard points
(poles, 0, the branch point -1/e, ±1), through the interpreter and compiled
code, against mpmath at 50 digits."""
import math
import random

import mpmath
import pytest

import vantorel as v

TOL = 1e-13

ORACLE = {"gamma": mpmath.gamma, "lambert_w": mpmath.lambertw, "atanh": mpmath.atanh}


def exact(name, x):
    with mpmath.workdps(50):
        return float(mpmath.re(ORACLE[name](mpmath.mpf(x))))


def both(name, x):
    pool = v.ExprPool()
    s = pool.symbol("x")
    e = pool.func(name, [s])
    return v.eval_expr(e, {s: x}), v.compile_expr(e, [s])([x])


def check(name, x):
    want = exact(name, x)
    for route, got in zip(("eval_expr", "compile_expr"), both(name, x)):
        assert abs(got - want) <= TOL * abs(want), (route, name, x, got, want)


# Each was far off in doubles: sin(πx) near the poles, an absolute stopping
# test near 0, W fixed at -1 near the branch point, 1 - x near -1; and the
# Lanczos sum drifting to 1e-13 relative towards the overflow of gamma.
HARD = [("gamma", -0.9999999999999999), ("gamma", -4.999999999999999), ("gamma", -1.0000000000000002),
        ("gamma", -20.000000000000004), ("gamma", -0.5), ("gamma", -30.5), ("gamma", -170.5), ("gamma", 171.5), ("gamma", 19.99), ("gamma", 20.0),
        ("lambert_w", -3.5075899548142674e-300), ("lambert_w", -6.279224102472345e-30), ("lambert_w", 1e-8),
        ("lambert_w", -1e-8), ("lambert_w", 5e-324), ("lambert_w", -0.3678794411714423),
        ("lambert_w", -0.36787944117144), ("lambert_w", -0.3678), ("lambert_w", 1e300),
        ("atanh", -0.9999999999999999), ("atanh", 0.9999999999999999), ("atanh", -0.5), ("atanh", 1e-300)]


@pytest.mark.parametrize("name,x", HARD)
def test_hard_points(name, x):
    check(name, x)


def test_random_families_near_the_hard_points():
    rng = random.Random(20261230)
    for _ in range(150):
        n = rng.randint(0, 30)
        x = -n + rng.choice([-1, 1]) * 10.0 ** rng.uniform(-15.5, -1)
        if x != round(x):
            check("gamma", x)
        check("gamma", rng.uniform(0.5, 171.6))
        check("lambert_w", rng.choice([-1, 1]) * 10.0 ** rng.uniform(-300, -2))
        # -1/e + δ, δ from a few ulps to 0.1, rounded to a double at or above -1/e.
        x = float(-mpmath.exp(-1) + mpmath.mpf(10) ** rng.uniform(-16, -1))
        if mpmath.mpf(x) > -mpmath.exp(-1):
            check("lambert_w", x)
        check("atanh", rng.choice([-1, 1]) * (1 - 10.0 ** rng.uniform(-16, -1)))


def test_gamma_between_the_overflow_of_its_reflection_and_the_last_subnormal():
    # Γ(1 − x) overflows from x = −170.6 on while Γ(x) stays a double, normal
    # to about −177.8 and subnormal to −184; below that it rounds to ±0.
    rng = random.Random(1712026)
    xs = [-170.7, -171.3, -171.6, -172.5, -175.25, -177.7, -178.1, -180.5, -183.9, -184.2, -200.5, -1e6 - 0.5]
    xs += [rng.uniform(-185, -170.6) for _ in range(60)]
    tiny = 2.0**-1074
    for x in xs:
        if x == round(x):
            continue
        want = exact("gamma", x)
        for route, got in zip(("eval_expr", "compile_expr"), both("gamma", x)):
            if abs(want) >= 2.2250738585072014e-308:
                assert abs(got - want) <= TOL * abs(want), (route, x, got, want)
            else:
                assert abs(got - want) <= 4 * tiny, (route, x, got, want)
                assert got == 0 or math.copysign(1, got) == math.copysign(1, want), (route, x, got, want)


def test_gamma_past_its_overflow_is_infinite():
    # Stirling's h·e^−x is ∞·0 from 745 on: compiled code must see ∞, not NaN.
    for x in (171.7, 172.5, 744.0, 800.5, 1e10):
        pool = v.ExprPool()
        s = pool.symbol("x")
        e = pool.func("gamma", [s])
        assert v.compile_expr(e, [s])([x]) == math.inf, x
        with pytest.raises(ValueError):
            v.eval_expr(e, {s: x})


def test_below_the_branch_point_has_no_value():
    # The double nearest -1/e lies below it; so do the next few.
    x = -0.36787944117144233
    for _ in range(4):
        pool = v.ExprPool()
        s = pool.symbol("x")
        e = pool.func("lambert_w", [s])
        with pytest.raises(ValueError):
            v.eval_expr(e, {s: x})
        assert math.isnan(v.compile_expr(e, [s])([x]))
        x = math.nextafter(x, -1.0)
