"""Runge–Kutta integration of ODE objects, sensitivity and adjoint systems,
hybrid systems and events."""
import functools
import math
import random
import warnings

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy


@pytest.fixture
def pool():
    return v.ExprPool()


def system(pool, names, rhs_texts, params=None):
    """The ODE d(names)/dt = rhs in t, the right-hand sides read by SymPy."""
    syms = {n: pool.symbol(n) for n in names + ["t"] + list(params or [])}
    rhs = [from_sympy(pool, sympy.sympify(r), syms) for r in rhs_texts]
    return v.ODE([syms[n] for n in names], rhs, syms["t"]), syms


def rk45(ode, y0, t1, **kw):
    return v.ode_integrate_rk45(ode, y0, 0.0, t1, **kw)


# ---- errors and refusals -------------------------------------------------------------


def test_errors_carry_their_codes_and_texts(pool):
    t, y = pool.symbol("t"), pool.symbol("y")
    grow = v.ODE([y], [y], t)
    cases = [
        (lambda: v.ode_integrate_rk4(v.ODE([], [], t), [], 0.0, 1.0), "E-ODE-020",
         "ODE system has no state variables"),
        (lambda: v.ode_integrate_rk45(grow, [1.0, 2.0], 0.0, 1.0), "E-ODE-025",
         "initial condition vector has length 2 but ODE has 1 state variables"),
        (lambda: v.ode_integrate_rk4(grow, [1.0], 1.0, 1.0), "E-ODE-026", "t_start must be strictly less than t_end"),
        (lambda: v.ode_integrate_rk45(grow, [1.0], 2.0, 1.0), "E-ODE-026", None),
        (lambda: v.ode_integrate_rk45(grow, [1.0], 0.0, float("nan")), "E-ODE-026", None),
        (lambda: v.ode_integrate_rk4(v.ODE([y], [v.log(y)], t), [0.0], 0.0, 1.0), "E-ODE-023",
         "vector field produced a non-finite value: f(0) = -inf"),
        (lambda: v.ode_integrate_rk45(v.ODE([y], [pool.func("gamma", [y])], t), [1.0], 0.0, 1.0), "E-ODE-024",
         "unknown symbol in vector field (not t or a state var): gamma(y)"),
        (lambda: v.ode_integrate_rk4(v.ODE([y], [pool.symbol("k") * y], t), [1.0], 0.0, 1.0), "E-ODE-024",
         f"unknown symbol in vector field (not t or a state var): {pool.symbol('k') * y}"),
        (lambda: v.ode_integrate_rk4(grow, [1.0], 0.0, 1.0, max_steps=0), "E-ODE-022",
         "maximum step count exceeded before reaching t_end"),
        (lambda: v.ode_integrate_rk45(grow, [1.0], 0.0, 1.0, max_steps=0), "E-ODE-022", None),
        (lambda: v.ode_integrate_rk4(grow, [1.0], 0.0, 1.0, h=0.01, max_steps=10), "E-ODE-022", None),
        (lambda: v.ode_integrate_rk45(grow, [1.0], 0.0, 1e-13), "E-ODE-021",
         "adaptive step size collapsed below minimum — stiff problem or singularity?"),
        (lambda: v.ode_integrate_rk45(grow, [1.0], 0.0, 1.0, h_init=1e-3, h_min=1e-2), "E-ODE-021", None),
        # dy/dt = y and dy/dt = −y from two values of y: no system (both sides
        # read the second copy, and a trajectory came back).
        (lambda: v.ode_integrate_rk4(v.ODE([y, y], [y, -y], t), [1.0, 2.0], 0.0, 1.0), "E-ODE-027",
         "state variable y is listed more than once"),
        (lambda: v.ode_integrate_rk45(v.ODE([y, t, y], [y, y, y], t), [1.0, 0.0, 1.0], 0.0, 1.0), "E-ODE-027", None),
    ]
    for call, code, message in cases:
        with pytest.raises(v.OdeError) as info:
            call()
        assert info.value.code == code
        if message is not None:
            assert str(info.value).split("\n")[0] == f"[{code}] {message}"
    # E-ODE-020 alone has no remediation.
    with pytest.raises(v.OdeError) as info:
        v.ode_integrate_rk45(v.ODE([], [], t), [], 0.0, 1.0)
    assert info.value.remediation is None and str(info.value) == "[E-ODE-020] ODE system has no state variables"


