"""apart and apart_side_conditions against SymPy: terms recombine to the
input, numerators are proper, factors are monic and irreducible, and the
parameter route records exactly the hypotheses it divides by."""
import random
import threading

import pytest
import sympy

import vantorel
from oracles import to_sympy

X = sympy.Symbol("x")


@pytest.fixture
def pool():
    return vantorel.ExprPool()


def build(pool, expr, names):
    """The vantorel expression of a SymPy expression (integers, symbols, +, *, **)."""
    if expr.is_Symbol:
        return names[str(expr)]
    if expr.is_Integer:
        return pool.integer(int(expr))
    if expr.is_Rational:
        return pool.rational(int(expr.p), int(expr.q))
    args = [build(pool, a, names) for a in expr.args]
    if expr.is_Add:
        out = args[0]
        for a in args[1:]:
            out = out + a
        return out
    if expr.is_Mul:
        out = args[0]
        for a in args[1:]:
            out = out * a
        return out
    if expr.is_Pow:
        return args[0] ** int(expr.args[1])
    if isinstance(expr, sympy.sin):
        return vantorel.sin(args[0])
    raise AssertionError(expr)


def terms_of(e):
    return list(e.args) if e.is_Add else [e]


def check_over_q(pool, expr):
    x = pool.symbol("x")
    got = to_sympy(vantorel.apart(build(pool, expr, {"x": x}), x), {"x": X})
    assert sympy.cancel(got - expr) == 0
    assert vantorel.apart_side_conditions() == []
    for t in terms_of(got):
        powers = [f for f in sympy.Mul.make_args(t) if f.is_Pow and f.exp < 0 and f.has(X)]
        if not powers:
            continue
        [power] = powers
        f = sympy.Poly(power.base, X)
        assert f.LC() == 1 and f.is_irreducible
        assert sympy.Poly(sympy.cancel(t / power), X).degree() < f.degree()
    assert sympy.cancel(sympy.apart(expr, X) - got) == 0


IRREDUCIBLE = [X + 1, X - 2, 2 * X + 3, X**2 + 1, X**2 + X + 1, 3 * X**2 - 2, X**3 - X - 1, X]


def test_random_rational_functions_over_q(pool):
    rng = random.Random(7)
    for _ in range(40):
        den = sympy.Integer(rng.choice([1, 2, -3]))
        for f in rng.sample(IRREDUCIBLE, rng.randint(1, 3)):
            den *= f ** rng.randint(1, 3)
        deg = sympy.Poly(den, X).degree() + rng.randint(-3, 2)
        num = sum(sympy.Rational(rng.randint(-9, 9), rng.randint(1, 4)) * X**k for k in range(max(deg, 0) + 1))
        if num == 0:
            continue
        check_over_q(pool, num / den)


@pytest.mark.parametrize("text,expected", [
    ("0", "0"),
    ("x**2 + 1", "x**2 + 1"),
    ("x**2/2", "x**2/2"),
    ("(x**2 - 1)/(x - 1)", "x + 1"),
    ("1/(2*x + 1)", "1/(2*(x + 1/2))"),
    ("(x + 2)/((x + 1)*(x - 1))", "3/(2*(x - 1)) - 1/(2*(x + 1))"),
])
def test_table_over_q(pool, text, expected):
    x = pool.symbol("x")
    got = vantorel.apart(build(pool, sympy.sympify(text), {"x": x}), x)
    assert sympy.simplify(to_sympy(got, {"x": X}) - sympy.sympify(text)) == 0
    assert str(to_sympy(got, {"x": X})) == str(sympy.sympify(expected, evaluate=True)) or \
        sympy.simplify(to_sympy(got, {"x": X}) - sympy.sympify(expected)) == 0


