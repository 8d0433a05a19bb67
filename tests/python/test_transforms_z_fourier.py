"""The Z and Fourier transforms against independent oracles: direct summation
(mpmath nsum) for the forward Z transform, the expansion of X(z) in 1/z
(SymPy series) for its inverse, and the defining integral (mpmath quad) for
the Fourier transform and its inverse; the refusal tables with their codes,
the side conditions, foreign pools and deep inputs."""
import threading

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import to_sympy

mpmath.mp.dps = 30


@pytest.fixture
def env():
    p = v.ExprPool()
    return p, p.symbol("n"), p.symbol("z")


def sym(expr, **extra):
    """SymPy form of an Expr, the transforms' δ as SymPy's DiracDelta."""
    return to_sympy(expr).replace(sympy.Function("diracdelta"), sympy.DiracDelta)


def value(expr, point):
    """Complex value of a SymPy expression at {name: number}, 30 digits."""
    subs = {s: point[s.name] for s in expr.free_symbols}
    return complex(sympy.N(expr.subs(subs), 30))


def close(a, b, tol=1e-18):
    return abs(a - b) <= tol * max(1.0, abs(b))


# ---- forward Z: Σ a[n]·z^(−n) by nsum at |z| = 3 and 5 ---------------------------

Z_CASES = [
    ("5", lambda p, n: p.integer(5), lambda k: 5),
    ("n", lambda p, n: n, lambda k: k),
    ("n^2", lambda p, n: n**2, lambda k: k**2),
    ("(1/2)^n", lambda p, n: p.rational(1, 2)**n, lambda k: mpmath.mpf(1) / 2**k),
    ("(-2/3)^n", lambda p, n: p.rational(-2, 3)**n, lambda k: mpmath.mpf(-2)**k / 3**k),
    ("2^n", lambda p, n: p.integer(2)**n, lambda k: mpmath.mpf(2)**k),
    ("sin(2n)", lambda p, n: v.sin(2 * n), lambda k: mpmath.sin(2 * k)),
    ("cos(n/3)", lambda p, n: v.cos(n * p.rational(1, 3)), lambda k: mpmath.cos(mpmath.mpf(k) / 3)),
    ("n 2^n", lambda p, n: n * p.integer(2)**n, lambda k: k * mpmath.mpf(2)**k),
    ("(1/2)^n sin n", lambda p, n: p.rational(1, 2)**n * v.sin(n), lambda k: mpmath.sin(k) / 2**k),
    ("n cos n", lambda p, n: n * v.cos(n), lambda k: k * mpmath.cos(k)),
    ("3 n^3", lambda p, n: 3 * n**3, lambda k: 3 * k**3),
    ("n^2 (1/3)^n", lambda p, n: n**2 * p.rational(1, 3)**n, lambda k: k**2 / mpmath.mpf(3)**k),
    ("2 + n - (1/2)^n", lambda p, n: 2 + n - p.rational(1, 2)**n, lambda k: 2 + k - mpmath.mpf(1) / 2**k),
]


@pytest.mark.parametrize("name,make,seq", Z_CASES, ids=[c[0] for c in Z_CASES])
def test_z_transform_against_direct_summation(env, name, make, seq):
    p, n, z = env
    got = sym(v.z_transform(make(p, n), n, z))
    for zz in (mpmath.mpf(3), 5 * mpmath.expj(0.7)):
        direct = mpmath.nsum(lambda k: seq(int(k)) * zz**(-k), [0, mpmath.inf])
        assert close(value(got, {"z": zz}), complex(direct), 1e-15), (name, zz)


# ---- inverse Z: coefficients of X(z) expanded in 1/z, n = 0 … 20 --------------------

def _half(p):
    return p.rational(1, 2)


