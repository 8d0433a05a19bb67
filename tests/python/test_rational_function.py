"""RationalFunction objects and the expression-level polynomial functions
poly_normal, cancel, together, resultant and subresultant_prs, against SymPy
(and PARI/GP on a sample of resultants)."""
import random

import pytest

sympy = pytest.importorskip("sympy")
import vantorel as v
from oracles import parse_nameless, to_sympy
from pari_oracle import gp_eval, require_gp

SX, SY, SZ = sympy.symbols("x y z")
GENS = sympy.symbols("x0:2")


@pytest.fixture
def ps():
    pool = v.ExprPool()
    return pool, pool.symbol("x"), pool.symbol("y"), pool.symbol("z")


def code_of(excinfo):
    return excinfo.value.code


# ---- random expressions built in both worlds ---------------------------------------------

class Builder:
    """Random polynomials and rational expressions as a vantorel Expr and the
    SymPy expression with every opaque generator replaced by a symbol."""

    def __init__(self, rng, pool, x, y, z, with_generators):
        self.rng, self.pool = rng, pool
        self.atoms = [(x, SX), (y, SY)]
        if with_generators:
            s, h = sympy.symbols("S H")
            self.sin_x = v.sin(x)
            self.sqrt_x = x ** pool.rational(1, 2)
            self.atoms += [(self.sin_x, s), (self.sqrt_x, h), (z, SZ)]
            self.generators = {self.sin_x: s, self.sqrt_x: h}
        else:
            self.generators = {}

    def poly(self, terms=3, degree=2):
        ve, se = None, sympy.Integer(0)
        for _ in range(self.rng.randint(1, terms)):
            c = self.rng.choice([-3, -2, -1, 1, 1, 2, 5])
            tv, ts = self.pool.integer(c), sympy.Integer(c)
            for _ in range(self.rng.randint(0, degree)):
                a, b = self.rng.choice(self.atoms)
                tv, ts = tv * a, ts * b
            ve = tv if ve is None else ve + tv
            se = se + ts
        return ve, se

    def expr(self):
        p, q, r, s = (self.poly() for _ in range(4))
        shape = self.rng.randrange(5)
        if shape == 0:    # sum of quotients
            return p[0] / q[0] + r[0] / s[0], p[1] / q[1] + r[1] / s[1]
        if shape == 1:    # a planted common factor
            return (p[0] * q[0]) / (p[0] * r[0]), (p[1] * q[1]) / (p[1] * r[1])
        if shape == 2:    # difference over one denominator
            return p[0] / q[0] - r[0] / q[0], p[1] / q[1] - r[1] / q[1]
        if shape == 3:    # products and an integer power of a quotient
            k = self.rng.choice([-2, -1, 2])
            return (p[0] / q[0]) ** k * r[0], (p[1] / q[1]) ** k * r[1]
        return (p[0] - q[0]) * (p[0] + q[0]) / (p[0] - q[0]), (p[1] - q[1]) * (p[1] + q[1]) / (p[1] - q[1])

    def to_sympy(self, e):
        def conv(node_expr):
            if node_expr in self.generators:
                return self.generators[node_expr]
            node = node_expr.node()
            kind = node[0]
            if kind == "add":
                return sympy.Add(*[conv(t) for t in node[1]])
            if kind == "mul":
                return sympy.Mul(*[conv(t) for t in node[1]])
            if kind == "pow":
                return sympy.Pow(conv(node[1]), conv(node[2]))
            return to_sympy(node_expr, {"x": SX, "y": SY, "z": SZ})
        return conv(e)


def split_result(e):
    """(numerator, denominator) Expr parts of a cancel result n·d^(-1)."""
    node = e.node()
    if node[0] == "mul":
        for k, f in enumerate(node[1]):
            fn = f.node()
            if fn[0] == "pow" and list(fn[2].node()) == ["integer", "-1"]:
                return node[1][:k] + node[1][k + 1:], fn[1]
    if node[0] == "pow" and list(node[2].node()) == ["integer", "-1"]:
        return [], node[1]
    return [e], None