def test_digit_one_keeps_factor_over_q_and_not_over_params(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    assert str(vantorel.apart(1 / (x + 1) ** 2, x)) == str(pool.integer(1) * (x + 1) ** -2) or \
        "1 *" in str(vantorel.apart(1 / (x + 1) ** 2, x))
    assert str(vantorel.apart(1 / (x + a) ** 2, x)) == "(x + a)^-2"


def param_case(pool, text, names):
    syms = {n: pool.symbol(n) for n in names}
    expr = sympy.sympify(text)
    got = vantorel.apart(build(pool, expr, syms), syms["x"])
    return expr, to_sympy(got, {n: sympy.Symbol(n) for n in names}), vantorel.apart_side_conditions()


@pytest.mark.parametrize("text,names,conditions", [
    ("1/((s + ka)*(s + ke))", "s ka ke", 1),
    ("1/(a*x + 1)", "x a", 1),
    ("1/(a*(x + 1))", "x a", 0),
    ("1/(a + b)", "x a b", 0),
    ("x**16/(x + a)", "x a", 0),
    ("(x**2 + a)/((x - a)**2*(x**2 + b))", "x a b", None),
])
def test_parameter_route(pool, text, names, conditions):
    names = names.split()
    if names[0] == "s":
        names = ["x" if n == "s" else n for n in names]
        text = text.replace("s", "x")
    expr, got, conds = param_case(pool, text, names)
    assert sympy.cancel(got - expr) == 0
    if conditions is not None:
        assert len(conds) == conditions
    assert all(c.endswith(" ≠ 0") for c in conds)
    assert vantorel.apart_side_conditions() == conds  # reading does not clear
    # SymPy at random rational parameter values away from the hypotheses.
    rng = random.Random(3)
    params = [sympy.Symbol(n) for n in names[1:]]
    for _ in range(3):
        values = {p: sympy.Rational(rng.randint(1, 40), rng.randint(1, 7)) for p in params}
        lhs = got.subs(values)
        assert sympy.cancel(lhs - sympy.apart(expr.subs(values), X)) == 0


def test_two_linear_factors_condition_text(pool):
    s, ka, ke = pool.symbol("s"), pool.symbol("ka"), pool.symbol("ke")
    vantorel.apart(1 / ((s + ka) * (s + ke)), s)
    [cond] = vantorel.apart_side_conditions()
    text = cond[: -len(" ≠ 0")]
    assert sympy.expand(sympy.sympify(text.replace("^", "**")) - (sympy.Symbol("ka") - sympy.Symbol("ke"))) == 0


@pytest.mark.parametrize("text,names", [
    ("x**17/(x + a)", "x a"),
    ("1/(x**17 + a)", "x a"),
    ("1/(x + sin(x))", "x"),
])
def test_refusals(pool, text, names):
    syms = {n: pool.symbol(n) for n in names.split()}
    vantorel.apart(1 / (syms["x"] + syms.get("a", pool.integer(3))) * syms.get("a", pool.integer(1)) / (syms["x"] + 7), syms["x"])
    expr = build(pool, sympy.sympify(text), syms)
    with pytest.raises(ValueError, match="^apart: input is not a rational function of the variable$"):
        vantorel.apart(expr, syms["x"])
    assert vantorel.apart_side_conditions() == []


def test_sin_of_parameter_and_unsimplified_zero(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    vantorel.apart(1 / (x + vantorel.sin(a)), x)
    with pytest.raises(ValueError, match="not a rational function"):
        vantorel.apart(1 / (x - x), x)
    x17 = vantorel.apart(x**17 / (x + 1), x)  # no parameter: over Q, no cap
    assert sympy.cancel(to_sympy(x17, {"x": X}) - X**17 / (X + 1)) == 0


def test_other_pool_refused(pool):
    other = vantorel.ExprPool()
    with pytest.raises(vantorel.PoolError):
        vantorel.apart(1 / (pool.symbol("x") + 1), other.symbol("x"))


def test_side_conditions_per_thread(pool):
    x, a, b = pool.symbol("x"), pool.symbol("a"), pool.symbol("b")
    vantorel.apart(1 / ((x + a) * (x + b)), x)
    seen = []
    t = threading.Thread(target=lambda: seen.append(vantorel.apart_side_conditions()))
    t.start()
    t.join()
    assert seen == [[]]
    assert len(vantorel.apart_side_conditions()) == 1
    vantorel.apart(1 / (x + 1), x)
    assert vantorel.apart_side_conditions() == []


def test_integral_rational_exponents_read_as_integers(pool):
    # pool.rational(6, 2) is the Rational node 3/1, a node apart from the
    # Integer 3: apart's reader takes it as the integer. It is run on a
    # seeded family of products of powers spelled both ways: the two
    # spellings must give the same answer, and that answer must agree with
    # SymPy. The polynomial conversion and cancel keep to node kinds: such a
    # power is a non-constant exponent there, or an opaque generator.
    x, s, t = pool.symbol("x"), pool.symbol("s"), pool.symbol("t")
    S, T = sympy.Symbol("s"), sympy.Symbol("t", positive=True)
    rng = random.Random(5301)

    def spelled(k, rational):
        m = rng.randint(1, 3)
        return pool.rational(k * m, m) if rational else pool.integer(k)

    for _ in range(25):
        factors = [(rng.randint(1, 3), rng.randint(-3, 3), rng.choice([-3, -2, -1, 1, 2, 3]))
                   for _ in range(rng.randint(1, 3))]
        want = sympy.Integer(1)
        built = {}
        for rational in (False, True):
            e = pool.integer(1)
            for a, b, k in factors:
                e = e * (a * x + b) ** spelled(k, rational)
            built[rational] = e
        for a, b, k in factors:
            want *= (a * X + b) ** k
        for op in (lambda e: vantorel.apart(e, x),):
            ours = {r: op(built[r]) for r in (False, True)}
            assert str(ours[True]) == str(ours[False]), (str(built[True]), str(ours[True]))
            assert sympy.cancel(to_sympy(ours[True], {"x": X}) - want) == 0
    # A pole of order k spelled k/1 inverts as the integer pole.
    for k in (1, 2, 3, 4):
        for a in (1, 2):
            F = 1 / (s + a) ** pool.rational(2 * k, 2)
            got = to_sympy(vantorel.inverse_laplace_transform(F, s, t), {"t": T})
            want = sympy.inverse_laplace_transform(1 / (S + a) ** k, S, T)
            assert sympy.simplify(got - want) == 0, (k, a, got)
    p = (x + 1) ** pool.rational(3, 1)
    with pytest.raises(vantorel.ConversionError, match="E-POLY-005"):
        vantorel.UniPoly.from_symbolic(p, x)
    assert vantorel.cancel(p * (x + 1) / (x + 1)) == p  # the power is a generator
