"""GbPoly and GroebnerBasis from Python: messages and reprs, variable
contexts, bases checked against SymPy's groebner on random systems and the
cyclic systems, elimination of random parametrisations, and budget stops."""
import itertools
import random
from fractions import Fraction

import pytest
import sympy

import vantorel as v

GB = v.GroebnerBasis


@pytest.fixture
def pool():
    return v.ExprPool()


def _syms(pool, names):
    return [pool.symbol(n) for n in names]


def _to_sympy(gp, gens):
    """A GbPoly as a SymPy Poly in `gens` (slot i is gens[i])."""
    return sympy.Poly.from_dict({e: sympy.Rational(c.numerator, c.denominator) if isinstance(c, Fraction) else c
                                 for e, c in gp.terms()}, *gens, domain="QQ")


def _from_sympy(pool, poly, syms):
    terms = []
    for exps, c in poly.terms():
        q = sympy.Rational(c)
        factors = [pool.rational(int(q.p), int(q.q))]
        factors += [s ** e for s, e in zip(syms, exps) if e]
        terms.append(pool.mul(factors))
    return pool.add(terms)


def _ours(basis, gens):
    return {_to_sympy(g, gens).monic().as_expr() for g in basis}


def _reference(polys, gens, order):
    return {sympy.Poly(g, *gens).monic().as_expr() for g in sympy.groebner(polys, *gens, order=order).exprs}


# ---- messages, reprs and contexts ----------------------------------------------------------------

