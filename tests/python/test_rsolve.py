"""rsolve and solve_linear_recurrence_homogeneous: every closed form
substituted back into its recurrence and compared with SymPy's rsolve at
n = 0 … 30, the reader's shifts and refusals, the root and constant order,
the particular solutions, the initial-value checks and the bindings'
coercions."""
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v
from oracles import to_sympy

N = 30
SN = sympy.Symbol("n")


@pytest.fixture
def env():
    p = v.ExprPool()
    return p, p.symbol("n")


def exact(value):
    """An algebraic number in canonical form (surds collected)."""
    return sympy.expand(sympy.radsimp(sympy.expand(value)))


def num(x):
    return sympy.Rational(x.numerator, x.denominator) if isinstance(x, Fraction) else sympy.sympify(x)


def same(xs, ys):
    return len(xs) == len(ys) and all(exact(a - b) == 0 for a, b in zip(xs, ys))


def values_of(closed, constants=None):
    """The closed form at n = 0 … N as exact SymPy numbers, the constants
    C0, C1, … replaced by `constants`."""
    names = {"n": SN}
    e = to_sympy(closed, names)
    subs = {names[f"C{i}"]: c for i, c in enumerate(constants or []) if f"C{i}" in names}
    e = e.subs(subs)
    assert e.free_symbols <= {SN}, e
    return [exact(e.subs(SN, i)) for i in range(N + 1)]


def check_recurrence(vals, shifts, rhs):
    """Σ c_s·f(n + s) = rhs(n) at every n whose shifts stay in 0 … N."""
    lo, hi = min(shifts), max(shifts)
    for n in range(-lo, N - hi + 1):
        total = sum(c * vals[n + s] for s, c in shifts.items()) - rhs(n)
        assert exact(total) == 0, (n, total)


def sympy_solution(shifts, rhs, init):
    f = sympy.Function("f")
    eq = sum(sympy.Rational(c) * f(SN + s) for s, c in shifts.items()) - rhs(SN)
    sol = sympy.rsolve(eq, f(SN), {f(k): num(vv) for k, vv in init.items()})
    return [exact(sol.subs(SN, i)) for i in range(N + 1)]


def build(p, n, shifts, rhs):
    f = lambda s: p.func("f", [n + s])
    eq = p.integer(0)
    for s, c in shifts.items():
        eq = eq + (p.integer(c) if isinstance(c, int) else p.integer(c.numerator) / c.denominator) * f(s)
    return eq - rhs(n)


# (name, {shift: coefficient}, rhs as a function of n, initial values or None)
ORACLE = [
    ("fibonacci", {2: 1, 1: -1, 0: -1}, lambda n: 0, {0: 0, 1: 1}),
    ("lucas", {2: 1, 1: -1, 0: -1}, lambda n: 0, {0: 2, 1: 1}),
    ("fibonacci general", {2: 1, 1: -1, 0: -1}, lambda n: 0, None),
    ("roots 2, 3", {2: 1, 1: -5, 0: 6}, lambda n: 0, {0: 1, 1: 4}),
    ("sqrt 2", {2: 1, 0: -2}, lambda n: 0, {0: 1, 1: 3}),
    ("double root 1", {2: 1, 1: -2, 0: 1}, lambda n: 0, {0: 1, 1: 2}),
    ("double root -3", {2: 1, 1: 6, 0: 9}, lambda n: 0, None),
    ("rational coefficients", {2: 2, 1: -1, 0: -1}, lambda n: 0, {0: 3, 1: Fraction(1, 2)}),
    ("roots 1, 2, 3", {3: 1, 2: -6, 1: 11, 0: -6}, lambda n: 0, None),
    ("triple root 1", {3: 1, 2: -3, 1: 3, 0: -1}, lambda n: 0, None),
    ("tribonacci-like -1, 2, 1/2", {3: 2, 2: -3, 1: -3, 0: 2}, lambda n: 0, None),
    ("order 4 with 0", {4: 1, 3: -1, 2: -4, 1: 4}, lambda n: 0, None),
    ("geometric with square", {1: 1, 0: -2}, lambda n: n**2, None),
    ("geometric with square, initial", {1: 1, 0: -2}, lambda n: n**2, {0: 5}),
    ("resonant order 1", {1: 1, 0: -1}, lambda n: n, {0: 0}),
    ("resonant order 1, cubic", {1: 1, 0: -1}, lambda n: n**3 - n + 2, None),
    ("order 2 with linear rhs", {2: 1, 1: -5, 0: 6}, lambda n: n + 1, {0: 0, 1: 1}),
    ("order 2 with quadratic rhs, surd", {2: 1, 1: -1, 0: -1}, lambda n: n**2, {0: 1, 1: 1}),
    ("negative start", {1: 1, 0: -3}, lambda n: 0, {-2: 1}),
    ("initial at 3", {1: 1, 0: -2}, lambda n: 0, {3: 16}),
    ("rational rhs", {1: 1, 0: -1}, lambda n: n / 2, None),
]


