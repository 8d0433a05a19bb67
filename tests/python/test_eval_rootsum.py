"""Numeric values of root sums against the roots mpmath's polyroots finds,
through the test-only module ``_eval_probe`` (Python cannot build a RootSum)."""
import importlib.machinery
import importlib.util
import random

import mpmath
import pytest

import vantorel as v
import vantorel.vantorel as _ext


@pytest.fixture(scope="module")
def probe():
    loader = importlib.machinery.ExtensionFileLoader("_eval_probe", _ext.__file__)
    spec = importlib.util.spec_from_loader("_eval_probe", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def bodies(pool, t, a):
    """(Expr body, mpmath function of a root and the value of a)."""
    f = lambda name, e: pool.func(name, [e])  # noqa: E731
    return [
        (t, lambda r, av: r),
        (t**3, lambda r, av: r**3),
        (f("exp", t), lambda r, av: mpmath.exp(r)),
        (f("sin", t) * a, lambda r, av: mpmath.sin(r) * av),
        (1 / (t - a), lambda r, av: 1 / (r - av)),
        (f("log", t + 10), lambda r, av: mpmath.log(r + 10)),
    ]


def test_root_sums_match_polyroots(probe):
    rng = random.Random(2)
    mpmath.mp.prec = 120
    checked = 0
    for _ in range(120):
        pool = v.ExprPool()
        t, a = pool.symbol("t"), pool.symbol("a")
        degree = rng.randint(1, 8)
        coeffs = [rng.randint(-9, 9) for _ in range(degree)] + [rng.choice([-3, -1, 1, 2, 5])]
        poly = pool.add([pool.integer(c) * t**k for k, c in enumerate(coeffs)])
        roots = mpmath.polyroots(list(reversed(coeffs)), maxsteps=200, extraprec=200)
        av = rng.uniform(20, 30)  # far from every root, so 1/(t - a) is tame
        for body, fn in bodies(pool, t, a):
            got = probe.root_sum(poly, t, body, {a: av})
            want = mpmath.fsum(fn(r, av) for r in roots)
            assert got is not None, (coeffs, body)
            assert got == pytest.approx(float(mpmath.re(want)), rel=1e-8, abs=1e-8), (coeffs, body)
            checked += 1
    assert checked == 720


def test_declined_root_sums(probe):
    pool = v.ExprPool()
    t, w = pool.symbol("t"), pool.symbol("w")
    i = pool.imaginary_unit()
    assert probe.root_sum(t**2 + 1, t, i * t**2, {}) is None  # -2i does not cancel
    assert probe.root_sum(t, t, pool.func("log", [t]), {}) is None  # branch cut at the root 0
    assert probe.root_sum(t**65 - 1, t, t, {}) is None
    assert probe.root_sum(t**2 - 2, t, t + w, {}) is None
    assert probe.root_sum(pool.integer(3), t, t, {}) is None
    # A binding of the bound variable is ignored; other bindings are used.
    assert probe.root_sum(t**2 - 3 * t + 2, t, w * t, {w: 10.0, t: 100.0}) == pytest.approx(30.0)
    assert probe.root_sum(t**3, t, t + 1, {}) == 3.0


def test_high_degree_root_sums_are_right_or_declined(probe):
    """Above degree 24 a root found in double precision must also be isolated:
    well separated roots answer, and no answer is ever wrong (the Wilkinson
    polynomials of degree 30 and 40 have roots too ill-conditioned for that)."""
    rng = random.Random(5)
    mpmath.mp.prec = 80
    pool = v.ExprPool()
    t = pool.symbol("t")
    unit = lambda n, k: mpmath.exp(2j * mpmath.pi * k / n)  # noqa: E731
    cases = [
        ([-1] + [0] * 63 + [1], True, [unit(64, k) for k in range(64)]),
        ([1] * 61, True, [unit(61, k) for k in range(1, 61)]),
        ([-3] + [0] * 44 + [7], True, [mpmath.root(mpmath.mpf(3) / 7, 45) * unit(45, k) for k in range(45)]),
    ]
    for degree in (25, 37):
        cases.append(([rng.choice([-2, -1, 1, 2]) for _ in range(degree)] + [1], True, None))
    for n in (30, 40):
        wilkinson = [1]
        for k in range(1, n + 1):  # times (t - k)
            wilkinson = [a - k * b for a, b in zip([0] + wilkinson, wilkinson + [0])]
        cases.append((wilkinson, False, list(range(1, n + 1))))
    for coeffs, must_answer, roots in cases:
        poly = pool.add([pool.integer(c) * t**k for k, c in enumerate(coeffs) if c])
        if roots is None:
            roots = mpmath.polyroots(list(reversed(coeffs)), maxsteps=100, extraprec=60)
        for body, fn in [(t**3, lambda r: r**3), (pool.func("log", [t + 10]), lambda r: mpmath.log(r + 10))]:
            got = probe.root_sum(poly, t, body, {})
            if got is None:
                assert not must_answer, (len(coeffs) - 1, body)
                continue
            want = float(mpmath.re(mpmath.fsum(fn(r) for r in roots)))
            assert got == pytest.approx(want, rel=1e-7, abs=1e-7), (len(coeffs) - 1, body)
