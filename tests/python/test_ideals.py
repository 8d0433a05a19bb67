"""Ideals: radical, primary_decomposition and PrimaryComponent, with SymPy as
the oracle for intersections, primality and radicals; GroebnerBasis.compute_f5
against compute and SymPy's f5b."""
import functools
import importlib.machinery
import importlib.util
import random

import pytest
import sympy

import vantorel as v
import vantorel.vantorel as ext

GB = v.GroebnerBasis
X, Y, Z, T = sympy.symbols("x y z t")


def _load_probe():
    loader = importlib.machinery.ExtensionFileLoader("_errors_probe", ext.__file__)
    spec = importlib.util.spec_from_loader("_errors_probe", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


probe = _load_probe()
DECOMPOSITION = 3  # the report slot of decomposition refusals


class Ring:
    """One pool with the symbols standing for the SymPy symbols `syms`."""

    def __init__(self, syms):
        self.pool = v.ExprPool()
        self.syms = list(syms)
        self.vars = [self.pool.symbol(str(s)) for s in syms]

    def expr(self, e):
        terms = []
        for exps, c in sympy.Poly(e, *self.syms).terms():
            c = sympy.Rational(c)
            factors = [self.pool.rational(int(c.p), int(c.q)) if c.q != 1 else self.pool.integer(int(c.p))]
            factors += [s.pow_expr(self.pool.integer(k)) for s, k in zip(self.vars, exps) if k]
            terms.append(self.pool.mul(factors))
        return self.pool.add(terms)

    def exprs(self, es):
        return [self.expr(e) for e in es]

    def sympy_of(self, basis):
        return [sum(sympy.Rational(c.numerator, c.denominator) * sympy.Mul(*[s**k for s, k in zip(self.syms, exps)])
                    for exps, c in g.terms()) for g in basis]


def sym_basis(polys, syms):
    g = sympy.groebner(polys, *syms, order="lex")
    return sorted(map(sympy.expand, g.exprs), key=sympy.default_sort_key)


def same_ideal(a, b, syms):
    return sym_basis(a, syms) == sym_basis(b, syms)


def sym_intersect(a, b, syms):
    g = sympy.groebner([T * f for f in a] + [(1 - T) * f for f in b], T, *syms, order="lex")
    return [e for e in g.exprs if not e.has(T)]


# ---- examples ------------------------------------------------------------------------

DECOMPOSITIONS = [
    # (generators, vars, [(primary, prime)] as sets of components)
    ([3], [X, Y], []),
    ([X * Y], [X, Y], [([X], [X]), ([Y], [Y])]),
    ([(X + Y) ** 2], [X, Y], [([(X + Y) ** 2], [X + Y])]),
    ([X**2 - Y**2], [X, Y], [([X - Y], [X - Y]), ([X + Y], [X + Y])]),
    ([X**2 - 1, Y], [X, Y], [([X - 1, Y], [X - 1, Y]), ([X + 1, Y], [X + 1, Y])]),
    ([X**2, X * Y], [X, Y], [([X], [X]), ([Y, X**2], [X, Y])]),
    ([X**3, X**2], [X, Y], [([X**2], [X])]),
    ([X * Y, X * Y], [X, Y], [([X], [X]), ([Y], [Y])]),
    ([X - Y, Y**4 - 4 * Y**2 + 4], [X, Y], [([X - Y, Y**4 - 4 * Y**2 + 4], [X - Y, Y**2 - 2])]),
    # Not in shape position, but its radical is a maximal ideal that is.
    ([(X - 1) ** 2, (Y - 1) ** 2], [X, Y], [([(X - 1) ** 2, (Y - 1) ** 2], [X - 1, Y - 1])]),
]


@pytest.mark.parametrize("gens,syms,want", DECOMPOSITIONS)
def test_decomposition_examples(gens, syms, want):
    r = Ring(syms)
    comps = v.primary_decomposition(r.exprs(gens), r.vars)
    got = [(r.sympy_of(c.primary()), r.sympy_of(c.associated_prime())) for c in comps]
    assert len(got) == len(want)
    for q, p in want:
        assert any(same_ideal(q, gq, syms) and same_ideal(p, gp, syms) for gq, gp in got), (q, p, got)


def test_decomposition_order_follows_the_factoriser_and_objects_carry_the_context():
    r = Ring([X, Y])
    comps = v.primary_decomposition(r.exprs([X * Y]), r.vars)
    assert [r.sympy_of(c.primary()) for c in comps] == [[X], [Y]]
    c = comps[0]
    assert repr(c) == "PrimaryComponent(primary_generators=1, associated_generators=1)"
    assert c.primary() is not c.primary()
    assert [str(s) for s in c.associated_prime().variables()] == ["x", "y"]
    assert c.primary().order == "lex"
    zero = v.primary_decomposition(r.exprs([0]), r.vars)
    assert len(zero) == 1 and len(zero[0].primary()) == 0 and len(zero[0].associated_prime()) == 0


def test_monomial_component_ceiling():
    pool = v.ExprPool()
    xs = [pool.symbol(f"a{i}") for i in range(9)]
    ys = [pool.symbol(f"b{i}") for i in range(9)]
    assert len(v.primary_decomposition([pool.mul(xs)], xs)) == 9
    assert len(v.primary_decomposition([x * y for x, y in zip(xs[:8], ys[:8])], xs[:8] + ys[:8])) == 256
    with pytest.raises(v.VantorelError) as info:
        v.primary_decomposition([x * y for x, y in zip(xs, ys)], xs + ys)
    assert info.value.code == "E-IDEAL-006"
    assert "exceeded the component ceiling" in str(info.value)


RADICALS = [
    ([(X - 1) ** 2 * (X + 2)], [X], [X**2 + X - 2]),
    ([2 * X**2], [X], [X]),
    ([X**2 - 2 * X + 1, Y**2], [X, Y], [X - 1, Y]),
    ([X**2 * Y**3, X * Z**4], [X, Y, Z], [X * Y, X * Z]),
    ([3], [X], [1]),
    ([X**2 - X, X * Y - X], [X, Y], [X**2 - X, X * Y - X]),  # (x) ∩ (x − 1, y − 1), through the decomposition
]


@pytest.mark.parametrize("gens,syms,want", RADICALS)
def test_radical_examples(gens, syms, want):
    r = Ring(syms)
    basis = v.radical(r.exprs(gens), r.vars)
    assert basis.order == "lex"
    assert same_ideal(r.sympy_of(basis), want, syms)


def test_radical_default_variables_in_id_order():
    pool = v.ExprPool()
    y, x = pool.symbol("y"), pool.symbol("x")
    basis = v.radical([x * y, y**2])
    assert [str(s) for s in basis.variables()] == ["y", "x"]
    assert [g.terms() for g in basis] == [[((1, 0), 1)]]


# ---- errors and the refusal report ------------------------------------------------------

def test_argument_errors():
    r = Ring([X, Y, Z])
    x, y, z = r.vars
    p = r.pool
    cases = [
        (lambda: v.radical([p.integer(3)]), ValueError, "radical: no free symbols found to use as variables"),
        (lambda: v.radical([x], []), ValueError, "radical requires at least one variable"),
        (lambda: v.radical([]), ValueError, "radical requires at least one polynomial"),
        (lambda: v.primary_decomposition([], [x]), ValueError,
         "primary_decomposition requires at least one polynomial and one variable"),
        (lambda: v.primary_decomposition([x], []), ValueError,
         "primary_decomposition requires at least one polynomial and one variable"),
        (lambda: v.primary_decomposition([x * z], [x, y]), ValueError, "not a polynomial: "),
        (lambda: v.radical([x * z], [x, y]), ValueError, "not a polynomial: "),
        (lambda: v.radical([x], "xy"), TypeError, ""),
        (lambda: v.primary_decomposition([x], [v.ExprPool().symbol("w")]), v.PoolError, ""),
    ]
    for call, cls, text in cases:
        with pytest.raises(cls) as info:
            call()
        assert str(info.value).startswith(text), str(info.value)


def test_refusals_carry_their_codes_and_leave_no_report():
    r = Ring([X, Y, Z])
    cubic = r.exprs([Y - X**2, Z - X**3])  # prime, one-dimensional: no certified class
    with pytest.raises(v.VantorelError) as info:
        v.primary_decomposition(cubic, r.vars)
    assert info.value.code == "E-IDEAL-006"
    assert type(info.value) is v.VantorelError
    assert str(info.value).startswith("[E-IDEAL-006] cannot certify a primary decomposition")
    with pytest.raises(v.VantorelError) as info:
        v.radical(cubic, r.vars)
    assert info.value.code == "E-IDEAL-005"
    assert "cannot certify √I" in str(info.value)
    # A refusal, then a success on the same thread: nothing is left behind.
    with pytest.raises(v.VantorelError):
        v.primary_decomposition(cubic, r.vars)
    v.primary_decomposition(r.exprs([X * Y]), r.vars)
    assert not probe.has_report(DECOMPOSITION)


def test_a_stop_is_a_budget_error_and_leaves_no_report():
    r = Ring([X, Y])
    v.request_cancel()
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            v.primary_decomposition(r.exprs([X**2 - 1, Y**2 - 4]), r.vars)
        assert info.value.code == "E-BUDGET-003"
        with pytest.raises(v.BudgetExceededError):
            v.radical(r.exprs([X * Y - 1, Y**3 - X]), r.vars)
    finally:
        v.clear_cancel()
    assert not probe.has_report(DECOMPOSITION)
    with pytest.raises(v.BudgetExceededError) as info:
        with v.context(max_steps=3):
            v.primary_decomposition(r.exprs([X**2 - 1, Y**2 - 4]), r.vars)
    assert info.value.code == "E-BUDGET-002"


# ---- random families against SymPy ---------------------------------------------------

def _random_component(rng, used):
    """A primary ideal of Q[x, y] with its prime, the prime not in `used`."""
    while True:
        kind = rng.choice(["point", "point", "quadratic", "monomial"])
        if kind == "point":
            a, b, k = rng.randint(-3, 3), rng.randint(-3, 3), rng.randint(1, 2)
            q, p = [X - a, (Y - b) ** k], [X - a, Y - b]
        elif kind == "quadratic":
            a, c, k = rng.randint(-3, 3), rng.choice([1, 2, 3, -2, -3]), rng.randint(1, 2)
            q, p = [X - Y - a, (Y**2 + c) ** k], [X - Y - a, Y**2 + c]
        else:
            i, j = rng.randint(1, 3), rng.randint(1, 3)
            q, p = [X**i, Y**j], [X, Y]
        key = tuple(sym_basis(p, [X, Y]))
        if key not in used:
            used.add(key)
            return q


def _is_prime(p, syms):
    """Checked on the lex basis: generated by variables, or principal with an
    irreducible generator, or a zero-dimensional shape-position basis with an
    irreducible square-free eliminant."""
    g = sym_basis(p, syms)
    if all(e in syms for e in g):
        return True
    if len(g) == 1:
        _, factors = sympy.factor_list(g[0], *syms)
        return len(factors) == 1 and factors[0][1] == 1
    last = syms[-1]
    elim = [e for e in g if e.free_symbols <= {last}]
    if len(elim) != 1 or len(g) != len(syms):
        return False
    _, factors = sympy.factor_list(elim[0], last)
    if len(factors) != 1 or factors[0][1] != 1:
        return False
    # The others are x_i − f(last).
    return all(sympy.Poly(e, *syms).degree(s) <= 1 for e in g if e is not elim[0] for s in syms[:-1])


def test_random_decompositions_against_sympy():
    rng = random.Random(20261218)
    syms = [X, Y]
    certified = 0
    for _ in range(8):
        used = set()
        comps = [_random_component(rng, used) for _ in range(rng.randint(2, 3))]
        ideal = functools.reduce(lambda a, b: sym_intersect(a, b, syms), comps)
        r = Ring(syms)
        try:
            got = v.primary_decomposition(r.exprs(ideal), r.vars)
        except v.VantorelError as e:
            assert e.code.startswith("E-IDEAL-")
            continue
        certified += 1
        qs = [r.sympy_of(c.primary()) for c in got]
        assert same_ideal(functools.reduce(lambda a, b: sym_intersect(a, b, syms), qs), ideal, syms)
        for c, q in zip(got, qs):
            p = r.sympy_of(c.associated_prime())
            assert _is_prime(p, syms), p
            # The prime is the radical of its component: every generator of
            # the component lies in it and some power of each generator of the
            # prime lies in the component.
            pg = sympy.groebner(p, *syms, order="lex")
            qg = sympy.groebner(q, *syms, order="lex")
            assert all(pg.contains(f) for f in q)
            assert all(any(qg.contains(f**m) for m in range(1, 6)) for f in p)
    assert certified >= 5


def test_random_radicals_against_sympy():
    rng = random.Random(7)
    factors_x = [X - 1, X + 2, X**2 + 1, X**2 - 3, X]
    factors_y = [Y - 2, Y + 1, Y**2 + 2, Y]
    for _ in range(6):
        fx = sympy.Mul(*[f ** rng.randint(1, 3) for f in rng.sample(factors_x, 2)])
        fy = sympy.Mul(*[f ** rng.randint(1, 3) for f in rng.sample(factors_y, 2)])
        # Zero-dimensional (one extra generator mixes the variables) and principal.
        for gens, want in [([sympy.expand(fx), sympy.expand(fy), sympy.expand(fx * (X - Y))],
                            [sympy.sqf_part(fx), sympy.sqf_part(fy)]),
                           ([sympy.expand(fx * fy)], [sympy.sqf_part(fx * fy)])]:
            r = Ring([X, Y])
            rad = r.sympy_of(v.radical(r.exprs(gens), r.vars))
            ig = sympy.groebner(gens, X, Y, order="lex")
            rg = sympy.groebner(rad, X, Y, order="lex")
            assert all(rg.contains(g) for g in gens)
            assert all(any(ig.contains(g**m) for m in range(1, 8)) for g in rad)
            # The mixed generator lies in (fx): √I = (sqf fx, sqf fy).
            assert same_ideal(rad, want, [X, Y])


# ---- F5 ---------------------------------------------------------------------------------

def _cyclic(n):
    xs = sympy.symbols(f"c0:{n}")
    eqs = [sum(sympy.Mul(*[xs[(i + k) % n] for k in range(d)]) for i in range(n)) for d in range(1, n)]
    return list(xs), eqs + [sympy.Mul(*xs) - 1]


def _katsura(n):
    u = sympy.symbols(f"u0:{n + 1}")

    def at(i):
        i = abs(i)
        return u[i] if i <= n else 0

    eqs = [sympy.expand(sum(at(l) * at(m - l) for l in range(-n, n + 1)) - u[m]) for m in range(n)]
    return list(u), eqs + [u[0] + 2 * sum(u[1:]) - 1]


def _dense(rng, syms, k):
    return [sum(rng.randint(-5, 5) * sympy.Mul(*[s**rng.randint(0, 1) for s in syms]) for _ in range(4))
            + sum(rng.randint(-3, 3) * s**2 for s in syms[:1]) for _ in range(k)]


def _systems():
    rng = random.Random(3)
    out = [("examples_0", [X, Y], [X - 1, X - 2]), ("circle", [X, Y], [X**2 + Y**2 - 1, X - Y]),
           ("scaled", [X, Y], [2 * X * Y - 2, Y**2 - 1]), ("cyclic4", *_cyclic(4)),
           ("cyclic5", *_cyclic(5)), ("katsura4", *_katsura(4))]
    for k in range(4):
        out.append((f"dense{k}", [X, Y, Z], _dense(rng, [X, Y, Z], 3)))
    return out


SYSTEMS = _systems()


@pytest.mark.parametrize("name,syms,eqs", SYSTEMS, ids=[s[0] for s in SYSTEMS])
def test_compute_f5_equals_compute_and_sympy(name, syms, eqs):
    r = Ring(syms)
    exprs = r.exprs(eqs)
    for order in (["grevlex", "lex"] if name != "cyclic5" else ["grevlex"]):
        f5 = GB.compute_f5(exprs, r.vars, order)
        assert f5.order == order
        want = GB.compute(exprs, r.vars, order)
        key = lambda b: sorted(str(g.terms()) for g in b)  # noqa: E731
        assert key(f5) == key(want)
        if name in ("cyclic5", "katsura4") and order == "lex":
            continue
        if name != "cyclic5":
            peer = sympy.groebner(eqs, *syms, order=order, method="f5b")
            def normal(es):  # each element up to a constant factor
                return sorted((sympy.Poly(e, *syms).monic().as_expr() for e in es), key=sympy.default_sort_key)
            assert normal(r.sympy_of(f5)) == normal(peer.exprs)


def test_compute_f5_arguments():
    r = Ring([X, Y])
    x, y = r.vars
    with pytest.raises(ValueError, match="^GroebnerBasis.compute_f5 requires at least one polynomial and one variable$"):
        GB.compute_f5([], [x])
    with pytest.raises(ValueError, match="^GroebnerBasis.compute_f5 requires at least one polynomial and one variable$"):
        GB.compute_f5([x], [])
    assert GB.compute_f5([x * y - 1], [x, y], "revlex").order == "lex"
    assert GB.compute_f5([x * y - 1], [x, y], None).order == "lex"
    assert len(GB.compute_f5([r.pool.integer(0)], [x, y])) == 0
    with pytest.raises(ValueError, match="^not a polynomial: "):
        GB.compute_f5([x * r.pool.symbol("w")], [x, y])
