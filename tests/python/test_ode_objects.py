"""ODE and DAE objects, lowering, Pantelides index reduction and acausal models."""
import math
import random

import pytest
import sympy

import vantorel as v
from oracles import to_sympy


@pytest.fixture
def pool():
    return v.ExprPool()


def names(exprs):
    return [str(e) for e in exprs]


def test_ode_construction_display_and_ic(pool):
    x, vel, t = pool.symbol("x"), pool.symbol("v"), pool.symbol("t")
    ode = v.ODE([x, vel], [vel, -x], t)
    assert ode.order == 2
    assert names(ode.derivatives()) == ["dx/dt", "dv/dt"]
    assert repr(ode) == f"ODE(\n  dx/dt = v\n  dv/dt = {-x}\n)"
    with_ic = ode.with_ic(x, pool.integer(1))
    assert repr(with_ic).endswith("\n  x(0) = 1\n)")
    assert "(0)" not in repr(ode)  # the original is unchanged
    same = v.ODE.new([x, vel], [vel, -x], t)
    assert same.derivatives() == ode.derivatives() and same.rhs() == ode.rhs()
    assert v.ODE.new([], [], t).order == 0
    # A state that is not a symbol shares the derivative symbol d?/dt.
    assert names(v.ODE([2 * x], [x], t).derivatives()) == ["d?/dt"]


def test_ode_autonomy_and_simplify(pool):
    x, t = pool.symbol("x"), pool.symbol("t")
    assert v.ODE([x], [-x], t).is_autonomous()
    assert not v.ODE([x], [v.sin(t) * x], t).is_autonomous()
    simplified = v.ODE([x], [x + x - x], t).simplify_rhs()
    assert simplified.rhs() == [x]


@pytest.mark.parametrize("call, code", [
    (lambda p, x, vel, t: v.ODE([x, vel], [vel], t), "E-ODE-001"),
    (lambda p, x, vel, t: v.ODE.new([x], [], t), "E-ODE-001"),
    (lambda p, x, vel, t: v.lower_to_first_order(x, x, 0, t), "E-ODE-002"),
])
def test_ode_errors(pool, call, code):
    x, vel, t = pool.symbol("x"), pool.symbol("v"), pool.symbol("t")
    with pytest.raises(v.OdeError) as info:
        call(pool, x, vel, t)
    assert info.value.code == code
    assert info.value.remediation


def test_pool_mixing_is_refused(pool):
    other = v.ExprPool()
    x, t = pool.symbol("x"), pool.symbol("t")
    for call in (lambda: v.ODE([x], [x], other.symbol("t")),
                 lambda: v.ODE([x], [other.symbol("y")], t),
                 lambda: v.ODE([x], [x], t).with_ic(other.symbol("x"), x),
                 lambda: v.lower_to_first_order(x, x, 2, other.symbol("t")),
                 lambda: v.DAE.new([x], [x], [other.symbol("dx")], t)):
        with pytest.raises(v.PoolError):
            call()


def test_lowering_is_satisfied_by_the_solution(pool):
    x, t, z = pool.symbol("x"), pool.symbol("t"), pool.symbol("z")
    ode = v.lower_to_first_order(x, -4 * x, 2, t)
    assert ode.order == 2 and ode.state_vars() == [x, pool.symbol("x_1")]
    assert ode.rhs() == [pool.symbol("x_1"), -4 * x]
    # Oracle: x = C1 cos 2t + C2 sin 2t with x_1 = x' satisfies the system.
    T, C1, C2 = sympy.symbols("t C1 C2")
    sol = C1 * sympy.cos(2 * T) + C2 * sympy.sin(2 * T)
    values = {"x": sol, "x_1": sympy.diff(sol, T)}
    for state, rhs in zip(ode.state_vars(), ode.rhs()):
        lhs = sympy.diff(values[str(state)], T)
        assert sympy.simplify(lhs - to_sympy(rhs).subs({sympy.Symbol(k): e for k, e in values.items()})) == 0
    assert names(v.lower_to_first_order(2 * z, z, 3, t).state_vars()) == ["x", "x_1", "x_2"]
    assert v.lower_to_first_order(x, t, 1, t).rhs() == [t]


@pytest.mark.parametrize("x_domain, t_domain", [("complex", "real"), ("positive", "real"), ("integer", "real"),
                                                ("real", "complex"), ("complex", "complex")])
