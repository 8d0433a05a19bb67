"""Gröbner bases over Q(params): conversions, conditions, specialisation and
the ideal operations, against SymPy's bases over QQ and QQ(params)."""
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v


@pytest.fixture
def ring():
    p = v.ExprPool()
    return p, p.symbol("x"), p.symbol("y"), p.symbol("a")


def _sym(e):
    names = {n: sympy.Symbol(n) for n in ("a", "c", "d", "x", "y")}
    return sympy.sympify(str(e).replace("^", "**"), locals=names)


def _basis(polys, vars_, params, order=None):
    return v.ParametricGroebnerBasis.compute(polys, vars_, params, order)


def test_basis_and_conditions_of_small_ideals(ring):
    p, x, y, a = ring
    cases = [
        ([a * x - y, x + y - 1], [x, y], ["x - 1/(a + 1)", "y - a/(a + 1)"], ["a + 1", "a"]),
        ([a * x - 1], [x], ["x - 1/a"], ["a"]),
        ([x / (a - 1)], [x], ["x"], ["a - 1"]),
        ([2 * x - 4], [x], ["x - 2"], []),
        ([x, x - a], [x], ["1"], ["a"]),
        ([a * a * x - a], [x], ["x - 1/a"], ["a"]),
    ]
    sa, sx, sy = sympy.symbols("a x y")
    env = {"a": sa, "x": sx, "y": sy}
    for polys, vars_, want, conds in cases:
        b = _basis(polys, vars_, [a])
        got = [sympy.sympify(str(e).replace("^", "**"), locals=env) for e in b.to_exprs()]
        assert [sympy.simplify(g - sympy.sympify(w, locals=env)) for g, w in zip(got, want)] == [0] * len(want)
        assert len(got) == len(want)
        assert [sympy.expand(sympy.sympify(str(c).replace("^", "**"), locals=env)) for c in b.conditions()] == \
            [sympy.expand(sympy.sympify(c, locals=env)) for c in conds]
    # GroebnerBasis.compute with params builds the same basis.
    b1 = _basis([a * x - y, x + y - 1], [x, y], [a])
    b2 = v.GroebnerBasis.compute([a * x - y, x + y - 1], [x, y], params=[a])
    assert isinstance(b2, v.ParametricGroebnerBasis) and b1.equals_ideal(b2)
    assert repr(b1) == "ParametricGroebnerBasis(n_generators=2, n_params=1, n_conditions=2)"
    assert b1.order == "lex" and _basis([x], [x], [a], "nonsense").order == "lex"
    assert _basis([x - 1], [x], []).n_params == 0


def test_conversion_refusals_and_accepted_forms(ring):
    p, x, y, a = ring
    refusals = [
        (x ** -1, "not a polynomial: negative exponent -1 on a ring variable; only the coefficient field "
                  "Q(params) admits denominators"),
        (p.integer(0) ** -1, "not a polynomial: negative exponent on zero"),
        (v.sin(x), "not a polynomial: function 'sin' is not a polynomial"),
        (x + p.symbol("z"), "not a polynomial: free symbol 'z' is neither a ring variable nor a parameter"),
        (x ** p.symbol("n"), "not a polynomial: symbolic or non-integer exponent"),
        (x ** (2**40), "not a polynomial: integer exponent too large to expand"),
        (a ** (2**33) * (a + 1) ** (2**33), "not a polynomial: integer exponent too large"),
    ]
    for expr, message in refusals:
        with pytest.raises(ValueError) as info:
            _basis([expr], [x], [a])
        assert str(info.value).startswith(message)
    b = _basis([x], [x, y], [a])
    # (a + 1)^-2 is a coefficient; 0.1 is the exact double.
    r = b.reduce(y * (a + 1) ** -2 + p.float(0.1))
    coeffs = dict(r.terms())
    sa = sympy.Symbol("a")
    assert sympy.simplify(_sym(coeffs[(0, 1)]) - 1 / (sa + 1) ** 2) == 0
    assert _sym(coeffs[(0, 0)]) == sympy.Rational(*Fraction(0.1).as_integer_ratio())
    with pytest.raises(ValueError, match="both a ring variable and a coefficient-field parameter"):
        _basis([x], [x, a], [a])
    for polys, vars_ in [([], [x]), ([x], [])]:
        with pytest.raises(ValueError, match="needs at least one polynomial and one variable"):
            _basis(polys, vars_, [a])
    with pytest.raises(v.PoolError):
        _basis([v.ExprPool().symbol("x")], [x], [a])


