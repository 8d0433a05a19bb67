"""The ArbBall class: construction, outward-rounded views, arithmetic and
functions (enclosures checked against mpmath), and interval_eval."""
import random
from fractions import Fraction

import mpmath
import pytest

import vantorel as v


def test_construction_and_views():
    b = v.ArbBall(1.0)
    assert (b.rad, b.lo, b.mid, b.hi, b.is_exact) == (0.0, 1.0, 1.0, 1.0, True)
    assert v.ArbBall(1.0, -0.5).rad == 0.5
    # 0.1 is a double, held exactly at 128 bits.
    t = v.ArbBall(0.1)
    assert t.lo == t.mid == t.hi == 0.1
    # At 10 bits 0.1 is rounded: the ball covers it, the endpoints lie outside.
    c = v.ArbBall(0.1, 0.0, 10)
    assert c.lo < 0.1 < c.hi and not c.is_exact and c.contains(0.1)
    assert v.ArbBall(1.0, prec=16777216).mid == 1.0
    for bad in (0, 16777217):
        with pytest.raises(ValueError, match=rf"precision must be between 1 and 16777216 bits \(got {bad}\)"):
            v.ArbBall(1.0, prec=bad)
    with pytest.raises(TypeError, match="rad"):
        v.ArbBall(1.0, None)
    with pytest.raises(TypeError, match="mid"):
        v.ArbBall("1")
    assert v.ArbBall(float("nan")).contains(12345.0)
    assert v.ArbBall(2, 1).contains(3) and not v.ArbBall(2, 1).contains(3.0000001)


def test_repr():
    assert repr(v.ArbBall(1.5)) == "ArbBall(1.500000 ± 0.00e0)"
    assert str(v.ArbBall(-2.0, 0.000125)) == "ArbBall(-2.000000 ± 1.25e-4)"
    assert repr(v.ArbBall(0.0, 3.5e12)) == "ArbBall(0.000000 ± 3.50e12)"


def test_operator_and_domain_errors():
    one = v.ArbBall(1.0)
    for bad in (lambda: one + 1.0, lambda: 1.0 + one, lambda: one * 2, lambda: 3 - one, lambda: one / 2):
        with pytest.raises(TypeError, match="unsupported operand"):
            bad()
    assert (one + v.ArbBall(2.0)).mid == 3.0
    with pytest.raises(ZeroDivisionError, match="division by a ball containing zero"):
        one / v.ArbBall(0.0, 1.0)
    with pytest.raises(ValueError, match="log undefined for a ball containing non-positive values"):
        v.ArbBall(0.0, 1.0).log()
    with pytest.raises(ValueError, match="sqrt undefined for a ball containing negative values"):
        v.ArbBall(-1.0, 0.5).sqrt()
    assert v.ArbBall(0.0).sqrt().contains(0.0)
    assert (-v.ArbBall(2.0, 0.5)).mid == -2.0


OPS = {
    "add": (lambda a, b: a + b, lambda a, b: a + b),
    "sub": (lambda a, b: a - b, lambda a, b: a - b),
    "mul": (lambda a, b: a * b, lambda a, b: a * b),
    "div": (lambda a, b: a / b, lambda a, b: a / b),
}
FUNCS = {
    "sin": (lambda a: a.sin(), mpmath.sin),
    "cos": (lambda a: a.cos(), mpmath.cos),
    "exp": (lambda a: a.exp(), mpmath.exp),
    "log": (lambda a: a.log(), mpmath.log),
    "sqrt": (lambda a: a.sqrt(), mpmath.sqrt),
}


def points(ball, rng):
    """The ends and a few inner points of a ball, as mpmath numbers."""
    mid, rad = mpmath.mpf(ball.mid), mpmath.mpf(ball.rad)
    return [mid - rad, mid + rad] + [mid + rad * mpmath.mpf(rng.uniform(-1, 1)) for _ in range(3)]


def encloses(ball, value):
    return mpmath.mpf(ball.lo) <= value <= mpmath.mpf(ball.hi)


@pytest.mark.parametrize("prec", [24, 53, 128])
def test_results_enclose_mpmath_at_every_point(prec):
    rng = random.Random(prec)
    mpmath.mp.prec = 300
    for _ in range(150):
        a = v.ArbBall(rng.uniform(0.2, 5.0), rng.choice([0.0, 1e-9, 1e-3, 0.1]), prec)
        b = v.ArbBall(rng.uniform(-5.0, 5.0), rng.choice([0.0, 1e-9, 1e-3]), prec)
        for name, (ball_op, mp_op) in OPS.items():
            if name == "div" and b.lo <= 0 <= b.hi:
                continue
            r = ball_op(a, b)
            for p in points(a, rng):
                for q in points(b, rng):
                    assert encloses(r, mp_op(p, q)), (name, a, b, r)
        for name, (ball_f, mp_f) in FUNCS.items():
            r = ball_f(a)
            for p in points(a, rng):
                assert encloses(r, mp_f(p)), (name, a, r)