def test_options_that_break_the_step_control_are_refused_by_name(pool):
    t, y = pool.symbol("t"), pool.symbol("y")
    ode = v.ODE([y], [y], t)
    nan, inf = float("nan"), float("inf")
    for option, value in [("h", 0.0), ("h", -0.5), ("h", nan)]:
        with pytest.raises(ValueError, match=f"^{option} must be"):
            v.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, **{option: value})
    for kw, named in [({"h_min": 0.5, "h_max": 0.1}, "h_min must not exceed h_max"), ({"h_min": nan}, "h_min"),
                      ({"h_max": inf}, "h_max"), ({"h_max": nan}, "h_max"), ({"h_min": -inf}, "h_min"),
                      ({"rtol": -1e-6}, "rtol"), ({"atol": nan}, "atol"), ({"h_init": nan}, "h_init")]:
        with pytest.raises(ValueError, match=f"^{named}") as info:
            v.ode_integrate_rk45(ode, [1.0], 0.0, 1.0, **kw)
        assert not isinstance(info.value, v.OdeError)
    # A NaN or infinite start: rk4 gave a trajectory of NaNs for y' = 1 and
    # rk45 a "collapsed" step size.
    one = v.ODE([y], [pool.integer(1)], t)
    for integrate in (v.ode_integrate_rk4, v.ode_integrate_rk45):
        for start, text in [(nan, "NaN"), (-inf, "-inf")]:
            with pytest.raises(ValueError, match=rf"^y0\[0\] must be a finite number \(got {text}\)") as info:
                integrate(one, [start], 0.0, 1.0)
            assert not isinstance(info.value, v.OdeError)
    with pytest.raises(OverflowError):
        v.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, max_steps=-1)
    with pytest.raises(TypeError, match="argument 'y0'"):
        v.ode_integrate_rk4(ode, "1", 0.0, 1.0)
    with pytest.raises(TypeError, match="ODE"):
        v.ode_integrate_rk4(y, [1.0], 0.0, 1.0)


# ---- trajectories --------------------------------------------------------------------


def test_exponential_growth_and_the_trajectory_object(pool):
    t, y = pool.symbol("t"), pool.symbol("y")
    ode = v.ODE([y], [y], t)
    tr = v.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=0.001)
    assert len(tr) == 1001 and len(tr.t) == len(tr.y) == 1001
    assert abs(tr.y_final()[0] - math.e) < 1e-6
    assert tr.t[0] == 0.0 and tr.y[0] == [1.0] and tr.t_final == 1.0
    assert repr(tr) == "OdeTrajectory(steps=1001, t_final=Some(1.0))"
    tr = v.ode_integrate_rk45(ode, y0=[1.0], t_start=0.0, t_end=1.0, rtol=1e-9, atol=1e-12)
    assert abs(tr.y_final()[0] - math.e) < 1e-8 and tr.t[-1] == 1.0
    assert all(a < b for a, b in zip(tr.t, tr.t[1:]))
    # The last fixed step is shortened to end exactly at t_end; None means the default.
    tr = v.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=0.3, max_steps=None)
    assert tr.t == [0.0, 0.3, 0.6, 0.8999999999999999, 1.0]
    # An h_init beyond the interval makes the first attempt the whole interval.
    tr = v.ode_integrate_rk45(ode, [1.0], 0.0, 1e-3, h_init=5.0)
    assert tr.t == [0.0, 1e-3]
    with pytest.raises(TypeError, match="No constructor defined"):
        v.OdeTrajectory()