INVERSE_CASES = [
    ("z/((z-1/2)(z-3))", lambda p, z: z / ((z - _half(p)) * (z - 3))),
    ("2z/(z-1)^2", lambda p, z: 2 * z / (z - 1)**2),
    ("3z/(z-1)^2", lambda p, z: 3 * z / (z - 1)**2),
    ("z/(z-1/3)^2", lambda p, z: z / (z - p.rational(1, 3))**2),
    ("z/(z^2-3z+2)", lambda p, z: z / (z**2 - 3 * z + 2)),
    ("z^2/(z^2+1)", lambda p, z: z**2 / (z**2 + 1)),
    ("z(z+1)/(z^2-z+1)", lambda p, z: z * (z + 1) / (z**2 - z + 1)),
    ("3z^2/(z^2+2z+4)", lambda p, z: 3 * z**2 / (z**2 + 2 * z + 4)),
    ("z(2z-1)/((z-1)(z+1/2))", lambda p, z: z * (2 * z - 1) / ((z - 1) * (z + _half(p)))),
    ("z/(z-1) + z/(z^2+z+1)", lambda p, z: z / (z - 1) + z / (z**2 + z + 1)),
]


def series_coefficients(big_x, count):
    zs = sympy.Symbol("z")
    w = sympy.Symbol("w")
    expansion = sympy.series(big_x.subs(zs, 1 / w), w, 0, count).removeO()
    return [expansion.coeff(w, k) for k in range(count)]


@pytest.mark.parametrize("name,make", INVERSE_CASES, ids=[c[0] for c in INVERSE_CASES])
def test_inverse_z_transform_against_the_expansion_in_1_over_z(env, name, make):
    p, n, z = env
    big_x = make(p, z)
    got = sym(v.inverse_z_transform(big_x, z, n))
    expected = series_coefficients(sym(big_x), 21)
    for k, c in enumerate(expected):
        assert close(value(got, {"n": k}), complex(sympy.N(c, 30)), 1e-15), (name, k)
    assert v.transform_side_conditions() == []


def test_round_trips_and_the_forward_tables_own_trigonometric_shapes(env):
    p, n, z = env
    third = p.rational(1, 3)
    for a in (3 + p.rational(1, 2)**n, n * p.integer(2)**n, v.sin(n * third), 4 * v.cos(n * third)):
        back = sym(v.inverse_z_transform(v.z_transform(a, n, z), z, n))
        for k in range(12):
            assert close(value(back, {"n": k}), value(sym(a), {"n": k}), 1e-15)
    # The forward result of sin(n/3) comes back by the fast path, unchanged in form.
    assert str(v.inverse_z_transform(v.z_transform(v.sin(n * third), n, z), z, n)) == str(v.sin(third * n))


Z_REFUSALS = [
    ("n^3", lambda p, n: n**3, "E-TRANSFORM-101", "n^e (only n and n^2 are tabulated)"),
    ("(n+1)^n", lambda p, n: (n + 1)**n, "E-TRANSFORM-101", "base^n with base depending on n"),
    ("n^3 2^n", lambda p, n: n**3 * p.integer(2)**n, "E-TRANSFORM-101", "n^e (only n and n^2"),
    ("sin(n+1)", lambda p, n: v.sin(n + 1), "E-TRANSFORM-101", "sin(ω n): argument must be a nonzero multiple of n"),
    ("sin(n^2)", lambda p, n: v.sin(n**2), "E-TRANSFORM-101", "sin of non-affine argument"),
    ("exp(n)", lambda p, n: v.exp(n), "E-TRANSFORM-101", "exp(...)"),
    ("2^(n+1)", lambda p, n: p.integer(2)**(n + 1), "E-TRANSFORM-101", "no rule for 2^"),
    ("sin(n) cos(n)", lambda p, n: v.sin(n) * v.cos(n), "E-TRANSFORM-101", "no rule for (sin(n) * cos(n))"),
]


