"""A square root of a polynomial is one integrand however it is written:
P^(k/2) and sqrt(P)^k get the same answer up to a constant, or are both
refused, and every answer differentiates back (SymPy)."""
import random

import sympy

import vantorel as vt
from oracles import to_sympy

X = sympy.Symbol("x", real=True)
_LEGENDRE = {"EllipticF": sympy.elliptic_f, "EllipticE": sympy.elliptic_e, "EllipticPi": sympy.elliptic_pi}


def _sympy(expr):
    out = to_sympy(expr, {"x": X})
    for name, fn in _LEGENDRE.items():
        out = out.replace(sympy.Function(name), fn)
    return out


def _product(roots):
    """The coefficients of the product of x − r, from degree 0 up."""
    return [int(a) for a in reversed(sympy.Poly(sympy.prod([X - r for r in roots]), X).all_coeffs())]


def family(count=40, seed=113):
    """(coefficients of P from degree 0 up, k, multiplier name): linear and
    quadratic radicands, and cubic and quartic ones with rational roots,
    where the genus-one routes give elliptic and logarithmic answers."""
    rng = random.Random(seed)
    nonzero = [c for c in range(-3, 4) if c]
    shapes = [
        lambda: [rng.choice(nonzero), rng.choice(nonzero)],
        lambda: [rng.choice(nonzero), 0, 1],
        lambda: [rng.choice(nonzero), rng.randint(-3, 3), rng.choice(nonzero)],
        lambda: _product(rng.sample(range(-3, 4), 3)),
        lambda: [rng.choice([-8, -1, 1, 8]), 0, 0, 1],
        lambda: rng.choice([[1, 0, 0, 0, 1], [-1, 0, 0, 0, 1], _product([-2, -1, 1, 2])]),
    ]
    out = []
    for i in range(count):
        coefficients = shapes[i % len(shapes)]()
        if len(coefficients) > 3:
            out.append((coefficients, rng.choice([-3, -1, -1, 3]), rng.choice(["1", "x", "x^2"])))
        else:
            out.append((coefficients, rng.choice([-3, -1, 1, 3]), rng.choice(["1", "x", "x^2", "1/x"])))
    return out


def build(pool, x, coefficients, k, multiplier, spelling):
    P = pool.integer(0)
    for j, c in enumerate(coefficients):
        P = P + pool.integer(c) * x**j
    root = P ** pool.rational(k, 2) if spelling == "power" else vt.sqrt(P) ** pool.integer(k)
    factor = {"1": pool.integer(1), "x": x, "x^2": x**2, "1/x": 1 / x}[multiplier]
    return root * factor


def outcome(coefficients, k, multiplier, spelling):
    pool = vt.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x, coefficients, k, multiplier, spelling)
    try:
        with vt.context(max_steps=2_000_000):
            return f, vt.integrate(f, x)
    except (vt.IntegrationError, vt.BudgetExceededError) as err:
        return f, err


def points(coefficients, *results):
    """Three points where P > 0, x ≠ 0 and every side condition of the
    results' steps (an elliptic answer's window) holds."""
    P = sum(a * X**j for j, a in enumerate(coefficients))
    conditions = [sympy.sympify(c.replace("^", "**"), locals={"x": X})
                  for r in results for step in r.steps for c in step["side_conditions"]]
    grid = [sympy.Rational(n, 7) for n in range(-40, 41) if n]
    good = [p for p in grid if P.subs(X, p) > 0 and all(bool(c.subs(X, p)) for c in conditions)]
    assert len(good) >= 3, (coefficients, conditions)
    return [good[0], good[len(good) // 2], good[-1]]


def test_power_and_sqrt_spellings_agree_and_differentiate_back():
    answered = 0
    for coefficients, k, multiplier in family():
        (f, F), (_, G) = (outcome(coefficients, k, multiplier, s) for s in ("power", "sqrt"))
        case = (coefficients, k, multiplier)
        assert isinstance(F, Exception) == isinstance(G, Exception), (case, F, G)
        if isinstance(F, Exception):
            continue
        answered += 1
        at = points(coefficients, F, G)
        sf, sF, sG = _sympy(f), _sympy(F.value), _sympy(G.value)
        residual = sympy.diff(sF, X) - sf
        for p in at:
            scale = 1 + abs(sf.subs(X, p).evalf(30))
            assert abs(residual.subs(X, p).evalf(30)) < 1e-20 * scale, (case, str(F.value), p)
        gap = [(sF - sG).subs(X, p).evalf(30) for p in at]
        assert all(abs(g - gap[0]) < 1e-20 * (1 + abs(gap[0])) for g in gap), (case, str(F.value), str(G.value))
    assert answered >= len(family()) // 2