@pytest.mark.parametrize("with_generators", [False, True])
def test_cancel_random_against_sympy(ps, with_generators):
    pool, x, y, z = ps
    rng = random.Random(21 + with_generators)
    b = Builder(rng, pool, x, y, z, with_generators)
    checked = 0
    for k in range(150):
        ve, se = b.expr()
        vars_ = [x, y] if (with_generators or k % 2) else None
        try:
            expected = sympy.cancel(se)
        except ZeroDivisionError:
            continue
        if expected.has(sympy.zoo, sympy.nan):
            with pytest.raises(v.ConversionError):
                v.cancel(ve, vars_)
            continue
        got = v.cancel(ve, vars_) if vars_ is not None else v.cancel(ve)
        assert v.together(ve, vars_) == got
        num_parts, den = split_result(got)
        n = sympy.Mul(*[b.to_sympy(t) for t in num_parts])
        d = b.to_sympy(den) if den is not None else sympy.Integer(1)
        n_s, d_s = sympy.fraction(expected)
        assert sympy.expand(n * d_s - n_s * d) == 0, (se, got)
        assert sympy.gcd(n, d) in (1, -1), (se, got)
        if den is not None and not with_generators:
            gens = [SX, SY] if vars_ else [SX, SY, SZ]
            assert sympy.Poly(d, *gens).LC(order="lex") > 0, (se, got)
        checked += 1
    assert checked > 100


def test_cancel_keeps_functions_of_constants_at_their_singular_points(ps):
    # L/L and L − L reduce to 1 and 0 only where L has a value. The argument
    # is a constant that may be a singular point only once evaluated; SymPy
    # says which it is.
    pool, x, y, z = ps
    i, pi = pool.integer, pool.symbol("pi")
    cases = [
        ("log", v.cos(i(0)) - 1), ("log", v.cos(x - x) - 1), ("log", v.exp(x - x) - 1), ("log", v.sin(pi)),
        ("log", v.cos(pi) + 1), ("log", v.cos(i(0)) + 1), ("log", v.exp(i(1)) - 1), ("log", v.sqrt(i(2)) - 1),
        ("log", v.exp(i(10) ** -40) - 1), ("log", v.cos(x - x) + y - y + 3),
        ("gamma", v.cos(pi)), ("gamma", v.cos(pi) - 1), ("gamma", v.sqrt(i(2))), ("gamma", -v.exp(i(0)) / 2),
        ("tan", v.asin(i(1))), ("tan", v.asin(pool.rational(1, 2))), ("li", v.exp(x - x)), ("li", v.exp(i(-1))),
    ]
    oracle = {"log": sympy.log, "gamma": sympy.gamma, "tan": sympy.tan, "li": sympy.li}
    kept = 0
    for head, a in cases:
        g = pool.func(head, [a])
        value = oracle[head](to_sympy(a, {"x": SX, "y": SY}))
        singular = value.has(sympy.zoo, sympy.nan) or value in (sympy.oo, -sympy.oo)
        quotient, difference = g / g, g - g
        if singular:
            kept += 1
            assert v.cancel(quotient) == quotient and v.cancel(difference) == difference, (head, str(a))
        else:
            assert v.cancel(quotient) == pool.integer(1) and v.cancel(difference) == pool.integer(0), (head, str(a))
    assert kept == 9


