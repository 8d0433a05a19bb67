"""verified_sign, verified_no_roots and verified_integral: the verdicts and
refusals of small cases, and the soundness of every verdict and enclosure on
generated expressions, checked with mpmath at 50 digits."""
import os
import random
import signal
import threading
import time
from fractions import Fraction

import mpmath
import pytest

import vantorel as v
from test_bound_on_box import clear_flag, env  # noqa: F401 (fixtures)

mpmath.mp.dps = 50
MPF = mpmath.mpf


# ---- small cases ------------------------------------------------------------------

def test_sign_and_root_verdicts(env):
    pool, x, _ = env
    sign_cases = [
        # tight at both ends: decided by the two collars
        (x * (2 - x), (0.0, 2.0), "nonnegative", "true"),
        (x * (2 - x), (0.0, 2.0), "positive", "false"),  # exact zeros at the ends
        (x * x - 1, (-2.0, 2.0), "positive", "false"),    # the midpoint witness −1
        (x, (0.0, 1.0), "positive", "false"),
        (x, (0.0, 1.0), "nonnegative", "true"),
        (-x * x * x, (0.0, 1.0), "nonpositive", "true"),  # vanishing order 3 at 0
        (x * x * (x - 1), (0.0, 0.5), "negative", "false"),
        (x + 3, (-1.0, 1.0), "positive", "true"),
        (x + 3, (-1.0, 1.0), "negative", "false"),
        (x * x, (1e-12, 1.0), "positive", "true"),
        # tight at 1e-12 from the end: the retry on [0, 1] proves it
        (x * x * x, (1e-12, 1.0), "nonnegative", "true"),
        ((x - 1) ** 2, (0.0, 2.0), "nonnegative", "undecided"),  # tight in the interior
    ]
    for f, (lo, hi), pred, want in sign_cases:
        assert v.verified_sign(f, [(x, lo, hi)], pred) == want, (f, lo, hi, pred)
    root_cases = [
        ((x - 2) ** 2, (1.0, 3.0), "false"),   # exact root at the midpoint
        (x * x - 3, (0.0, 1.0), "true"),
        (x * x - 2, (-2.0, 2.0), "false"),     # sign change between witness points
        (x + 3, (-1.0, 1.0), "true"),
        ((x - 1) ** 2, (0.5, 3.0), "undecided"),  # a double root no point hits
    ]
    for f, (lo, hi), want in root_cases:
        assert v.verified_no_roots(f, [(x, lo, hi)], max_subdivisions=200) == want, (f, lo, hi)


def test_rounded_literals_never_make_a_false_verdict(env):
    pool, x, _ = env
    # 0.1 as a double lies above 1/10, so x − 1/10 is positive on the box:
    # rounding the literal 1/10 to the double would make 0 at the left end.
    f = x - Fraction(1, 10)
    assert v.verified_sign(f, [(x, 0.1, 1.0)], "positive") != "false"
    assert v.verified_no_roots(f, [(x, 0.1, 1.0)]) != "false"
    # And 1/3 − x does vanish inside [0.3, 0.4].
    assert v.verified_no_roots(Fraction(1, 3) - x, [(x, 0.3, 0.4)]) == "false"


def test_two_variable_boxes_skip_the_collars(env):
    pool, x, y = env
    box = [(x, 0.0, 1.0), (y, 0.0, 1.0)]
    assert v.verified_sign(x * y, box, "nonnegative") == "undecided"
    assert v.verified_sign(x * y + 1, box, "positive") == "true"
    assert v.verified_no_roots(x - y, box) == "false"