@pytest.mark.parametrize("name,shifts,rhs,init", ORACLE, ids=[c[0] for c in ORACLE])
def test_rsolve_against_substitution_and_sympy(env, name, shifts, rhs, init):
    p, n = env
    eq = build(p, n, shifts, rhs)
    order = max(shifts) - min(shifts)
    if init is None:
        closed = v.rsolve(eq, n, "f")
        rng = random.Random(name)
        vals = values_of(closed, [rng.randint(-9, 9) for _ in range(order)])
        init = {i: vals[i] for i in range(order)}
    else:
        closed = v.rsolve(eq, n, "f", {k: p.integer(x) if isinstance(x, int) else p.integer(x.numerator) / x.denominator
                                       for k, x in init.items()})
        vals = values_of(closed)
        assert not any(s.name.startswith("C") for s in to_sympy(closed, {}).free_symbols)
    check_recurrence(vals, shifts, rhs)
    for k, x in init.items():
        if 0 <= k <= N:
            assert exact(vals[k] - num(x)) == 0
    assert same(vals, sympy_solution(shifts, rhs, init))


def test_sequence_terms_inside_a_scaled_sum_are_read(env):
    # c·(f(n+1) − 2·f(n)) holds two sequence terms: it was refused with
    # "no sequence term in equation".
    p, n = env
    f = lambda s: p.func("f", [n + s])
    shifts, rhs = {1: 1, 0: -2}, lambda m: 0
    for eq in (3 * (f(1) - 2 * f(0)), (f(1) - 2 * f(0)) / 5, 2 * (f(1) + (f(0) - 3 * f(0))),
               (f(1) - 2 * f(0)) * (p.integer(2) + p.symbol("n") - n)):
        vals = values_of(v.rsolve(eq, n, "f", {0: p.integer(1)}))
        check_recurrence(vals, shifts, rhs)
        assert vals[0] == 1
    # The sum may carry the right-hand side too.
    vals = values_of(v.rsolve(-4 * (f(1) - f(0) - n), n, "f", {0: p.integer(1)}))
    check_recurrence(vals, {1: 1, 0: -1}, lambda m: m)


def test_constants_follow_the_roots(env):
    p, n = env
    f = lambda s: p.func("f", [n + s])
    closed = v.rsolve(f(3) - 6 * f(2) + 11 * f(1) - 6 * f(0), n, "f")
    e = to_sympy(closed, {"n": SN})
    C = sympy.symbols("C0 C1 C2")
    assert sympy.simplify(e - (C[0] + C[1] * 2**SN + C[2] * 3**SN)) == 0
    closed = v.rsolve(f(3) - 3 * f(2) + 3 * f(1) - f(0), n, "f")
    assert sympy.simplify(to_sympy(closed, {"n": SN}) - (C[0] + C[1] * SN + C[2] * SN**2)) == 0
    # Order 0: f(n) = 0.
    assert v.rsolve(f(0), n, "f") == p.integer(0)
    # The highest shift moves to f(n): the right-hand side is read at n − 1.
    closed = v.rsolve(f(1) - 2 * f(0) - n**2, n, "f", {0: p.integer(0)})
    vals = values_of(closed)
    assert vals[:4] == [0, 0, 1, 6]