def test_vocabulary_of_the_vector_field(pool):
    """y' = f(t) for every function the evaluator knows: y(1) is the integral,
    computed by mpmath."""
    t, y = pool.symbol("t"), pool.symbol("y")
    half = pool.rational(1, 2)
    u = t * half + pool.rational(1, 4)  # in (0, 1) on [0, 1]
    cases = [
        (v.sin(u), mpmath.sin), (v.cos(u), mpmath.cos), (v.tan(u), mpmath.tan), (v.exp(u), mpmath.exp),
        (v.log(u), mpmath.log), (pool.func("ln", [u]), mpmath.log), (v.sqrt(u), mpmath.sqrt),
        (v.abs(u - half), lambda x: abs(x - 0.5)), (v.sinh(u), mpmath.sinh), (v.cosh(u), mpmath.cosh),
        (v.tanh(u), mpmath.tanh), (v.asin(u), mpmath.asin), (v.acos(u), mpmath.acos), (v.atan(u), mpmath.atan),
        (pool.func("sign", [u - half]), lambda x: mpmath.sign(x - 0.5)),
        (pool.func("signum", [u - half]), lambda x: mpmath.sign(x - 0.5)),
        (pool.func("atan2", [u, half]), lambda x: mpmath.atan2(x, 0.5)), (u ** pool.float(1.5), lambda x: x ** 1.5),
    ]
    for rhs, f in cases:
        got = v.ode_integrate_rk45(v.ODE([y], [rhs], t), [0.0], 0.0, 1.0, rtol=1e-11, atol=1e-13,
                                   h_max=0.25 - 1e-3).y_final()[0]
        exact = mpmath.quad(lambda s: f(s / 2 + 0.25), [0, 0.5, 1])
        # A step across the kink of abs and sign makes the error estimate
        # large there, and the step control settles it at a small step.
        assert abs(got - float(exact)) < 1e-7, str(rhs)
    # atan2 takes exactly two arguments and the others exactly one (log(t, 2)
    # read as ln(t) would be a wrong field); functions outside the list have no value.
    two = pool.integer(2)
    for bad in [pool.func("atan2", [t]), pool.func("erf", [t]), pool.func("sin", []), pool.func("log", [t, two]),
                pool.func("sin", [t, t]), pool.func("sign", [t, two]), pool.func("atan2", [t, t, t])]:
        with pytest.raises(v.OdeError, match="E-ODE-024"):
            v.ode_integrate_rk4(v.ODE([y], [bad], t), [0.0], 0.0, 1.0)


def test_random_scalar_family_against_mpmath_taylor_solutions(pool):
    rng = random.Random(63)
    t, y = pool.symbol("t"), pool.symbol("y")
    mpmath.mp.dps = 25
    try:
        for _ in range(6):
            a, b, c = (rng.randint(-20, 20) for _ in range(3))
            # y' = (a/10)·sin(y) + (b/10)·t + c/10 — analytic, no closed form.
            rhs = pool.rational(a, 10) * v.sin(y) + pool.rational(b, 10) * t + pool.rational(c, 10)
            y0 = rng.uniform(-2, 2)
            exact = mpmath.odefun(lambda s, w: a / mpmath.mpf(10) * mpmath.sin(w) + b / mpmath.mpf(10) * s
                                  + c / mpmath.mpf(10), 0, mpmath.mpf(y0))(1)
            got = rk45(v.ODE([y], [rhs], t), [y0], 1.0, rtol=1e-10, atol=1e-12).y_final()[0]
            assert abs(got - float(exact)) < 1e-7, (a, b, c, y0)
    finally:
        mpmath.mp.dps = 15


def test_rk4_error_falls_sixteenfold_when_the_step_halves(pool):
    ode, _ = system(pool, ["x", "p"], ["p", "-x"])
    errors = []
    for h in (0.1, 0.05, 0.025):
        tr = v.ode_integrate_rk4(ode, [1.0, 0.0], 0.0, 4 * math.pi, h=h)
        x, p = tr.y_final()
        errors.append(math.hypot(x - 1.0, p))
    for coarse, fine in zip(errors, errors[1:]):
        assert 13 < coarse / fine < 19


@functools.cache
def _scipy_problems():
    rng = random.Random(10)
    n = 10
    # A stable 10-state linear system: -2·I plus a random part of small norm.
    a = [[(-2 if i == j else 0) + sympy.Rational(rng.randint(-6, 6), 20) for j in range(n)] for i in range(n)]
    linear = (
        [f"y{i}" for i in range(n)],
        [" + ".join(f"({a[i][j]})*y{j}" for j in range(n)) for i in range(n)],
        [rng.uniform(-1, 1) for _ in range(n)], 3.0,
    )
    return {
        "harmonic": (["x", "p"], ["p", "-x"], [1.0, 0.0], 6 * math.pi),
        "lorenz": (["x", "y", "z"], ["10*(y - x)", "x*(28 - z) - y", "x*y - 8*z/3"], [1.0, 1.0, 1.0], 1.0),
        "van_der_pol": (["x", "p"], ["p", "5*(1 - x**2)*p - x"], [2.0, 0.0], 10.0),
        "linear10": linear,
    }