def test_argument_checks_and_refusals(env):
    pool, x, y = env
    for fn, args in [(v.verified_sign, ("positive",)), (v.verified_no_roots, ())]:
        with pytest.raises(ValueError, match=f"^{fn.__name__}: the box must constrain at least one variable$"):
            fn(x, [], *args, prec=0)
    with pytest.raises(ValueError) as info:
        v.verified_sign(x, [(x, 0.0, 1.0)], "Positive")
    assert str(info.value).endswith('got "Positive"')
    with pytest.raises(v.ValidatedError, match=r"^\[E-VALIDATED-001\]"):
        v.verified_sign(v.floor(x), [(x, 0.0, 1.0)], "positive")
    with pytest.raises(v.ValidatedError, match=r"^\[E-VALIDATED-003\]"):
        v.verified_no_roots(1 / x, [(x, -1.0, 1.0)])
    # One enclosure of sin at a million bits ran for seconds with no check
    # inside: all four entry points share one precision cap, and refuse
    # above it before any work; the cap itself is accepted.
    box = [(x, 0.5, 3.0)]
    calls = [
        lambda f, **kw: v.bound_on_box(f, box, **kw),
        lambda f, **kw: v.verified_sign(f, box, "positive", **kw),
        lambda f, **kw: v.verified_no_roots(f, box, **kw),
        lambda f, **kw: v.verified_integral(f, x, 0.5, 3.0, **kw),
    ]
    for call in calls:
        for prec in (65537, 10**6, 2**24):
            with pytest.raises(v.ValidatedError, match=r"^\[E-VALIDATED-005\] invalid request: prec must be at "
                                                       rf"most 65536 bits \(got {prec}\)\n"):
                call(v.sin(x), prec=prec)
        call(x + 1, prec=65536)
    other = v.ExprPool().symbol("x")
    with pytest.raises(v.PoolError):
        v.verified_integral(x, other, 0.0, 1.0)
    with pytest.raises(v.PoolError):
        v.verified_sign(x, [(other, 0.0, 1.0)], "positive")


def test_integral_edges(env):
    pool, x, y = env
    e = v.verified_integral(x * x, x, 0.0, 1.0)
    assert e.contains(1 / 3) and e.subdivisions == 0 and not e.budget_exhausted
    # a = b: the exact zero, without evaluating f (undefined there).
    e = v.verified_integral(v.log(x), x, 0.0, 0.0)
    assert (e.lower, e.upper, e.subdivisions) == (0.0, 0.0, 0)
    # b − a beyond the largest double: the interval is still cut into panels
    # (the first panel once stood for the whole width and could not be split).
    for f, value in [(1 / (1 + x * x), mpmath.pi), (v.exp(-x * x), mpmath.sqrt(mpmath.pi))]:
        e = v.verified_integral(f, x, -1e308, 1e308)
        assert MPF(e.lower) <= value <= MPF(e.upper), (str(f), e)
    refusals = [
        ((x, x, 1.0, 0.0), r"\[E-VALIDATED-005\] invalid request: verified_integral requires a <= b"),
        ((x, x, 0.0, float("inf")), r"\[E-VALIDATED-005\] invalid request: integration bounds must be finite; "
                                    r"infinite-limit improper integrals are not supported"),
        ((x + y, x, 0.0, 1.0), r"\[E-VALIDATED-002\] symbol `y` has no interval in the box"),
        # Poles where the denominator vanishes exactly are refused on the first
        # panel, not after bisecting down to the narrowest width.
        ((1 / x, x, -1.0, 1.0), r"\[E-VALIDATED-003\] domain violation on the box: the integrand has a pole "
                                r"at x = 0: its denominator vanishes there exactly"),
        ((v.cos(x) / (x**3 * (x - 2)), x, -1.0, 1.0), r"has a pole at x = 0"),
        ((1 / (x - pool.rational(3, 4)) ** 2, x, 0.0, 1.0), r"has a pole at x = 0.75"),
        ((-v.log(x), x, 0.0, 1.0), r"near the left endpoint x ≈ "),
        ((1 / (1 - x), x, 0.0, 1.0), r"has a pole at x = 1"),
    ]
    for args, message in refusals:
        with pytest.raises(v.ValidatedError, match=message):
            v.verified_integral(*args)
    with pytest.raises(v.ValidatedError, match="Taylor order must be in 1..=24"):
        v.verified_integral(x, x, 0.0, 1.0, order=25)


# ---- soundness on generated expressions -------------------------------------------

