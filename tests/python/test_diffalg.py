"""Differential elimination (rosenfeld_groebner) and dae_index_reduce: round
accounting, refusals, the over-prolongation warning, and input–output
relations that vanish on SciPy trajectories of the models they come from."""
import warnings

import numpy as np
import pytest
import sympy
from scipy.integrate import solve_ivp

import vantorel as v


@pytest.fixture
def one_state():
    p = v.ExprPool()
    t, x, dx = p.symbol("t"), p.symbol("x"), p.symbol("dx/dt")
    return p, t, x, dx


def test_round_accounting(one_state):
    p, t, x, dx = one_state
    r = v.rosenfeld_groebner(v.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=1)
    assert (r.consistent, r.truncated, r.prolongation_rounds) == (True, True, 1)
    assert [str(e) for e in r.variables()][:3] == ["t", "x", "dx/dt"]
    assert "ddx/dt/dt" in [str(e) for e in r.working_dae().variables() + r.working_dae().derivatives()]
    assert repr(r) == "RosenfeldGroebnerResult(consistent=true, truncated=true)"
    unit = v.rosenfeld_groebner(v.DAE.new([p.integer(1)], [x], [dx], t), max_prolong_rounds=3)
    assert (unit.consistent, unit.truncated, unit.prolongation_rounds, unit.final_basis()) == (False, False, 0, None)
    zero = v.rosenfeld_groebner(v.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=0)
    assert (zero.consistent, zero.truncated, zero.prolongation_rounds) == (True, True, 0)
    # A symbol outside the system differentiates to zero: saturated at once.
    c = p.symbol("c")
    sat = v.rosenfeld_groebner(v.DAE.new([c**2 - 2], [x], [dx], t))
    assert (sat.consistent, sat.truncated, sat.prolongation_rounds) == (True, False, 0)
    # An unknown order name means grevlex.
    a = v.rosenfeld_groebner(v.DAE.new([dx - x**2], [x], [dx], t), order="nonsense", max_prolong_rounds=2)
    b = v.rosenfeld_groebner(v.DAE.new([dx - x**2], [x], [dx], t), order="grevlex", max_prolong_rounds=2)
    assert [str(e) for e in a.final_basis().to_exprs()] == [str(e) for e in b.final_basis().to_exprs()]
    assert a.final_basis().order == "grevlex"


def test_refusals_and_argument_rules(one_state):
    p, t, x, dx = one_state
    k = p.symbol("k")
    d = v.DAE.new([dx + k * x], [x], [dx], t)
    for params in (None, [k]):
        with pytest.raises(ValueError, match="^empty equation system$"):
            v.rosenfeld_groebner(v.DAE.new([], [x], [dx], t), params=params)
        with pytest.raises(ValueError) as info:
            v.rosenfeld_groebner(v.DAE.new([v.sin(x)], [x], [dx], t), params=params)
        assert str(info.value) == "not a polynomial: function 'sin' is not a polynomial"
        with pytest.raises(ValueError, match="^not a polynomial: ∞ is not a number a polynomial can take$"):
            v.rosenfeld_groebner(v.DAE.new([x - p.pos_infinity()], [x], [dx], t), params=params)
        A, B = (p.symbol(n, commutative=False) for n in "AB")
        with pytest.raises(ValueError, match="^not a polynomial: A is a non-commutative symbol"):
            v.rosenfeld_groebner(v.DAE.new([A * B - B * A - 1], [x], [dx], t), params=params)
    for kwargs in ({"eliminate": [x]}, {"minimal": True}, {"params": [], "eliminate": [x]}):
        with pytest.raises(ValueError, match="only available on the parametric path"):
            v.rosenfeld_groebner(d, **kwargs)
    with pytest.raises(ValueError, match=r"^minimal=True needs eliminate=\[\.\.\.\]"):
        v.rosenfeld_groebner(d, params=[k], minimal=True, eliminate=[])
    with pytest.raises(TypeError):
        v.rosenfeld_groebner(d, params="k")
    with pytest.raises(TypeError):
        v.rosenfeld_groebner(d, minimal=None)
    with pytest.raises(OverflowError):
        v.rosenfeld_groebner(d, max_prolong_rounds=-1)
    with pytest.raises(ValueError, match="a parameter cannot be"):
        v.rosenfeld_groebner(d, params=[x])
    assert isinstance(v.rosenfeld_groebner(d, params=[]), v.RosenfeldGroebnerResult)
    r = v.rosenfeld_groebner(d, params=[k], max_prolong_rounds=1)
    assert repr(r).endswith("minimal_prolongation_rounds=None)")
    assert [str(e) for e in r.parameters()] == ["k"] and "k" not in [str(e) for e in r.variables()]


