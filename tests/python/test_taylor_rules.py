"""The Taylor-model rules of the trigonometric, hyperbolic and special
functions, end to end: every enclosure contains the mpmath values (50 digits)
on a fine grid and stays close to the true range, the domain refusals carry
their texts, and sign, root and integral verdicts over these functions are
never contradicted by mpmath; bounds_supported and the registry's
taylor_model capability follow the rules."""
import random

import mpmath
import pytest

import vantorel as v
from test_bound_on_box import clear_flag, env  # noqa: F401 (fixtures)
from test_verified import HOLDS, TINY, real_values, sample_points
from test_verified import family as verified_family

mpmath.mp.dps = 50
MPF = mpmath.mpf


def apply(pool, build, a):
    """build(a); a name stands for a function the module has no helper for."""
    return pool.func(build, [a]) if isinstance(build, str) else build(a)


# (builder, mpmath twin, boxes)
RULES = [
    (v.sin, mpmath.sin, [(-10, 10), (0.1, 0.2)]),
    (v.cos, mpmath.cos, [(-10, 10), (3, 3.2)]),
    (v.tan, mpmath.tan, [(0, 1)]),
    (v.asin, mpmath.asin, [(-0.5, 0.5)]),
    (v.acos, mpmath.acos, [(0.9, 0.95)]),
    (v.atan, mpmath.atan, [(100, 200), (-1, 1)]),
    (v.sinh, mpmath.sinh, [(-3, 3)]),
    (v.cosh, mpmath.cosh, [(-3, 3)]),
    (v.tanh, mpmath.tanh, [(-2, 2)]),
    (v.asinh, mpmath.asinh, [(-1, 3)]),
    (v.acosh, mpmath.acosh, [(1.5, 2), (1.01, 1.02)]),
    (v.atanh, mpmath.atanh, [(-0.5, 0.5), (0.9, 0.99)]),
    (v.erf, mpmath.erf, [(5, 6), (-0.1, 0.1), (-2, 3)]),
    (v.erfc, mpmath.erfc, [(0, 2)]),
    (v.gamma, mpmath.gamma, [(2, 3), (0.2, 0.4)]),
    (v.digamma, mpmath.digamma, [(2, 3), (0.2, 0.4)]),
    (v.trigamma, lambda t: mpmath.psi(1, t), [(0.5, 3)]),
    (v.dilog, lambda t: mpmath.polylog(2, t), [(-2, 0.9)]),
    (v.fresnels, mpmath.fresnels, [(-0.5, 0.5)]),
    (v.fresnelc, mpmath.fresnelc, [(-0.5, 0.5)]),
    (v.bessel_j0, mpmath.j0, [(0, 10)]),
    (v.bessel_j1, mpmath.j1, [(0, 10)]),
    (v.lambert_w, lambda t: mpmath.lambertw(t).real, [(0, 100)]),
    ("Ei", mpmath.ei, [(0.5, 3), (-2, -1)]),
    ("Shi", mpmath.shi, [(0.5, 3)]),
    ("li", mpmath.li, [(2, 3)]),
    ("Ci", mpmath.ci, [(0.5, 4)]),
    ("Si", mpmath.si, [(-1, 5)]),
    ("Chi", mpmath.chi, [(0.5, 2)]),
]


def grid(lo, hi, n=64):
    lo, hi = MPF(lo), MPF(hi)
    return [lo + (hi - lo) * k / n for k in range(n + 1)]


@pytest.mark.parametrize("build, mf, boxes", RULES, ids=[r[0] if isinstance(r[0], str) else r[0].__name__ for r in RULES])
def test_enclosures_contain_the_function_and_stay_near_its_range(env, build, mf, boxes):
    pool, x, _ = env
    f = apply(pool, build, x)
    for lo, hi in boxes:
        ys = [mf(t) for t in grid(lo, hi)]
        low, high = min(ys), max(ys)
        for order in (6, 24):
            for prec in (64, 256):
                e = v.bound_on_box(f, [(x, lo, hi)], order=order, prec=prec, tol=1e-6)
                assert MPF(e.lower) <= low and high <= MPF(e.upper), (str(f), lo, hi, order, prec, e)
                # Each end is refined to within tol of the extremum; the grid
                # misses at most a little of the range, so the enclosure is no
                # more than 1% plus 1e-5 wider than the sampled range.
                assert e.width <= float(high - low) * 1.01 + 1e-5, (str(f), lo, hi, order, prec, e)