@pytest.mark.parametrize("name,make,code,text", Z_REFUSALS, ids=[c[0] for c in Z_REFUSALS])
def test_z_transform_refusals(env, name, make, code, text):
    p, n, z = env
    with pytest.raises(v.TransformError) as info:
        v.z_transform(make(p, n), n, z)
    assert info.value.code == code
    assert text in str(info.value)
    assert str(info.value).startswith(f"[{code}] z_transform: no rule for ")


INVERSE_REFUSALS = [
    ("5", lambda p, z: p.integer(5), "constant term 5: (Kronecker delta δ[n] — no discrete-impulse primitive)"),
    ("1/z", lambda p, z: 1 / z, "numerator power of z (0) not in the table (expected A·z)"),
    ("1/(z-2)", lambda p, z: 1 / (z - 2), "constant term"),
    ("z/(z-1)^3", lambda p, z: z / (z - 1)**3, "repeated linear pole of order 3 (only k = 1, 2 are tabulated)"),
    ("z/(z^2+bz+1)", lambda p, z: z / (z**2 + p.symbol("b") * z + 1), "quadratic denominator with non-literal discriminant"),
    ("z/(z^2-2)", lambda p, z: z / (z**2 - 2), "real-root quadratic denominator (discriminant ≥ 0)"),
    ("z/(z^2+1)^2", lambda p, z: z / (z**2 + 1)**2, "repeated complex-conjugate pole of order 2"),
    # Not expanded only to be refused by the partial fractions.
    ("z/(z+1)^30000", lambda p, z: z / (z + 1)**30000, "apart failed: degree in z above 64"),
]


@pytest.mark.parametrize("name,make,text", INVERSE_REFUSALS, ids=[c[0] for c in INVERSE_REFUSALS])
def test_inverse_z_transform_refusals_leave_no_side_conditions(env, name, make, text):
    p, n, z = env
    a = p.symbol("a")
    v.inverse_z_transform(z / (z - a)**2, z, n)
    assert v.transform_side_conditions() == ["a ≠ 0"]
    with pytest.raises(v.TransformError) as info:
        v.inverse_z_transform(make(p, z), z, n)
    assert info.value.code == "E-TRANSFORM-102"
    assert "inverse_z_transform: cannot invert " in str(info.value)
    assert text in str(info.value)
    assert v.transform_side_conditions() == []


def test_same_variables_and_the_side_condition_list(env):
    p, n, z = env
    a, ap = p.symbol("a"), p.symbol("ap", "positive")
    for call in (lambda: v.z_transform(p.integer(1), n, n), lambda: v.inverse_z_transform(z / (z - 2), z, z)):
        with pytest.raises(v.TransformError) as info:
            call()
        assert info.value.code == "E-TRANSFORM-103"
        assert "z_transform: index and frequency variables must differ" in str(info.value)
    # n·a^(n−1) for a double pole at a symbol, which must then be non-zero.
    got = sym(v.inverse_z_transform(z / (z - a)**2, z, n))
    assert sympy.simplify(got - sympy.Symbol("n") * sympy.Symbol("a")**(sympy.Symbol("n") - 1)) == 0
    assert v.transform_side_conditions() == ["a ≠ 0"]
    # z_transform leaves the list as the last recording transform left it.
    v.z_transform(n * p.integer(3)**n, n, z)
    with pytest.raises(v.TransformError):
        v.z_transform(v.exp(n), n, z)
    assert v.transform_side_conditions() == ["a ≠ 0"] == v.transform_side_conditions()
    v.inverse_z_transform(z / (z - ap)**2, z, n)
    assert v.transform_side_conditions() == []


def test_huge_index_powers_are_refused_at_once_and_budgets_stop_the_rest(env):
    p, n, z = env
    with pytest.raises(v.TransformError) as info:
        v.z_transform(n**(10**9) * v.sin(n), n, z)
    assert info.value.code == "E-TRANSFORM-101" and "n^1000000000" in str(info.value)
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_steps=5):
            v.z_transform(3 * n**20, n, z)
    assert info.value.code == "E-BUDGET-002"


