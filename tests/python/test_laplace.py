"""laplace_transform and inverse_laplace_transform against mpmath, their error
table, the side conditions they report and the bounds on their work."""
import random
import threading

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import to_sympy

# Other test modules set mpmath's global precision when they are imported into
# the same worker, so every test here runs at its own.
DPS = 30


@pytest.fixture(autouse=True)
def _precision():
    with mpmath.workdps(DPS):
        yield


@pytest.fixture()
def pool():
    return v.ExprPool()


def numeric(expr, name, value):
    """The value of a vantorel expression in one variable at a number (30 digits)."""
    e = to_sympy(expr)
    sym = [x for x in e.free_symbols if x.name == name]
    if sym:
        e = e.subs(sym[0], sympy.Rational(value))
    return mpmath.mpf(str(sympy.N(e, 40)))


def laplace_quad(f, s, breaks=()):
    """∫₀^∞ f(t)·e^(−st) dt by mpmath, split at the edges of steps."""
    points = [0, *breaks, mpmath.inf]
    return mpmath.quad(lambda x: f(x) * mpmath.exp(-s * x), points)


def step(x):
    return 1 if x > 0 else 0



with mpmath.workdps(DPS):
    SQRT2 = mpmath.sqrt(2)

# (name, f(t) as vantorel, f(t) for mpmath, edges)
FORWARD = [
    ("constant", lambda t, P: P.integer(5), lambda x: 5, ()),
    ("t^3", lambda t, P: t**3, lambda x: x**3, ()),
    ("polynomial", lambda t, P: 3 * t**2 + 2 * t + 1, lambda x: 3 * x**2 + 2 * x + 1, ()),
    ("exp", lambda t, P: v.exp(2 * t), lambda x: mpmath.exp(2 * x), ()),
    ("exp rational", lambda t, P: v.exp(P.rational(-1, 2) * t), lambda x: mpmath.exp(-x / 2), ()),
    ("sin", lambda t, P: v.sin(3 * t), lambda x: mpmath.sin(3 * x), ()),
    ("cos sqrt2", lambda t, P: v.cos(v.sqrt(P.integer(2)) * t), lambda x: mpmath.cos(SQRT2 * x), ()),
    ("sinh", lambda t, P: v.sinh(2 * t), lambda x: mpmath.sinh(2 * x), ()),
    ("cosh", lambda t, P: 4 * v.cosh(P.rational(3, 2) * t), lambda x: 4 * mpmath.cosh(1.5 * x), ()),
    ("heaviside", lambda t, P: v.heaviside(t - 2), lambda x: step(x - 2), (2,)),
    ("t^2 e^-3t", lambda t, P: t**2 * v.exp(-3 * t), lambda x: x**2 * mpmath.exp(-3 * x), ()),
    ("e^2t cos3t", lambda t, P: v.exp(2 * t) * v.cos(3 * t), lambda x: mpmath.exp(2 * x) * mpmath.cos(3 * x), ()),
    ("step e^-t", lambda t, P: v.heaviside(t - 2) * v.exp(-t), lambda x: step(x - 2) * mpmath.exp(-x), (2,)),
    ("t sinh2t", lambda t, P: t * v.sinh(2 * t), lambda x: x * mpmath.sinh(2 * x), ()),
    ("t^2 sin t", lambda t, P: t**2 * v.sin(t), lambda x: x**2 * mpmath.sin(x), ()),
    ("step times t", lambda t, P: v.heaviside(t - 1) * t, lambda x: step(x - 1) * x, (1,)),
    ("e^t step", lambda t, P: v.exp(t) * v.heaviside(t - 1), lambda x: mpmath.exp(x) * step(x - 1), (1,)),
    ("step times t", lambda t, P: 2 * v.heaviside(t - P.rational(1, 2)) * t,
     lambda x: 2 * step(x - 0.5) * x, (0.5,)),
    ("sum", lambda t, P: v.exp(-t) * t - 7 * v.cos(t) + v.heaviside(t - 3),
     lambda x: mpmath.exp(-x) * x - 7 * mpmath.cos(x) + step(x - 3), (3,)),
]