def test_cancel_keeps_functions_whose_arguments_sit_at_a_singular_point_everywhere(ps):
    # log(sin²x + cos²x − 1) has no value for any x although its argument is
    # no constant of the rational normal form: L − L, L/L and x·L/L keep it.
    # One that has values somewhere (log(x + 1)) reduces as usual. SymPy
    # decides which by simplifying the argument; n is an integer symbol, so
    # sin(π·n) is 0 on its whole domain.
    pool, x, y, z = ps
    n = pool.symbol("n", v.Domain.Integer)
    s2 = v.sin(x) ** 2 + v.cos(x) ** 2
    ch2 = v.cosh(y) ** 2 - v.sinh(y) ** 2
    pi = pool.symbol("pi")
    cases = [
        ("log", s2 - 1), ("log", ch2 - 1), ("log", v.sin(pi * n)), ("Ei", s2 - 1), ("li", s2), ("li", ch2),
        ("gamma", s2 - 2), ("tan", v.asin(s2) + x - x), ("log", v.log(s2)),
        ("log", x + 1), ("log", v.sin(x)), ("log", x - y), ("log", -x), ("log", v.exp(x) - 1), ("log", s2),
        ("gamma", x), ("gamma", s2 + x), ("tan", x + y), ("li", v.exp(x)), ("Ei", ch2 - x), ("log", v.sin(pi * x)),
        ("log", n + 1),
    ]
    oracle = {"log": sympy.log, "gamma": sympy.gamma, "tan": sympy.tan, "li": sympy.li, "Ei": sympy.Ei}
    names = {"x": SX, "y": SY, "n": sympy.Symbol("n", integer=True)}
    kept = zeros = 0
    for head, a in cases:
        g = pool.func(head, [a])
        value = oracle[head](sympy.simplify(to_sympy(a, names)))
        singular = value.has(sympy.zoo, sympy.nan, sympy.oo, -sympy.oo)
        # log(sin²x + cos²x) has a value everywhere, 0: g − g is 0 but g/g has none.
        zero = not singular and sympy.simplify(value) == 0
        for f, divides in [(g / g, True), (g - g, False), (x * g / g, True), (pool.integer(0) * g, False)]:
            got = v.cancel(f)
            assert (got == f) if singular or (zero and divides) else got != f, (head, str(a), str(f))
        # Inside another function the argument has no value either.
        h = v.sin(g)
        assert (v.cancel(h - h) == h - h) if singular else v.cancel(h - h) == pool.integer(0), (head, str(a))
        kept += singular
        zeros += zero
    assert kept == 9 and zeros == 1


def test_cancel_keeps_common_factors_that_vanish_everywhere(ps):
    # x·S/S is x only where S ≠ 0: a common factor that is no polynomial in
    # symbols alone is cancelled only once shown non-zero somewhere. SymPy
    # decides which factors vanish identically.
    pool, x, y, z = ps
    s, c = v.sin(x), v.cos(x)
    half = pool.rational(1, 2)
    factors = [
        s ** 2 + c ** 2 - 1, v.cosh(y) ** 2 - v.sinh(y) ** 2 - 1, v.exp(x) * v.exp(-x) - 1,
        (s ** 2 + c ** 2 - 1) ** half, v.log(s ** 2 + c ** 2), v.sin(x * (x + 1)) - v.sin(x ** 2 + x),
        s - c, s ** 2 + c ** 2, v.log(x + 1) - 1, (x + 1) ** half, v.exp(x) - v.exp(y), s * c + x,
    ]
    names = {"x": SX, "y": SY}
    for f in factors:
        vanishes = sympy.simplify(to_sympy(f, names)) == 0
        for e in [x * f / f, (x * f + f) / (y * f), (f * f) / (f * (x + 1))]:
            got = v.cancel(e)
            assert (got == e) if vanishes else (got != e), (str(f), str(e))
            if not vanishes:
                ratio = sympy.simplify(to_sympy(got, names) - to_sympy(e, names))
                assert ratio == 0, (str(f), str(e))
        assert (v.together(x * f / f) == x * f / f) == vanishes, str(f)