@pytest.mark.parametrize("name", sorted(_scipy_problems()))
def test_rk45_against_scipy(pool, name):
    integrate = pytest.importorskip("scipy.integrate")
    names, texts, y0, t1 = _scipy_problems()[name]
    ode, syms = system(pool, names, texts)
    fs = [sympy.lambdify([sympy.Symbol("t")] + [sympy.Symbol(n) for n in names], sympy.sympify(r), modules="math") for r in texts]

    def f(s, w):
        return [g(s, *w) for g in fs]

    ref = integrate.solve_ivp(f, (0.0, t1), y0, method="DOP853", rtol=1e-12, atol=1e-14)
    tr = rk45(ode, y0, t1, rtol=1e-9, atol=1e-12)
    assert tr.t[-1] == t1
    assert max(abs(a - b[-1]) for a, b in zip(tr.y_final(), ref.y)) < 1e-6
    # The same tableau and a control of the same kind: the accepted-step
    # counts agree closely.
    peer = integrate.solve_ivp(f, (0.0, t1), y0, method="RK45", rtol=1e-6, atol=1e-9)
    ours = len(rk45(ode, y0, t1)) - 1
    assert abs(ours - (peer.t.size - 1)) <= 0.2 * peer.t.size


# ---- the mended step control -----------------------------------------------------------


def test_an_error_estimate_that_is_not_a_number_ends_the_call(pool):
    # atol = 0 and a component that stays exactly 0: the scale is 0, the
    # error 0, their quotient NaN at every attempt.
    ode, _ = system(pool, ["x", "z"], ["x", "0"])
    with pytest.raises(v.OdeError, match="E-ODE-021"):
        rk45(ode, [1.0, 0.0], 1.0, atol=0.0)
    with pytest.raises(v.OdeError, match="E-ODE-022"):
        rk45(ode, [1.0, 0.0], 1.0, atol=0.0, max_steps=5)
    assert len(rk45(ode, [1.0, 0.0], 1.0, atol=1e-12)) > 1


def test_a_step_kept_only_because_it_is_tiny_warns_once(pool):
    ode, _ = system(pool, ["x"], ["x"])
    # The smallest step allowed is 0.1, and a tolerance no step of that size
    # can meet: every step is accepted with too large an error.
    kw = dict(h_init=0.1, h_min=0.1, h_max=0.1, rtol=1e-15, atol=0.0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tr = rk45(ode, [1.0], 1.0, **kw)
    assert tr.t[-1] == 1.0 and len(tr) >= 11
    assert [w.category for w in caught] == [UserWarning]
    assert "at t = 0 " in str(caught[0].message) and "2·h_min" in str(caught[0].message)
    assert caught[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="2·h_min"):
            rk45(ode, [1.0], 1.0, **kw)
        rk45(ode, [1.0], 1.0)  # no warning when the tolerance is met



def test_a_step_forced_across_a_singularity_says_the_result_may_be_wrong(pool):
    # y' = 1/(t − 1) has no solution through t = 1; the step control still
    # reaches t = 2 with steps of the smallest size, so the warning must name
    # the step, its error estimate and that the value may be wrong.
    ode, _ = system(pool, ["y"], ["1/(t - 1)"])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tr = v.ode_integrate_rk45(ode, [0.0], 0.0, 2.0)
    assert tr.t[-1] == 2.0
    assert [w.category for w in caught] == [UserWarning]
    text = str(caught[0].message)
    start = float(text.split("at t = ")[1].split(" ")[0])
    assert abs(start - 1.0) < 1e-6
    step = float(text.split("a step of size ")[1].split(" ")[0])
    assert 0 < step <= 2e-12
    ratio = float(text.split("its error estimate, ")[1].split(" ")[0])
    assert ratio > 1
    assert "the result from there on may be wrong" in text

# ---- runtime ---------------------------------------------------------------------------


def test_cancellation_from_another_thread_stops_a_long_run(pool, cancel_soon):
    ode, _ = system(pool, ["x", "p"], ["p", "-x"])
    cancel_soon(0.05)
    # 10^12 steps: no machine finishes this before the cancellation.
    with pytest.raises(v.BudgetExceededError) as info:
        rk45(ode, [1.0, 0.0], 1e9, h_max=1e-3, max_steps=10**13)
    assert info.value.code == "E-BUDGET-003"


def test_a_step_budget_stops_the_integration_without_a_trajectory(pool):
    ode, _ = system(pool, ["x"], ["x"])
    v.push_budget(max_steps=50)
    try:
        with pytest.raises(v.BudgetExceededError, match="E-BUDGET-002"):
            v.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=0.001)
    finally:
        v.pop_budget()
    # A stop of an earlier call does not leak into the next one.
    assert len(v.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=0.5)) == 3