def test_domain_refusals_name_the_function(env):
    pool, x, _ = env
    cases = [
        (v.tan(x), (1, 2), "tan: cos enclosure contains zero (pole in the box)"),
        (v.acosh(x), (1, 2), "acosh of an argument whose enclosure reaches 1 or below"),
        (v.atanh(x), (0, 1), "atanh of an argument whose enclosure leaves or touches (-1, 1)"),
        (v.asin(x), (0.5, 1), "asin: the enclosure of 1-x² reaches 0 or below (|x| ≥ 1)"),
        (v.acos(x), (-1, 0), "asin: the enclosure of 1-x² reaches 0 or below (|x| ≥ 1)"),
        (v.dilog(x), (0.5, 1), "dilog of an argument whose enclosure reaches the branch point at 1"),
        (apply(pool, "Ci", x), (0, 1), "Ci(x) is complex for x ≤ 0"),
    ]
    for f, (lo, hi), text in cases:
        with pytest.raises(v.ValidatedError) as info:
            v.bound_on_box(f, [(x, lo, hi)], max_subdivisions=64)
        assert str(info.value).startswith("[E-VALIDATED-003]"), (str(f), str(info.value))
        assert text in str(info.value), (str(f), str(info.value))
    # Where the refusal sits at an end the search cannot split away, the
    # search ends refusing the whole box; the rule's own texts are checked
    # in the C++ tests.
    for f, (lo, hi) in [(v.gamma(x), (-0.5, 0.5)), (v.lambert_w(x), (-0.5, 0)), (apply(pool, "li", x), (0.5, 1.5)),
                        (apply(pool, "Ei", x), (500, 1000))]:
        with pytest.raises(v.ValidatedError) as info:
            v.bound_on_box(f, [(x, lo, hi)], max_subdivisions=64)
        assert info.value.code in ("E-VALIDATED-003", "E-VALIDATED-004"), (str(f), str(info.value))


def test_integrals_over_the_new_functions(env):
    pool, x, _ = env
    e = v.verified_integral((1 - v.cos(x)) / (x * x), x, 0.0, 1.0)
    assert e.contains(0.4863853762353227) and e.width < 1e-6
    e = v.verified_integral(v.asin(x), x, 0.0, 1.0)
    assert MPF(e.lower) <= mpmath.pi / 2 - 1 <= MPF(e.upper) and e.width < 1e-6
    cases = [
        (v.sin(x) * v.exp(-x), lambda t: mpmath.sin(t) * mpmath.exp(-t), 0, 10),
        (v.gamma(x), mpmath.gamma, 1, 2),
        (v.lambert_w(x), lambda t: mpmath.lambertw(t).real, 0, 1),
        (v.bessel_j0(x), mpmath.j0, 0, 10),
        (v.dilog(x), lambda t: mpmath.polylog(2, t), -1, 0.5),
        (v.erf(x) * v.atan(x), lambda t: mpmath.erf(t) * mpmath.atan(t), -2, 2),
        (apply(pool, "li", x), mpmath.li, 2, 3),
        (apply(pool, "Ci", x), mpmath.ci, 0.5, 4),
    ]
    for f, mf, a, b in cases:
        e = v.verified_integral(f, x, a, b)
        q = mpmath.quad(mf, [a, b])
        assert MPF(e.lower) <= q <= MPF(e.upper) and e.width < 1e-6, (str(f), e, q)


def test_sign_examples_with_sin(env):
    pool, x, _ = env
    cases = [
        (v.sin(x), (0.0, 3.0), "nonnegative", "true"),     # tight at 0: the collar decides it
        (v.sin(x), (0.0, 3.0), "positive", "false"),       # the exact zero at 0
        (v.sin(x), (0.1, 3.0), "positive", "true"),
        (v.sin(x), (3.0, 4.0), "positive", "false"),       # changes sign at π
        (v.sin(x) - x, (0.0, 1.0), "nonpositive", "true"),  # vanishing order 3 at 0
        (x - v.sin(x), (1e-12, 1.0), "nonnegative", "true"),
        (v.cos(x) + 2, (-10.0, 10.0), "positive", "true"),
    ]
    for f, (lo, hi), pred, want in cases:
        assert v.verified_sign(f, [(x, lo, hi)], pred) == want, (str(f), lo, hi, pred)
    assert v.verified_no_roots(v.sin(x), [(x, 3.0, 3.3)]) == "false"   # π inside
    assert v.verified_no_roots(v.sin(x), [(x, 0.5, 3.0)]) == "true"
    assert v.verified_no_roots(v.tanh(x) - 0.5, [(x, 0.0, 1.0)]) == "false"


# ---- generated expressions -------------------------------------------------------