def test_cancel_table(ps):
    pool, x, y, z = ps
    one = pool.integer(1)
    assert v.cancel((x ** 2 - 1) / (x - 1), [x]) == x + 1
    assert v.cancel((x ** 2 - 1) / (x - 1)) == x + 1
    assert v.cancel(x / x, [x]) == one
    assert to_sympy(v.cancel(x / 2)) == SX / 2  # x·2^(-1) is read as a rational function
    # Generators are matched by id: sin(x) cancels, x^(1/2) stays a generator.
    s = v.sin(x)
    assert v.cancel(s ** 2 / s, [x]) == s
    assert v.cancel(v.sin(2 * x / 2) / s, [x]) != pool.integer(1)
    h = x ** pool.rational(1, 2)
    assert v.cancel(h * h, [x]) == h ** 2
    # 1/(y − x) over [x]: y is a generator after x, and the sign moves up.
    got = v.cancel(1 / (y - x), [x])
    assert to_sympy(got) == -1 / (SX - SY)
    assert split_result(got)[0] == [pool.integer(-1)] and to_sympy(split_result(got)[1]) == SX - SY
    assert to_sympy(split_result(v.cancel(1 / (y - x), [y]))[1]) == SY - SX
    # A numerator reducing to zero over several variables is the Integer 0.
    f = x / (x + y)
    assert v.cancel(f - f, [x, y]) == pool.integer(0)
    with pytest.raises(v.ConversionError) as e:
        v.cancel(0.5 * x, [x])
    assert code_of(e) == "E-POLY-002"
    with pytest.raises(v.ConversionError) as e:
        v.cancel(1 / (x - x), [x])
    assert code_of(e) == "E-POLY-007"
    with pytest.raises(TypeError, match="vars"):
        v.cancel(x, "x")
    # Powers too large to hold are refused before they are formed.
    for big in [(x + 1) ** 100000, (x + y) ** (2 ** 40), pool.integer(3) ** pool.integer(10 ** 15) * x]:
        with pytest.raises(v.ConversionError) as e:
            v.cancel(big, [x, y])
        assert code_of(e) == "E-POLY-004"


def test_quotients_with_exponents_past_the_dense_limit(ps):
    # Past the dense limit (2^24) a quotient is reduced through its monomial
    # factors and the coarsest exponent lattice of the pair, or refused with
    # the reason; never returned as it came. A seeded family: x^a·p(x^k)·r(x^k)
    # over x^b·q(x^k)·r(x^k), against SymPy's reduction of p·r/(q·r) in y with
    # y = x^k put back.
    pool, x, y, z = ps
    rng = random.Random(5305)
    Y = sympy.Symbol("Y")

    def rand_poly():
        return sum(rng.randint(-3, 3) * Y**e for e in range(rng.randint(1, 3) + 1)) + rng.choice([-1, 1, 2])

    def build(e, k, shift):
        out = pool.integer(0)
        for (c,), m in sympy.Poly(e, Y).terms():
            out = out + int(m) * x ** (c * k + shift)
        return out

    checked = 0
    for _ in range(30):
        k = 2 ** rng.randint(22, 27) + rng.choice([0, 0, 3])
        P, Q, R = rand_poly(), rand_poly(), rand_poly()
        if sympy.expand(P * R) == 0 or sympy.expand(Q * R) == 0:
            continue
        a, b = rng.choice([0, 5, 2**25]), rng.choice([0, 1, 2**24 + 7])
        num, den = build(sympy.expand(P * R), k, a), build(sympy.expand(Q * R), k, b)
        try:
            got = v.cancel(num / den, [x])
        except v.ConversionError as e:
            assert e.code == "E-POLY-004" and "too large to reduce" in str(e), str(e)
            continue
        n_y, d_y = sympy.fraction(sympy.cancel(P * R / (Q * R)))
        lift = lambda e, shift: sympy.expand(e.subs(Y, SX**k) * SX**shift)
        m = min(a, b)
        want_n, want_d = lift(n_y, a - m), lift(d_y, b - m)
        n, d = sympy.fraction(to_sympy(got, {"x": SX}))
        # The same fraction, and its terms are those of the reduced form.
        assert sympy.expand(n * want_d - d * want_n) == 0, (P, Q, R, k, str(got))
        assert len(sympy.Add.make_args(sympy.expand(n))) == len(sympy.Add.make_args(want_n)), str(got)
        checked += 1
    assert checked >= 15
    # Cases shaped by hand: what reduces, and what is refused for its size.
    M = 2**25
    cases = [
        (x**M / x, SX ** (M - 1)),
        (x**M * y / (x * y), SX ** (M - 1)),
        ((x ** (2 * M) - 1) / (x**M - 1), SX**M + 1),
        (1 / x**M + 1 / x, (1 + SX ** (M - 1)) / SX**M),
    ]
    for e, want in cases:
        got = v.cancel(e)
        assert v.together(e) == got
        n, d = sympy.fraction(to_sympy(got, {"x": SX, "y": SY}))
        wn, wd = sympy.fraction(want)
        assert sympy.expand(n - wn) == 0 and sympy.expand(d - wd) == 0, (str(e), str(got))
    for e in [(x**M - 1) / (x - 1), (x**M + 1) / (x + 2), (x**M - 1) / (x**2 - 1)]:
        with pytest.raises(v.ConversionError) as info:
            v.cancel(e)
        assert code_of(info) == "E-POLY-004" and "too large to reduce" in str(info.value)