def test_lowering_keeps_the_unknown_of_any_domain(pool, x_domain, t_domain):
    # The rhs names the given x: the first state is that x, not a real
    # namesake that would leave it a free constant (then dsolve_system gave
    # x(t) = C1 + C2·t − 2·t²·x for x'' = −4x).
    x, t = pool.symbol("x", x_domain), pool.symbol("t", t_domain)
    ode = v.lower_to_first_order(x, -4 * x, 2, t)
    assert ode.state_vars() == [x, pool.symbol("x_1")]
    traj = v.ode_integrate_rk4(ode, [1.0, 0.0], 0.0, 1.0, 0.001)
    assert traj.y_final()[0] == pytest.approx(math.cos(2.0), abs=1e-9)
    T = sympy.Symbol("t")
    sol = v.dsolve_system(ode)
    X = to_sympy(sol["y_of_t"][0]).subs(sympy.Symbol("t"), T)
    assert sympy.Symbol("x") not in X.free_symbols
    assert sympy.simplify(sympy.diff(X, T, 2) + 4 * X) == 0


def test_dae_object(pool):
    x, dx, t = pool.symbol("x"), pool.symbol("dx"), pool.symbol("t")
    empty = v.DAE.new([], [], [], t)
    assert (empty.n_equations, empty.n_variables, empty.index) == (0, 0, None)
    assert repr(empty) == "DAE(\n\n)"
    d = v.DAE.new([dx - x], [x], [dx], t)
    assert repr(d) == f"DAE(\n  {dx - x} = 0\n)"
    assert d.time_var == t and d.variables() == [x] and d.derivatives() == [dx]
    with pytest.raises(ValueError, match="same length"):
        v.DAE.new([dx - x], [x, t], [dx], t)
    with pytest.raises(TypeError):
        v.DAE(d)


def pendulum(pool, with_velocities=True):
    s = {n: pool.symbol(n) for n in "x y u v lam dx dy du dv dlam g t".split()}
    eqs = [s["dx"] - s["u"], s["dy"] - s["v"], s["du"] + s["lam"] * s["x"],
           s["dv"] + s["lam"] * s["y"] - s["g"], s["x"] ** 2 + s["y"] ** 2 - 1]
    return s, v.DAE.new(eqs, [s[n] for n in "x y u v lam".split()],
                        [s[n] for n in "dx dy du dv dlam".split()], s["t"])


def test_pantelides(pool):
    x, dx, t = pool.symbol("x"), pool.symbol("dx"), pool.symbol("t")
    matched = v.pantelides(v.DAE.new([dx - x], [x], [dx], t))
    assert matched.index == 0 and matched.n_equations == 1
    s, d = pendulum(pool)
    reduced = v.pantelides(d)
    assert reduced.index == 2
    assert reduced.equations()[:5] == d.equations()
    # The constraint's second derivative is among the added equations (SymPy
    # differentiates it along x' = dx, with ddx/dt standing for x'').
    T = sympy.Symbol("t")
    X, Y = sympy.Function("X")(T), sympy.Function("Y")(T)
    second = sympy.diff(X ** 2 + Y ** 2 - 1, T, 2)
    rename = {sympy.Derivative(X, (T, 2)): sympy.Symbol("ddx/dt"), sympy.Derivative(Y, (T, 2)): sympy.Symbol("ddy/dt"),
              sympy.Derivative(X, T): sympy.Symbol("dx"), sympy.Derivative(Y, T): sympy.Symbol("dy"),
              X: sympy.Symbol("x"), Y: sympy.Symbol("y")}
    second = second.subs(rename)
    assert any(sympy.expand(to_sympy(e) - second) == 0 for e in reduced.equations()[5:])
    # An equation with no unknown in it never matches: structurally singular.
    with pytest.raises(ValueError, match=r"^DAE is structurally inconsistent$"):
        v.pantelides(v.DAE.new([pool.integer(1)], [x], [dx], t))
    with pytest.raises(ValueError, match=r"^differentiation error: cannot differentiate unknown function"):
        v.pantelides(v.DAE.new([dx - pool.symbol("z"), pool.func("opaque_fn", [x]) - t], [x, pool.symbol("z")],
                               [dx, pool.symbol("dz")], t))