# ---- Fourier: ∫ f(x)·e^(−2πixξ) dx by mpmath quad --------------------------------------

@pytest.fixture
def fenv():
    p = v.ExprPool()
    return p, p.symbol("x"), p.symbol("xi")


def pi_of(p):
    return p.symbol("pi")


FOURIER_CASES = [
    ("e^(-x^2)", lambda p, x: v.exp(-x**2), lambda t: mpmath.exp(-t**2)),
    ("e^(-3x^2+x-1)", lambda p, x: v.exp(-3 * x**2 + x - 1), lambda t: mpmath.exp(-3 * t**2 + t - 1)),
    ("e^(-(x-1)^2)", lambda p, x: v.exp(-(x - 1)**2), lambda t: mpmath.exp(-(t - 1)**2)),
    ("2 e^(-x^2/2)", lambda p, x: 2 * v.exp(-x**2 * p.rational(1, 2)), lambda t: 2 * mpmath.exp(-t**2 / 2)),
    ("e^(-2|x|)", lambda p, x: v.exp(-2 * v.abs(x)), lambda t: mpmath.exp(-2 * abs(t))),
    ("theta(x) e^(-2x)", lambda p, x: v.heaviside(x) * v.exp(-2 * x),
     lambda t: mpmath.exp(-2 * t) if t > 0 else 0),
    ("modulated Gaussian", lambda p, x: v.exp(2 * pi_of(p) * p.imaginary_unit() * p.rational(1, 2) * x) * v.exp(-x**2),
     lambda t: mpmath.expj(mpmath.pi * t) * mpmath.exp(-t**2)),
    ("Gaussian + two-sided", lambda p, x: v.exp(-x**2) + 3 * v.exp(-v.abs(x)),
     lambda t: mpmath.exp(-t**2) + 3 * mpmath.exp(-abs(t))),
    # Complex rates with a positive real part: the formulas hold, and no
    # condition such as "(I + 1) > 0" is recorded.
    ("e^(-(1+i)x^2)", lambda p, x: v.exp(-(1 + p.imaginary_unit()) * x**2),
     lambda t: mpmath.exp(-(1 + 1j) * t**2)),
    ("e^(-(2-i)|x|)", lambda p, x: v.exp(-(2 - p.imaginary_unit()) * v.abs(x)),
     lambda t: mpmath.exp(-(2 - 1j) * abs(t))),
    ("theta(x) e^(-(1+3i)x)", lambda p, x: v.heaviside(x) * v.exp(-(1 + 3 * p.imaginary_unit()) * x),
     lambda t: mpmath.exp(-(1 + 3j) * t) if t > 0 else 0),
]


def fourier_integral(f, xi, sign=-1):
    # Every integrand here decays at least like e^(−|t|): [−40, 40] in unit
    # pieces keeps the oscillation resolved and the tails below 1e−17.
    g = lambda t: f(t) * mpmath.expj(sign * 2 * mpmath.pi * t * xi)
    with mpmath.workdps(20):
        return complex(mpmath.quad(g, mpmath.linspace(-40, 40, 81)))


@pytest.mark.parametrize("name,make,f", FOURIER_CASES, ids=[c[0] for c in FOURIER_CASES])
def test_fourier_transform_against_the_defining_integral(fenv, name, make, f):
    p, x, xi = fenv
    got = sym(v.fourier_transform(make(p, x), x, xi))
    for s in (0, 0.3, -0.8, 1.7):
        assert close(value(got, {"xi": s}), fourier_integral(f, s), 1e-12), (name, s)
    assert v.transform_side_conditions() == []