def _compartment(p):
    """x1' = −(k1 + k2)·x1 + k3·x2 + u, x2' = k2·x1 − k3·x2, observed y = x1."""
    t = p.symbol("t")
    names = ["x1", "x2", "u", "y"]
    xs = [p.symbol(n) for n in names]
    ds = [p.symbol(f"d{n}/dt") for n in names]
    k1, k2, k3 = (p.symbol(n) for n in ("k1", "k2", "k3"))
    x1, x2, u, y = xs
    eqs = [ds[0] + (k1 + k2) * x1 - k3 * x2 - u, ds[1] - k2 * x1 + k3 * x2, y - x1]
    return v.DAE.new(eqs, xs, ds, t), [k1, k2, k3], [x1, x2]


def test_warning_minimal_and_the_minimal_round():
    p = v.ExprPool()
    dae, params, hidden = _compartment(p)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        full = v.rosenfeld_groebner(dae, order="lex", params=params, eliminate=hidden, max_prolong_rounds=3)
    assert len(caught) == 1 and issubclass(caught[0].category, UserWarning)
    m = full.minimal_prolongation_rounds
    assert m is not None and m < full.prolongation_rounds
    assert str(caught[0].message).startswith(f"rosenfeld_groebner prolonged {full.prolongation_rounds} rounds, "
                                             f"but the elimination ideal was already non-empty after {m};")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        short = v.rosenfeld_groebner(dae, order="lex", params=params, eliminate=hidden, minimal=True)
        with pytest.raises(UserWarning):
            v.rosenfeld_groebner(dae, order="lex", params=params, eliminate=hidden, max_prolong_rounds=3)
    assert short.truncated and short.prolongation_rounds == short.minimal_prolongation_rounds == m


def _relation(result, hidden_names):
    """The first basis element free of every jet of the hidden variables."""
    for g in result.final_basis():
        used = [str(result.variables()[i]) for e, _ in g.terms() for i, k in enumerate(e) if k]
        if used and not any(name.lstrip("d").split("/")[0] in hidden_names for name in used):
            return g
    raise AssertionError("no input-output relation")


def _value(relation, ring, env, coeff_env):
    """The relation at the point, relative to the size of its largest term."""
    total, size = 0.0, 0.0
    for exps, coeff in relation.terms():
        c = float(sympy.sympify(str(coeff).replace("^", "**"), locals=coeff_env).subs(coeff_env))
        term = c
        for i, k in enumerate(exps):
            if k:
                term *= env[str(ring[i])] ** k
        total += term
        size = max(size, abs(term))
    return total / size


def _jets(name, values):
    """{'y': v0, 'dy/dt': v1, 'ddy/dt/dt': v2, …}"""
    out = {}
    for n, val in enumerate(values):
        out["d" * n + name + "/dt" * n] = val
    return out