def test_components(pool):
    r = v.resistor("R1", pool.symbol("R"))
    assert list(r) == ["name", "n_equations", "n_ports", "component"]
    assert (r["name"], r["n_equations"], r["n_ports"]) == ("R1", 1, 2)
    comp = r["component"]
    assert repr(comp) == 'Component(name="R1", n_ports=2, n_equations=1)'
    port = comp.port("R1.p")
    assert (port.name, str(port.potential), str(port.flow)) == ("R1.p", "R1.p.v", "R1.p.i")
    assert comp.port("p") is None
    assert [p.name for p in comp.ports()] == ["R1.p", "R1.n"]
    assert v.capacitor("C1", pool.symbol("Cap"))["n_equations"] == 2


def test_rc_circuit_flattens_in_order(pool):
    V = v.voltage_source("V1", pool.symbol("V"))["component"]
    R = v.resistor("R1", pool.symbol("R"))["component"]
    C = v.capacitor("C1", pool.symbol("Cap"))["component"]
    system = v.AcausalSystem(pool)
    for c in (V, R, C):
        system.add_component(c)
    system.connect(V.port("V1.p"), R.port("R1.p"))
    system.connect(R.port("R1.n"), C.port("C1.p"))
    system.connect(C.port("C1.n"), V.port("V1.n"))
    t = pool.symbol("t")
    dae = system.flatten(t)
    ports = [f"{c}.{pn}.{q}" for c in ("V1", "R1", "C1") for pn in "pn" for q in "vi"]
    assert names(dae.variables()) == ports + ["C1.vc"]
    assert names(dae.derivatives()) == [f"d{n}/dt" for n in ports + ["C1.vc"]]
    assert dae.n_equations == 10 and dae.index is None
    eqs = [to_sympy(e) for e in dae.equations()]
    sym = sympy.Symbol
    assert eqs[4] == sym("V1.p.v") - sym("R1.p.v") and eqs[5] == sym("V1.p.i") + sym("R1.p.i")
    assert eqs[3] == sym("C1.vc") - sym("C1.p.v") + sym("C1.n.v")
    again = system.flatten(t)
    assert again.equations() == dae.equations() and again.variables() == dae.variables()
    # Adding a component twice repeats its equations, not its variables.
    system.add_component(R)
    assert system.flatten(t).n_equations == 11 and system.flatten(t).n_variables == 13
    assert v.AcausalSystem(pool).flatten(t).n_equations == 0
    with pytest.raises(v.PoolError):
        system.add_component(v.resistor("R2", v.ExprPool().symbol("R"))["component"])


def test_pantelides_stops_on_a_step_budget(pool):
    _, d = pendulum(pool)
    v.push_budget(max_steps=3)
    try:
        with pytest.raises(v.BudgetExceededError, match="E-BUDGET-002"):
            v.pantelides(d)
    finally:
        v.pop_budget()
    assert v.pantelides(d).index == 2  # no stale stop is left behind


def circuit(pool, parts, wires):
    """An AcausalSystem of the given components, wired port name to port name."""
    system = v.AcausalSystem(pool)
    comps = {}
    for make, name, value in parts:
        comps[name] = make(name, value)["component"]
        system.add_component(comps[name])
    port = lambda full: comps[full.split(".")[0]].port(full)
    for a, b in wires:
        system.connect(port(a), port(b))
    return system, comps


def satisfied_by(dae, solution):
    """Whether every equation of dae vanishes when each variable X is its
    solution in t and each jet d…dX/dt…/dt the matching derivative."""
    T = sympy.Symbol("t")
    rename = {}
    for name, f in solution.items():
        for k in range(4):
            rename[sympy.Symbol("d" * k + name + "/dt" * k)] = sympy.diff(f, T, k)
    return all(sympy.simplify(to_sympy(e).subs(rename)) == 0 for e in dae.equations())


