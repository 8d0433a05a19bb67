"""Characteristic functions, expectations of functions of a variate and affine
combinations of variates: against sympy.stats, and against 50-digit mpmath
quadrature and summation of the defining integrals and sums, on generated
families of laws, parameters and functions."""
import random
from fractions import Fraction

import mpmath
import pytest
import sympy
from sympy import stats

import vantorel as v
from oracles import exact_number, to_sympy

P = v.ExprPool()
NAMES = ("mu", "sigma", "a", "b", "lam", "k", "theta", "p", "t", "x", "y", "K")
S = {n: P.symbol(n) for n in NAMES}
Y = {n: sympy.Symbol(n, positive=n not in ("mu", "a", "b", "t", "x", "y")) for n in NAMES}
Y.update({n: sympy.Symbol(n, real=True) for n in ("mu", "a", "b", "t", "x", "y")})
x = S["x"]


@pytest.fixture(autouse=True)
def fifty_digits():
    """The oracles work at 50 digits; other tests keep their own precision."""
    with mpmath.workdps(50):
        yield


def num(q):
    return exact_number(P, q)


def rat(q):
    q = Fraction(q)
    return sympy.Rational(q.numerator, q.denominator)


def mp(q):
    q = Fraction(q)
    return mpmath.mpf(q.numerator) / q.denominator


def value(expr, subs):
    """Our expression at exact parameter values, to 50 digits."""
    return sympy.N(to_sympy(expr, dict(Y)).subs({Y[n]: rat(q) for n, q in subs.items()}), 50)


def close(ours, want, tol=1e-35):
    ours, want = mpmath.mpmathify(ours), mpmath.mpmathify(want)
    return abs(ours - want) <= tol * (1 + abs(want))


# Densities and masses for the mpmath oracle, at mpf parameters.
def density(kind, q):
    if kind == "Normal":
        m, s = q
        return lambda z: mpmath.npdf(z, m, s)
    if kind == "Uniform":
        lo, hi = q
        return lambda z: 1 / (hi - lo)
    if kind == "Exponential":
        lam, = q
        return lambda z: lam * mpmath.exp(-lam * z)
    if kind == "Gamma":
        k, th = q
        return lambda z: z ** (k - 1) * mpmath.exp(-z / th) / (mpmath.gamma(k) * th**k)
    if kind == "Bernoulli":
        pr, = q
        return lambda j: pr if j == 1 else 1 - pr
    if kind == "Binomial":
        n, pr = q
        return lambda j: mpmath.binomial(n, j) * pr**j * (1 - pr) ** (n - j)
    lam, = q
    return lambda j: mpmath.exp(-lam) * lam**j / mpmath.factorial(j)


def oracle_expectation(kind, q, g, breaks=()):
    """E[g(X)] by 50-digit quadrature or summation of the defining integral or sum."""
    pdf = density(kind, [mp(c) for c in q])
    if kind == "Bernoulli":
        return sum(g(j) * pdf(j) for j in (0, 1))
    if kind == "Binomial":
        return sum(g(j) * pdf(j) for j in range(int(q[0]) + 1))
    if kind == "Poisson":
        return mpmath.nsum(lambda j: g(int(j)) * pdf(int(j)), [0, mpmath.inf])
    if kind == "Normal":
        ends = [-mpmath.inf, mp(q[0]), mpmath.inf]
    elif kind == "Uniform":
        ends = [mp(q[0]), mp(q[1])]
    else:
        ends = [0, mpmath.inf]
    cuts = sorted(set(ends[1:-1] + [mp(b) for b in breaks if ends[0] < mp(b) < ends[-1]]))
    return mpmath.quad(lambda z: g(z) * pdf(z), [ends[0], *cuts, ends[-1]])


LAWS = {
    "Normal": (v.Normal, ("mu", "sigma"), stats.Normal),
    "Uniform": (v.Uniform, ("a", "b"), stats.Uniform),
    "Exponential": (v.Exponential, ("lam",), stats.Exponential),
    "Gamma": (v.Gamma, ("k", "theta"), stats.Gamma),
    "Bernoulli": (v.Bernoulli, ("p",), stats.Bernoulli),
    "Binomial": (lambda p: v.Binomial(num(4), p), ("p",), lambda name, p: stats.Binomial(name, 4, p)),
    "Poisson": (v.Poisson, ("lam",), stats.Poisson),
}


