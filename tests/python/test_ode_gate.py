"""The ODE solution gate (through the test-only module ``_ode_probe``, the
solvers being its only callers): SymPy's solutions of textbook equations
pass it, the same solutions against a perturbed equation do not, and the
quadrature with fallback forms matches differentiation."""
import pytest
import sympy

import vantorel as v
import ode_cases
from oracles import to_sympy


@pytest.fixture(scope="module")
def probe():
    return ode_cases.probe()


CASES = ode_cases.textbook()


@pytest.mark.parametrize("index", range(len(CASES)))
def test_gate_accepts_sympy_solutions_and_refuses_perturbed_equations(probe, index):
    F, solution = CASES[index]
    pool = v.ExprPool()
    eq, x, y, derivs, candidate, constants = ode_cases.to_gate(pool, F, solution)
    assert probe.verify(eq, x, y, derivs, candidate, constants, False) in ("proved", "sampled")
    eq, x, y, derivs, candidate, constants = ode_cases.to_gate(pool, F, solution, perturb=sympy.Rational(1, 3))
    with pytest.raises(v.OdeError) as info:
        probe.verify(eq, x, y, derivs, candidate, constants, False)
    assert info.value.code == "E-ODE-011"
    assert str(info.value).startswith("[E-ODE-011] dsolve: candidate failed verification: residual did not reduce")


def test_gate_reports_how_it_decided(probe):
    pool = v.ExprPool()
    x, y, yp, c1 = (pool.symbol(n) for n in ("x", "y", "yp", "C1"))
    assert probe.verify(yp + y, x, y, [yp], c1 * v.exp(-x), [c1], False) == "proved"
    # sqrt(x²) = x on the sample points only: accepted by sampling, and said so.
    assert probe.verify(yp - 1, x, y, [yp], v.sqrt(x ** 2) + c1, [c1], False) == "sampled"
    # A pole at the sample point 0.43 (met once per constant set) in an
    # equation regular there: refused although every other sample agrees.
    pole = (v.sqrt(x ** 2) - x) / (x - pool.rational(43, 100))
    with pytest.raises(v.OdeError, match="12 agreeing, 0 disagreeing, 3 candidate blow-ups at a regular point"):
        probe.verify(yp - 1, x, y, [yp], x + pole + c1, [c1], False)
    # erf is sampled like any registered function: a wrong candidate is refused
    # by its samples.
    with pytest.raises(v.OdeError, match=r"0 agreeing, \d+ disagreeing"):
        probe.verify(yp - y, x, y, [yp], v.erf(x), [], False)
    # A parameter takes the complex pass and is named in the refusal.
    a = pool.symbol("a")
    with pytest.raises(v.OdeError, match=r"over the parameters a \("):
        probe.verify(yp - a * y, x, y, [yp], c1 * x, [c1], False)


def test_complex_pass_samples_registered_special_functions(probe):
    """y = C1·exp(I·f(sqrt(x²))) against y' = I·f'(x)·y: the residual keeps f
    (sqrt(x²)/x does not simplify), and the imaginary unit takes the complex
    pass, which evaluates f through the primitive registry; the same
    candidate plus x is refused by its samples."""
    pool = v.ExprPool()
    x, y, yp, c1 = (pool.symbol(n) for n in ("x", "y", "yp", "C1"))
    i, pi = pool.symbol("I", "complex"), pool.symbol("pi")
    f = lambda name, u: pool.func(name, [u])
    derivative = {
        "erf": 2 / v.sqrt(pi) * v.exp(-x**2),
        "Ei": v.exp(x) / x,
        "Si": v.sin(x) / x,
        "gamma": f("gamma", x) * f("digamma", x),
        "lambert_w": f("lambert_w", x) / (x * (1 + f("lambert_w", x))),
    }
    for name, d in derivative.items():
        candidate = c1 * v.exp(i * f(name, v.sqrt(x**2)))
        assert probe.verify(yp - i * d * y, x, y, [yp], candidate, [c1], False) == "sampled", name
        with pytest.raises(v.OdeError, match=r"0 agreeing, \d+ disagreeing"):
            probe.verify(yp - i * d * y, x, y, [yp], candidate + x, [c1], False)


def test_implicit_relations(probe):
    pool = v.ExprPool()
    x, y, yp, ypp, c1 = (pool.symbol(n) for n in ("x", "y", "yp", "ypp", "C1"))
    # y' = x/y: y² − x² = C1 (the slope field −Gx/Gy = x/y).
    assert probe.verify(yp - x / y, x, y, [yp], y ** 2 - x ** 2 - c1, [c1], True) in ("proved", "sampled")
    cases = [
        ((ypp + y, [yp, ypp], y - c1), "implicit solutions are only verified for first-order equations"),
        ((yp - 1, [yp], x - c1), "implicit relation does not depend on y"),
        ((yp - 1, [yp], y - x), "implicit relation carries no integration constant"),
        ((yp - 1, [yp], c1 * y - x), "the slope field −Gx/Gy still mentions an integration constant"),
        ((yp - 1, [yp], y + 2 * x - c1), "implicit relation did not reduce to zero"),
    ]
    for (eq, derivs, g), message in cases:
        with pytest.raises(v.OdeError, match=message):
            probe.verify(eq, x, y, derivs, g, [c1], True)


def test_quadrature_closes_or_names_the_failure(probe):
    pool = v.ExprPool()
    x = pool.symbol("x")
    X = sympy.Symbol("x")
    for f in (x * v.exp(x), (x + 1) * (x - 1), 1 / (x ** 2 + 1)):
        F = probe.quadrature([f, f], x)
        assert sympy.simplify(sympy.diff(to_sympy(F), X) - to_sympy(f)) == 0
    with pytest.raises(v.OdeError) as info:
        probe.quadrature([], x)
    assert info.value.code == "E-ODE-010"
    assert "required integral did not close: no candidate form" in str(info.value)


def test_gate_stops_on_a_step_budget(probe):
    pool = v.ExprPool()
    x, y, yp, c1 = (pool.symbol(n) for n in ("x", "y", "yp", "C1"))
    args = (yp - 1, x, y, [yp], v.sqrt(x ** 2) + c1, [c1], False)
    v.push_budget(max_steps=2)
    try:
        with pytest.raises(v.BudgetExceededError):
            probe.verify(*args)
    finally:
        v.pop_budget()
    assert probe.verify(*args) == "sampled"