def random_expr(rng, x, depth):
    """An expression over exp, log, sqrt, abs and integer powers, with its
    mpmath twin."""
    if depth == 0 or rng.random() < 0.25:
        if rng.random() < 0.6:
            return x, lambda t: t
        c = Fraction(rng.randint(-5, 5), rng.randint(1, 4))
        return c, (lambda t, c=c: MPF(c.numerator) / c.denominator)
    kind = rng.choice(["add", "mul", "sub", "exp", "log", "sqrt", "abs", "pow"])
    a, fa = random_expr(rng, x, depth - 1)
    if kind in ("add", "mul", "sub"):
        b, fb = random_expr(rng, x, depth - 1)
        if isinstance(a, Fraction) and isinstance(b, Fraction):
            a, fa = x, (lambda t: t)
        if kind == "add":
            return a + b, lambda t: fa(t) + fb(t)
        if kind == "sub":
            return a - b, lambda t: fa(t) - fb(t)
        return a * b, lambda t: fa(t) * fb(t)
    if isinstance(a, Fraction):
        a, fa = x, (lambda t: t)
    if kind == "exp":
        return v.exp(a), lambda t: mpmath.exp(fa(t))
    if kind == "log":
        return v.log(a), lambda t: mpmath.log(fa(t))
    if kind == "sqrt":
        return v.sqrt(a), lambda t: mpmath.sqrt(fa(t))
    if kind == "abs":
        return v.abs(a), lambda t: abs(fa(t))
    k = rng.choice([2, 3, -1, -2])
    return a ** k, lambda t: fa(t) ** k


def family(seed, n, make=None, longest=3):
    """n generated (x, f, mpmath twin, lo, hi) with f not a constant; `make`
    is the generator (random_expr by default)."""
    make = make or random_expr
    rng = random.Random(seed)
    pool = v.ExprPool()
    x = pool.symbol("x")
    out = []
    while len(out) < n:
        f, mf = make(rng, x, 3)
        if not isinstance(f, v.Expr):
            continue
        lo = round(rng.uniform(-3, 3), 2)
        hi = round(lo + rng.uniform(0.1, longest), 2)
        out.append((x, f, mf, lo, hi))
    return out


def sample_points(lo, hi, n=200):
    """A uniform grid, dyadic points and points close to both ends."""
    lo, hi = MPF(lo), MPF(hi)
    pts = [lo + (hi - lo) * k / n for k in range(n + 1)]
    pts += [lo + (hi - lo) * MPF(k) / 1024 for k in range(1, 1024, 7)]
    for e in range(3, 40, 4):
        pts += [lo + (hi - lo) * MPF(10) ** -e, hi - (hi - lo) * MPF(10) ** -e]
    return pts


def real_values(mf, pts):
    out = []
    for t in pts:
        try:
            y = mf(t)
        except (ZeroDivisionError, ValueError):
            return None
        if isinstance(y, mpmath.mpc) or not mpmath.isfinite(y):
            return None
        out.append(y)
    return out


HOLDS = {
    "positive": lambda y: y > 0,
    "negative": lambda y: y < 0,
    "nonnegative": lambda y: y >= 0,
    "nonpositive": lambda y: y <= 0,
}
TINY = MPF(10) ** -40  # mpmath noise at 50 digits around an exact zero


def test_sign_verdicts_hold_on_generated_expressions():
    decided = 0
    for x, f, mf, lo, hi in family(1700, 40):
        for pred in HOLDS:
            try:
                verdict = v.verified_sign(f, [(x, lo, hi)], pred, max_subdivisions=256)
            except v.ValidatedError:
                continue
            if verdict == "undecided":
                continue
            decided += 1
            ys = real_values(mf, sample_points(lo, hi))
            assert ys is not None, (str(f), lo, hi, pred, verdict)
            # Where the engine proved the predicate, no sample breaks it (up to
            # noise at an exact zero); where it refuted it, some sample does.
            signed = {"positive": 1, "nonnegative": 1}.get(pred, -1)
            if verdict == "true":
                assert all(HOLDS[pred](y) or abs(y) < TINY for y in ys), (str(f), lo, hi, pred)
            else:
                assert any(not HOLDS[pred](y) or (abs(y) < TINY and pred in ("positive", "negative"))
                           for y in ys), (str(f), lo, hi, pred, signed)
    assert decided >= 60