def test_reader_and_solver_refusals(env):
    p, n = env
    m = p.symbol("m")
    f = lambda arg: p.func("f", [arg])
    cases = [
        (f(n) ** 2 - f(n + 1), "E-RSOLVE-001", "right-hand side still references the sequence"),
        # Linear with a coefficient that is not a constant rational: the
        # refusal must not call it nonlinear.
        (n * f(n) + f(n + 1), "E-RSOLVE-004", "coefficient n of a sequence term is not a rational number"),
        ((n + 1) * f(n) - f(n + 1), "E-RSOLVE-004", "not a rational number"),
        (m * f(n) - f(n + 1), "E-RSOLVE-004", "not a rational number"),
        (p.float(0.5) * f(n) + f(n + 1), "E-RSOLVE-004", "not a rational number"),
        (f(n) * f(n + 1), "E-RSOLVE-002", "nonlinear term in sequence variable"),
        (f(n) ** 2 * f(n + 1) - 1, "E-RSOLVE-002", "nonlinear term"),
        (p.func("sin", [f(n)]) * f(n + 1), "E-RSOLVE-002", "nonlinear term"),
        (f(2 * n) - f(n), "E-RSOLVE-001", "recurrence variable must appear with coefficient 1 in each index"),
        (f(p.integer(3)) - f(n), "E-RSOLVE-001", "coefficient 1"),
        (f(n + p.integer(1) / 2) - f(n), "E-RSOLVE-001", "index shift must be an integer"),
        (f(n**2) - f(n), "E-RSOLVE-001", "sequence index must be an affine integer shift"),
        (f(m + 1) - f(n), "E-RSOLVE-001", "sequence index must be an affine integer shift"),
        (p.func("f", [n, p.integer(1)]), "E-RSOLVE-001", "exactly one index argument"),
        (n + 1, "E-RSOLVE-001", "no sequence term in equation"),
        (p.func("g", [n + 1]) - p.func("g", [n]), "E-RSOLVE-001", "no sequence term in equation"),
        (f(n + 1) - f(n) - p.func("sin", [n]), "E-RSOLVE-003", "function 'sin' cannot appear in a polynomial"),
        (f(n + 1) - f(n) - m, "E-RSOLVE-003", "unexpected free symbol 'm'"),
        (f(n + 3) - f(n), "E-RSOLVE-004", "complex characteristic roots"),
        (f(n + 2) + f(n), "E-RSOLVE-004", "complex roots"),
        (f(n + 3) - f(n + 2) - 2 * f(n + 1) + 2 * f(n), "E-RSOLVE-004",
         "order-3+ with irreducible quadratic characteristic tail"),
        (f(n + 6) - f(n), "E-RSOLVE-004", "characteristic leftover degree 4"),
        (f(n + 3) - f(n) - 1, "E-RSOLVE-004", "non-homogeneous order > 2 is not implemented"),
        (f(n) - n, "E-RSOLVE-004", "non-homogeneous order > 2 is not implemented"),
        (f(n) - 3 * f(n - 1) + 2 * f(n - 2) - 1, "E-RSOLVE-004", "particular solution (order 2) failed"),
        (f(n + 1) - 2 * f(n) - n**41, "E-RSOLVE-004", "particular solution (order 1) failed"),
        (f(n + 1) - f(n) - n**40, "E-RSOLVE-004", "particular solution (order 1) failed"),
    ]
    for eq, code, text in cases:
        with pytest.raises(v.RsolveError) as e:
            v.rsolve(eq, n, "f")
        assert e.value.code == code and text in str(e.value), (str(e.value), code, text)
        assert e.value.remediation.startswith("use pool.func(name, [n + integer])")
    # The order-2 analogue of the irreducible tail is solved with sqrt(8)/1.
    closed = v.rsolve(f(n + 2) - 2 * f(n), n, "f", {0: p.integer(1), 1: p.integer(0)})
    check_recurrence(values_of(closed), {2: 1, 0: -2}, lambda n: 0)


def test_initial_value_refusals(env):
    p, n = env
    f = lambda s: p.func("f", [n + s])
    one = p.integer(1)
    fib = f(2) - f(1) - f(0)
    cases = [
        (fib, {0: one}, "need 2 initial values for order 2, got 1"),
        (f(1) - 2 * f(0), {}, "need 1 initial values for order 1, got 0"),
        (f(3) - 6 * f(2) + 11 * f(1) - 6 * f(0), {0: one, 1: one, 2: one},
         "initial values for order > 2 not implemented"),
        # Roots 1 and −1: indices of equal parity leave C0 − C1 free.
        (f(2) - f(0), {0: one, 2: one}, "do not determine the constants"),
        (f(2) - 4 * f(0), {-1: one, 3: one}, "do not determine the constants"),
    ]
    for eq, init, text in cases:
        with pytest.raises(v.RsolveError) as e:
            v.rsolve(eq, n, "f", init)
        assert e.value.code == "E-RSOLVE-005" and text in str(e.value), str(e.value)
    # Opposite parity does determine them.
    closed = v.rsolve(f(2) - f(0), n, "f", {0: one, 3: p.integer(5)})
    vals = values_of(closed)
    assert vals[0] == 1 and vals[3] == 5 and vals[4] == 1
    # Symbolic initial values stay symbolic.
    a = p.symbol("a")
    closed = v.rsolve(f(1) - 3 * f(0), n, "f", {0: a})
    assert sympy.simplify(to_sympy(closed, {"n": SN}) - sympy.Symbol("a") * 3**SN) == 0