def test_messages_of_empty_and_bad_inputs(pool):
    x, y, z = _syms(pool, "xyz")
    cases = [
        (lambda: GB.compute([], [x]), "GroebnerBasis.compute requires at least one polynomial and one variable"),
        (lambda: GB.compute([x], []), "GroebnerBasis.compute requires at least one polynomial and one variable"),
        (lambda: GB.compute_raw([]), "GroebnerBasis.compute_raw requires at least one GbPoly"),
        (lambda: v.expr_to_gbpoly(x, []), "expr_to_gbpoly requires at least one variable"),
        (lambda: v.expr_to_gbpoly(x * z, [x, y]), "not a polynomial: free symbol 'z' not in variable list"),
        (lambda: v.expr_to_gbpoly(x ** -1, [x]), "not a polynomial: negative exponent -1 in polynomial"),
        (lambda: v.expr_to_gbpoly(x ** y, [x]), "not a polynomial: symbolic or non-integer exponent"),
        (lambda: v.expr_to_gbpoly(v.sin(x), [x]), "not a polynomial: function 'sin' is not a polynomial"),
        # Exponents beyond 32 bits are refused before they are formed.
        (lambda: v.expr_to_gbpoly(x ** (2 ** 32), [x]), "not a polynomial: integer exponent too large to expand"),
        (lambda: v.expr_to_gbpoly((x ** (2 ** 31)) * (x ** (2 ** 31)), [x]),
         "not a polynomial: integer exponent too large to expand"),
        (lambda: v.expr_to_gbpoly((x + 1) ** (2 ** 63), [x]), "not a polynomial: integer exponent too large to expand"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        GB.compute("x", [x])
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        GB.compute([x], [x], params="a")
    other = v.ExprPool().symbol("x")
    with pytest.raises(v.PoolError):
        GB.compute([x], [other])
    # Large but representable exponents still convert.
    assert v.expr_to_gbpoly(x ** (2 ** 32 - 1), [x]).terms() == [((2 ** 32 - 1,), 1)]


def test_terms_coefficients_and_float_values(pool):
    x, y = _syms(pool, "xy")
    assert v.expr_to_gbpoly(x ** 2 - 3 * y, [x, y]).terms() == [((0, 1), -3), ((2, 0), 1)]
    assert v.expr_to_gbpoly(pool.rational(1, 2) * x, [x]).terms() == [((1,), Fraction(1, 2))]
    # A float is its nearest double, exactly.
    assert v.expr_to_gbpoly(pool.float(0.1) * x, [x]).terms() == [((1,), Fraction(3602879701896397, 2 ** 55))]
    assert v.expr_to_gbpoly(x ** 0, [x]).terms() == [((0,), 1)]
    p = v.expr_to_gbpoly(pool.integer(1) + v.sin(x) ** 2, [v.sin(x)])
    assert p.terms() == [((0,), 1), ((2,), 1)] and p.n_vars == 1 and p.n_terms == 2
    zero = v.expr_to_gbpoly(x - x, [x])
    assert zero.is_zero and repr(zero) == "GbPoly(n_terms=0)" and str(zero) == repr(zero)


def test_sums_of_products_convert_as_their_expansion(pool):
    """Products of numbers, variables and their powers take a one-term route,
    every other product the general one: a seeded family of sums mixing both
    (zero and rational factors, a compound node as a variable, a power of a
    sum, repeated factors) against SymPy's expansion."""
    x, y = _syms(pool, "xy")
    s = v.sin(x)
    X, Y, S = sympy.symbols("X Y S")
    rng = random.Random(112)

    def factor():
        k = rng.randrange(9)
        if k == 0:
            n = rng.randint(-3, 3)
            return pool.integer(n), sympy.Integer(n)
        if k == 1:
            p, q = rng.randint(-5, 5), rng.randint(1, 4)
            return pool.rational(p, q), sympy.Rational(p, q)
        if k == 2:
            return pool.add([x, pool.integer(1)]) ** 2, (X + 1) ** 2
        base, sym = rng.choice([(x, X), (y, Y), (s, S)])
        if k <= 5:
            return base, sym
        e = rng.randint(0, 4)
        return base ** e, sym ** e

    for _ in range(150):
        terms, expected = [], sympy.Integer(0)
        for _ in range(rng.randint(1, 5)):
            pairs = [factor() for _ in range(rng.randint(1, 4))]
            terms.append(pool.mul([p for p, _ in pairs]))
            expected += sympy.Mul(*[q for _, q in pairs])
        got = v.expr_to_gbpoly(pool.add(terms), [x, y, s])
        want = sympy.Poly(sympy.expand(expected), X, Y, S).terms() if expected != 0 else []
        assert sorted((e, Fraction(c)) for e, c in got.terms()) == \
            sorted((tuple(e), Fraction(int(c.p), int(c.q))) for e, c in want)


def test_to_expr_and_variable_contexts(pool):
    x, y = _syms(pool, "xy")
    p = v.expr_to_gbpoly(3 * x ** 2 * y + y, [x, y])
    assert p.variables() == [x, y]
    assert v.simplify(p.to_expr() - (3 * x ** 2 * y + y)).value == pool.integer(0)
    assert p.to_expr(vars=[]) == p.to_expr()
    a, b, c = _syms(pool, "abc")
    assert v.simplify(p.to_expr(vars=[a, b, c]) - (3 * a ** 2 * b + b)).value == pool.integer(0)
    with pytest.raises(ValueError) as info:
        p.to_expr(vars=[x])
    assert str(info.value) == ("GbPoly is over 2 variables but only 1 were named; "
                               "pass the full vars list it was built with")
    basis = GB.compute([x ** 2 - y, x - y], [x, y])
    with pytest.raises(ValueError) as info:
        basis.to_exprs(vars=[x])
    assert str(info.value) == "basis is over more variables than the 1 named; pass the full vars list it was built with"
    raw = GB.compute_raw([p, v.expr_to_gbpoly(x - 1, [x, y])])
    assert raw.variables() == [x, y] and len(raw.to_exprs()) == len(raw)


def test_sequence_protocol_orders_and_placeholders(pool):
    x, y = _syms(pool, "xy")
    polys = [x ** 2 - y, x - y]
    for name in ("GrevLex", "GREVLEX", "degrevlex"):
        assert GB.compute(polys, [x, y], name).order == "grevlex"
    assert GB.compute(polys, [x, y], "GrLex").order == "grlex"
    for name in (None, "lex", "revlex", " lex"):
        assert GB.compute(polys, [x, y], name).order == "lex"
    assert GB.compute_raw([v.expr_to_gbpoly(p, [x, y]) for p in polys], "revlex").order == "lex"
    basis = GB.compute([x * y - 1, x - y, y ** 3 - y], [x, y])
    n = len(basis)
    assert repr(basis) == f"GroebnerBasis(n_generators={n})" and n >= 1
    assert [g.terms() for g in basis] == [g.terms() for g in basis.polynomials()]
    assert basis[-1].terms() == basis[n - 1].terms()
    for bad in (n, -n - 1):
        with pytest.raises(IndexError, match="^GroebnerBasis index out of range$"):
            basis[bad]
    for g in basis:
        assert basis.contains(g) and basis.reduce(g).is_zero
    assert isinstance(GB.compute(polys, [x, y], params=[]), GB)
    a = pool.symbol("a")
    assert isinstance(GB.compute(polys, [x, y], params=[a]), v.ParametricGroebnerBasis)


def test_production_order_and_lex_strategy(pool):
    x, y = _syms(pool, "xy")
    # Surviving generators first, then new elements in the order found; never sorted.
    terms = [g.terms() for g in GB.compute([2 * x * y - 2, y ** 2 - 1], [x, y])]
    assert terms == [[((0, 0), -1), ((0, 2), 1)], [((0, 1), -1), ((1, 0), 1)]]
    # Through grevlex and FGLM: by increasing lex leading monomial.
    terms = [g.terms() for g in GB.compute([x ** 2 + y ** 2 - 1, x - y], [x, y])]
    assert terms == [[((0, 0), Fraction(-1, 2)), ((0, 2), 1)], [((0, 1), -1), ((1, 0), 1)]]


def test_reduce_contains_and_argument_rules(pool):
    x, y = _syms(pool, "xy")
    basis = GB.compute([x ** 2 + y ** 2 - 1, x - y], [x, y])
    r = basis.reduce(x ** 2 + pool.rational(1, 3) * x)
    assert r.terms() == [((0, 0), Fraction(1, 2)), ((0, 1), Fraction(1, 3))]
    assert basis.contains(2 * x * y - 1) and not basis.contains(x)
    assert basis.contains(v.expr_to_gbpoly(x - y, [x, y]))
    with pytest.raises(TypeError, match="^expected a GbPoly or an Expr$"):
        basis.contains(3)
    with pytest.raises(v.PoolError):
        basis.contains(v.ExprPool().symbol("x"))
    with pytest.raises(ValueError, match="not a polynomial"):
        basis.reduce(v.sin(x))


def test_eliminate(pool):
    t, x, y, z = _syms(pool, "txyz")
    first = GB.compute([x - t, y - t ** 2], [t, x, y])
    e = first.eliminate([t])
    assert [g.terms() for g in e] == [[((0, 0, 1), -1), ((0, 2, 0), 1)]]
    assert e.variables() == [t, x, y]
    assert [g.terms() for g in first.eliminate([])] == [g.terms() for g in first]
    with pytest.raises(ValueError, match="^eliminate\\(\\) was given a variable this basis is not written over"):
        first.eliminate([z])
    # t last, or a graded basis: the elimination ideal all the same.
    for order in (None, "grevlex", "grlex"):
        last = GB.compute([x - t, y - t ** 2], [x, y, t], order).eliminate([t])
        assert [g.terms() for g in last] == [[((0, 1, 0), -1), ((2, 0, 0), 1)]], order
        assert last.order == (order or "lex")


# ---- oracles ---------------------------------------------------------------------------------

ORDERS = ("lex", "grlex", "grevlex")


def _random_system(rng, n, count):
    gens = sympy.symbols(f"x0:{n}")
    polys = []
    for _ in range(count):
        terms = rng.randint(2, 4)
        p = 0
        for _ in range(terms):
            deg = rng.randint(0, 3 if n > 3 else 4)
            exps = [0] * n
            for _ in range(deg):
                exps[rng.randrange(n)] += 1
            p += rng.choice([-3, -2, -1, 1, 2, 5]) * sympy.Mul(*[g ** e for g, e in zip(gens, exps)])
        polys.append(sympy.expand(p))
    return gens, polys


def _compare(pool, gens, polys, order):
    syms = _syms(pool, [str(g) for g in gens])
    exprs = [_from_sympy(pool, sympy.Poly(p, *gens), syms) for p in polys]
    ours = GB.compute(exprs, syms, order)
    assert _ours(ours, gens) == _reference(polys, gens, order), (polys, order)
    for e in exprs:
        assert ours.contains(e)
    return ours, exprs, syms


def test_random_systems_agree_with_sympy(pool):
    rng = random.Random(59)
    for k in range(24):
        n = 2 + k % 3
        gens, polys = _random_system(rng, n, rng.randint(2, n + 1))
        if any(p == 0 for p in polys):
            continue
        for order in ORDERS:
            ours, exprs, syms = _compare(pool, gens, polys, order)
            # A random combination of the generators reduces to zero.
            member = pool.add([pool.mul([pool.integer(rng.randint(-3, 3)), e, syms[rng.randrange(n)]]) for e in exprs])
            assert ours.reduce(member).is_zero


def _cyclic(n):
    gens = sympy.symbols(f"x0:{n}")
    polys = [sum(sympy.Mul(*[gens[(i + k) % n] for k in range(d)]) for i in range(n)) for d in range(1, n)]
    return gens, polys + [sympy.Mul(*gens) - 1]


@pytest.mark.parametrize("n,orders", [(4, ORDERS), (5, ("grevlex",))])
def test_cyclic_systems_agree_with_sympy(pool, n, orders):
    gens, polys = _cyclic(n)
    for order in orders:
        _compare(pool, gens, polys, order)


def test_random_systems_with_large_coefficients_agree_with_sympy(pool):
    # Coefficients of 200 bits take the intermediate elements past the size
    # at which a grevlex run turns to the modular route.
    rng = random.Random(112)
    for _ in range(6):
        gens, polys = _random_system(rng, 3, 3)
        if any(p == 0 for p in polys):
            continue
        big = [sympy.expand(sum(rng.randrange(1, 2 ** 200) * t for t in sympy.Add.make_args(p))) for p in polys]
        _compare(pool, gens, big, "grevlex")


def test_random_systems_with_unlucky_primes_agree_with_sympy(pool):
    # Coefficients of up to 400 bits in four variables send grevlex runs to
    # the modular route (with the proof split over threads); a factor of the
    # first word primes the route uses in some coefficients makes those
    # primes see another ideal, and they must be left out.
    first = sympy.nextprime(2 ** 62)
    unlucky = [first, first * sympy.nextprime(first), 1]
    rng = random.Random(2026)
    for k in range(8):
        n = 3 + k % 2
        gens, polys = _random_system(rng, n, n)
        if any(p == 0 for p in polys):
            continue
        bits = (100, 250, 400)[k % 3]
        factor = unlucky[k % 3]
        big = []
        for p in polys:
            terms = sympy.Add.make_args(p)
            big.append(sympy.expand(sum((factor if i == 0 and len(terms) > 1 else 1) * rng.randrange(1, 2 ** bits) * t
                                        for i, t in enumerate(terms))))
        for order in (("grevlex", "grlex", "lex") if bits == 100 and n == 3 else ("grevlex",)):
            _compare(pool, gens, big, order)


def test_elimination_of_random_parametrisations(pool):
    rng = random.Random(5)
    s, t = sympy.symbols("s t")

    def rand_poly(params, deg):
        return sum(rng.randint(-3, 3) * sympy.Mul(*[p ** rng.randint(0, deg) for p in params])
                   for _ in range(3)) + rng.randint(-2, 2)

    cases = []
    for _ in range(6):  # curves
        cases.append(([t], [rand_poly([t], 3), rand_poly([t], 2)]))
    for _ in range(2):  # surfaces
        cases.append(([s, t], [rand_poly([s, t], 1) + s, rand_poly([s, t], 1) + t, rand_poly([s, t], 1) * s]))
    for params, coords in cases:
        outs = sympy.symbols(f"y0:{len(coords)}")
        eqs = [o - c for o, c in zip(outs, coords)]
        names = [str(p) for p in params] + [str(o) for o in outs]
        all_gens = list(params) + list(outs)
        perms = list(itertools.permutations(range(len(all_gens))))
        for perm in perms if len(perms) <= 6 else rng.sample(perms, 6):
            order_gens = [all_gens[i] for i in perm]
            syms = _syms(pool, [names[i] for i in perm])
            by_name = dict(zip([str(g) for g in order_gens], syms))
            exprs = [_from_sympy(pool, sympy.Poly(e, *order_gens), syms) for e in eqs]
            # Lex bases filter or recompute; graded bases go through an
            # elimination order.
            basis = GB.compute(exprs, syms, rng.choice([None, "grevlex", "grlex"]))
            elim = basis.eliminate([by_name[str(p)] for p in params])
            rest = [g for g in order_gens if g not in params]
            ours = [sympy.Poly(_to_sympy(g, order_gens).as_expr(), *rest) for g in elim]
            want = [g for g in sympy.groebner(eqs, *params, *rest, order="lex").exprs
                    if not any(g.has(p) for p in params)]
            assert _reference([o.as_expr() for o in ours], rest, "lex") == _reference(want, rest, "lex"), perm


def test_elimination_of_a_positive_dimensional_system_agrees_with_sympy(pool):
    # Its full lex basis swells; the elimination order does not.
    names = ["e0", "e1", "e2", "e3"]
    gens = sympy.symbols(names)
    e0, e1, e2, e3 = gens
    eqs = [e0**2 * e1 - e2 * e3 + 1, e1**2 * e2 - e3 * e0 - 2, e2**2 * e3 - e0 * e1 + 3]
    want = [g for g in sympy.groebner(eqs, *gens, order="lex").exprs if not g.has(e0) and not g.has(e1)]
    syms = _syms(pool, names)
    exprs = [_from_sympy(pool, sympy.Poly(e, *gens), syms) for e in eqs]
    for order in ("grevlex", "grlex"):
        elim = GB.compute(exprs, syms, order).eliminate([syms[0], syms[1]])
        assert elim.order == order
        ours = [_to_sympy(g, gens).as_expr() for g in elim]
        assert _reference(ours, [e2, e3], order) == _ours(elim, gens)  # reduced already
        assert _reference(ours, [e2, e3], "lex") == _reference(want, [e2, e3], "lex")


# ---- budgets --------------------------------------------------------------------------------

def test_budget_and_cancellation_stop_a_hard_basis(pool):
    gens, polys = _cyclic(7)
    syms = _syms(pool, [str(g) for g in gens])
    exprs = [_from_sympy(pool, sympy.Poly(p, *gens), syms) for p in polys]
    for order in ("grevlex", None):
        with pytest.raises(v.BudgetExceededError) as info:
            with v.context(max_steps=2000):
                GB.compute(exprs, syms, order)
        assert info.value.code == "E-BUDGET-002"
    v.request_cancel()
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            GB.compute(exprs, syms, "grevlex")
    finally:
        v.clear_cancel()
    assert info.value.code == "E-BUDGET-003"


def test_a_step_budget_bounds_an_elimination():
    # A positive-dimensional system whose elimination needs a basis under an
    # elimination order (several thousand reduction steps): every step is
    # charged, so a step budget ends it part way as a wall clock would.
    pool = v.ExprPool()
    e = [pool.symbol(f"e{i}") for i in range(4)]
    eqs = [e[0]**2 * e[1] - e[2] * e[3] + 1, e[1]**2 * e[2] - e[3] * e[0] - 2, e[2]**2 * e[3] - e[0] * e[1] + 3]
    g = v.GroebnerBasis.compute(eqs, e, "grevlex")
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_steps=1000):
            g.eliminate([e[0], e[1]])
    assert info.value.code == "E-BUDGET-002"


def test_f5_hands_coefficient_growth_to_buchberger(pool):
    # Few elements are added while the unreduced tails' coefficients grow
    # without bound: F5 ran for minutes where Buchberger takes a millisecond.
    x, y = pool.symbol("x"), pool.symbol("y")
    X, Y = sympy.symbols("x y")
    gens = [8 * x * y**2 + 3 * x**2 + x - 3, 5 * x - 5 * y + 1]
    for order in ("grlex", "grevlex", "lex"):
        f5 = v.GroebnerBasis.compute_f5(gens, [x, y], order)
        assert _ours(f5, [X, Y]) == _reference([8 * X * Y**2 + 3 * X**2 + X - 3, 5 * X - 5 * Y + 1], [X, Y], order)