def test_no_roots_verdicts_hold_on_generated_expressions():
    decided = 0
    for x, f, mf, lo, hi in family(1708, 50):
        try:
            verdict = v.verified_no_roots(f, [(x, lo, hi)], max_subdivisions=256)
        except v.ValidatedError:
            continue
        if verdict == "undecided":
            continue
        decided += 1
        ys = real_values(mf, sample_points(lo, hi, 1024))
        assert ys is not None, (str(f), lo, hi)
        crossing = any(abs(y) < TINY for y in ys) or (min(ys) < 0 < max(ys))
        assert crossing == (verdict == "false"), (str(f), lo, hi, verdict)
    assert decided >= 20


def quad(mf, a, b, depth=0):
    """mpmath.quad, bisected where its own error estimate is large: abs and
    sqrt put kinks inside the interval, where one tanh-sinh rule is off."""
    q, err = mpmath.quad(mf, [a, b], error=True)
    if err < MPF(10) ** -30 * max(1, abs(q)) or depth == 24:
        return q
    m = (MPF(a) + b) / 2
    return quad(mf, a, m, depth + 1) + quad(mf, m, b, depth + 1)


def test_integrals_contain_the_mpmath_value_on_generated_expressions():
    enclosed = 0
    for x, f, mf, lo, hi in family(1709, 30):
        try:
            e = v.verified_integral(f, x, lo, hi, tol=1e-8, max_subdivisions=1024)
        except v.ValidatedError:
            continue
        enclosed += 1
        q = quad(mf, lo, hi)
        assert not isinstance(q, mpmath.mpc), (str(f), lo, hi)
        assert MPF(e.lower) <= q <= MPF(e.upper), (str(f), lo, hi, e, q)
        if not e.budget_exhausted:
            assert e.width < 1e-6 * max(1.0, abs(e.upper)), (str(f), lo, hi, e)
    assert enclosed >= 12


def _endpoint_cases(x):
    t = mpmath.mpf
    return [
        (v.sqrt(x), lambda u: mpmath.sqrt(u), 0.0, 1.0),
        (v.exp(-x * x), lambda u: mpmath.exp(-u * u), 0.0, 3.0),
        (x ** Fraction(3, 2), lambda u: u ** t(1.5), 0.0, 2.0),
        # N/D with a common zero inside or at an end, of order 1 and 2
        ((v.exp(x) - 1) / x, lambda u: mpmath.expm1(u) / u, -1.0, 1.0),
        (v.log(1 + x) / x, lambda u: mpmath.log1p(u) / u, 0.0, 1.0),
        ((v.exp(2 * x) - 1) / x, lambda u: mpmath.expm1(2 * u) / u, -0.5, 0.0),
        ((v.exp(x) - 1 - x) / (x * x), lambda u: (mpmath.expm1(u) - u) / (u * u), -1.0, 1.0),
        ((x * x - 1) / (x - 1), lambda u: u + 1, 0.0, 1.0),
        ((v.sqrt(1 + x) - 1) / x, lambda u: (mpmath.sqrt(1 + u) - 1) / u, -0.5, 0.5),
        (v.log(x) / (x - 1), lambda u: mpmath.log(u) / (u - 1), 0.5, 1.5),
    ]


# One test per case: each integral takes a second or two of proof.
@pytest.mark.parametrize("case", range(10))
def test_integrals_with_endpoint_behaviour_and_removable_singularities(env, case):
    pool, x, _ = env
    f, mf, a, b = _endpoint_cases(x)[case]
    e = v.verified_integral(f, x, a, b, tol=1e-7)
    # The singular point is never a node of the split quadrature.
    inner = [a] + ([0.0] if a < 0 < b else []) + ([1.0] if a < 1 < b else []) + [b]
    q = mpmath.quad(mf, inner)
    assert MPF(e.lower) <= q <= MPF(e.upper), (str(f), e, q)
    assert e.width < 1e-6 and not e.budget_exhausted, (str(f), e)