def test_flattened_networks_are_refused_as_underdetermined(pool):
    # The built-in components carry no flow balance, so each two-pin part
    # leaves one unknown that no equation fixes; index reduction says so with
    # the counts rather than reporting index 0.
    t = pool.symbol("t")
    V, R, R2, C = pool.symbol("V"), pool.symbol("R"), pool.symbol("R2"), pool.symbol("Cap")
    cases = {
        "series RC": ([(v.voltage_source, "V1", V), (v.resistor, "R1", R), (v.capacitor, "C1", C)],
                      [("V1.p", "R1.p"), ("R1.n", "C1.p"), ("C1.n", "V1.n")], 10, 13),
        "voltage divider": ([(v.voltage_source, "V1", V), (v.resistor, "R1", R), (v.resistor, "R2", R2)],
                            [("V1.p", "R1.p"), ("R1.n", "R2.p"), ("R2.n", "V1.n")], 9, 12),
        "loop of two sources": ([(v.voltage_source, "V1", V), (v.voltage_source, "V2", R)],
                                [("V1.p", "V2.p"), ("V1.n", "V2.n")], 6, 8),
        "unconnected resistor": ([(v.resistor, "R1", R)], [], 1, 4),
        "duplicate connection": ([(v.voltage_source, "V1", V), (v.resistor, "R1", R), (v.capacitor, "C1", C)],
                                 [("V1.p", "R1.p"), ("V1.p", "R1.p"), ("R1.n", "C1.p"), ("C1.n", "V1.n")], 12, 13),
    }
    for what, (parts, wires, n_eq, n_var) in cases.items():
        dae = circuit(pool, parts, wires)[0].flatten(t)
        assert (dae.n_equations, dae.n_variables) == (n_eq, n_var), what
        expected = (f"DAE is structurally underdetermined: fewer equations ({n_eq}) "
                    f"than unknowns ({n_var}, one per derivative chain)")
        for reduce in (v.pantelides, v.dae_index_reduce):
            with pytest.raises(ValueError) as info:
                reduce(dae)
            assert str(info.value) == expected, what
    # A port wired to itself gives v − v, which fixes nothing: structurally
    # singular, named before the count, and left to elimination to describe.
    selfwired = circuit(pool, [(v.resistor, "R1", R)], [("R1.p", "R1.p")])[0].flatten(t)
    assert selfwired.n_equations == 3
    with pytest.raises(ValueError, match=r"^DAE is structurally inconsistent$"):
        v.pantelides(selfwired)
    assert v.dae_index_reduce(selfwired).used_rosenfeld_groebner


def test_completed_circuits_reduce_to_the_circuit_laws(pool):
    # Completed by hand with each part's flow balance p.i + n.i = 0 and a
    # ground at V1.n, the flattened equations are square; the reduction must
    # then keep the closed-form circuit solution, differentiated equations
    # included.
    t = pool.symbol("t")
    V, R, C = pool.symbol("V"), pool.symbol("R"), pool.symbol("Cap")
    T, Vs, Rs, Cs = sympy.symbols("t V R Cap")

    def completed(parts, wires, balanced):
        system, comps = circuit(pool, parts, wires)
        dae = system.flatten(t)
        extra = [comps[n].port(n + ".p").flow + comps[n].port(n + ".n").flow for n in balanced]
        extra.append(comps["V1"].port("V1.n").potential)
        return v.DAE.new(dae.equations() + extra, dae.variables(), dae.derivatives(), t)

    # Series RC charged from 0: v_C = V(1 − e^(−t/RC)), the loop current i.
    rc = completed([(v.voltage_source, "V1", V), (v.resistor, "R1", R), (v.capacitor, "C1", C)],
                   [("V1.p", "R1.p"), ("R1.n", "C1.p"), ("C1.n", "V1.n")], ["R1", "C1"])
    vc = Vs * (1 - sympy.exp(-T / (Rs * Cs)))
    i = Vs / Rs * sympy.exp(-T / (Rs * Cs))
    rc_solution = {"C1.vc": vc, "V1.p.v": Vs, "V1.n.v": 0, "R1.p.v": Vs, "R1.n.v": vc, "C1.p.v": vc, "C1.n.v": 0,
                   "V1.p.i": -i, "R1.p.i": i, "R1.n.i": -i, "C1.p.i": i, "C1.n.i": -i, "V1.n.i": i}
    assert satisfied_by(rc, rc_solution)
    assert not satisfied_by(rc, {**rc_solution, "C1.vc": Vs * (1 - sympy.exp(-T / Rs))})  # the oracle bites
    r = v.dae_index_reduce(rc)
    assert r.used_pantelides and repr(r) == "DaeIndexReduction(pantelides, differentiation_steps=0)"
    # A capacitor across a source: its voltage is fixed, so the constraint is
    # differentiated to give the current, which the solution must satisfy.
    src = pool.func("sin", [t])
    par = completed([(v.voltage_source, "V1", src), (v.capacitor, "C1", C)],
                    [("V1.p", "C1.p"), ("C1.n", "V1.n")], ["C1"])
    i = Cs * sympy.cos(T)
    par_solution = {"C1.vc": sympy.sin(T), "V1.p.v": sympy.sin(T), "C1.p.v": sympy.sin(T), "V1.n.v": 0, "C1.n.v": 0,
                    "C1.p.i": i, "C1.n.i": -i, "V1.p.i": -i, "V1.n.i": i}
    r = v.dae_index_reduce(par)
    assert r.used_pantelides and "differentiation_steps=0" not in repr(r)
    reduced = r.dae()
    assert reduced.index >= 1 and reduced.n_equations > par.n_equations
    assert satisfied_by(reduced, par_solution)