def test_compartment_relation_vanishes_on_trajectories():
    p = v.ExprPool()
    dae, params, hidden = _compartment(p)
    r = v.rosenfeld_groebner(dae, order="lex", params=params, eliminate=hidden, minimal=True)
    rel = _relation(r, {"x1", "x2"})
    ks = {"k1": 0.3, "k2": 0.7, "k3": 0.4}
    k1, k2, k3 = ks.values()
    u = [np.sin, np.cos, lambda s: -np.sin(s), lambda s: -np.cos(s)]

    def rhs(s, z):
        x1, x2 = z
        return [-(k1 + k2) * x1 + k3 * x2 + u[0](s), k2 * x1 - k3 * x2]

    sol = solve_ivp(rhs, (0, 5), [1.0, 0.5], rtol=1e-11, atol=1e-12, dense_output=True)
    X1, X2, U, dU = sympy.symbols("X1 X2 U dU")
    f1 = -(k1 + k2) * X1 + k3 * X2 + U
    f2 = k2 * X1 - k3 * X2
    # y, y', y'' as functions of the state and the input, by the chain rule.
    y_jets = [X1, f1]
    y_jets.append(sympy.diff(f1, X1) * f1 + sympy.diff(f1, X2) * f2 + dU)
    coeff_env = {n: sympy.Float(val) for n, val in ks.items()}
    for s in np.linspace(0.5, 5, 7):
        x1, x2 = sol.sol(s)
        at = {X1: x1, X2: x2, U: u[0](s), dU: u[1](s)}
        env = _jets("y", [float(j.subs(at)) for j in y_jets]) | _jets("u", [f(s) for f in u])
        env["t"] = s
        assert abs(_value(rel, r.variables(), env, coeff_env)) < 1e-7


def test_predator_prey_relation_vanishes_on_trajectories():
    p = v.ExprPool()
    t = p.symbol("t")
    x, y = p.symbol("x"), p.symbol("y")
    dx, dy = p.symbol("dx/dt"), p.symbol("dy/dt")
    a, b, c, d = (p.symbol(n) for n in "abcd")
    dae = v.DAE.new([dx - a * x + b * x * y, dy + c * y - d * x * y], [x, y], [dx, dy], t)
    r = v.rosenfeld_groebner(dae, order="lex", params=[a, b, c, d], eliminate=[y], minimal=True)
    rel = _relation(r, {"y"})
    vals = {"a": 1.1, "b": 0.4, "c": 0.9, "d": 0.3}
    A, B, C, D = vals.values()

    def rhs(s, z):
        return [A * z[0] - B * z[0] * z[1], -C * z[1] + D * z[0] * z[1]]

    sol = solve_ivp(rhs, (0, 6), [2.0, 1.0], rtol=1e-11, atol=1e-12, dense_output=True)
    X, Y = sympy.symbols("X Y")
    fx, fy = A * X - B * X * Y, -C * Y + D * X * Y
    jets = [X, fx]
    for _ in range(2):
        jets.append(sympy.diff(jets[-1], X) * fx + sympy.diff(jets[-1], Y) * fy)
    coeff_env = {n: sympy.Float(val) for n, val in vals.items()}
    for s in np.linspace(0.3, 6, 7):
        xv, yv = sol.sol(s)
        env = _jets("x", [float(j.subs({X: xv, Y: yv})) for j in jets])
        env["t"] = s
        assert abs(_value(rel, r.variables(), env, coeff_env)) < 1e-7


def test_variables_must_be_symbols(one_state):
    # x + 1 − t = 0 with x + 1 as the variable: its derivative was read as 0,
    # so the prolongation gave −1 = 0 and the consistent system x = t − 1 was
    # declared inconsistent; Pantelides claimed an index above 10.
    p, t, x, dx = one_state
    for variables, derivatives in (([x + 1], [dx]), ([x], [2 * dx])):
        d = v.DAE.new([x + 1 - t], variables, derivatives, t)
        for run in (v.rosenfeld_groebner, lambda d: v.rosenfeld_groebner(d, params=[p.symbol("k")]), v.pantelides,
                    v.dae_index_reduce):
            with pytest.raises(ValueError, match="^differentiation error: cannot differentiate with respect to"):
                run(d)