# ---- sensitivity and adjoint systems -----------------------------------------------------


def assert_same(exprs, texts, names):
    syms = {n: sympy.Symbol(n) for n in names}
    for e, text in zip(exprs, texts, strict=True):
        assert sympy.simplify(to_sympy(e, syms) - sympy.sympify(text, locals=syms)) == 0, (str(e), text)


def test_sensitivity_system_structure(pool):
    ode, s = system(pool, ["x"], ["-k*x"], ["k"])
    sens = v.sensitivity_system(ode, [s["k"]])
    ext = sens.extended_ode
    assert [str(e) for e in ext.state_vars()] == ["x", "dS_x_k"]
    assert [str(e) for e in ext.derivatives()] == ["dx/dt", "ddS_x_k/dt"]
    assert_same(ext.rhs(), ["-k*x", "-k*dS_x_k - x"], ["k", "x", "dS_x_k"])
    # The simplifier's normal form, not only an equal value.
    assert ext.rhs()[1] == v.simplify(-s["k"] * pool.symbol("dS_x_k") - s["x"])
    assert (sens.original_dim, sens.n_params) == (1, 1) and repr(sens) == "SensitivitySystem(dim=1, n_params=1)"

    empty = v.sensitivity_system(ode, [])
    assert empty.n_params == 0 and empty.extended_ode.rhs() == ode.rhs()

    ode2, s2 = system(pool, ["y0", "y1"], ["p0*y1", "p1*y0**2"], ["p0", "p1"])
    sens2 = v.sensitivity_system(ode2, [s2["p0"], s2["p1"]])
    assert [str(e) for e in sens2.extended_ode.state_vars()][2:] == ["dS_y0_p0", "dS_y1_p0", "dS_y0_p1", "dS_y1_p1"]
    assert_same(sens2.extended_ode.rhs()[2:],
                ["p0*dS_y1_p0 + y1", "2*p1*y0*dS_y0_p0", "p0*dS_y1_p1", "2*p1*y0*dS_y0_p1 + y0**2"],
                ["p0", "p1", "y0", "y1", "dS_y0_p0", "dS_y1_p0", "dS_y0_p1", "dS_y1_p1"])
    # With respect to k + 1 or 3 the Jacobian column would read 0 (dS/dt = −k·S,
    # where the sensitivity to p = k + 1 needs −x too); a state or the time is
    # not a parameter. Each is refused, not built.
    for bad in (s["k"] + 1, pool.integer(3), s["x"], s["t"]):
        with pytest.raises(v.OdeError, match="cannot differentiate with respect to") as info:
            v.sensitivity_system(ode, [s["k"], bad])
        assert info.value.code == "E-ODE-003"

    with pytest.raises(v.OdeError) as info:
        v.sensitivity_system(v.ODE([s["x"]], [pool.func("f", [s["x"]])], s["t"]), [s["k"]])
    assert info.value.code == "E-ODE-003" and "differentiation error: " in str(info.value)
    assert "'f'" in str(info.value)
    with pytest.raises(v.PoolError):
        v.sensitivity_system(ode, [v.ExprPool().symbol("k")])