def test_poly_normal(ps):
    pool, x, y, z = ps
    got = v.poly_normal((x + 1) * (x - 1), [x])
    assert sympy.expand(to_sympy(got) - (SX ** 2 - 1)) == 0
    assert v.poly_normal(got, [x]) == got
    for expr, code in [(x + y, "E-POLY-001"), (x / 2, "E-POLY-002"), (pool.rational(1, 2) * x, "E-POLY-002"),
                       (0.5 * x, "E-POLY-002")]:
        with pytest.raises(v.ConversionError) as e:
            v.poly_normal(expr, [x])
        assert code_of(e) == code


def test_pool_rule_and_depth(ps):
    pool, x, y, z = ps
    other = v.ExprPool().symbol("x")
    for call in [lambda: v.cancel(x, [other]), lambda: v.poly_normal(x, [other]),
                 lambda: v.resultant(x, other, x), lambda: v.subresultant_prs(x, x, other),
                 lambda: v.RationalFunction.from_symbolic(x, other, [x])]:
        with pytest.raises(v.PoolError, match="different ExprPool"):
            call()
    deep = x
    for _ in range(3000):
        deep = v.sin(deep)
    for call in [lambda: v.cancel(deep), lambda: v.poly_normal(deep, [x]), lambda: v.resultant(deep, x, x),
                 lambda: v.subresultant_prs(x, deep, x), lambda: v.together(deep, [x]),
                 lambda: v.RationalFunction.from_symbolic(deep, x, [x])]:
        with pytest.raises(v.DepthLimitError):
            call()


@pytest.mark.parametrize("var", [lambda x, y: x * y, lambda x, y: x + 1, lambda x, y: 2 * x - 2 * x + 3])
def test_resultant_variable_must_be_a_symbol(ps, var):
    # A product taken for the variable read both inputs as constants in it:
    # resultant(x² − y, x − y, x·y) came back as 1.
    pool, x, y, z = ps
    for call in (v.resultant, v.subresultant_prs):
        with pytest.raises(TypeError, match="^argument 'var': must be a symbol"):
            call(x**2 - y, x - y, var(x, y))


# ---- RationalFunction --------------------------------------------------------------------------

def rf(n, d, vars_):
    return v.RationalFunction.from_symbolic(n, d, vars_)