def test_interval_eval_arguments():
    pool = v.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(TypeError):
        v.interval_eval(x, {x: 2.0})
    with pytest.raises(TypeError, match="bindings"):
        v.interval_eval(x, [x])
    with pytest.raises(ValueError, match="precision must be between"):
        v.interval_eval(x, {}, 0)
    with pytest.raises(TypeError):
        v.interval_eval(x, {"x": v.ArbBall(1.0)})


def test_interval_eval_and_the_ball_route():
    pool = v.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    b = v.interval_eval(x, {x: v.ArbBall(2.0)})
    assert type(b) is v.ArbBall and b.contains(2.0)
    with pytest.raises(ValueError, match="^expression could not be evaluated with ball arithmetic$"):
        v.interval_eval(x, {})
    with pytest.raises(ValueError, match="could not be evaluated"):
        v.interval_eval(pool.func("log", [x]), {x: v.ArbBall(0.0, 1.0)})
    # The same through evaluate: the value is the enclosure object itself.
    r = v.evaluate(x, {x: v.ArbBall(1.0)})
    assert (r.status, r.backend, r.achieved_precision_bits) == ("ok", "mpfr_ball", 128)
    assert r.value is r.enclosure and r.is_enclosure and r.value.contains(1.0)
    r = v.evaluate(x * 3, {x: v.ArbBall(1.0)}, precision_bits=200)
    assert (r.achieved_precision_bits, r.requested_precision_bits) == (200, 200)
    r = v.evaluate(x + y, {x: v.ArbBall(1.0)}, mode="interval")
    assert (r.status, r.reason, r.enclosure, r.is_enclosure) == ("unsupported", "E-EVAL-010", None, False)
    # pi is known to the ball evaluator.
    pi = v.interval_eval(pool.symbol("pi"), {})
    assert pi.lo <= 3.141592653589793 <= pi.hi and pi.rad < 1e-30


def test_interval_eval_encloses_mpmath():
    rng = random.Random(3)
    mpmath.mp.prec = 300
    pool = v.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    sin, exp, sqrt = (lambda a: pool.func("sin", [a])), (lambda a: pool.func("exp", [a])), (lambda a: pool.func("sqrt", [a]))
    e = sin(x * y) * exp(y) + sqrt(x) ** 3 - x / (y * y + 1)
    for _ in range(40):
        bx = v.ArbBall(rng.uniform(0.5, 3.0), rng.choice([0.0, 1e-6, 1e-2]))
        by = v.ArbBall(rng.uniform(-2.0, 2.0), rng.choice([0.0, 1e-6, 1e-2]))
        r = v.interval_eval(e, {x: bx, y: by}, 96)
        for p in points(bx, rng):
            for q in points(by, rng):
                want = mpmath.sin(p * q) * mpmath.exp(q) + mpmath.sqrt(p) ** 3 - p / (q * q + 1)
                assert encloses(r, want)


def test_a_power_with_no_real_value_has_no_ball():
    """x^(p/q) with q > 1 at a negative x is not real, nor x^(-1/2) at 0:
    no real ball holds it, so there is no value (a whole line was returned);
    an integer exponent, even written as a rational p/1, keeps its value."""
    pool = v.ExprPool()
    x = pool.symbol("x")
    negative, touching = v.ArbBall(-0.75, 0.1), v.ArbBall(0.5, 0.5)
    for e, b in [(x ** Fraction(1, 2), negative), (x ** Fraction(1, 3), negative), (x ** Fraction(-2, 3), negative),
                 (x ** Fraction(-1, 2), touching), (x ** x, negative)]:
        with pytest.raises(ValueError, match="could not be evaluated"):
            v.interval_eval(e, {x: b})
    for e, b, f in [(x ** pool.rational(3, 1), negative, lambda t: t**3), (x ** Fraction(1, 2), touching, mpmath.sqrt),
                    (x ** pool.rational(-4, 2), negative, lambda t: t**-2)]:
        r = v.interval_eval(e, {x: b})
        assert all(encloses(r, f(mpmath.mpf(b.mid) + k * mpmath.mpf(b.rad))) for k in (-0.9, 0, 0.9)), (str(e), r)