def test_lorentzian_delta_and_modulation_entries(fenv):
    p, x, xi = fenv
    pi, c = pi_of(p), p.symbol("c")
    a = 3
    lorentz = sym(v.fourier_transform(2 * a / (a**2 + 4 * pi**2 * x**2), x, xi))
    for s in (0.25, -0.6):
        # The even integrand's cosine integral over [0, ∞), oscillatory.
        with mpmath.workdps(20):
            ref = 2 * mpmath.quadosc(lambda t: 2 * a / (a**2 + 4 * mpmath.pi**2 * t**2) * mpmath.cos(2 * mpmath.pi * t * s),
                                     [0, mpmath.inf], omega=2 * mpmath.pi * abs(s))
        assert close(value(lorentz, {"xi": s}), complex(ref), 1e-12)
    X, XI, C = sympy.symbols("x xi c")
    assert sympy.simplify(sym(v.fourier_transform(v.dirac_delta(x - 3), x, xi)) - sympy.exp(-6 * sympy.pi * sympy.I * XI)) == 0
    modulation = sym(v.fourier_transform(v.exp(2 * pi * p.imaginary_unit() * c * x), x, xi))
    assert modulation == sympy.DiracDelta(XI - C)
    assert sym(v.fourier_transform(p.integer(7), x, xi)) == 7 * sympy.DiracDelta(XI)


def test_inverse_fourier_transforms_and_the_sign_removal_pass(fenv):
    p, x, xi = fenv
    c = p.symbol("c")
    back = sym(v.inverse_fourier_transform(v.exp(-v.abs(xi)), xi, x))
    X, C = sympy.symbols("x c")
    assert sympy.simplify(back - 2 / (1 + 4 * sympy.pi**2 * X**2)) == 0
    assert "(x * -1)" not in str(v.inverse_fourier_transform(v.exp(-v.abs(xi)), xi, x))
    for make, g in [(lambda: v.exp(-xi**2), lambda s: mpmath.exp(-s**2)),
                    (lambda: v.exp(-4 * v.abs(xi)), lambda s: mpmath.exp(-4 * abs(s)))]:
        got = sym(v.inverse_fourier_transform(make(), xi, x))
        for t in (0, 0.4, -1.1):
            assert close(value(got, {"x": t}), fourier_integral(g, t, sign=1), 1e-12)
    delta = sym(v.inverse_fourier_transform(v.dirac_delta(xi - c), xi, x))
    assert sympy.simplify(delta - sympy.exp(2 * sympy.pi * sympy.I * C * X)) == 0