def test_rational_function_reduction_and_text(ps):
    pool, x, y, z = ps
    table = [
        (2 * x + 2, 4 * x + 4, [x], "(1) / (2)", "(1) / (2)"),
        (x ** 2 - 1, x - 1, [x], "1 + x", "1 + x0"),
        (pool.integer(1), -x, [x], "(-1) / (x)", "(-1) / (x0)"),
        (x, pool.integer(-2), [x], "(-x) / (2)", "(-x0) / (2)"),
        (pool.integer(0), 2 * x + 4, [x], "0", "0"),
        (pool.integer(0), x + y, [x, y], "0", "0"),
        (x + 1, x - 1, [x], "(1 + x) / (-1 + x)", "(1 + x0) / (-1 + x0)"),
    ]
    for n, d, vars_, named, nameless in table:
        r = rf(n, d, vars_)
        assert (str(r), repr(r)) == (named, f"RationalFunction({nameless})")
    f = rf(x, x + y, [x, y])
    assert str((f - f).denom()) == str((rf(pool.integer(0), pool.integer(1), [x, y]) * f).denom()) == "1"
    z0 = rf(pool.integer(0), x + 1, [x])
    assert z0.is_zero and not rf(x, x + 1, [x]).is_zero
    neg = -rf(x + 1, x - 1, [x])
    assert str(neg.numer()) == "-1 - x" and str(neg.denom()) == "-1 + x"
    with pytest.raises(v.ConversionError) as e:
        rf(pool.integer(1), pool.integer(0), [x])
    assert code_of(e) == "E-POLY-007"
    with pytest.raises(TypeError, match="denom"):
        v.RationalFunction.from_symbolic(x, 1, [x])
    with pytest.raises(TypeError, match="vars"):
        v.RationalFunction.from_symbolic(x, x, "x")


def test_rational_function_constructor_and_slots(ps):
    pool, x, y, z = ps
    a = v.UniPoly.from_coefficients([-1, 0, 1], x)
    b = v.UniPoly.from_coefficients([-1, 1], x)
    r = v.RationalFunction(a, b)
    assert str(r) == repr(r)[len("RationalFunction("):-1] == "1 + x0"
    assert str(r.numer()) == "1 + x0" and str(r.denom()) == "1"
    with pytest.raises(ValueError, match="MultiPoly arithmetic requires matching variable lists"):
        v.RationalFunction(a, v.UniPoly.from_coefficients([1, 1], y))
    with pytest.raises(v.ConversionError) as e:
        v.RationalFunction(a, v.UniPoly.from_coefficients([], x))
    assert code_of(e) == "E-POLY-007"
    with pytest.raises(TypeError):
        v.RationalFunction(a, 3)
    # Slots: another class gives NotImplemented, hence TypeError.
    with pytest.raises(TypeError):
        r + 1
    with pytest.raises(ValueError, match="matching variable lists"):
        rf(x, x + 1, [x]) + rf(x, y, [x, y])
    with pytest.raises(v.ConversionError) as e:
        rf(x, x + 1, [x]) / rf(pool.integer(0), pool.integer(1), [x])
    assert code_of(e) == "E-POLY-007"
    assert str(rf(x, x + 1, [x]) / rf(x, x - 1, [x])) == "(-1 + x) / (1 + x)"
    # Pool inheritance: a constructor-made left operand takes the right one's.
    mixed = rf(x, pool.integer(1), [x]) * v.RationalFunction(b, v.UniPoly.from_coefficients([1], x))
    assert str(mixed) == "-x + x^2"


OPS = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b, "/": lambda a, b: a / b}