def random_params(kind, rng):
    r = lambda lo, hi: Fraction(rng.randint(lo * 8, hi * 8), 8)  # noqa: E731
    if kind == "Normal":
        return [r(-2, 2), r(1, 3)]
    if kind == "Uniform":
        lo = r(-3, 1)
        return [lo, lo + r(1, 3)]
    if kind == "Gamma":
        return [r(1, 4), r(1, 2)]
    if kind in ("Bernoulli", "Binomial"):
        return [Fraction(rng.randint(1, 7), 8)]
    return [r(1, 3)]


# ---- characteristic functions ----------------------------------------------------------


@pytest.mark.parametrize("kind", list(LAWS))
def test_characteristic_function_matches_sympy_stats(kind):
    """Symbolic parameters: our φ equals sympy.stats' at random parameter
    points and arguments to 40 digits (an exact identity where SymPy proves it)."""
    ctor, names, theirs = LAWS[kind]
    ours = ctor(*[S[n] for n in names]).characteristic_function(S["t"])
    want = stats.characteristic_function(theirs("X", *[Y[n] for n in names]))(Y["t"])
    rng = random.Random(kind)
    for _ in range(3):
        point = dict(zip(names, random_params(kind, rng)), t=Fraction(rng.randint(-24, 24), 8) or Fraction(1, 3))
        exact = want.subs({Y[n]: rat(q) for n, q in point.items()})
        assert close(value(ours, point), sympy.N(exact, 50)), (kind, point)
    if kind in ("Normal", "Exponential", "Bernoulli", "Poisson"):
        assert sympy.simplify(to_sympy(ours, dict(Y)) - want) == 0


@pytest.mark.parametrize("kind", list(LAWS))
def test_characteristic_function_against_quadrature_of_e_itx(kind):
    """Numeric parameters: φ(t) against 50-digit quadrature (or summation) of
    E[e^(itX)] at random t, real and imaginary parts."""
    rng = random.Random(1000 + len(kind))
    q = random_params(kind, rng)
    ctor, names, _ = LAWS[kind]
    phi = ctor(*[num(c) for c in q]).characteristic_function(S["t"])
    for _ in range(2):
        t = Fraction(rng.randint(-20, 20), 7)
        # Unit steps along a slowly decaying tail: quad resolves each swing.
        steps = range(1, 240) if kind in ("Exponential", "Gamma") else ()
        want = oracle_expectation(kind, [4, *q] if kind == "Binomial" else q, lambda z: mpmath.exp(1j * mp(t) * z),
                                  steps)
        assert close(value(phi, {"t": t}), want, 1e-30), (kind, q, t)


def test_characteristic_function_at_zero_and_refusals():
    for ctor, names, _ in LAWS.values():
        assert to_sympy(ctor(*[S[n] for n in names]).characteristic_function(num(0))) == 1
    for law in (v.LogNormal(S["mu"], S["sigma"]), v.Beta(S["a"], S["b"])):
        for t in (S["t"], num(0)):
            with pytest.raises(v.ProbabilityError) as info:
                law.characteristic_function(t)
            assert info.value.code == "E-PROB-004"
            assert v.prob_side_conditions() == []
    # An exponent of 2^32 − 1 goes by squaring; the check cannot sum that
    # support and withholds the form (at once: no 2^32 products, no 2^32 terms).
    with pytest.raises(v.ProbabilityError) as info:
        v.Binomial(P.integer(2**32 - 1), S["p"]).characteristic_function(S["t"])
    assert info.value.code == "E-PROB-005"
    normal = v.Normal(S["mu"], S["sigma"]).characteristic_function(S["t"])
    assert v.prob_side_conditions() == ["sigma > 0"]
    want = sympy.exp(sympy.I * Y["mu"] * Y["t"] - Y["sigma"] ** 2 * Y["t"] ** 2 / 2)
    assert sympy.simplify(to_sympy(normal, dict(Y)) - want) == 0
    # The uniform quotient has no value at t = 0: a symbolic t is assumed
    # non-zero, as are the moment and cumulant generating functions'; an
    # argument decided non-zero needs no hypothesis.
    U = v.Uniform(S["a"], S["b"])
    for method in ("characteristic_function", "moment_generating_function", "cumulant_generating_function"):
        getattr(U, method)(S["t"])
        assert v.prob_side_conditions() == ["t ≠ 0", "(b + (a * -1)) > 0"], method
        getattr(U, method)(v.exp(S["t"]))
        assert v.prob_side_conditions() == ["(b + (a * -1)) > 0"], method


