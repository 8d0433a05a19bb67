"""dsolve_system: symbolic compartment systems with their gap side condition
and note, the refusals E-ODE-030 … 032, and random constant rational systems
(with and without forcing) whose answers are checked by substitution and whose
fundamental matrix is compared with SymPy's exp(A·t)."""
import random

import mpmath
import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy

T = sympy.Symbol("t")
SAMPLED = "numerically_consistent: the residual was checked by sampling, not proved zero"


def _system(pool, rhs_texts, states=("x", "y", "z")):
    names = {n: pool.symbol(n) for n in ("t", "ka", "ke", "a") + tuple(states)}
    vars_ = [names[s] for s in states[: len(rhs_texts)]]
    rhs = [from_sympy(pool, sympy.sympify(r), names) for r in rhs_texts]
    return v.ODE(vars_, rhs, names["t"]), names


def _to_sympy(e, answer):
    names = {str(c): sympy.Symbol(str(c)) for c in answer["constants"]}
    names.update({n: sympy.Symbol(n) for n in ("t", "ka", "ke", "a")})
    return to_sympy(e, names)


def _substitution_holds(rhs_texts, answer, states=("x", "y", "z"), params=None):
    """y_i' − f_i(t, y) vanishes at random t, constants and parameters."""
    ys = [_to_sympy(e, answer) for e in answer["y_of_t"]]
    subs = {sympy.Symbol(s): y for s, y in zip(states, ys)}
    rng = random.Random(121)
    for text, y in zip(rhs_texts, ys):
        residual = sympy.diff(y, T) - sympy.sympify(text).subs(subs)
        symbols = sorted(residual.free_symbols, key=str)
        f = sympy.lambdify(symbols, residual, "mpmath")
        for _ in range(5):
            point = {s: (params or {}).get(str(s), rng.uniform(0.2, 1.7)) for s in symbols}
            assert abs(complex(f(*[point[s] for s in symbols]))) < 1e-9, (text, y, residual)
    return True


def test_compartments_with_symbolic_rates():
    pool = v.ExprPool()
    rhs = ["-ka*x", "ka*x - ke*y"]
    ode, n = _system(pool, rhs)
    answer = v.dsolve_system(ode)
    assert list(answer) == ["state_vars", "y_of_t", "constants", "fundamental_matrix", "method", "side_conditions",
                            "notes"]
    assert answer["method"] == "linear_system_putzer"
    assert [str(c) for c in answer["constants"]] == ["C1", "C2"]
    (condition,) = answer["side_conditions"]
    gap = [note for note in answer["notes"] if note.startswith("two eigenvalues of the coefficient matrix differ by ")]
    assert len(gap) == 1 and condition.endswith(" ≠ 0")
    assert _substitution_holds(rhs, answer)
    # Settled by a fact: no side condition, no gap note.
    facts = v.Assumptions(pool)
    facts.refine(pool.pred_ne(n["ka"] - n["ke"], pool.integer(0)))
    settled = v.dsolve_system(ode, facts)
    assert settled["side_conditions"] == [] and not any(s.startswith("two eigenvalues") for s in settled["notes"])
    # Equal numeric rates: one eigenvalue twice, the confluent t·e^(−2t) form.
    equal = ["-2*x", "2*x - 2*y"]
    ode2, _ = _system(pool, equal)
    answer2 = v.dsolve_system(ode2)
    assert answer2["side_conditions"] == [] and answer2["notes"] == []
    E = sympy.Matrix([[_to_sympy(e, answer2) for e in row] for row in answer2["fundamental_matrix"]])
    assert sympy.simplify(E - sympy.Matrix([[-2, 0], [2, -2]]).multiply(sympy.eye(2)).__mul__(T).exp()) == sympy.zeros(2)
    with pytest.raises(v.PoolError):
        v.dsolve_system(ode, v.Assumptions(v.ExprPool()))
    with pytest.raises(TypeError):
        v.dsolve_system(pool.symbol("x"))


@pytest.mark.parametrize("rhs,code,fragment", [
    (["t*x"], "E-ODE-031", "depends on t"),
    (["x*y", "y"], "E-ODE-030", "still depends on y"),
    (["x + sin(x)"], "E-ODE-030", "still depends on x"),
    (["x + y", "x + a*z", "y + z"], "E-ODE-032", "a 3×3 coefficient matrix with symbolic entries"),
    (["x + exp(t**2)"], "E-ODE-033", "required integral did not close"),
])
def test_refusals(rhs, code, fragment):
    pool = v.ExprPool()
    ode, _ = _system(pool, rhs)
    with pytest.raises(v.OdeError) as info:
        v.dsolve_system(ode)
    assert info.value.code == code and fragment in str(info.value), str(info.value)
    with pytest.raises(v.OdeError) as info:
        v.dsolve_system(v.ODE([], [], pool.symbol("t")))
    assert info.value.code == "E-ODE-030" and "the system has no state variables" in str(info.value)