def smooth_expr(rng, x, depth):
    """An expression over the functions the compiled integrand covers
    (trigonometric, hyperbolic, atan, rational powers of positive bases),
    with its mpmath twin; two levels deep, so that no integrand oscillates
    beyond what mpmath's quadrature follows."""
    depth = min(depth, 2)
    if depth == 0 or rng.random() < 0.25:
        if rng.random() < 0.6:
            return x, lambda t: t
        c = Fraction(rng.randint(-5, 5), rng.randint(1, 4))
        return c, (lambda t, c=c: MPF(c.numerator) / c.denominator)
    kind = rng.choice(["add", "mul", "sin", "cos", "tan", "atan", "sinh", "cosh", "tanh", "exp",
                       "recip", "root", "pow", "asin"])
    a, fa = smooth_expr(rng, x, depth - 1)
    if isinstance(a, Fraction):
        a, fa = x, (lambda t: t)
    if kind in ("add", "mul"):
        b, fb = smooth_expr(rng, x, depth - 1)
        if kind == "add":
            return a + b, lambda t: fa(t) + fb(t)
        return a * b, lambda t: fa(t) * fb(t)
    if kind == "recip":  # 1/(1 + a²): bounded, with poles off the real line
        return 1 / (1 + a * a), lambda t: 1 / (1 + fa(t) ** 2)
    if kind == "root":  # (2 + sin a)^(p/q): a positive base
        q = Fraction(rng.choice([1, -1, 2, 3, -5]), rng.choice([2, 3, 7]))
        return (2 + v.sin(a)) ** q, lambda t: (2 + mpmath.sin(fa(t))) ** (MPF(q.numerator) / q.denominator)
    if kind == "asin":  # of a value inside (−1, 1)
        return v.asin(v.tanh(a)), lambda t: mpmath.asin(mpmath.tanh(fa(t)))
    if kind == "pow":
        k = rng.choice([2, 3])
        return a ** k, lambda t: fa(t) ** k
    fn = getattr(v, kind)
    return fn(a), lambda t: getattr(mpmath, kind)(fa(t))


@pytest.mark.parametrize("prec, tol", [(53, 1e-10), (128, 1e-9)])
def test_compiled_integrals_contain_the_mpmath_value_and_meet_the_tolerance(prec, tol):
    enclosed = 0
    for x, f, mf, lo, hi in family(1710 + prec, 40, smooth_expr, longest=2):
        try:
            e = v.verified_integral(f, x, lo, hi, prec=prec, tol=tol, max_subdivisions=2048)
        except v.ValidatedError:
            continue  # tan across a pole, a power overflowing: refused, never guessed
        q = quad(mf, lo, hi)
        assert MPF(e.lower) <= q <= MPF(e.upper), (str(f), lo, hi, e, q)
        if not e.budget_exhausted:
            enclosed += 1
            assert e.width <= tol * (1 + 1e-9) + 1e-15 * abs(e.upper), (str(f), lo, hi, e)
    assert enclosed >= 30


def polynomial_argument_integrand(rng, x):
    """exp, 1/·^k, log, sin·exp, atan, cosh, sqrt and powers of a random
    polynomial of degree 1 to 3 with rational coefficients, kept where the
    function is smooth, with its mpmath twin."""
    coeffs = [Fraction(rng.randint(-6, 6), rng.randint(1, 4)) for _ in range(rng.randint(2, 4))]
    coeffs[1] = coeffs[1] or Fraction(1)
    p = sum((c * x ** k for k, c in enumerate(coeffs)), Fraction(0))

    def mp(t):
        return sum(MPF(c.numerator) / c.denominator * t ** k for k, c in enumerate(coeffs))

    kind = rng.choice(["exp", "recip", "log", "damped", "atan", "cosh", "sqrt", "pow"])
    k = rng.randint(1, 3)
    if kind == "exp":  # bounded: exp(−p²)
        return v.exp(-p * p), lambda t: mpmath.exp(-mp(t) ** 2)
    if kind == "recip":
        return 1 / (1 + p * p) ** k, lambda t: 1 / (1 + mp(t) ** 2) ** k
    if kind == "log":
        return v.log(2 + p * p), lambda t: mpmath.log(2 + mp(t) ** 2)
    if kind == "damped":
        w = rng.randint(1, 12)
        return v.sin(w * p) * v.exp(-x), lambda t: mpmath.sin(w * mp(t)) * mpmath.exp(-t)
    if kind == "atan":
        return v.atan(p) * p, lambda t: mpmath.atan(mp(t)) * mp(t)
    if kind == "cosh":
        return 1 / v.cosh(p), lambda t: 1 / mpmath.cosh(mp(t))
    if kind == "sqrt":
        return v.sqrt(1 + p * p), lambda t: mpmath.sqrt(1 + mp(t) ** 2)
    return p ** (k + 1), lambda t: mp(t) ** (k + 1)