def test_specialisation_and_its_errors():
    p = v.ExprPool()
    x, y, a, c, d = (p.symbol(n) for n in "xyacd")
    b = _basis([a * x - y, c * x + d * y - 1], [x, y], [a, c, d])
    assert [_sym(e) for e in b.conditions()] == [_sym("c"), _sym("a*d + c"), _sym("a")]
    with pytest.raises(v.ParamGroebnerError) as info:
        b.specialize([0, 1])
    assert info.value.code == "E-PARAMGB-003" and "expected 3, got 2" in str(info.value)
    with pytest.raises(TypeError):  # a value that is not a number, reported before the count
        b.specialize(["a"])
    # (a, c, d) = (0, 1, 1) lies on the locus: a vanishes there.
    assert not b.is_regular_at([0, 1, 1]) and b.is_regular_at([2, 3, 5])
    assert [str(e) for e in b.vanishing_conditions([0, 1, 1])] == ["a"]
    with pytest.raises(v.ParamGroebnerError) as info:
        b.specialize([0, 1, 1])
    assert info.value.code == "E-PARAMGB-004" and ": 1 of the basis's conditions" in str(info.value)
    g = b.specialize([0, 1, 1], verify=True)
    assert isinstance(g, v.GroebnerBasis) and [_sym(e) for e in g.to_exprs()] == [_sym("x - 1"), _sym("y")]
    with pytest.raises(TypeError):
        b.specialize([0, 1, 1], verify=None)
    # Off the locus both agree and keep the order and the ring variables.
    g1, g2 = b.specialize([2, 3, 5]), b.specialize([2, 3, 5], verify=True)
    assert [str(e) for e in g1.to_exprs()] == [str(e) for e in g2.to_exprs()]
    assert g1.order == b.order and [str(e) for e in g1.variables()] == ["x", "y"]


def test_pole_zero_denominator_and_true_degeneracy():
    p = v.ExprPool()
    x, a = p.symbol("x"), p.symbol("a")
    b = _basis([x - 1 / (a - 1)], [x], [a])
    with pytest.raises(v.ParamGroebnerError) as info:
        b[0].specialize([1])
    assert "locus: 0 of the basis's conditions" in str(info.value)
    with pytest.raises(ZeroDivisionError, match="Fps coefficient denominator is zero"):
        b.specialize([(1, 0)])
    # a = 1 is a pole of the generator itself: truly degenerate even verified.
    with pytest.raises(v.ParamGroebnerError):
        b.specialize([1], verify=True)
    # {a·x − 1} at a = 0 is {−1}: the unit ideal, not x − 1/a.
    with pytest.raises(v.ParamGroebnerError):
        _basis([a * x - 1], [x], [a]).specialize([0], verify=True)


def test_ideal_operations_and_elimination(ring):
    p, x, y, a = ring
    b1, b2 = _basis([a * x - 1], [x], [a]), _basis([a * a * x - a], [x], [a])
    assert b1.equals_ideal(b2) and b1.contains_ideal(b2) and b2.contains_ideal(b1)
    assert b1.contains(b1.to_exprs()[0]) and all(b1.contains(g) for g in b1)
    other = _basis([x, y], [x, y], [a])
    assert not b1.equals_ideal(other) and not b1.contains_ideal(other)
    assert not b1.equals_ideal(_basis([x], [x], [a, y]))
    with pytest.raises(TypeError, match="expected a ParametricGbPoly or an Expr"):
        b1.reduce(3)
    b = _basis([a * x - y, x + y - 1], [x, y], [a])
    e = b.eliminate([x])
    assert len(e) == 1 and [str(t) for t in e.conditions()] == [str(t) for t in b.conditions()]
    assert [str(t) for t in e.variables()] == ["x", "y"] and len(b.eliminate([])) == 2
    with pytest.raises(ValueError, match="parameters cannot be eliminated"):
        b.eliminate([a])
    with pytest.raises(IndexError, match="ParametricGroebnerBasis index out of range"):
        b[2]
    g = b[-1]
    assert repr(g) == "ParametricGbPoly(n_terms=2, n_params=1)"
    assert (g.n_vars, g.n_params, g.n_terms, g.is_zero) == (2, 1, 2, False)
    assert [str(t) for t in g.parameters()] == ["a"]
    # A unit coefficient is left out of to_expr but reported by terms().
    assert dict(g.terms())[(0, 1)].__str__() == "1" and str(g.to_expr()).startswith("(y")