def test_states_must_be_distinct_symbols():
    # With x + 1 as the state of d(x + 1)/dt = −(x + 1) the answer was
    # C1 − t − t·x, x taken for a constant; the solution is C1·e^(−t).
    pool = v.ExprPool()
    t, x, y = pool.symbol("t"), pool.symbol("x"), pool.symbol("y")
    for states, rhs, fragment in [([x + 1], [-(x + 1)], "is not a symbol"), ([t], [t], "is the time variable"),
                                  ([x, x], [y, -x], "is listed twice")]:
        with pytest.raises(v.OdeError) as info:
            v.dsolve_system(v.ODE(states, rhs, t))
        assert info.value.code == "E-ODE-030" and fragment in str(info.value), str(info.value)


def _random_matrix(rng, n):
    """P·J·P⁻¹ with small integer eigenvalues (a repeated one, or a Jordan
    block, now and then) and a unimodular P; a 2×2 may get a complex pair."""
    if n == 2 and rng.random() < 0.4:
        a, b = rng.randint(-2, 2), rng.randint(1, 3)
        J = sympy.Matrix([[a, -b], [b, a]])
    else:
        values = [rng.randint(-3, 3) for _ in range(n)]
        J = sympy.diag(*values)
        if rng.random() < 0.3:
            J[0, 1], J[1, 1] = 1, J[0, 0]
    while True:
        P = sympy.Matrix(n, n, lambda i, j: rng.randint(-2, 2))
        if P.det() in (1, -1):
            return P * J * P.inv()


@pytest.mark.parametrize("seed", range(10))
def test_random_constant_systems_against_sympy(seed):
    rng = random.Random(1210 + seed)
    n = 2 if seed % 2 == 0 else 3
    A = _random_matrix(rng, n)
    states = ("x", "y", "z")[:n]
    forcing = [rng.choice([0, 0, 1, T, sympy.exp(T)]) for _ in range(n)] if seed >= 4 else [0] * n
    rhs = [str(sum(A[i, j] * sympy.Symbol(states[j]) for j in range(n)) + forcing[i]) for i in range(n)]
    pool = v.ExprPool()
    ode, _ = _system(pool, rhs, states)
    answer = v.dsolve_system(ode)
    assert answer["method"] == ("linear_system_putzer" if all(f == 0 for f in forcing)
                                else "linear_system_putzer_variation_of_parameters")
    assert len(answer["constants"]) == n and answer["side_conditions"] == []
    assert _substitution_holds(rhs, answer, states)
    E = [[_to_sympy(e, answer) for e in row] for row in answer["fundamental_matrix"]]
    reference = (A * T).exp()
    for t in (0.3, 1.1):
        for i in range(n):
            for j in range(n):
                got = complex(sympy.N(E[i][j].subs(T, t), 30))
                want = complex(sympy.N(reference[i, j].subs(T, t), 30))
                assert abs(got - want) < 1e-12 * max(1, abs(want)), (A, i, j, E[i][j], reference[i, j])


def test_budget_stop_is_a_budget_error():
    pool = v.ExprPool()
    ode, _ = _system(pool, ["x + 2*y + t", "3*x - y"])
    with v.context(max_steps=2):
        with pytest.raises(v.BudgetExceededError):
            v.dsolve_system(ode)
    assert v.dsolve_system(ode)["method"] == "linear_system_putzer_variation_of_parameters"


def test_repeated_calls_do_not_grow_the_pool(tmp_path):
    # The eigenvalues are found in the pool's one hidden λ: after a first
    # call has interned what the answer needs, the same call adds nothing.
    pool = v.ExprPool()
    ode, _ = _system(pool, ["-3*x + y", "x - 3*y"])
    sizes = []
    for k in range(4):
        v.dsolve_system(ode)
        path = tmp_path / f"pool{k}.bin"
        pool.save_to(str(path))
        sizes.append(path.stat().st_size)
    assert sizes[1] == sizes[2] == sizes[3], sizes