def test_dae_index_reduce():
    p = v.ExprPool()
    t, x, dx = p.symbol("t"), p.symbol("x"), p.symbol("dx/dt")
    r = v.dae_index_reduce(v.DAE.new([dx - x], [x], [dx], t), order="nonsense")
    assert r.used_pantelides and not r.used_rosenfeld_groebner and r.rosenfeld_groebner_result() is None
    assert repr(r) == "DaeIndexReduction(pantelides, differentiation_steps=0)" and r.dae().index == 0
    # A chain x0 = f(t), x_i' = x_{i+1}: structural index 13, past Pantelides' limit.
    n = 12
    xs = [p.symbol(f"x{i}") for i in range(n)]
    ds = [p.symbol(f"dx{i}/dt") for i in range(n)]
    chain = [ds[i] - xs[i + 1] for i in range(n - 1)]
    fallback = v.dae_index_reduce(v.DAE.new(chain + [xs[0] - t**2], xs, ds, t))
    assert fallback.used_rosenfeld_groebner and repr(fallback) == "DaeIndexReduction(rosenfeld_groebner)"
    inner = fallback.rosenfeld_groebner_result()
    assert isinstance(inner, v.RosenfeldGroebnerResult) and inner.consistent
    assert fallback.dae().n_equations == n
    # A non-polynomial system is reported as such, with the prefix once.
    with pytest.raises(ValueError) as info:
        v.dae_index_reduce(v.DAE.new(chain + [xs[0] - v.sin(t)], xs, ds, t))
    assert str(info.value) == "not a polynomial: function 'sin' is not a polynomial"


def test_structurally_singular_dae():
    # Three equations on two chains never match: Pantelides says so (not "index
    # too high"), and dae_index_reduce still lets elimination decide whether
    # the overdetermined system is consistent.
    p = v.ExprPool()
    t, x, dx, y, dy = p.symbol("t"), p.symbol("x"), p.symbol("dx/dt"), p.symbol("y"), p.symbol("dy/dt")
    for last, consistent in ((dy, True), (dy - 1, False)):
        d = v.DAE.new([dx - y, x - t, last], [x, y], [dx, dy], t)
        with pytest.raises(ValueError, match=r"^DAE is structurally inconsistent$"):
            v.pantelides(d)
        r = v.dae_index_reduce(d)
        assert r.used_rosenfeld_groebner and r.rosenfeld_groebner_result().consistent is consistent


def test_ambiguous_derivative_names_are_refused(one_state):
    """A symbol that the elimination would also use for a derivative, a
    derivative symbol shared by two variables, a variable listed twice or the
    time variable among the unknowns would let one symbol stand for two
    quantities: x'' + x = 0 written with ddx/dt/dt while only dx/dt is
    declared came out as x = 0, losing sin t."""
    p, t, x, dx = one_state
    ddx, w, dw, d, y = (p.symbol(n) for n in ("ddx/dt/dt", "w", "dw/dt", "d", "y"))
    cases = [
        (v.DAE.new([ddx + x], [x], [dx], t), "ddx/dt/dt is also the name the elimination gives to a derivative of dx/dt"),
        (v.DAE.new([dx - t, w - 5], [x, ddx], [dx, dw], t), "ddx/dt/dt is also the name"),
        (v.DAE.new([dx - y, dw], [x, y], [dx, ddx], t), "ddx/dt/dt is also the name"),
        (v.DAE.new([d**2 - x], [x, y], [d, d], t), "d is the derivative symbol of both x and y"),
        (v.DAE.new([dx - x], [x, x], [dx, dw], t), "x is listed twice among the variables"),
        (v.DAE.new([dx - x], [x, t], [dx, dw], t), "the time variable t cannot be a variable or a derivative"),
        (v.DAE.new([dw - w], [x, p.symbol("pi")], [dx, dw], t), "pi is a number and cannot be a variable"),
        (v.DAE.new([dx - x], [x], [p.imaginary_unit()], t), "I is a number and cannot be a variable"),
    ]
    for dae, reason in cases:
        for params in (None, [p.symbol("k")]):
            with pytest.raises(ValueError, match="^differentiation error: " + reason):
                v.rosenfeld_groebner(dae, params=params)
    # The same second-order equation with its chain declared is read as meant:
    # sin t satisfies every relation found.
    r = v.rosenfeld_groebner(v.DAE.new([ddx + x], [x, dx], [dx, ddx], t), max_prolong_rounds=2)
    assert r.consistent
    _assert_solution(r, sympy.sin(_T))