# ---- E[f(X)] ---------------------------------------------------------------------------


def random_function(kind, q, rng):
    """(f as our Expr, f as an mpmath function, kink points)."""
    shape = rng.choice(["poly", "exp", "call", "cap"] if kind not in ("Poisson",) else ["poly"])
    if shape == "poly":
        coeffs = [rng.randint(-3, 3) for _ in range(rng.randint(1, 4))] + [rng.choice([-2, -1, 1, 2])]
        f = sum((num(c) * x**i for i, c in enumerate(coeffs)), num(0))
        return f, (lambda z: sum(c * z**i for i, c in enumerate(coeffs))), ()
    if shape == "exp":
        # Inside the strip where E[e^(cX)] exists.
        limit = {"Exponential": q[0] if q else 1, "Gamma": 1 / Fraction(q[1]) if len(q) > 1 else 1}.get(kind, 2)
        c = Fraction(rng.randint(-8, 7), 8) * min(Fraction(limit), 1)
        return v.exp(num(c) * x), (lambda z: mpmath.exp(mp(c) * z)), ()
    lo, hi = {"Normal": (q[0] - 1, q[0] + 1), "Uniform": (q[0], q[1] if len(q) > 1 else 1)}.get(kind, (0, 3))
    strike = Fraction(rng.randint(int(lo * 8) + 1, int(hi * 8) - 1), 8) if hi - lo > Fraction(1, 4) else lo
    if kind in ("Bernoulli", "Binomial"):
        strike = Fraction(rng.randint(1, 7), 4)
    if shape == "call":
        return v.max(x - num(strike), num(0)), (lambda z: max(z - mp(strike), 0)), (strike,)
    return v.min(x, num(strike)), (lambda z: min(z, mp(strike))), (strike,)


@pytest.mark.parametrize("kind", ["Normal", "Exponential", "Gamma", "Uniform", "Bernoulli", "Binomial", "Poisson"])
def test_expectations_at_random_numeric_parameters_against_mpmath(kind):
    rng = random.Random(kind + "E")
    for _ in range(4):
        q = random_params(kind, rng)
        if kind == "Gamma":
            q[0] = Fraction(rng.randint(1, 4))  # integer shapes: payoffs close in elementary terms
        ctor, names, _ = LAWS[kind]
        d = ctor(*[num(c) for c in q])
        f, g, breaks = random_function(kind, q, rng)
        ours = v.expectation(f, x, d)
        want = oracle_expectation(kind, [4, *q] if kind == "Binomial" else q, g, breaks)
        assert close(value(ours, {}), want, 1e-30), (kind, q, str(f), str(ours))


@pytest.mark.parametrize("kind", ["Exponential", "Gamma"])
def test_trigonometric_payoffs_against_the_characteristic_function(kind):
    """E[p·sin(aX) + q·cos(bX)] on the half-line laws: their value from the
    known characteristic function φ (λ/(λ − it), (1 − iθt)^(−k)) in mpmath,
    E[sin aX] = Im φ(a) and E[cos bX] = Re φ(b)."""
    rng = random.Random(kind + "trig")
    for _ in range(4):
        q = random_params(kind, rng)
        if kind == "Gamma":
            q[0] = Fraction(rng.randint(1, 3))  # z^3·e^(−z)·sin(az) has no antiderivative here yet
        phi = (lambda t: mp(q[0]) / (mp(q[0]) - 1j * t)) if kind == "Exponential" else \
            (lambda t: (1 - 1j * mp(q[1]) * t) ** -mp(q[0]))
        a, b = Fraction(rng.randint(1, 12), 4), Fraction(rng.randint(1, 12), 4)
        p_, q_ = rng.choice([-2, -1, 1, 3]), rng.choice([0, -1, 2])
        f = num(p_) * v.sin(num(a) * x) + num(q_) * v.cos(num(b) * x)
        ours = v.expectation(f, x, LAWS[kind][0](*[num(c) for c in q]))
        want = p_ * phi(mp(a)).imag + q_ * phi(mp(b)).real
        assert close(value(ours, {}), want, 1e-30), (kind, q, str(f), str(ours))