@pytest.mark.parametrize("tol", [1e-10, 1e-6])
def test_integrands_of_polynomial_arguments_contain_the_mpmath_value(tol):
    """The compiled series skip the coefficients a polynomial argument does
    not have and choose the panel's order: every enclosure still holds the
    value and meets the tolerance."""
    rng = random.Random(1713 + int(-mpmath.log10(tol)))
    pool = v.ExprPool()
    x = pool.symbol("x")
    for _ in range(40):
        f, mf = polynomial_argument_integrand(rng, x)
        lo = round(rng.uniform(-2, 2), 2)
        hi = round(lo + rng.uniform(0.05, 2), 2)
        e = v.verified_integral(f, x, lo, hi, prec=53, tol=tol, max_subdivisions=4096)
        q = quad(mf, lo, hi)
        assert MPF(e.lower) <= q <= MPF(e.upper), (str(f), lo, hi, e, q)
        assert not e.budget_exhausted and e.width <= tol * (1 + 1e-9) + 1e-15 * abs(e.upper), (str(f), lo, hi, e)


def test_integrable_endpoint_singularities_answer(env):
    pool, x, _ = env
    half, third = Fraction(1, 2), Fraction(1, 3)
    cases = [
        (v.sqrt(x), lambda u: mpmath.sqrt(u), 0.0, 1.0),
        (x ** third, lambda u: mpmath.cbrt(u), 0.0, 1.0),
        (x ** Fraction(3, 2), lambda u: u ** MPF(1.5), 0.0, 2.0),
        (v.sqrt(1 - x), lambda u: mpmath.sqrt(1 - u), 0.0, 1.0),
        (v.sqrt(x) * v.cos(3 * x), lambda u: mpmath.sqrt(u) * mpmath.cos(3 * u), 0.0, 1.0),
        (v.sqrt(x) * (1 - x) ** third, lambda u: mpmath.sqrt(u) * mpmath.cbrt(1 - u), 0.0, 1.0),
        (v.asin(x), mpmath.asin, 0.0, 1.0),
        (v.acos(x) * v.exp(x), lambda u: mpmath.acos(u) * mpmath.exp(u), -1.0, 1.0),
        # a kink and a square-root point inside the interval
        (v.sqrt(v.abs(x - half)), lambda u: mpmath.sqrt(abs(u - MPF(1) / 2)), 0.0, 1.0),
    ]
    for prec, tol in [(53, 1e-10), (128, 1e-9)]:
        for f, mf, a, b in cases:
            e = v.verified_integral(f, x, a, b, prec=prec, tol=tol)
            inner = [a, 0.5, b] if a < 0.5 < b else [a, b]
            q = mpmath.quad(mf, inner)
            assert MPF(e.lower) <= q <= MPF(e.upper), (str(f), prec, e, q)
            assert not e.budget_exhausted and e.width <= tol * (1 + 1e-9), (str(f), prec, e)
        # log x is integrable on [0, 1] but unbounded: refused, naming the end.
        with pytest.raises(v.ValidatedError, match="near the left endpoint"):
            v.verified_integral(v.log(x), x, 0.0, 1.0, prec=prec, tol=tol)
    # A step budget still ends refinement with a true, flagged enclosure.
    e = v.verified_integral(v.sin(30 * x) * v.exp(-x), x, 0.0, 3.0, prec=53, tol=1e-10, max_subdivisions=2)
    q = mpmath.quad(lambda u: mpmath.sin(30 * u) * mpmath.exp(-u), mpmath.linspace(0, 3, 16))
    assert e.budget_exhausted and e.subdivisions == 2 and MPF(e.lower) <= q <= MPF(e.upper)