_T = sympy.Symbol("t")


def _assert_solution(result, solution):
    """Every relation of the basis vanishes on x = solution(t)."""
    jets = _jets("x", [sympy.diff(solution, _T, k) for k in range(12)])
    ring = [str(s) for s in result.variables()]
    for g in result.final_basis():
        value = sum(sympy.Rational(str(c)) * sympy.Mul(*[(_T if ring[i] == "t" else jets[ring[i]]) ** k
                                                         for i, k in enumerate(e)]) for e, c in g.terms())
        assert sympy.simplify(value) == 0, (str(g), solution)


def test_known_solutions_satisfy_every_relation(one_state):
    """The general and the singular solutions alike: elimination only derives
    consequences, so none may be lost (Clairaut's x = t·x' + x'², the
    envelope −t²/4 included; x'² = 4x with x = 0 beside (t + c)²)."""
    p, t, x, dx = one_state
    c = sympy.Rational(3, 2)
    cases = [
        (dx**2 + t * dx - x, [c * _T + c**2, -_T**2 / 4]),
        (dx**2 - 4 * x, [(_T + c) ** 2, sympy.Integer(0)]),
        (dx - x, [c * sympy.exp(_T)]),
        (x * dx - 1, [sympy.sqrt(2 * _T + c)]),
        (dx**2 + x**2 - 1, [sympy.sin(_T + c), sympy.Integer(1), sympy.Integer(-1)]),
    ]
    for equation, solutions in cases:
        for order in ("grevlex", "lex"):
            r = v.rosenfeld_groebner(v.DAE.new([equation], [x], [dx], t), order=order, max_prolong_rounds=3)
            assert r.consistent
            for solution in solutions:
                _assert_solution(r, solution)


def test_imaginary_unit_squares_to_minus_one(one_state):
    """I is a number, not an unknown: x = I with x² = 1, or I² = 1 alone, has
    no solution, while x' = I·x with x'² + x² = 0 has e^(i·t)."""
    p, t, x, dx = one_state
    I = p.imaginary_unit()
    cases = [([x - I, x**2 - 1], False), ([I * I - 1], False), ([dx - I * x, dx**2 + x**2], True)]
    for eqs, consistent in cases:
        for params in (None, [p.symbol("k")]):
            r = v.rosenfeld_groebner(v.DAE.new(eqs, [x], [dx], t), max_prolong_rounds=2, params=params)
            assert r.consistent == consistent, (eqs, params)
    with pytest.raises(ValueError, match="the imaginary unit cannot be a parameter"):
        v.rosenfeld_groebner(v.DAE.new([dx - I * x], [x], [dx], t), params=[I])


def test_pi_is_a_number(one_state):
    """pi is transcendental: pi = 3, or x = pi with x² = 10, has no solution,
    while x' = pi·x has e^(pi·t) (but not with x·x' = t as well)."""
    p, t, x, dx = one_state
    pi = p.symbol("pi")
    cases = [([pi - 3], False), ([x - pi, x * x - 10], False), ([dx - pi * x], True), ([dx**2 - pi**2 * x**2, dx - pi * x], True), ([dx - pi * x, x * dx - t], False)]
    for eqs, consistent in cases:
        for params in (None, [p.symbol("k")], [pi]):
            r = v.rosenfeld_groebner(v.DAE.new(eqs, [x], [dx], t), max_prolong_rounds=2, params=params)
            assert r.consistent == consistent, (eqs, params)
            assert (r.final_basis() is None) == (not consistent)
            if params:
                assert "pi" in [str(s) for s in r.parameters()]