def test_values_below_the_float_range_keep_their_sign():
    # e^-t for t past 7.5e8 and x^n past n = 2^31 (x < 1) lie below MPFR's
    # least positive float: the rounded result is 0, and a ball of radius 0
    # there would exclude the true value. Each result must still reach the
    # true sign (hi > 0 for a positive value, lo < 0 for a negative one).
    rng = random.Random(11)
    pool = v.ExprPool()
    x = pool.symbol("x")
    exp, erfc = (lambda a: pool.func("exp", [a])), (lambda a: pool.func("erfc", [a]))
    for _ in range(40):
        t = rng.randint(8 * 10**8, 10**10)
        n = rng.randint(2**31, 2**32 - 1)
        prec = rng.choice([24, 53, 200])
        half = v.ArbBall(rng.uniform(0.05, 0.9), 0.0, prec)
        positive = [exp(-t * x), x ** n, x ** Fraction(2 * n + 1, 2), exp(-t * x) * exp(-t * x),
                    exp(-t * x) / exp(t * x), erfc(t * x)]
        for e in positive:
            r = v.evaluate(e, {x: half}, precision_bits=prec)
            assert r.status == "ok" and r.value.hi > 0, (str(e), half, r.value)
            r = v.evaluate(-e, {x: half}, precision_bits=prec)
            assert r.value.lo < 0, (str(e), half, r.value)
    # The verdicts built on these balls: never a sign or a root that is not there.
    e = exp(-2 * 10**9 * x)
    for pred in ("nonpositive", "negative"):
        assert v.verified_sign(e, [(x, 0.5, 1.0)], pred) != "true"
    assert v.verified_sign(e, [(x, 0.5, 1.0)], "positive") != "false"
    assert v.verified_no_roots(e, [(x, 0.5, 1.0)]) != "false"


SPECIAL = {
    "tan": mpmath.tan, "cosh": mpmath.cosh, "atan": mpmath.atan, "asin": mpmath.asin, "acos": mpmath.acos,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh, "erf": mpmath.erf, "erfc": mpmath.erfc,
    "gamma": mpmath.gamma, "digamma": mpmath.digamma, "trigamma": lambda t: mpmath.psi(1, t),
    "lambert_w": mpmath.lambertw, "dilog": lambda t: mpmath.polylog(2, t), "Ei": mpmath.ei, "li": mpmath.li,
    "Si": mpmath.si, "Ci": mpmath.ci, "Shi": mpmath.shi, "Chi": mpmath.chi, "fresnels": mpmath.fresnels,
    "fresnelc": mpmath.fresnelc, "bessel_j0": lambda t: mpmath.besselj(0, t),
    "bessel_j1": lambda t: mpmath.besselj(1, t), "floor": mpmath.floor, "ceil": mpmath.ceil, "abs": abs,
}


@pytest.mark.parametrize("name", sorted(SPECIAL))
def test_special_function_balls_enclose_mpmath(name):
    """interval_eval of one function at random balls: near poles and integers,
    tiny and huge midpoints, and precisions from 8 to 300 bits, where the
    outward endpoints can lie many units of the last place beyond the ball.
    Wherever a ball is returned it must hold mpmath's value at points of the
    ball, and the function must be real and finite there."""
    rng = random.Random(name)
    pool = v.ExprPool()
    x = pool.symbol("x")
    e = pool.func(name, [x])
    with mpmath.workdps(110):  # finer than the 300-bit balls
        for _ in range(120):
            mid = rng.choice([-1, 1]) * rng.uniform(0.05, 10) * 10.0 ** rng.choice([-300, -8, -1, 0, 0, 1, 3, 20])
            if rng.random() < 0.3:
                mid = float(rng.randint(-6, 6)) + rng.choice([0.0, 1e-15, -1e-15, 0.5])
            rad = rng.choice([0.0, 1e-30, 1e-9, 1e-3, 0.6]) * max(abs(mid), 1.0)
            ball = v.ArbBall(mid, rad, rng.choice([8, 24, 53, 64, 128, 300]))
            try:
                r = v.interval_eval(e, {x: ball})
            except ValueError:
                continue
            # The ball holds [mid - rad, mid + rad] of the inputs.
            m, h = mpmath.mpf(mid), mpmath.mpf(rad)
            for p in [m - h, m + h, m] + [m + h * mpmath.mpf(rng.uniform(-1, 1)) for _ in range(4)]:
                want = SPECIAL[name](p)
                if isinstance(want, mpmath.mpc):
                    assert want.imag == 0, (name, ball, p, r)
                    want = want.real
                assert mpmath.isfinite(want) and encloses(r, want), (name, ball, mpmath.nstr(p, 20), r)