def test_rational_function_random_chains_against_sympy(ps):
    pool, x, y, z = ps
    rng = random.Random(4112)
    b = Builder(rng, pool, x, y, z, False)
    for _ in range(40):
        n, d = b.poly(), b.poly()
        if sympy.expand(d[1]) == 0:
            continue
        acc, sacc = rf(n[0], d[0], [x, y]), n[1] / d[1]
        for _ in range(rng.randint(1, 4)):
            n2, d2 = b.poly(), b.poly()
            if sympy.expand(d2[1]) == 0:
                continue
            op = rng.choice(list(OPS))
            rhs, srhs = rf(n2[0], d2[0], [x, y]), n2[1] / d2[1]
            if op == "/" and rhs.is_zero:
                with pytest.raises(v.ConversionError):
                    OPS[op](acc, rhs)
                continue
            acc, sacc = OPS[op](acc, rhs), OPS[op](sacc, srhs)
        num = parse_nameless(repr(acc.numer())[len("MultiPoly("):-1], GENS).as_expr()
        den = parse_nameless(repr(acc.denom())[len("MultiPoly("):-1], GENS).as_expr()
        sub = {SX: GENS[0], SY: GENS[1]}
        n_s, d_s = sympy.fraction(sympy.cancel(sacc.subs(sub)))
        assert sympy.expand(num * d_s - n_s * den) == 0
        assert sympy.gcd(num, den) in (1, -1)
        assert sympy.Poly(den, *GENS).LC(order="lex") > 0


# ---- resultants ------------------------------------------------------------------------------------

def random_bivariate(rng, pool, x, y, degree):
    terms = []
    for i in range(degree + 1):
        for j in range(degree + 1 - i):
            if rng.random() < 0.5:
                terms.append((rng.randint(-9, 9), i, j))
    terms.append((rng.choice([-2, 1, 3]), degree, 0))
    ve, se = pool.integer(0), sympy.Integer(0)
    for c, i, j in terms:
        ve = ve + pool.integer(c) * x ** i * y ** j
        se = se + c * SX ** i * SY ** j
    return ve, se


def sympy_resultant(a, b, var):
    """SymPy's resultant, asked with the operand of larger degree first: with
    the smaller first it can come out with the wrong sign (resultant(2x, x^3 - 2)
    is 16 there, where the Sylvester determinant and PARI give -16)."""
    da, db = sympy.degree(a, var), sympy.degree(b, var)
    if da >= db:
        return sympy.resultant(a, b, var)
    return (-1) ** (da * db) * sympy.resultant(b, a, var)


def test_resultant_random_against_sympy(ps):
    pool, x, y, z = ps
    rng = random.Random(4114)
    sample = []
    for k in range(200):
        p, sp = random_bivariate(rng, pool, x, y, rng.randint(1, 3))
        q, sq = random_bivariate(rng, pool, x, y, rng.randint(1, 3))
        r = v.resultant(p, q, x)
        assert sympy.expand(to_sympy(r.value, {"x": SX, "y": SY}) - sympy_resultant(sp, sq, SX)) == 0
        assert [s["rule"] for s in r.steps] == ["Resultant"]
        if k % 20 == 0:
            sample.append((sp, sq, r.value))
    if sample:
        require_gp()
        got = gp_eval([f"polresultant({str(a).replace('**', '^')}, {str(b).replace('**', '^')}, x)"
                       for a, b, _ in sample])
        for (_, _, value), text in zip(sample, got):
            assert sympy.expand(sympy.sympify(text.replace("^", "**"), {"y": SY}) - to_sympy(value, {"y": SY})) == 0


def test_resultant_table(ps):
    pool, x, y, z = ps
    r = v.resultant(x ** 2 + y ** 2 - 1, y - x, y)
    assert sympy.expand(to_sympy(r.value) - (2 * SX ** 2 - 1)) == 0
    assert r.steps[0]["rule"] == "Resultant"
    assert v.resultant(x ** 3 - 2, x + 3, x).value == pool.integer(29)
    for p, q in [(x / 2 + 1, x), (0.5 * x, x * y)]:
        with pytest.raises(v.ResultantError) as e:
            v.resultant(p, q, x)
        assert code_of(e) == "E-RES-001" and "not a polynomial: " in str(e.value)
    # FLINT would expand x^(2^25) densely (and abort when that fails): refused.
    with pytest.raises(v.ResultantError) as e:
        v.resultant(x ** (2 ** 25) + y, x + 1, x)
    assert code_of(e) == "E-RES-003"