@pytest.mark.parametrize("name,build,f,breaks", FORWARD, ids=[c[0] for c in FORWARD])
def test_forward_matches_the_defining_integral(pool, name, build, f, breaks):
    t, s = pool.symbol("t"), pool.symbol("s")
    big_f = v.laplace_transform(build(t, pool), t, s)
    for sv in (3, 5):
        want = laplace_quad(f, sv, breaks)
        assert abs(numeric(big_f, "s", sv) - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), name
    assert v.transform_side_conditions() == []


def test_forward_impulses(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    for edge in (0, 2):
        big_f = v.laplace_transform(v.dirac_delta(t - edge), t, s)
        assert numeric(big_f, "s", 3) == pytest.approx(float(mpmath.exp(-3 * edge)), rel=1e-15)


def test_forward_known_forms(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    ss = sympy.Symbol("s")
    cases = [
        (v.heaviside(t), 1 / ss),
        (t**3, 6 / ss**4),
        (v.cos(v.sqrt(pool.integer(2)) * t), ss / (ss**2 + 2)),
        (v.sinh(pool.integer(2) ** pool.rational(1, 2) * t), sympy.sqrt(2) / (ss**2 - 2)),
    ]
    for f, want in cases:
        got = v.laplace_transform(f, t, s)
        assert sympy.simplify(to_sympy(got, {"s": ss}) - want) == 0
    # The square of √2 is read off the root, not left to the simplifier.
    assert "sqrt" not in str(v.laplace_transform(v.cos(v.sqrt(pool.integer(2)) * t), t, s))


ERRORS = [
    ("log t", lambda t, P: v.log(t), "E-TRANSFORM-001", "laplace_transform: no rule for log(...)"),
    ("sqrt t", lambda t, P: t ** P.rational(1, 2), "E-TRANSFORM-001",
     "laplace_transform: no rule for t^e with non-integer exponent: "),
    ("offset exp", lambda t, P: v.exp(2 * t + 1), "E-TRANSFORM-001",
     "laplace_transform: no rule for exp(a t + b): nonzero constant offset"),
    ("sin offset", lambda t, P: v.sin(t + 1), "E-TRANSFORM-001",
     "laplace_transform: no rule for sin(b t): argument must be a nonzero multiple of t"),
    ("step slope", lambda t, P: v.heaviside(2 * t - 1), "E-TRANSFORM-001",
     "laplace_transform: no rule for heaviside(c·t − a): coefficient of t must be 1"),
    ("early edge", lambda t, P: v.heaviside(t + 1), "E-TRANSFORM-004",
     "laplace_transform: unilateral hypothesis refuted: shift a = -1 must be ≥ 0"),
    ("known negative edge", lambda t, P: v.heaviside(t + P.symbol("b", v.Domain.Positive)), "E-TRANSFORM-004",
     "laplace_transform: unilateral hypothesis refuted: shift a = "),
    ("huge power", lambda t, P: t ** (10**9), "E-TRANSFORM-001", "laplace_transform: no rule for t^n with n = 1000000000"),
    ("imaginary edge", lambda t, P: v.heaviside(t - P.imaginary_unit()), "E-TRANSFORM-004",
     "laplace_transform: unilateral hypothesis refuted: shift a = I is not real"),
    # With b real, "i·b ≥ 0" would hold at b = 0 only.
    ("imaginary symbolic edge", lambda t, P: v.heaviside(t - 1 - P.imaginary_unit() * P.symbol("b")),
     "E-TRANSFORM-004", "laplace_transform: unilateral hypothesis refuted: shift a = "),
    # Each edge alone may be ≥ 0, both together not.
    ("edges that exclude each other", lambda t, P: v.heaviside(t - P.symbol("b")) + v.heaviside(t + P.symbol("b") + 1),
     "E-TRANSFORM-004", "laplace_transform: unilateral hypothesis refuted: the rules applied need b ∈ NonNegative and "),
]


@pytest.mark.parametrize("name,build,code,text", ERRORS, ids=[c[0] for c in ERRORS])
def test_forward_refusals(pool, name, build, code, text):
    t, s = pool.symbol("t"), pool.symbol("s")
    # Refused within a step budget, so not after a long search.
    with pytest.raises(v.TransformError) as info, v.context(max_steps=100_000):
        v.laplace_transform(build(t, pool), t, s)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {text}")
    if code == "E-TRANSFORM-004":
        assert "the unilateral transform integrates over t ≥ 0 only" in info.value.remediation


def test_equal_variables(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    for call, args in ((v.laplace_transform, (t, t, t)), (v.inverse_laplace_transform, (1 / (t + 1), t, t))):
        with pytest.raises(v.TransformError) as info:
            call(*args)
        assert info.value.code == "E-TRANSFORM-003"
        assert "laplace_transform: time and frequency variables must differ" in str(info.value)


def test_long_differentiation_stops_on_the_budget(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_steps=40):
            v.laplace_transform(t**200 * v.sin(t), t, s)
    assert info.value.code == "E-BUDGET-002"


# ---- inverse ------------------------------------------------------------------------------

def table_term(rng, t, P):
    """A random table entry with rational parameters, as vantorel and as mpmath."""
    c = P.rational(rng.randint(-5, 5) or 1, rng.randint(1, 4))
    a_num, a_den = rng.randint(-4, 4), rng.randint(1, 3)
    a = P.rational(a_num, a_den)
    av = mpmath.mpf(a_num) / a_den
    b = rng.randint(1, 4)
    cv = mpmath.mpf(str(to_sympy(c)))
    kind = rng.choice(["exp", "texp", "sin", "cos", "dsin", "t2"])
    if kind == "exp":
        return c * v.exp(a * t), lambda x: cv * mpmath.exp(av * x)
    if kind == "texp":
        return c * t * v.exp(a * t), lambda x: cv * x * mpmath.exp(av * x)
    if kind == "sin":
        return c * v.sin(b * t), lambda x: cv * mpmath.sin(b * x)
    if kind == "cos":
        return c * v.cos(b * t), lambda x: cv * mpmath.cos(b * x)
    if kind == "dsin":
        return c * v.exp(a * t) * v.sin(b * t), lambda x: cv * mpmath.exp(av * x) * mpmath.sin(b * x)
    return c * t**2, lambda x: cv * x**2


@pytest.mark.parametrize("seed", range(6))
def test_inverse_undoes_forward_on_random_sums(pool, seed):
    rng = random.Random(seed)
    t, s = pool.symbol("t"), pool.symbol("s")
    terms = [table_term(rng, t, pool) for _ in range(rng.randint(1, 3))]
    f = terms[0][0]
    for term, _ in terms[1:]:
        f = f + term
    back = v.inverse_laplace_transform(v.laplace_transform(f, t, s), s, t)
    for tv in ("0.3", "1.1", "2.7"):
        want = sum(g(mpmath.mpf(tv)) for _, g in terms)
        assert abs(numeric(back, "t", tv) - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), str(back)
    assert v.transform_side_conditions() == []


# (name, F(s), edges of the result): the result must transform back to F.
INVERSE = [
    ("mixed poles", lambda s, P: (s + 3) / ((s + 1) * (s**2 + 4)), ()),
    ("hyperbolic", lambda s, P: 1 / (s**2 - 3), ()),
    ("damped", lambda s, P: s / (s**2 + 2 * s + 10), ()),
    ("triple pole", lambda s, P: 1 / (s + 2) ** 3, ()),
    ("double quadratic", lambda s, P: (2 * s + 1) / (s**2 + 1) ** 2, ()),
    ("double hyperbolic", lambda s, P: (s + 1) / (s**2 - 2) ** 2, ()),
    ("delay", lambda s, P: v.exp(-3 * s) / (s**2 + 1), (3,)),
    ("constant factor", lambda s, P: 3 / (s + 1), ()),
]


@pytest.mark.parametrize("name,build,breaks", INVERSE, ids=[c[0] for c in INVERSE])
def test_inverse_transforms_back(pool, name, build, breaks):
    t, s = pool.symbol("t"), pool.symbol("s")
    big_f = build(s, pool)
    f = to_sympy(v.inverse_laplace_transform(big_f, s, t))
    (ts,) = [x for x in f.free_symbols if x.name == "t"]
    g = sympy.lambdify(ts, f, modules=[{"Heaviside": lambda x, h0=None: 1 if x > 0 else 0}, "mpmath"])
    for sv in (3, 4):
        want = numeric(big_f, "s", sv)
        got = laplace_quad(g, sv, breaks)
        assert abs(got - want) <= mpmath.mpf(10) ** -18 * (1 + abs(want)), name
    assert v.transform_side_conditions() == []


def test_inverse_known_forms(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    cases = [
        (1 / (s - 2), v.exp(2 * t)),
        (1 / s, pool.integer(1)),
        (1 / (s**2 + 1), v.sin(t)),
        (s / (s**2 + 4), v.cos(2 * t)),
    ]
    for big_f, want in cases:
        got = to_sympy(v.inverse_laplace_transform(big_f, s, t))
        assert sympy.simplify(got - to_sympy(want)) == 0


INVERSE_ERRORS = [
    ("constant", lambda s, P: P.integer(1), "E-TRANSFORM-002", "polynomial part 1"),
    ("polynomial", lambda s, P: s, "E-TRANSFORM-002", "polynomial part s"),
    ("improper", lambda s, P: (s + 1) / (s + 2), "E-TRANSFORM-002", "polynomial part 1"),
    ("cubed quadratic", lambda s, P: 1 / (s**2 + 1) ** 3, "E-TRANSFORM-002",
     "repeated irreducible quadratic pole (n ≥ 3) not in table"),
    ("cubic factor", lambda s, P: 1 / (s**3 + 2), "E-TRANSFORM-002", "denominator factor of degree > 2"),
    ("not rational", lambda s, P: v.sin(s) / s, "E-TRANSFORM-002", "apart failed: "),
    ("huge order", lambda s, P: 1 / (s + 2) ** 300, "E-TRANSFORM-002", "pole of order 300 above"),
    ("advance", lambda s, P: v.exp(2 * s) / s, "E-TRANSFORM-004",
     "unilateral hypothesis refuted: advance factor e^{2·s}"),
    ("imaginary delay", lambda s, P: v.exp(-(1 + P.imaginary_unit()) * s) / s, "E-TRANSFORM-004",
     "unilateral hypothesis refuted: delay factor e^{"),
    ("imaginary symbolic delay", lambda s, P: v.exp(-P.imaginary_unit() * P.symbol("b") * s) / s, "E-TRANSFORM-004",
     "unilateral hypothesis refuted: delay factor e^{"),
]


@pytest.mark.parametrize("name,build,code,text", INVERSE_ERRORS, ids=[c[0] for c in INVERSE_ERRORS])
def test_inverse_refusals(pool, name, build, code, text):
    t, s = pool.symbol("t"), pool.symbol("s")
    with pytest.raises(v.TransformError) as info:
        v.inverse_laplace_transform(build(s, pool), s, t)
    assert info.value.code == code
    prefix = "inverse_laplace_transform: " + ("" if code == "E-TRANSFORM-004" else "cannot invert ")
    assert str(info.value).startswith(f"[{code}] {prefix}{text}"), str(info.value)
    assert v.transform_side_conditions() == []


# ---- side conditions ---------------------------------------------------------------------

def test_symbolic_edges_record_their_sign(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    a = pool.symbol("a")
    v.laplace_transform(v.heaviside(t - a) * v.exp(-t) + v.dirac_delta(t - a), t, s)
    assert v.transform_side_conditions() == ["a ∈ NonNegative"]
    assert v.transform_side_conditions() == ["a ∈ NonNegative"]
    for domain in (v.Domain.Positive, v.Domain.NonNegative):
        b = pool.symbol("b", domain)
        v.laplace_transform(v.heaviside(t - b), t, s)
        assert v.transform_side_conditions() == []
    v.inverse_laplace_transform(v.exp(-a * s) / s, s, t)
    assert v.transform_side_conditions() == ["a ∈ NonNegative"]


def test_complex_quadratic_poles_record_no_sign(pool):
    # ω² = ±i has no sign: sin(ω·t)/ω holds for every ω² ≠ 0, and "I > 0"
    # is no condition. Against the defining integral of the answer.
    t, s, i = pool.symbol("t"), pool.symbol("s"), pool.imaginary_unit()
    for big_f, F in ((1 / (s**2 + i), lambda z: 1 / (z**2 + 1j)), (s / (s**2 + 2 * s + 1 - i), lambda z: z / (z**2 + 2 * z + 1 - 1j))):
        f = to_sympy(v.inverse_laplace_transform(big_f, s, t))
        assert v.transform_side_conditions() == []
        g = sympy.lambdify(sympy.Symbol("t"), f, "mpmath")
        for sv in (3, 5):
            assert abs(laplace_quad(g, sv) - F(mpmath.mpf(sv))) < 1e-20
    # ω² = i·b with b real: only b ≠ 0, never "b·I > 0".
    v.inverse_laplace_transform(1 / (s**2 + i * pool.symbol("b")), s, t)
    assert v.transform_side_conditions() == ["b ≠ 0"]


def test_bateman_and_damped_oscillator(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    d, ka, ke = pool.symbol("d"), pool.symbol("ka"), pool.symbol("ke")
    got = v.inverse_laplace_transform(d * ka / ((s + ka) * (s + ke)), s, t)
    conds = v.transform_side_conditions()
    assert len(conds) == 1 and conds[0].endswith(" ≠ 0") and "ka" in conds[0] and "ke" in conds[0]
    vals = {"d": 2, "ka": sympy.Rational(3, 2), "ke": sympy.Rational(1, 3), "t": sympy.Rational(7, 5)}
    e = to_sympy(got)
    bateman = 2 * vals["ka"] / (vals["ke"] - vals["ka"]) * (
        sympy.exp(-vals["ka"] * vals["t"]) - sympy.exp(-vals["ke"] * vals["t"]))
    assert abs(sympy.N(e.subs({x: vals[x.name] for x in e.free_symbols}) - bateman, 30)) < 1e-25

    k, zeta, w = pool.symbol("K"), pool.symbol("zeta"), pool.symbol("w")
    got = v.inverse_laplace_transform(k / (s**2 + 2 * zeta * w * s + w**2), s, t)
    conds = v.transform_side_conditions()
    nonzero = sorted(c for c in conds if c.endswith(" ≠ 0"))
    # ω² = w²(1 − ζ²) need only be non-zero: over-damped ζ > 1 reads sin as sinh.
    assert sorted(conds) == sorted(["w ≠ 0", "(1 + zeta) ≠ 0", "(-1 + zeta) ≠ 0"])
    # Under-damped numbers: K e^(−ζwt) sin(w√(1−ζ²) t)/(w√(1−ζ²)).
    vals = {"K": 3, "zeta": sympy.Rational(1, 4), "w": 2, "t": sympy.Rational(9, 10)}
    wd = 2 * sympy.sqrt(1 - sympy.Rational(1, 16))
    want = 3 * sympy.exp(-sympy.Rational(1, 2) * vals["t"]) * sympy.sin(wd * vals["t"]) / wd
    e = to_sympy(got)
    assert abs(sympy.N(e.subs({x: vals[x.name] for x in e.free_symbols}) - want, 30)) < 1e-25



def test_a_symbolic_squared_frequency_needs_only_to_be_non_zero(pool):
    # sin(√b·t)/√b inverts 1/(s² + b) for either sign of b (sinh for b < 0),
    # so the only condition is b ≠ 0, and the sum with 1/(s² − b) is answered.
    t, s, b = pool.symbol("t"), pool.symbol("s"), pool.symbol("b")
    single = to_sympy(v.inverse_laplace_transform(1 / (s**2 + b), s, t))
    assert v.transform_side_conditions() == ["b ≠ 0"]
    both = to_sympy(v.inverse_laplace_transform(1 / (s**2 + b) + 1 / (s**2 - b), s, t))
    assert v.transform_side_conditions() == ["b ≠ 0"]
    names = {x.name: x for x in both.free_symbols | single.free_symbols}
    ours = [sympy.lambdify([names["b"], names["t"]], e, "mpmath") for e in (single, both)]
    for bv in (0.5, -0.5, 3, -3):
        bv = mpmath.mpf(bv)
        for tv in (mpmath.mpf(1) / 3, mpmath.mpf(2)):
            plus = mpmath.invertlaplace(lambda z: 1 / (z**2 + bv), tv, method="talbot")
            minus = mpmath.invertlaplace(lambda z: 1 / (z**2 - bv), tv, method="talbot")
            assert abs(ours[0](bv, tv) - plus) < 1e-20
            assert abs(ours[1](bv, tv) - (plus + minus)) < 1e-20

def test_failing_call_empties_the_list_and_threads_keep_their_own(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    a = pool.symbol("a")
    v.laplace_transform(v.heaviside(t - a), t, s)
    assert v.transform_side_conditions() == ["a ∈ NonNegative"]
    seen = []

    def other():
        seen.append(v.transform_side_conditions())
        v.inverse_laplace_transform(1 / (s + a) / (s + 1), s, t)
        seen.append(v.transform_side_conditions())

    th = threading.Thread(target=other)
    th.start()
    th.join()
    assert seen[0] == [] and len(seen[1]) == 1
    assert v.transform_side_conditions() == ["a ∈ NonNegative"]
    with pytest.raises(v.TransformError):
        v.laplace_transform(v.heaviside(t - a) * v.log(t), t, s)
    assert v.transform_side_conditions() == []
    v.laplace_transform(v.heaviside(t - a), t, s)
    with pytest.raises(v.TransformError):
        v.laplace_transform(t, t, t)
    assert v.transform_side_conditions() == []


def test_z_transform_leaves_the_list(pool):
    t, s, n, z = pool.symbol("t"), pool.symbol("s"), pool.symbol("n"), pool.symbol("z")
    a = pool.symbol("a")
    v.inverse_laplace_transform(v.exp(-a * s) / s, s, t)
    try:
        v.z_transform(n, n, z)
    except NotImplementedError:
        pytest.skip("z_transform is not built yet")
    assert v.transform_side_conditions() == ["a ∈ NonNegative"]


# ---- arguments ---------------------------------------------------------------------------

def test_foreign_pool_and_deep_input_are_refused(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    other = v.ExprPool()
    for args in ((t, t, other.symbol("s")), (t, other.symbol("t"), s), (other.symbol("t"), t, s)):
        with pytest.raises(v.PoolError):
            v.laplace_transform(*args)
        with pytest.raises(v.PoolError):
            v.inverse_laplace_transform(*args)
    deep = t
    for _ in range(100_000):
        deep = v.sin(deep)
    for call in (v.laplace_transform, v.inverse_laplace_transform):
        with pytest.raises(v.DepthLimitError):
            call(deep, t, s)


def test_input_past_the_pool_depth_limit_runs_on_a_large_stack(pool):
    # Deeper than the pool's limit of 2048 but within the segments' reach:
    # transformed on a large-stack thread, with its side conditions and the
    # caller's budget carried there and back; or refused, never a crash.
    t, s, a = pool.symbol("t"), pool.symbol("s"), pool.symbol("a")
    chain = t
    for _ in range(2100):
        chain = chain + 1
    assert v.laplace_transform(v.heaviside(t - a) * chain, t, s) is not None
    assert v.transform_side_conditions() == ["a ∈ NonNegative"]
    with pytest.raises(v.BudgetExceededError):
        with v.context(max_steps=30):
            v.laplace_transform(chain + t**200 * v.sin(t), t, s)
    for shape in (lambda e: e * s + 1, lambda e: 1 / (e + 1), v.sin):
        deep = s
        for _ in range(2500):
            deep = shape(deep)
        for call, args in ((v.laplace_transform, (t, s)), (v.inverse_laplace_transform, (s, t))):
            try:
                call(deep, *args)
            except (v.TransformError, v.DepthLimitError):
                pass


def test_sign_prover_drops_what_the_domains_settle(pool):
    t, s, k = pool.symbol("t"), pool.symbol("s"), pool.symbol("K")
    w = pool.symbol("w")
    v.inverse_laplace_transform(k / (s**2 + w**2), s, t)
    assert v.transform_side_conditions() == ["w ≠ 0"]
    wp = pool.symbol("wp", v.Domain.Positive)
    got = v.inverse_laplace_transform(k / (s**2 + wp**2), s, t)
    assert v.transform_side_conditions() == []
    e = to_sympy(got)
    vals = {"K": 2, "wp": 3, "t": sympy.Rational(1, 2)}
    want = 2 * sympy.sin(sympy.Rational(3, 2)) / 3
    assert abs(sympy.N(e.subs({x: vals[x.name] for x in e.free_symbols}) - want, 30)) < 1e-25


def test_integral_rational_exponents_read_as_integers(pool):
    # pool.rational(4, 2) is the Rational node 2/1: the tables read it as 2.
    t, s, n, z = (pool.symbol(c) for c in "tsnz")
    two = pool.rational(4, 2)
    assert str(v.laplace_transform(t**two * v.exp(-t), t, s)) == str(v.laplace_transform(t**2 * v.exp(-t), t, s))
    assert str(v.z_transform(n**two, n, z)) == str(v.z_transform(n**2, n, z))
    assert str(v.inverse_z_transform(z / (z - 1) ** two, z, n)) == str(v.inverse_z_transform(z / (z - 1) ** 2, z, n))


def test_affine_arguments_written_as_products(pool):
    # A shift writes cos(2t)·H(t − 1) as cos(2·(t + 1)): an affine argument.
    # Where no rule takes it the refusal names the rule, never "non-affine";
    # where one does the product is read as k·t + c.
    t, s = pool.symbol("t"), pool.symbol("s")
    two = pool.integer(2)
    for e in (v.cos(two * t) * pool.func("heaviside", [t - 1]), v.sin(pool.integer(3) * (t + 1)),
              pool.func("heaviside", [two * (t - 1)])):
        with pytest.raises(v.TransformError) as info:
            v.laplace_transform(e, t, s)
        assert "non-affine" not in str(info.value)
    got = to_sympy(v.laplace_transform(v.exp(two * (t - 0)), t, s))
    ts, ss = sympy.symbols("t s")
    want = sympy.laplace_transform(sympy.exp(2 * ts), ts, ss, noconds=True)
    assert sympy.simplify(got - want) == 0
    # The shift makes e^(3 − 3t)·H(t − 1) into e^(3 − 3·(t + 1)), and a sum
    # holding such a product is affine too: against the defining integral.
    edge = pool.func("heaviside", [t - 1])
    for e, f in ((v.exp(3 - 3 * t) * edge, lambda x: mpmath.exp(3 - 3 * x)),
                 (v.cosh(2 * t - 2) * edge, lambda x: mpmath.cosh(2 * x - 2)),
                 (v.exp(2 * t - 2) * v.sin(t - 1) * edge, lambda x: mpmath.exp(2 * x - 2) * mpmath.sin(x - 1))):
        big_f = v.laplace_transform(e, t, s)
        for sv in (3, 5):
            assert abs(numeric(big_f, "s", sv) - laplace_quad(lambda x: f(x) * step(x - 1), sv, (1,))) < 1e-20