SYMBOLIC = [
    # law, f, the free symbols and their ranges for random points
    ("Normal", x**3 - 2 * x, {}),
    ("Normal", v.exp(S["t"] * x), {"t": (-2, 2)}),
    ("Normal", x * v.exp(S["t"] * x), {"t": (-2, 2)}),  # the shifted factor is a sum again
    ("Normal", v.max(x - S["K"], num(0)), {"K": (-2, 2)}),
    ("Exponential", v.min(x, S["K"]), {"K": (1, 3)}),
    ("Exponential", x**2 * v.exp(-x), {}),
    ("Gamma", x**2 + x, {}),
    ("Uniform", v.max(S["K"] - x, num(0)), {}),
    ("Bernoulli", v.exp(x) + x**3, {}),
    ("Binomial", x**2, {}),
    ("Poisson", x**3 - x, {}),
]


@pytest.mark.parametrize("kind,f,extra", SYMBOLIC, ids=[f"{k}-{str(f)}" for k, f, _ in SYMBOLIC])
def test_expectations_with_symbolic_parameters(kind, f, extra):
    """The closed form at random points against mpmath at 50 digits, and
    against sympy.stats.E for the polynomials of the laws SymPy sums quickly."""
    ctor, names, theirs = LAWS[kind]
    ours = v.expectation(f, x, ctor(*[S[n] for n in names]))
    rng = random.Random(str(f) + kind)
    for _ in range(2):
        q = random_params(kind, rng)
        point = dict(zip(names, q))
        if kind == "Uniform":
            point["K"] = (q[0] + q[1]) / 2 + Fraction(1, 8)
        for n, (lo, hi) in extra.items():
            point[n] = Fraction(rng.randint(lo * 8, hi * 8), 8)
        fs = to_sympy(f, dict(Y))
        g = sympy.lambdify(Y["x"], fs.subs({Y[n]: rat(c) for n, c in point.items()}), "mpmath")
        breaks = [point["K"]] if "K" in point else []
        want = oracle_expectation(kind, [4, *q] if kind == "Binomial" else q, g, breaks)
        assert close(value(ours, point), want, 1e-30), (kind, point, str(ours))
    if kind in ("Normal", "Gamma", "Bernoulli", "Binomial") and not extra:
        X = theirs("X", *[Y[n] for n in names])
        assert sympy.simplify(to_sympy(ours, dict(Y)) - stats.E(to_sympy(f, dict(Y)).subs(Y["x"], X))) == 0


def test_kinks_publish_the_placement_they_assume():
    call = v.max(x - S["K"], num(0))
    v.expectation(call, x, v.LogNormal(S["mu"], S["sigma"]))
    assert v.prob_side_conditions() == ["K > 0", "sigma > 0"]
    v.expectation(v.max(x - num(2), num(0)), x, v.LogNormal(S["mu"], S["sigma"]))
    assert v.prob_side_conditions() == ["sigma > 0"]
    # Both ends of a symbolic interval: the form holds for a < K < b only.
    v.expectation(call, x, v.Uniform(S["a"], S["b"]))
    assert v.prob_side_conditions() == ["(K + (a * -1)) > 0", "(b + (K * -1)) > 0", "(b + (a * -1)) > 0"]
    # A strike decided outside the support does not cut it.
    assert str(v.expectation(v.max(x + 1, num(0)), x, v.Exponential(num(2)))) == "3/2"
    assert v.prob_side_conditions() == []