FOURIER_REFUSALS = [
    ("x", lambda p, x: x, "E-TRANSFORM-011", "fourier_transform: no rule for x"),
    ("sin(x)", lambda p, x: v.sin(x), "E-TRANSFORM-011", "no rule for sin(...)"),
    ("rect(x)", lambda p, x: p.func("rect", [x]), "E-TRANSFORM-011", "no rule for rect(...)"),
    ("sinc(x)", lambda p, x: p.func("sinc", [x]), "E-TRANSFORM-011", "no rule for sinc(...)"),
    ("theta(x)", lambda p, x: v.heaviside(x), "E-TRANSFORM-011", "no rule for heaviside(...)"),
    ("e^(x^2)", lambda p, x: v.exp(x**2), "E-TRANSFORM-011",
     "not a recognised Gaussian / two-sided-exponential / modulation form"),
    ("e^(6 pi i x)", lambda p, x: v.exp(6 * pi_of(p) * p.imaginary_unit() * x), "E-TRANSFORM-011", "modulation form"),
    ("theta(x) x e^(-x)", lambda p, x: v.heaviside(x) * x * v.exp(-x), "E-TRANSFORM-011",
     "θ(x)·g(x): g is not a recognised one-sided exponential"),
    ("delta(2x)", lambda p, x: v.dirac_delta(2 * x), "E-TRANSFORM-011", "diracdelta(c·x − a): coefficient of x must be 1"),
    ("1/(1+4pi^2x^2)", lambda p, x: 1 / (1 + 4 * pi_of(p)**2 * x**2), "E-TRANSFORM-011", "no rule for"),
    ("e^(2|x|)", lambda p, x: v.exp(2 * v.abs(x)), "E-TRANSFORM-013",
     "fourier_transform: convergence hypothesis refuted: two-sided exponential e^{−a|x|}: -2 is not positive"),
    ("theta(x) e^(2x)", lambda p, x: v.heaviside(x) * v.exp(2 * x), "E-TRANSFORM-013",
     "one-sided exponential θ(x)·e^{−a x}: -2 is not positive"),
    ("e^(b x^2), b > 0", lambda p, x: v.exp(p.symbol("b", "positive") * x**2), "E-TRANSFORM-013",
     ("Gaussian e^{−a x²}: ", " is known to be negative, so this table entry does not apply")),
    # Rates whose real part is not positive: no integral, whatever "I > 0" says.
    ("e^(-i x^2)", lambda p, x: v.exp(-p.imaginary_unit() * x**2), "E-TRANSFORM-013",
     "Gaussian e^{−a x²}: I has a real part that is not positive"),
    ("e^((1-i)x^2)", lambda p, x: v.exp((1 - p.imaginary_unit()) * x**2), "E-TRANSFORM-013",
     "has a real part that is not positive, so this table entry does not apply"),
    ("theta(x) e^(-i x)", lambda p, x: v.heaviside(x) * v.exp(-p.imaginary_unit() * x), "E-TRANSFORM-013",
     "one-sided exponential θ(x)·e^{−a x}: I has a real part that is not positive"),
    # A real b leaves i·b a real part 0: "i·b > 0" would be a condition that
    # never holds, the integral converges at best conditionally.
    ("e^(-i b x^2)", lambda p, x: v.exp(-p.imaginary_unit() * p.symbol("b") * x**2), "E-TRANSFORM-013",
     ("Gaussian e^{−a x²}: the rate ", "has real part 0, not positive", "does not converge absolutely")),
    ("theta(x) e^(-i b x)", lambda p, x: v.heaviside(x) * v.exp(-p.imaginary_unit() * p.symbol("b") * x),
     "E-TRANSFORM-013", "one-sided exponential θ(x)·e^{−a x}: the rate"),
    ("e^(-(i b - 1) x^2)", lambda p, x: v.exp(-(p.imaginary_unit() * p.symbol("b") - 1) * x**2), "E-TRANSFORM-013",
     "has real part -1, not positive"),
    # Each term's rate alone may be positive, both together not.
    ("e^(-b x^2) + e^(b|x|)", lambda p, x: v.exp(-p.symbol("b") * x**2) + v.exp(p.symbol("b") * v.abs(x)),
     "E-TRANSFORM-013", ("the table entries need b > 0 and ", "which no real values of the parameters satisfy together")),
]


def test_fourier_rates_with_an_imaginary_part_state_their_real_part(fenv):
    # e^(−(c + i·b)·x²) converges exactly for c > 0 whatever b; with c = 1
    # there is nothing to state, and the value agrees with quadrature.
    p, x, xi = fenv
    b, c, i = p.symbol("b"), p.symbol("c"), p.imaginary_unit()
    v.fourier_transform(v.exp(-(c + i * b) * x**2), x, xi)
    assert v.transform_side_conditions() == ["c > 0"]
    got = sym(v.fourier_transform(v.exp(-(1 + i * b) * x**2), x, xi))
    assert v.transform_side_conditions() == []
    for bv, t in ((0.7, 0.3), (-2.5, -0.45)):
        want = fourier_integral(lambda s: mpmath.exp(-(1 + 1j * bv) * s**2), t)
        assert close(value(got, {"b": bv, "xi": t}), want, 1e-12)