def test_random_series_loops_keep_their_closed_form_solution(pool):
    # A source V1 driving resistors and capacitors in one loop, every node
    # joining two ports, completed with the flow balances of all parts but the
    # source and a ground at V1.n. The loop current is i; with a resistance
    # R_tot and 1/C_eq = Σ 1/C_j, charging from rest gives Σ v_Cj = V(1 − e^(−t/τ))
    # with τ = R_tot·C_eq, v_Cj = (C_eq/C_j)·that, i = (V/R_tot)e^(−t/τ). With no
    # resistor the capacitors sit across a source sin t: v_Cj = (C_eq/C_j)·sin t,
    # i = C_eq·cos t, and only a differentiated constraint gives i.
    rng = random.Random(2412)
    T, Vs = sympy.symbols("t V")
    t = pool.symbol("t")
    for trial in range(24):
        kinds = [rng.choice("RC") for _ in range(rng.randint(1, 4))]
        if "C" not in kinds:
            kinds[rng.randrange(len(kinds))] = "C"
        values = [rng.randint(1, 9) for _ in kinds]
        resistive = "R" in kinds
        parts = [(v.voltage_source, "V1", pool.symbol("V") if resistive else pool.func("sin", [t]))]
        names = [f"{k}{j}" for j, k in enumerate(kinds)]
        for name, k, val in zip(names, kinds, values):
            parts.append((v.resistor if k == "R" else v.capacitor, name, pool.integer(val)))
        wires = ([("V1.p", names[0] + ".p")] + [(a + ".n", b + ".p") for a, b in zip(names, names[1:])]
                 + [(names[-1] + ".n", "V1.n")])
        system, comps = circuit(pool, parts, wires)
        flat = system.flatten(t)
        extra = [comps[n].port(n + ".p").flow + comps[n].port(n + ".n").flow for n in names]
        extra.append(comps["V1"].port("V1.n").potential)
        dae = v.DAE.new(flat.equations() + extra, flat.variables(), flat.derivatives(), t)
        assert dae.n_equations == dae.n_variables, kinds

        c_eq = 1 / sum(sympy.Rational(1, c) for k, c in zip(kinds, values) if k == "C")
        if resistive:
            r_tot = sum(r for k, r in zip(kinds, values) if k == "R")
            drive, i = Vs * (1 - sympy.exp(-T / (r_tot * c_eq))), Vs / r_tot * sympy.exp(-T / (r_tot * c_eq))
            top = Vs
        else:
            drive, i, top = sympy.sin(T), c_eq * sympy.cos(T), sympy.sin(T)
        solution = {"V1.p.v": top, "V1.n.v": 0, "V1.p.i": -i, "V1.n.i": i}
        node = top
        for name, k, val in zip(names, kinds, values):
            drop = val * i if k == "R" else c_eq / val * drive
            if k == "C":
                solution[name + ".vc"] = drop
            solution.update({name + ".p.v": node, name + ".n.v": node - drop, name + ".p.i": i, name + ".n.i": -i})
            node = node - drop
        assert sympy.simplify(node) == 0, kinds  # the drops close the loop

        r = v.dae_index_reduce(dae)
        assert r.used_pantelides, kinds
        differentiated = "differentiation_steps=0" not in repr(r)
        assert differentiated == (not resistive), (kinds, repr(r))
        assert satisfied_by(r.dae(), solution), kinds