def test_a_pole_is_claimed_only_where_the_denominator_vanishes_linearly(env):
    """1/D with D(c) = 0 diverges when |D| ≤ M·|x − c|; 1/(x·log(x)²) has
    D(0) = 0 but is integrable on [0, 1/2] (the value is 1/log 2), so it may
    be refused, never said not to exist."""
    pool, x, _ = env
    for f, a, b in [(1 / x, 0.0, 1.0), (v.cos(x) / x**2, 0.0, 1.0), (v.exp(x) / (x * (x + 2)), -1.0, 1.0)]:
        with pytest.raises(v.ValidatedError, match="so the integral does not exist"):
            v.verified_integral(f, x, a, b)
    f = 1 / (x * v.log(x) ** 2)
    try:
        e = v.verified_integral(f, x, 0.0, 0.5)
    except v.ValidatedError as err:
        assert "does not exist" not in str(err)
    else:
        assert MPF(e.lower) <= 1 / mpmath.log(2) <= MPF(e.upper)


# ---- the worker protocol ---------------------------------------------------------

def endless_integral(x):
    """Work no machine finishes: with tol 0 every panel of sqrt on [0, 1] is
    refined down to 2^-60 of the interval."""
    return (v.sqrt(x), x, 0.0, 1.0), dict(tol=0.0, max_subdivisions=2**62)


def test_sigint_during_an_integral_raises_keyboard_interrupt(env):
    pool, x, _ = env
    args, opts = endless_integral(x)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.2, signal.raise_signal, [signal.SIGINT])
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            v.verified_integral(*args, **opts)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert not v.is_cancelled()


def test_cancellation_from_another_thread_never_gives_a_wrong_answer(env):
    pool, x, y = env
    args, opts = endless_integral(x)
    timer = threading.Timer(0.2, v.request_cancel)
    timer.start()
    try:
        e = v.verified_integral(*args, **opts)
    finally:
        timer.cancel()
    assert e.budget_exhausted and e.contains(2 / 3)
    assert v.is_cancelled()  # another thread's request stays
    v.clear_cancel()
    # A double root along a whole circle: the search for a sign change never ends.
    circle = (x * x + y * y - 1) ** 2
    box = [(x, -2.0, 2.0), (y, -2.0, 2.0)]
    timer = threading.Timer(0.2, v.request_cancel)
    timer.start()
    try:
        assert v.verified_no_roots(circle, box, max_subdivisions=2**62) == "undecided"
    finally:
        timer.cancel()


def test_calls_from_threads_and_a_forked_child_each_get_a_worker(env):
    """The resident worker serves one call at a time: calls from several
    threads at once start their own, and a forked child (which has no copy
    of the parent's thread) makes a new one instead of waiting on it."""
    pool, x, _ = env
    f, exact = v.exp(-x * x), mpmath.sqrt(mpmath.pi) / 2 * mpmath.erf(1)
    assert v.verified_integral(f, x, 0.0, 1.0).contains(float(exact))
    results = []
    threads = [threading.Thread(target=lambda: results.append(v.verified_integral(f, x, 0.0, 1.0)))
               for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 6 and all(MPF(e.lower) <= exact <= MPF(e.upper) for e in results)
    pid = os.fork()
    if pid == 0:
        try:
            e = v.verified_integral(f, x, 0.0, 1.0)
            os._exit(0 if MPF(e.lower) <= exact <= MPF(e.upper) else 1)
        finally:
            os._exit(2)
    for _ in range(2000):  # at most ~20 s: a child left waiting is killed and reported
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.01)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the forked child's call never returned")
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