def test_kinks_placed_at_symbolic_ends_or_by_structure_do_not_cut():
    """A kink at a symbolic end of the support (x − a at a), one the law's
    constraints place below it (−1/λ with λ > 0) and one a square keeps below
    it (−c²) leave one branch on the whole support: E[X] + shift or 0,
    with only the law's constraints published."""
    a, b, lam, c = (Y[n] for n in ("a", "b", "lam", "K"))
    U, E = v.Uniform(S["a"], S["b"]), v.Exponential(S["lam"])
    cases = [
        (lambda: v.expectation(v.max(x - S["a"], num(0)), x, U), (b - a) / 2, ["(b + (a * -1)) > 0"]),
        (lambda: v.expectation(v.max(x - S["b"], num(0)), x, U), 0, ["(b + (a * -1)) > 0"]),
        (lambda: v.expectation(v.min(x, S["b"]), x, U), (a + b) / 2, ["(b + (a * -1)) > 0"]),
        (lambda: v.expectation(v.max(x + 1 / S["lam"], num(0)), x, E), 2 / lam, ["lam > 0"]),
        (lambda: v.expectation(v.max(x + S["K"] ** 2, num(0)), x, E), c**2 + 1 / lam, ["lam > 0"]),
        # A kink inside: (b − a − 1)²/(2(b − a)), with the one placement hypothesis.
        (lambda: v.expectation(v.max(x - S["a"] - 1, num(0)), x, U), (b - a - 1) ** 2 / (2 * (b - a)),
         ["(b + -1 + (a * -1)) > 0", "(b + (a * -1)) > 0"]),
    ]
    for call, want, conditions in cases:
        ours = call()
        assert v.prob_side_conditions() == conditions, str(ours)
        assert sympy.simplify(to_sympy(ours, dict(Y)) - want) == 0, str(ours)


REFUSALS = [
    (lambda: v.expectation(v.exp(x), x, v.Poisson(S["lam"])), "E-PROB-002",
     "E[f(X)] over Poisson needs f to be a polynomial in the variate"),
    (lambda: v.expectation(x**13, x, v.Poisson(S["lam"])), "E-PROB-002", "over Poisson needs f to be a polynomial"),
    (lambda: v.expectation((x**2 + 1) ** 7, x, v.Poisson(S["lam"])), "E-PROB-002",
     "polynomial degree 14 exceeds MAX_MOMENT_ORDER = 12"),
    (lambda: v.expectation(v.sin(x), x, v.Binomial(num(2001), S["p"])), "E-PROB-004", "Binomial law with n > 2000"),
    (lambda: v.expectation(x, x, v.Binomial(P.integer(2**32 - 1), S["p"])), "E-PROB-005", "the check was undecided"),
    (lambda: v.expectation(v.exp(x**2), x, v.Normal(num(0), num(1))), "E-PROB-006", "does not converge"),
    (lambda: v.expectation(v.max(x - S["K"], num(0)), x, v.Gamma(S["k"], S["theta"])), "E-PROB-003",
     " d_prob_z — integrate: "),
    (lambda: v.expectation_affine(S["x"] * S["y"], [(S["x"], v.Normal(num(0), num(1))),
                                                   (S["y"], v.Exponential(num(1)))]), "E-PROB-002",
     "`(x * y)` involves more than one variate at once: its expectation depends on their joint law"),
    (lambda: v.expectation_affine(S["x"] ** 2, [(S["x"], v.Normal(num(0), num(1)))]), "E-PROB-002",
     "E[·] of `x^2` is not affine in `x`; a non-linear function of a variate needs `expectation`"),
    (lambda: v.expectation(x, x, v.Normal(x, num(1))), "E-PROB-002", "`x` occurs in the parameters of its own law"),
    (lambda: v.expectation_affine(S["x"] + S["y"], [(S["x"], v.Normal(S["y"], num(1))),
                                                   (S["y"], v.Exponential(num(1)))]), "E-PROB-002",
     "the law of `x` depends on the variate `y`"),
    (lambda: v.variance_affine_independent(S["x"] + S["x"] * 0 + v.sin(S["x"]), [(S["x"], v.Normal(num(0), num(1)))]),
     "E-PROB-002", "is not affine in `x`"),
    # i²·Var[X] = −1 would be a negative variance; ∞·X is no random variable.
    (lambda: v.variance_affine_independent(v.sqrt(num(-1)) * S["x"], [(S["x"], v.Normal(num(0), num(1)))]),
     "E-PROB-002", "the coefficient of `x` is `sqrt(-1)`, which is not known to be real"),
    (lambda: v.variance_affine_independent(P.symbol("w", domain="complex") * S["x"], [(S["x"], v.Normal(num(0), num(1)))]),
     "E-PROB-002", "the coefficient of `x` is `w`, which is not known to be real"),
    (lambda: v.expectation_affine(P.pos_infinity() * S["x"], [(S["x"], v.Normal(num(0), num(1)))]),
     "E-PROB-002", "which holds ∞: the combination is no finite random variable"),
    (lambda: v.variance_affine_independent(S["x"] + P.pos_infinity(), [(S["x"], v.Normal(num(0), num(1)))]),
     "E-PROB-002", "the constant term is `∞`"),
]