def test_forward_sensitivities_match_finite_differences(pool):
    integrate = pytest.importorskip("scipy.integrate")
    # Lotka–Volterra with parameters a and b.
    ode, s = system(pool, ["x", "y"], ["a*x - x*y", "x*y - b*y"], ["a", "b"])
    a, b, t1 = 1.3, 0.7, 2.0
    sens = v.sensitivity_system(ode, [s["a"], s["b"]]).extended_ode
    numeric = v.ODE(sens.state_vars(), [v.subs(r, {s["a"]: pool.float(a), s["b"]: pool.float(b)}) for r in sens.rhs()],
                    s["t"])
    got = rk45(numeric, [1.0, 0.5] + [0.0] * 4, t1, rtol=1e-11, atol=1e-13).y_final()

    def final(pa, pb):
        f = lambda _, w: [pa * w[0] - w[0] * w[1], w[0] * w[1] - pb * w[1]]
        return integrate.solve_ivp(f, (0, t1), [1.0, 0.5], method="DOP853", rtol=1e-13, atol=1e-14).y[:, -1]

    d = 1e-5
    fd_a = (final(a + d, b) - final(a - d, b)) / (2 * d)
    fd_b = (final(a, b + d) - final(a, b - d)) / (2 * d)
    assert max(abs(got[2 + i] - fd_a[i]) for i in range(2)) < 1e-6
    assert max(abs(got[4 + i] - fd_b[i]) for i in range(2)) < 1e-6


def test_adjoint_system_structure(pool):
    ode, s = system(pool, ["x", "y"], ["a*x + b*y", "c*x"], ["a", "b", "c"])
    g0, g1 = pool.symbol("g0"), pool.symbol("g1")
    adj = v.adjoint_system(ode, [g0, g1])
    assert isinstance(adj, v.ODE)
    assert [str(e) for e in adj.state_vars()] == ["lambda_x", "lambda_y"]
    assert [str(e) for e in adj.derivatives()] == ["dlambda_x/dt", "dlambda_y/dt"]
    assert_same(adj.rhs(), ["-(a*lambda_x + c*lambda_y)", "-b*lambda_x"], ["a", "b", "c", "lambda_x", "lambda_y"])
    assert repr(adj).endswith("\n  lambda_x(0) = g0\n  lambda_y(0) = g1\n)")
    # A shorter gradient leaves the other states free; a longer one is cut.
    assert "lambda_y(0)" not in repr(v.adjoint_system(ode, [g0]))
    assert repr(v.adjoint_system(ode, [g0, g1, pool.symbol("g2")])).count("(0) =") == 2
    with pytest.raises(v.OdeError, match="E-ODE-003"):
        v.adjoint_system(v.ODE([s["x"]], [pool.func("f", [s["x"]])], s["t"]), [g0])
    # A state that is not a symbol: the Jacobian would read 0 and give λ' = 0
    # (and dS/dt = −x − 1) for x + 1 with rate −k·(x + 1). Refused by both.
    shifted = v.ODE([s["x"] + 1], [-s["a"] * (s["x"] + 1)], s["t"])
    for build in (lambda: v.adjoint_system(shifted, [g0]), lambda: v.sensitivity_system(shifted, [s["a"]])):
        with pytest.raises(v.OdeError, match="a state must be a symbol") as info:
            build()
        assert info.value.code == "E-ODE-003"


def test_made_names_that_clash_with_the_system_are_refused(pool):
    # The sensitivity and adjoint symbols are named from the states and the
    # parameters; a name that is already taken would merge two unknowns (the
    # adjoint of x·lambda_x read lambda_x² where two different symbols multiply).
    a, ab, bc, c, t, x, k = (pool.symbol(n) for n in ["a", "a_b", "b_c", "c", "t", "x", "k"])
    taken, lam = pool.symbol("dS_x_k"), pool.symbol("lambda_x")
    cases = [
        (lambda: v.sensitivity_system(v.ODE([a, ab], [-bc * a, -c * ab], t), [bc, c]),
         "dS_a_b_c of a_b with respect to c is also the name made for a with respect to b_c"),
        (lambda: v.sensitivity_system(v.ODE([x, taken], [-k * x, x], t), [k]), "dS_x_k of x with respect to k is already"),
        (lambda: v.sensitivity_system(v.ODE([x], [-k * x + taken], t), [k]), "dS_x_k of x with respect to k is already"),
        (lambda: v.adjoint_system(v.ODE([x, lam], [x * lam, x], t), []), "lambda_x of x is already"),
    ]
    for build, text in cases:
        with pytest.raises(v.OdeError, match=text) as info:
            build()
        assert info.value.code == "E-ODE-003"
    # The same pair twice is the same unknown twice, not a clash.
    assert [str(e) for e in v.sensitivity_system(v.ODE([x], [-k * x], t), [k, k]).extended_ode.state_vars()] == [
        "x", "dS_x_k", "dS_x_k"]