UNARY = [
    (v.sin, mpmath.sin), (v.cos, mpmath.cos), (v.atan, mpmath.atan), (v.tanh, mpmath.tanh),
    (v.sinh, mpmath.sinh), (v.asinh, mpmath.asinh), (v.erf, mpmath.erf), (v.exp, mpmath.exp),
    (v.fresnels, mpmath.fresnels), (v.bessel_j0, mpmath.j0), (v.bessel_j1, mpmath.j1),
]


def random_expr(rng, x, depth):
    """An expression over the functions with rules that are defined on the
    whole line, with its mpmath twin."""
    if depth == 0 or rng.random() < 0.2:
        if rng.random() < 0.7:
            return x, lambda t: t
        c = rng.randint(-3, 3)
        return c, (lambda t, c=c: MPF(c))
    kind = rng.choice(["add", "mul", "sub", "f", "f", "f"])
    a, fa = random_expr(rng, x, depth - 1)
    if kind == "f" or isinstance(a, int):
        if isinstance(a, int):
            a, fa = x, (lambda t: t)
        build, mf = rng.choice(UNARY)
        return build(a), (lambda t, fa=fa, mf=mf: mf(fa(t)))
    b, fb = random_expr(rng, x, depth - 1)
    if kind == "add":
        return a + b, (lambda t: fa(t) + fb(t))
    if kind == "sub":
        return a - b, (lambda t: fa(t) - fb(t))
    return a * b, (lambda t: fa(t) * fb(t))


def family(seed, n):
    return verified_family(seed, n, random_expr, longest=2)


def test_enclosures_of_generated_expressions_contain_their_values():
    for x, f, mf, lo, hi in family(7100, 40):
        e = v.bound_on_box(f, [(x, lo, hi)], max_subdivisions=256)
        ys = real_values(mf, grid(lo, hi, 100))
        assert all(MPF(e.lower) <= y <= MPF(e.upper) for y in ys), (str(f), lo, hi, e)


def test_sign_and_root_verdicts_on_generated_expressions_hold():
    decided = 0
    for x, f, mf, lo, hi in family(7101, 25):
        ys = real_values(mf, sample_points(lo, hi))
        for pred in HOLDS:
            verdict = v.verified_sign(f, [(x, lo, hi)], pred, max_subdivisions=256)
            if verdict == "undecided":
                continue
            decided += 1
            if verdict == "true":
                assert all(HOLDS[pred](y) or abs(y) < TINY for y in ys), (str(f), lo, hi, pred)
            else:
                assert any(not HOLDS[pred](y) or abs(y) < TINY for y in ys), (str(f), lo, hi, pred)
        verdict = v.verified_no_roots(f, [(x, lo, hi)], max_subdivisions=256)
        if verdict != "undecided":
            decided += 1
            crossing = any(abs(y) < TINY for y in ys) or (min(ys) < 0 < max(ys))
            assert crossing == (verdict == "false"), (str(f), lo, hi, verdict)
    assert decided >= 40


# ---- capability report -------------------------------------------------------------

def test_bounds_supported(env):
    pool, x, y = env
    s = v.bounds_supported(v.floor(x) + v.sin(x))
    assert not s and not s.supported and s.functions == ["floor"]
    assert s.blocker == "function `floor`"
    assert repr(s) == 'BoundsSupport(supported=False, blocker="function `floor`")'
    assert list(s.as_dict()) == ["supported", "blocker", "functions", "detail"]
    assert "E-VALIDATED-001" in s.detail
    s = v.bounds_supported(v.sin(x) * v.exp(x))
    assert s and s.blocker is None and s.functions == [] and repr(s) == "BoundsSupport(supported=True)"
    # Domain problems are not predicted; constants are probed too.
    assert v.bounds_supported(v.log(x - 1)) and v.bounds_supported(v.exp(pool.integer(2)))
    two = pool.func("f", [x, y])
    s = v.bounds_supported(two + v.floor(y) + v.floor(x))
    assert s.functions == ["f", "floor"]
    assert s.blocker in ("function `f` with 2 arguments", "function `floor`")
    assert v.bounds_supported(two).blocker == "function `f` with 2 arguments"
    # A node kind without a rule blocks without naming a function.
    s = v.bounds_supported(v.piecewise([(pool.lt(x, pool.integer(0)), x)], pool.integer(1)))
    assert not s and s.functions == [] and s.blocker.startswith("expression node ")


def test_registry_reports_the_rules_as_taylor_model_capability():
    reg = v.PrimitiveRegistry()
    for name in ("sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh",
                 "atanh", "erf", "erfc", "gamma", "digamma", "trigamma", "dilog", "fresnels", "fresnelc",
                 "bessel_j0", "bessel_j1", "lambert_w", "Ei", "Si", "Ci", "Shi", "Chi", "li"):
        assert reg.capabilities(name)["taylor_model"], name