@pytest.mark.parametrize("call,code,text", REFUSALS, ids=[r[1] + ":" + r[2][:30] for r in REFUSALS])
def test_refusals(call, code, text):
    v.Normal(num(0), S["sigma"]).mean()  # something stale to be cleared
    with pytest.raises(v.ProbabilityError) as info:
        call()
    assert info.value.code == code
    assert text in str(info.value), str(info.value)
    assert v.prob_side_conditions() == []


def test_shared_dags_cost_their_node_count():
    """e → e·exp(e)/exp(e) nested 30 deep is x with 3^30 paths through 90
    nodes: every walk of the reduction and of the checks visits each node
    once, so E[e] is answered as E[X]."""
    e = x
    for _ in range(30):
        e = v.exp(e) / v.exp(e) * e
    for law, want in [(v.Uniform(num(0), num(1)), "1/2"), (v.Normal(num(0), num(1)), "0"),
                      (v.Binomial(num(3), num(Fraction(1, 2))), "3/2")]:
        assert str(v.expectation(e, x, law)) == want


def test_a_budget_stop_inside_a_definite_integral_is_the_stop():
    """Every step budget ends either with the answer or with the budget error,
    never with an integral reported as not closing."""
    f, d = v.max(x - S["K"], num(0)), v.Exponential(S["lam"])
    stops = 0
    for n in range(20, 20000, 40):
        v.push_budget(max_steps=n)
        try:
            v.expectation(f, x, d)
            break
        except v.BudgetExceededError:
            stops += 1
        finally:
            v.pop_budget()
    else:
        pytest.fail("no budget was large enough")
    assert stops > 0


# ---- affine combinations ---------------------------------------------------------------


def affine_case(rng, size):
    kinds = rng.sample(list(LAWS), size)
    names = [f"x{i}" for i in range(size)]
    syms = [P.symbol(n) for n in names]
    coeffs = [Fraction(rng.choice([-3, -2, -1, 1, 2, 3]), rng.choice([1, 2])) for _ in kinds]
    const = Fraction(rng.randint(-5, 5), rng.choice([1, 3]))
    params = [random_params(k, rng) for k in kinds]
    expr = sum((num(c) * s for c, s in zip(coeffs, syms)), num(const))
    laws = [LAWS[k][0](*[num(c) for c in q]) for k, q in zip(kinds, params)]
    return kinds, syms, coeffs, const, params, expr, laws


@pytest.mark.parametrize("seed", range(4))
def test_affine_combinations_against_sympy_and_mpmath(seed):
    rng = random.Random(seed)
    kinds, syms, coeffs, const, params, expr, laws = affine_case(rng, 2 + seed)
    variates = list(zip(syms, laws))
    mean = to_sympy(v.expectation_affine(expr, variates))
    var = to_sympy(v.variance_affine_independent(expr, variates))
    X = [LAWS[k][2](f"X{i}", *[rat(c) for c in q]) for i, (k, q) in enumerate(zip(kinds, params))]
    assert sympy.simplify(mean - stats.E(sum((rat(c) * Xi for c, Xi in zip(coeffs, X)), rat(const)))) == 0
    # The variance of each term by quadrature or summation: sympy.stats takes
    # minutes on sums with uniform or Poisson terms.
    want = 0
    for k, q, c in zip(kinds, params, coeffs):
        qq = [4, *q] if k == "Binomial" else q
        m1 = oracle_expectation(k, qq, lambda z: z)
        want += mp(c) ** 2 * oracle_expectation(k, qq, lambda z: (z - m1) ** 2)
    assert close(sympy.N(var, 50), want, 1e-30)