def test_subresultant_prs_table(ps):
    pool, x, y, z = ps
    i = pool.integer

    def prs(p, q):
        return [to_sympy(e) for e in v.subresultant_prs(p, q, x)]

    assert prs(x ** 3 - 2, x + 3) == [SX ** 3 - 2, SX + 3, 29]
    assert prs(x ** 2 - 1, x - 1) == [SX ** 2 - 1, SX - 1]
    assert prs(x - 1, x ** 2 - 1) == [SX ** 2 - 1, SX - 1]  # the larger degree first
    assert prs(x, x ** 2 + 1) == [SX ** 2 + 1, SX, 1]
    assert prs(x ** 2 + 1, i(3)) == [SX ** 2 + 1, 3]
    assert prs(i(0), x) == [SX, 0]
    assert prs(i(0), i(0)) == [0, 0]
    for p, q in [(x * y, x), (x, x * y), (x / 2 + 1, x)]:
        with pytest.raises(v.ResultantError) as e:
            v.subresultant_prs(p, q, x)
        assert code_of(e) == "E-RES-001"


def sylvester_subresultant(a, b, j):
    """The j-th subresultant of a and b (deg a >= deg b > j) by its
    definition: the determinant polynomial of the rows x^(n-j-1)·a, ..., a,
    x^(m-j-1)·b, ..., b of the Sylvester matrix. SymPy's subresultants()
    scales the members of a defective step differently, so only this
    definition pins every member, not just the degrees and the last one."""
    m, n = sympy.degree(a, SX), sympy.degree(b, SX)
    width = m + n - j
    rows = []
    for f, count in ((a, n - j), (b, m - j)):
        for k in range(count - 1, -1, -1):
            c = sympy.Poly(f * SX ** k, SX).all_coeffs()
            rows.append([0] * (width - len(c)) + c)
    mat = sympy.Matrix(rows)
    lead = list(range(len(rows) - 1))
    return sympy.expand(sum(mat[:, lead + [width - 1 - i]].det() * SX ** i for i in range(j + 1)))


def test_subresultant_prs_random_against_sympy(ps):
    pool, x, y, z = ps
    rng = random.Random(41140)
    for _ in range(150):
        cs = [[rng.randint(-6, 6) for _ in range(rng.randint(1, 7))] for _ in range(2)]
        for c in cs:
            c[-1] = c[-1] or 1
        if rng.random() < 0.3:  # a planted common factor
            common = [rng.randint(-3, 3), rng.choice([-1, 1, 2])]
            cs = [list(sympy.Poly(list(reversed(c)), SX).mul(sympy.Poly(list(reversed(common)), SX)).all_coeffs()[::-1])
                  for c in cs]
        ve = [sum((pool.integer(int(c)) * x ** k for k, c in enumerate(cc)), pool.integer(0)) for cc in cs]
        se = [sum(int(c) * SX ** k for k, c in enumerate(cc)) for cc in cs]
        seq = v.subresultant_prs(ve[0], ve[1], x)
        a, b = (se[0], se[1]) if sympy.degree(se[0], SX) >= sympy.degree(se[1], SX) else (se[1], se[0])
        want = sympy.subresultants(a, b, SX)
        got = [to_sympy(e, {"x": SX}) for e in seq]
        assert [sympy.degree(g, SX) for g in got] == [sympy.degree(w, SX) for w in want]
        # The sequence stops at a constant second member, which is then not
        # the resultant lc(b)^deg(a); from degree 1 on its last member is.
        res = sympy.resultant(a, b, SX)
        if res != 0 and sympy.degree(b, SX) > 0:
            assert got[-1] == res
        for member in got[2:]:
            if member != 0:
                assert sympy.expand(member - sylvester_subresultant(a, b, sympy.degree(member, SX))) == 0