def random_system(rng, nv, np_):
    """nv equations, each a sum of 2–3 terms c(params)·monomial(xs) of degree ≤ 2
    in the ring variables and ≤ 1 in the parameters."""
    xs, ps = sympy.symbols(f"x0:{nv}"), sympy.symbols(f"a0:{np_}")
    system = []
    for _ in range(nv):
        f = 0
        for _ in range(rng.randint(2, 3)):
            coeff = rng.randint(-3, 3) or 1
            if rng.random() < 0.6:
                coeff = coeff * rng.choice(ps) + rng.randint(-2, 2)
            mono = 1
            for _ in range(rng.randint(1, 2)):
                mono *= rng.choice(xs)
            f += coeff * mono
        f += rng.randint(-2, 2)
        system.append(sympy.expand(f))
    return xs, ps, [f for f in system if f.free_symbols & set(xs)]


def _monic_set(polys, gens, domain, order):
    out = set()
    for g in polys:
        q = sympy.Poly(g, *gens, domain=domain)
        out.add(sympy.Poly(q.monic(), *gens, domain=domain).as_expr())
    return out


def test_random_systems_against_sympy():
    rng, pick = random.Random(20261218), random.Random(5)
    checked = refused = on_locus = 0
    for trial in range(14):
        xs, ps, system = random_system(rng, rng.choice([2, 3]), rng.choice([1, 2]))
        if not system:
            continue
        p = v.ExprPool()
        names = {str(s): p.symbol(str(s)) for s in xs + ps}
        exprs = [eval(str(f), {}, dict(names)) for f in system]
        b = _basis(exprs, [names[str(s)] for s in xs], [names[str(s)] for s in ps])
        # The parametric basis itself, as monic polynomials over QQ(params).
        dom = sympy.QQ.frac_field(*ps)
        want = sympy.groebner(system, *xs, order="lex", domain=dom)
        got = [sympy.sympify(str(e).replace("^", "**"), locals={str(s): s for s in xs + ps}) for e in b.to_exprs()]
        assert _monic_set(got, xs, dom, "lex") == _monic_set(list(want), xs, dom, "lex"), (system, got)
        # Specialisation at random rational points, on and off the locus.
        for k in range(4):
            point = [Fraction(pick.randint(-4, 4), pick.randint(1, 3)) for _ in ps]
            if k == 3:  # a point on the locus: a root of a linear condition
                point = _root_of_a_condition(b, ps, pick) or point
            subs = {s: sympy.Rational(q.numerator, q.denominator) for s, q in zip(ps, point)}
            plain = sympy.groebner([f.subs(subs) for f in system], *xs, order="lex")
            want_at = _monic_set(list(plain), xs, sympy.QQ, "lex") if list(plain) else set()
            loc = {str(s): s for s in xs}
            if b.is_regular_at(point):
                got_at = b.specialize(point)
            else:
                try:
                    got_at = b.specialize(point, verify=True)
                except v.ParamGroebnerError:
                    _assert_truly_degenerate(b, point, xs, want_at)
                    refused += 1
                    continue
                on_locus += 1
            got_set = {sympy.sympify(str(e).replace("^", "**"), locals=loc) for e in got_at.to_exprs()}
            assert _monic_set(got_set, xs, sympy.QQ, "lex") == want_at, (system, point)
            checked += 1
    assert checked >= 20 and on_locus + refused >= 5