def test_affine_examples_and_the_side_channel():
    X, Yv = S["x"], S["y"]
    laws = [(X, v.Normal(num(1), num(2))), (Yv, v.Exponential(num(4)))]
    assert str(v.expectation_affine(3 * X + 2 * Yv + 5, laws)) == "17/2"
    assert str(v.variance_affine_independent(3 * X + 2 * Yv + 5, laws)) == "145/4"
    assert str(v.expectation_affine(num(7), laws)) == "7"
    assert str(v.variance_affine_independent(num(7), laws)) == "0"
    # Affine terms the simplifier keeps as products are read as a·x + b.
    assert str(v.expectation_affine((X + 3) / 2 + 2 * (Yv + 1), laws)) == "9/2"
    assert str(v.variance_affine_independent((X + 3) / 2 + 2 * (Yv + 1), laws)) == "5/4"
    # A constant times a sum of several variates is affine too: linearity
    # needs no joint law.
    for e, mean, var in [((X + Yv) / 2, "5/8", "65/64"), (2 * (X + 3 * (Yv - 1)) + 11, "17/2", "73/4")]:
        assert (str(v.expectation_affine(e, laws)), str(v.variance_affine_independent(e, laws))) == (mean, var)
    # Symbolic: sympy.stats agrees, and the side channel holds this call's
    # hypotheses, not those of the call before.
    v.Normal(num(0), S["sigma"]).mean()
    assert v.prob_side_conditions() == ["sigma > 0"]
    lam = [(X, v.Exponential(S["lam"])), (Yv, v.Normal(S["mu"], num(3)))]
    e = v.expectation_affine(2 * X - Yv, lam)
    assert v.prob_side_conditions() == ["lam > 0"]
    assert sympy.simplify(to_sympy(e, dict(Y)) - (2 / Y["lam"] - Y["mu"])) == 0
    v.Normal(num(0), S["sigma"]).mean()
    w = v.variance_affine_independent(2 * X - Yv, lam)
    assert v.prob_side_conditions() == ["lam > 0"]
    Xs, Ys = stats.Exponential("X", Y["lam"]), stats.Normal("Y", Y["mu"], 3)
    assert sympy.simplify(to_sympy(w, dict(Y)) - stats.variance(2 * Xs - Ys)) == 0
    v.Normal(num(0), S["sigma"]).mean()
    assert str(v.expectation_affine(3 * X + 1, laws)) == "4"
    assert v.prob_side_conditions() == []
    # A variate that does not occur is never asked for its moments.
    assert str(v.expectation_affine(X, [(X, v.Normal(num(0), num(1))), (Yv, v.Normal(S["mu"], S["sigma"]))])) == "0"
    assert v.prob_side_conditions() == []


def test_argument_errors_leave_the_side_channel():
    v.Normal(num(0), S["sigma"]).mean()
    other = v.ExprPool()
    cases = [
        (lambda: v.expectation_affine(S["x"], "xy"), TypeError, "Can't extract `str` to `Vec`"),
        (lambda: v.expectation_affine(S["x"], [[S["x"], v.Normal(num(0), num(1))]]), TypeError, "(var, dist) tuple"),
        (lambda: v.expectation_affine(S["x"], [(S["x"], 3)]), TypeError, "Distribution"),
        (lambda: v.expectation_affine(S["x"], [(S["x"] + 1, v.Normal(num(0), num(1)))]), TypeError, "symbol"),
        (lambda: v.expectation_affine(S["x"], [(S["x"], v.Normal(other.integer(0), other.integer(1)))]),
         v.PoolError, "different ExprPool"),
        (lambda: v.expectation(x, x + 1, v.Normal(num(0), num(1))), TypeError, "must be a symbol"),
        (lambda: v.expectation(x, x, v.Normal(other.integer(0), other.integer(1))), v.PoolError, "different ExprPool"),
        (lambda: v.expectation(x, other.symbol("x"), v.Normal(num(0), num(1))), v.PoolError, "different ExprPool"),
        (lambda: v.expectation(x, x, None), TypeError, "Distribution"),
        (lambda: v.Normal(num(0), num(1)).characteristic_function(other.symbol("t")), v.PoolError, "ExprPool"),
    ]
    for call, cls, text in cases:
        with pytest.raises(cls) as info:
            call()
        assert text in str(info.value), str(info.value)
        assert v.prob_side_conditions() == ["sigma > 0"]