# Functions with a restricted domain, each on boxes inside it, shifted by a
# random constant so that some boxes hold a root and some do not.
DOMAIN_FUNCTIONS = [
    (v.gamma, mpmath.gamma, 0.2, 5), (v.digamma, mpmath.digamma, 0.2, 5),
    (v.trigamma, lambda t: mpmath.psi(1, t), 0.2, 5), (v.lambert_w, lambda t: mpmath.lambertw(t).real, -0.3, 50),
    (v.dilog, lambda t: mpmath.polylog(2, t), -3, 0.95), (v.acosh, mpmath.acosh, 1.05, 5),
    ("Ei", mpmath.ei, 0.1, 5), ("li", mpmath.li, 1.1, 6), ("Chi", mpmath.chi, 0.1, 5), ("Ci", mpmath.ci, 0.1, 8),
]


def test_verdicts_over_functions_with_a_restricted_domain_hold(env):
    pool, x, _ = env
    rng = random.Random(7102)
    decided = 0
    for build, mf, lo_dom, hi_dom in DOMAIN_FUNCTIONS * 2:
        lo = rng.uniform(lo_dom, hi_dom)
        hi = min(hi_dom, lo + rng.uniform(0.05, 1))
        c = float(mf(MPF(lo) + (hi - lo) * MPF(rng.uniform(-0.5, 1.5))))
        f = apply(pool, build, x) - c
        ys = [mf(t) - c for t in sample_points(lo, hi, 100)]
        verdict = v.verified_no_roots(f, [(x, lo, hi)], max_subdivisions=64)
        if verdict != "undecided":
            decided += 1
            crossing = any(abs(y) < TINY for y in ys) or (min(ys) < 0 < max(ys))
            assert crossing == (verdict == "false"), (str(f), lo, hi, verdict)
        verdict = v.verified_sign(f, [(x, lo, hi)], "positive", max_subdivisions=64)
        if verdict != "undecided":
            decided += 1
            assert all(y > 0 for y in ys) == (verdict == "true"), (str(f), lo, hi, verdict)
    assert decided >= 30


def test_far_and_degenerate_boxes_end_in_an_answer_or_a_refusal(env):
    # Huge, tiny and point boxes: every rule gives an enclosure that holds
    # the value or refuses with ValidatedError; none may stall or abort.
    pool, x, _ = env
    for build, mf, _ in RULES:
        f = apply(pool, build, x)
        for lo, hi in [(1e10, 1e10 + 1), (-1e10, -1e10 + 1), (1e300, 1e300), (-1e-300, 1e-300), (700, 701)]:
            try:
                e = v.bound_on_box(f, [(x, lo, hi)], order=24, prec=64, max_subdivisions=4)
            except v.ValidatedError:
                continue
            try:
                y = mf(MPF(lo))
            except (ValueError, ZeroDivisionError, OverflowError):
                continue
            if isinstance(y, mpmath.mpf) and mpmath.isfinite(y):
                assert MPF(e.lower) <= y <= MPF(e.upper), (str(f), lo, hi, e, y)


def test_functions_of_affine_arguments_enclose_mpmath(env):
    """exp, sin, cos, atan and log of a·x + b with inexact a and b (their
    models carry a remainder): a random family whose enclosures hold the
    mpmath values on a grid, at low and high precision."""
    pool, x, _ = env
    rng = random.Random(112)
    heads = [(v.exp, mpmath.exp), (v.sin, mpmath.sin), (v.cos, mpmath.cos), (v.atan, mpmath.atan)]
    for _ in range(10):
        a, b = (rng.randint(-9, 9) or 1) / rng.choice((3, 7, 10)), rng.randint(-20, 20) / rng.choice((3, 7))
        lo = rng.uniform(-4, 3)
        hi = lo + rng.choice((0.01, 0.5, 2.0))
        build, mf = rng.choice(heads)
        f = build(pool.rational(round(a * 70), 70) * x + pool.rational(round(b * 21), 21))
        ys = [mf(MPF(round(a * 70)) / 70 * t + MPF(round(b * 21)) / 21) for t in grid(lo, hi, 32)]
        for order, prec in ((6, 64), (24, 64), (24, 256)):
            e = v.bound_on_box(f, [(x, lo, hi)], order=order, prec=prec, tol=1e-6)
            assert MPF(e.lower) <= min(ys) and max(ys) <= MPF(e.upper), (str(f), lo, hi, order, prec, e)