def test_adjoint_at_zero_is_the_gradient_of_a_linear_objective(pool):
    integrate = pytest.importorskip("scipy.integrate")
    rng = random.Random(7)
    n, t1 = 3, 1.5
    a = [[sympy.Rational(rng.randint(-4, 4), 4) for _ in range(n)] for _ in range(n)]
    c = [rng.uniform(-1, 1) for _ in range(n)]
    texts = [" + ".join(f"({a[i][j]})*y{j}" for j in range(n)) for i in range(n)]
    ode, s = system(pool, [f"y{i}" for i in range(n)], texts)
    adj = v.adjoint_system(ode, [pool.float(ci) for ci in c])
    # λ' = −Aᵀλ runs backwards from λ(T) = c: forwards in T − t it is λ' = Aᵀλ.
    backwards = v.ODE(adj.state_vars(), [-r for r in adj.rhs()], s["t"])
    grad = rk45(backwards, c, t1, rtol=1e-11, atol=1e-13).y_final()

    def objective(y0):
        f = lambda _, w: [sum(float(a[i][j]) * w[j] for j in range(n)) for i in range(n)]
        end = integrate.solve_ivp(f, (0, t1), y0, method="DOP853", rtol=1e-13, atol=1e-14).y[:, -1]
        return sum(ci * e for ci, e in zip(c, end))

    y0, d = [0.3, -0.2, 0.5], 1e-4
    for k in range(n):
        up, down = list(y0), list(y0)
        up[k] += d
        down[k] -= d
        assert abs(grad[k] - (objective(up) - objective(down)) / (2 * d)) < 1e-7


# ---- hybrid systems and events -------------------------------------------------------------


def test_events_and_hybrid_systems(pool):
    t, h, vel = pool.symbol("t"), pool.symbol("h"), pool.symbol("v")
    ode = v.ODE([h, vel], [vel, pool.integer(-10)], t)
    bounce = v.Event.new("bounce", h, [(vel, -vel)])
    assert repr(bounce) == "Event(name='bounce', direction=0)"
    assert bounce.falling() is None and repr(bounce) == "Event(name='bounce', direction=-1)"
    hit = v.Event.new(name="hit", condition=vel, reset_map=[])
    hit.falling()
    assert hit.rising() is None and repr(hit) == "Event(name='hit', direction=1)"

    hybrid = v.HybridODE.new(ode)
    assert hybrid.n_events == 0 and hybrid.guards() == []
    assert repr(hybrid) == "Continuous dynamics:\n  dh/dt = v\n  dv/dt = -10"
    one = hybrid.add_event(bounce)
    assert hybrid.n_events == 0 and one.n_events == 1 and one.guards() == [h]
    # The event was copied: changing it later leaves the system as it was.
    bounce.rising()
    two = one.add_event(hit).add_event(hit)
    assert two.guards() == [h, vel, vel]
    half = pool.rational(-1, 2) * vel
    damped = v.HybridODE.new(ode).add_event(v.Event.new("d", h, [(vel, half), (h, pool.integer(0))]))
    assert repr(two) == ("Continuous dynamics:\n  dh/dt = v\n  dv/dt = -10\nEvents:\n"
                         f"  event 'bounce' ↓ [h]: v := {-vel}\n  event 'hit' ↑ [v]: no reset\n"
                         "  event 'hit' ↑ [v]: no reset")
    assert repr(damped).endswith(f"  event 'd' ↕ [h]: v := {half}, h := 0")

    with pytest.raises(TypeError, match="Event"):
        v.Event.rising(hybrid)
    with pytest.raises(TypeError, match="argument 'reset_map'.*PyTuple"):
        v.Event.new("e", h, [[vel, h]])
    with pytest.raises(TypeError, match="argument 'name'"):
        v.Event.new(1, h, [])
    # An event's ids mean nothing in another pool.
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        hybrid.add_event(v.Event.new("x", other.symbol("h"), []))
    with pytest.raises(v.PoolError):
        v.Event.new("x", h, [(other.symbol("v"), vel)])
    for cls in (v.HybridODE, v.Event, v.SensitivitySystem):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()