def test_rsolve_binding_checks(env):
    p, n = env
    eq = p.func("f", [n + 1]) - p.func("f", [n])
    with pytest.raises(TypeError, match=r"^initials must be dict\[int, Expr\] or None$"):
        v.rsolve(eq, n, "f", [p.integer(1)])
    with pytest.raises(TypeError):
        v.rsolve(eq, n, "f", {"0": p.integer(1)})
    with pytest.raises(OverflowError):
        v.rsolve(eq, n, "f", {2**64: p.integer(1)})
    with pytest.raises(TypeError):
        v.rsolve(eq, n, 5)
    other = v.ExprPool()
    with pytest.raises(v.PoolError):
        v.rsolve(eq, other.symbol("n"), "f")
    with pytest.raises(v.PoolError):
        v.rsolve(eq, n, "f", {0: other.integer(1)})


# (coefficients lowest shift first, initial values a(0), a(1), {shift: c} for checking)
HOMOGENEOUS = [
    ([(-1, 1), (-1, 1), (1, 1)], [0, 1]),
    ([(-2, 1), (1, 1)], [3]),
    ([(1, 1), (-2, 1), (1, 1)], [1, 2]),
    ([(2, 1), (-3, 1), (1, 1)], [0, 1]),
    ([(-2, 4), (0, 1), (1, 2)], [1, 1]),
    ([(9, 1), (6, 1), (1, 1)], [2, -1]),
    ([(1, 3), (-1, 2)], [7]),
]


@pytest.mark.parametrize("coeffs,init", HOMOGENEOUS)
def test_homogeneous_against_substitution(env, coeffs, init):
    p, n = env
    closed = v.solve_linear_recurrence_homogeneous(n, coeffs, [p.integer(x) for x in init])
    vals = values_of(closed)
    shifts = {i: Fraction(a, b) for i, (a, b) in enumerate(coeffs)}
    check_recurrence(vals, shifts, lambda n: 0)
    assert same(vals[: len(init)], init)
    assert same(vals, sympy_solution(shifts, lambda n: 0, dict(enumerate(init))))


def test_homogeneous_refusals(env):
    p, n = env
    one = p.integer(1)
    cases = [
        # Order 2 is supported: what is refused is the roots, and the text says
        # so (it said "recurrence order 2 is not supported (max 2)").
        ([(1, 0 + 1), (0, 1), (1, 1)], [one, one], "E-REC-003", "the characteristic roots are complex"),
        ([(0, 1), (0, 1), (1, 1)], [one, one], "E-REC-003", "the characteristic roots are 0, twice"),
        ([(1, 1), (2, 1), (3, 1), (4, 1)], [], "E-REC-001", "recurrence order 3"),
        ([(5, 1)], [], "E-REC-001", "recurrence order 0"),
        ([], [], "E-REC-001", "recurrence order 0"),
        ([(1, 1), (2, 1)], [one, one], "E-REC-002", "expected 1 initial value(s), got 2"),
        ([(1, 1), (2, 1), (1, 1)], [one], "E-REC-002", "expected 2 initial value(s), got 1"),
    ]
    for coeffs, init, code, text in cases:
        with pytest.raises(v.LinearRecurrenceError) as e:
            v.solve_linear_recurrence_homogeneous(n, coeffs, init)
        assert e.value.code == code and text in str(e.value), str(e.value)
        assert "order 2 is not supported" not in str(e.value)
        assert e.value.remediation == "use order 1 or 2 with rational coefficients; initials must match order"
    # (2, 4) and (1, 2) are the same rational.
    a = v.solve_linear_recurrence_homogeneous(n, [(-2, 4), (1, 1)], [one])
    b = v.solve_linear_recurrence_homogeneous(n, [(-1, 2), (1, 1)], [one])
    assert a == b
    for bad, match in [([(1, 0), (1, 1)], "zero denominator"), ([(1, 1), (0, 1)], "last coefficient"),
                       ([(1, 1), (1, 1), (0, 3)], "last coefficient")]:
        with pytest.raises(ValueError, match=match):
            v.solve_linear_recurrence_homogeneous(n, bad, [one] * (len(bad) - 1))
    for bad in ["ab", [[1, 1], [1, 1]], [(1, 1, 1), (1, 1)], [(1, "x"), (1, 1)]]:
        with pytest.raises(TypeError, match="coeffs"):
            v.solve_linear_recurrence_homogeneous(n, bad, [one])
    with pytest.raises(TypeError, match="initials"):
        v.solve_linear_recurrence_homogeneous(n, [(1, 1), (1, 1)], "a")
    with pytest.raises(v.PoolError):
        v.solve_linear_recurrence_homogeneous(n, [(1, 1), (1, 1)], [v.ExprPool().integer(1)])