@pytest.mark.parametrize("name,make,code,text", FOURIER_REFUSALS, ids=[c[0] for c in FOURIER_REFUSALS])
def test_fourier_refusals(fenv, name, make, code, text):
    p, x, xi = fenv
    v.fourier_transform(v.exp(-p.symbol("a") * x**2), x, xi)
    assert v.transform_side_conditions() == ["a > 0"]
    for call in (lambda: v.fourier_transform(make(p, x), x, xi), lambda: v.inverse_fourier_transform(make(p, x), x, xi)):
        with pytest.raises(v.TransformError) as info:
            call()
        assert info.value.code == code
        assert all(part in str(info.value) for part in ((text,) if isinstance(text, str) else text))
        assert v.transform_side_conditions() == []


def test_fourier_side_conditions_and_same_variables(fenv):
    p, x, xi = fenv
    a, b = p.symbol("a"), p.symbol("b", "positive")
    v.fourier_transform(v.exp(-a * x**2) + v.exp(-a * v.abs(x)), x, xi)
    assert v.transform_side_conditions() == ["a > 0"]
    v.z_transform(p.integer(1), p.symbol("n"), p.symbol("z"))
    assert v.transform_side_conditions() == ["a > 0"]
    v.fourier_transform(v.exp(-b * x**2), x, xi)
    assert v.transform_side_conditions() == []
    v.fourier_transform(v.heaviside(x) * v.exp(-a * x), x, xi)
    for call in (lambda: v.fourier_transform(x, x, x), lambda: v.inverse_fourier_transform(xi, xi, xi)):
        with pytest.raises(v.TransformError) as info:
            call()
        assert info.value.code == "E-TRANSFORM-012"
        assert "fourier_transform: space and frequency variables must differ" in str(info.value)
        assert v.transform_side_conditions() == []


def test_each_thread_keeps_its_own_list(fenv):
    p, x, xi = fenv
    a = p.symbol("a")
    v.fourier_transform(v.exp(-a * x**2), x, xi)
    seen = []

    def other():
        seen.append(v.transform_side_conditions())
        q = v.ExprPool()
        v.fourier_transform(v.exp(-q.symbol("c") * q.symbol("y")**2), q.symbol("y"), q.symbol("w"))
        seen.append(v.transform_side_conditions())

    t = threading.Thread(target=other)
    t.start()
    t.join()
    assert seen == [[], ["c > 0"]]
    assert v.transform_side_conditions() == ["a > 0"]


# ---- arguments: foreign pools and deep inputs ---------------------------------------

FUNCTIONS = [v.z_transform, v.inverse_z_transform, v.fourier_transform, v.inverse_fourier_transform]


@pytest.mark.parametrize("fn", FUNCTIONS, ids=[f.__name__ for f in FUNCTIONS])
def test_foreign_pools_and_deep_inputs_are_refused_before_any_work(fn):
    p, q = v.ExprPool(), v.ExprPool()
    s, t = p.symbol("s"), p.symbol("t")
    for args in [(q.symbol("s"), s, t), (s, q.symbol("s"), t), (s, s, q.symbol("t"))]:
        with pytest.raises(v.PoolError):
            fn(*args)
    deep = s
    for _ in range(100_000):
        deep = p.func("f", [deep])
    with pytest.raises(v.DepthLimitError):
        fn(deep, s, t)


def test_gaussian_exponents_are_cancelled_only_when_their_degree_is_small(fenv):
    p, x, xi = fenv
    # −(x³ + x)/x cancels to −x² − 1.
    got = sym(v.fourier_transform(v.exp(-(x**3 + x) / x), x, xi))
    for s in (0, 0.7):
        assert close(value(got, {"xi": s}), fourier_integral(lambda t: mpmath.exp(-t**2 - 1), s), 1e-12)
    # A high power is not expanded to find out: refused at once.
    with pytest.raises(v.TransformError) as info, v.context(max_steps=100_000):
        v.fourier_transform(v.exp((x + 1)**30000), x, xi)
    assert info.value.code == "E-TRANSFORM-011"