def _root_of_a_condition(b, ps, rng):
    """A rational point where some condition of degree one vanishes."""
    names = {str(s): s for s in ps}
    for cond in b.conditions():
        c = sympy.sympify(str(cond).replace("^", "**"), locals=names)
        free = sorted(c.free_symbols, key=str)
        if sympy.Poly(c, *free).total_degree() != 1:
            continue
        point = {s: sympy.Rational(rng.randint(-3, 3)) for s in ps}
        target = free[0]
        root = sympy.solve(c.subs({s: q for s, q in point.items() if s != target}), target)
        if root:
            point[target] = root[0]
            return [Fraction(int(point[s].p), int(point[s].q)) for s in ps]
    return None


def _assert_truly_degenerate(b, point, xs, want_at):
    """A refused verified specialisation: the basis specialised term by term
    has a pole there or does not describe the ideal SymPy computes."""
    loc = {str(s): s for s in xs}
    try:
        spec = [g.specialize(point) for g in b]
    except v.ParamGroebnerError:
        return
    got = {sympy.sympify(str(g.to_expr()).replace("^", "**"), locals=loc) for g in spec}
    got = {g for g in got if g != 0}
    assert not got or _monic_set(got, xs, sympy.QQ, "lex") != want_at


@pytest.mark.parametrize("n_params", [2, 3])
def test_coefficient_arithmetic_against_sympy_cancel(n_params):
    """Chains of sums, differences, products and quotients of random
    polynomials in the parameters reach the basis as one coefficient of Q(params):
    it equals SymPy's cancel of the same chain and is in normal form (coprime
    over Z, the denominator's lex-leading coefficient positive)."""
    rng = random.Random(3000 + n_params)
    ps = sympy.symbols(f"a0:{n_params}")
    p = v.ExprPool()
    names = {str(s): p.symbol(str(s)) for s in ps}
    x, y = p.symbol("x"), p.symbol("y")
    b = _basis([x], [x, y], [names[str(s)] for s in ps])

    def poly():
        ve, se = p.integer(0), sympy.Integer(0)
        for _ in range(rng.randint(1, 3)):
            c = rng.choice([-4, -2, -1, 1, 1, 3, 6])
            tv, ts = p.integer(c), sympy.Integer(c)
            for _ in range(rng.randint(0, 2)):
                s = rng.choice(ps)
                tv, ts = tv * names[str(s)], ts * s
            ve, se = ve + tv, se + ts
        return ve, se

    # Products of a few shared factors make denominators meet: the sums then
    # cancel through the common part of the denominators, the products
    # across numerators and denominators.
    a0, a1 = ps[0], ps[1]
    shared = [a0, a0 + 1, a0 - a1, 2 * a1 + 3, a0 * a1 - 1]

    def factors():
        ve, se = p.integer(rng.choice([-2, 1, 3])), sympy.Integer(1)
        se = se * sympy.sympify(str(ve))
        for _ in range(rng.randint(1, 2)):
            f = rng.choice(shared)
            ve, se = ve * eval(str(f), {}, dict(names)), se * f
        return ve, se

    checked = 0
    for _ in range(30):
        ve, se = p.integer(1), sympy.Integer(1)
        for _ in range(rng.randint(2, 5)):
            (nv, ns) = poly() if rng.random() < 0.6 else factors()
            (dv, ds) = poly() if rng.random() < 0.3 else factors()
            if sympy.expand(ds) == 0 or sympy.expand(ns) == 0:
                continue
            op = rng.choice("+-*/")
            ve = {"+": ve + nv / dv, "-": ve - nv / dv, "*": ve * nv / dv, "/": ve / (nv / dv)}[op]
            se = {"+": se + ns / ds, "-": se - ns / ds, "*": se * ns / ds, "/": se / (ns / ds)}[op]
        if sympy.cancel(se) == 0:
            continue
        coeffs = dict(b.reduce(y * ve).terms())
        assert list(coeffs) == [(0, 1)]
        num, den = sympy.fraction(_sym_in(coeffs[(0, 1)], ps))
        n_s, d_s = sympy.fraction(sympy.cancel(se))
        assert sympy.expand(num * d_s - n_s * den) == 0
        assert sympy.gcd(num, den) in (1, -1)
        assert sympy.Poly(den, *ps).LC(order="lex") > 0
        checked += 1
    assert checked >= 24


def _sym_in(e, syms):
    return sympy.sympify(str(e).replace("^", "**"), locals={str(s): s for s in syms})
