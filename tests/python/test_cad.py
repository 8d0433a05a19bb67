"""decide, cad_project and cad_lift: the cases that pin the procedure, its
refusals, and a generated family of one- and two-variable sentences decided
against z3 with every witness substituted back exactly."""
import random
from fractions import Fraction

import pytest
import sympy

import vantorel
from vantorel import And, Exists, ExprPool, Forall, Not, Or, cad_lift, cad_project, decide

z3 = pytest.importorskip("z3")


@pytest.fixture
def pool():
    return ExprPool()


def interval(r):
    lo, hi = r.lo_exact(), r.hi_exact()
    return Fraction(int(lo[0]), int(lo[1])), Fraction(int(hi[0]), int(hi[1]))


# ---- projection and lifting --------------------------------------------------------------

def test_lift_isolates_each_root_once_in_order(pool):
    x = pool.symbol("x")
    ivs = [interval(r) for r in cad_lift([x**2 - 2, x, x**3 - 2 * x], x)]
    assert len(ivs) == 3
    for (lo, hi), root in zip(ivs, [-sympy.sqrt(2), 0, sympy.sqrt(2)]):
        assert lo <= root <= hi
    assert all(a[1] < b[0] for a, b in zip(ivs, ivs[1:]))
    assert cad_lift([], x) == [] and cad_lift([x**2 + 1, pool.integer(0)], x) == []


def to_sympy(e):
    return sympy.expand(sympy.sympify(str(e).replace("^", "**")))


def up_to_sign(e):
    return frozenset({sympy.expand(e), sympy.expand(-e)})


def test_projection_against_sympy_resultants(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    X = sympy.Symbol("x")
    assert cad_project([], x) == []
    [disc] = cad_project([x**2 + y**2 - 1], x)  # no leading coefficient added
    assert up_to_sign(to_sympy(disc)) == up_to_sign(4 * (sympy.Symbol("y")**2 - 1))
    cases = [
        [x**2 + y - z, x - y, x - y],   # a repeated input gives one entry
        [x**2 - 2, x],                  # constants, not normalised
        [x**3 - y * x + 1, x * y - 2, y**2 - z],  # y² − z is free of x: pair resultants only
        [x**2 * y + x - z, (x - y)**2],
    ]
    for polys in cases:
        got = cad_project(polys, x)
        assert len(got) == len(set(got))
        sp = [to_sympy(p) for p in polys]
        expected = set()
        for i, p in enumerate(sp):
            if sympy.diff(p, X) != 0 and p.has(X):
                expected.add(up_to_sign(sympy.resultant(p, sympy.diff(p, X), X)))
            for q in sp[i + 1:]:
                expected.add(up_to_sign(sympy.resultant(p, q, X)))
        assert {up_to_sign(to_sympy(e)) for e in got} == expected, polys


@pytest.mark.parametrize("call, message", [
    (cad_project, "cad_project expects all Expr in the same ExprPool"),
    (cad_lift, "cad_lift expects all Expr in the same ExprPool"),
])
def test_steps_refuse_mixed_pools_before_any_work(pool, call, message):
    x = pool.symbol("x")
    foreign = ExprPool().symbol("x")
    with pytest.raises(ValueError, match=f"^{message}$"):
        call([x**2, foreign], x)


def test_steps_pass_wrapped_errors_through(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(vantorel.CadError) as info:
        cad_lift([x * pool.rational(1, 2) + 1], x)
    assert info.value.code == "E-POLY-002"
    with pytest.raises(vantorel.CadError) as info:
        cad_lift([x * y], x)
    assert info.value.code == "E-POLY-001"


# ---- decisions with a known answer ----------------------------------------------------

def test_decisions(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    I = pool.integer
    cases = [
        (Exists(x, pool.lt(x**2, I(0))), (False, None)),
        (Exists(x, pool.le(x**2 + 1, I(0))), (False, None)),
        (Exists(x, pool.pred_true()), (True, {"x": "-1"})),
        (Exists(x, pool.pred_eq(x**2, I(2))), (True, None)),  # the root only, found algebraically
        (Forall(x, pool.gt(x**2 + 1, I(0))), (True, None)),
        (pool.lt(I(1), I(2)), (True, None)),
        (Forall(x, Exists(y, pool.gt(y, x))), (True, None)),
        (Exists(x, Forall(y, pool.gt(y**2, x))), (True, {"x": "-1"})),
        (Forall(x, Forall(y, pool.ge(x**2 + y**2, 2 * x * y))), (True, None)),
        (Exists(x, pool.pred_eq(4 * x**2, I(1))), (True, {"x": "-1/2"})),
        # The discriminant of −3x·y² in y is 0: the projection must come from
        # its factors, else x = −1 is never sampled apart from x = 1.
        (Forall(x, Forall(y, pool.le(-3 * x * y**2, I(0)))), (False, None)),
        # Inner roots near 10^17 at the outer samples.
        (Exists(x, Forall(y, pool.gt(y + x + 2 * x**3 + I(10**17), I(0)))), (False, None)),
    ]
    for sentence, expected in cases:
        assert decide(sentence) == expected, str(sentence)
    truth, witness = decide(Not(Forall(x, pool.gt(x, I(0)))))
    assert truth and Fraction(witness["x"]) <= -2


@pytest.mark.parametrize("build, message", [
    (lambda p, x, y, z: p.lt(x, p.integer(2)), "closed formula unexpectedly contains free symbols"),
    (lambda p, x, y, z: And(Exists(x, p.gt(x, p.integer(0))), Exists(y, p.gt(y, p.integer(0)))),
     "sentence must begin with forall/exists after quantifiers are outermost"),
    (lambda p, x, y, z: Exists(x, And(p.gt(x, p.integer(0)), Exists(y, p.gt(y, x)))),
     "quantifier prefixes of length > 2 are not implemented"),
    (lambda p, x, y, z: Exists(x, Exists(y, Exists(z, p.gt(x, y + z)))),
     "quantifier prefixes of length > 2 are not implemented"),
    (lambda p, x, y, z: Exists(x, Exists(y, p.gt(x, y + z))),
     "quantifier-free body may only reference the two bound variables (constants allowed)"),
    (lambda p, x, y, z: Exists(x, p.gt(x, y)),
     "quantifier-free body may only reference the bound variable (constants allowed)"),
    # Non-strict atoms whose only solutions would be irrational roots.
    (lambda p, x, y, z: Exists(x, And(p.pred_eq(x**2, p.integer(2)), p.gt(x, p.integer(5)))),
     "the formula has a non-strict atom"),
    # ∀y (x² − 2)·y < 1 holds at x = ±√2 only: no rational outer sample sees it.
    (lambda p, x, y, z: Exists(x, Forall(y, p.lt((x**2 - 2) * y, p.integer(1)))),
     "would require algebraic-number CAD lifting"),
    (lambda p, x, y, z: Forall(x, Exists(y, p.ge((x**2 - 2) * y, p.integer(1)))),
     "would require algebraic-number CAD lifting"),
])
def test_refusals(pool, build, message):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    with pytest.raises(vantorel.CadError) as info:
        decide(build(pool, x, y, z))
    assert info.value.code == "E-CAD-001" and message in str(info.value)
    assert "CAD: " in str(info.value) and info.value.remediation


def test_refusal_over_an_irrational_section_names_no_atom_it_lacks(pool):
    # Every atom is strict, yet ∀y may hold only over x = ±√2: the refusal
    # must not blame a non-strict atom.
    x, y = pool.symbol("x"), pool.symbol("y")
    for sentence in [Exists(x, Forall(y, pool.gt((x**2 - 2) * y**3 + y**2 + 1, pool.integer(0)))),
                     Exists(x, Forall(y, pool.lt((x**2 - 2) * y, pool.integer(1))))]:
        with pytest.raises(vantorel.CadError) as info:
            decide(sentence)
        text = str(info.value)
        assert "algebraic-number CAD lifting" in text and "universal inner formula" in text, text
        assert "CAD: a non-strict atom" not in text, text


def test_irrational_root_is_tested_exactly(pool):
    # √2 ≈ 1.41421356 lies below 1.4143: a test at the middle of a coarse
    # isolating interval would accept it.
    x = pool.symbol("x")
    near = pool.rational(14143, 10000)
    with pytest.raises(vantorel.CadError, match="non-strict atom"):
        decide(Exists(x, And(pool.pred_eq(x**2, pool.integer(2)), pool.gt(x, near))))
    assert decide(Exists(x, And(pool.pred_eq(x**2, pool.integer(2)), pool.lt(x, near)))) == (True, None)


def test_formula_errors(pool):
    x = pool.symbol("x")
    with pytest.raises(vantorel.CadError) as info:
        decide(x + 1)
    assert info.value.code == "E-LOGIC-001"
    with pytest.raises(vantorel.CadError) as info:
        decide(Exists(x, pool.gt(pool.func("sin", [x]), pool.integer(0))))
    assert info.value.code.startswith("E-POLY-")


def test_budget_stops_a_two_variable_decision(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    sentence = Forall(x, Exists(y, pool.gt(y**3 - x * y + x**2, pool.integer(0))))
    vantorel.request_cancel()
    try:
        with pytest.raises(vantorel.BudgetExceededError) as info:
            decide(sentence)
        assert info.value.code == "E-BUDGET-003"
    finally:
        vantorel.clear_cancel()
    with vantorel.context(max_steps=3):
        with pytest.raises(vantorel.BudgetExceededError) as info:
            decide(sentence)
    assert info.value.code == "E-BUDGET-002"
    assert decide(sentence) == (True, None)


# ---- against z3 ----------------------------------------------------------------------------

RELATIONS = ["lt", "le", "gt", "ge", "pred_eq", "pred_ne"]
Z3_RELATIONS = {"lt": lambda a, b: a < b, "le": lambda a, b: a <= b, "gt": lambda a, b: a > b,
                "ge": lambda a, b: a >= b, "pred_eq": lambda a, b: a == b, "pred_ne": lambda a, b: a != b}


def random_poly(rng, nvars, degree):
    """{(i, j): c}: small integer coefficients, total degree ≤ degree."""
    terms = {}
    for _ in range(rng.randint(1, 4)):
        i = rng.randint(0, degree)
        j = rng.randint(0, degree - i) if nvars == 2 else 0
        terms[(i, j)] = rng.choice([-3, -2, -1, 1, 2, 3])
    return terms


def random_body(rng, nvars, degree):
    atoms = [(random_poly(rng, nvars, degree), rng.choice(RELATIONS)) for _ in range(rng.randint(1, 3))]
    shape = [rng.choice(["and", "or"]) for _ in atoms[1:]]
    return atoms, shape


class Builders:
    def __init__(self, pool):
        self.pool = pool
        self.x, self.y = pool.symbol("x"), pool.symbol("y")
        self.zx, self.zy = z3.Reals("x y")
        self.sx, self.sy = sympy.symbols("x y")

    def poly(self, terms, x, y, zero):
        acc = zero
        for (i, j), c in terms.items():
            term = c
            if i:
                term = term * x**i
            if j:
                term = term * y**j
            acc = acc + term
        return acc

    def body(self, atoms, shape, kind):
        out = None
        for k, (terms, rel) in enumerate(atoms):
            if kind == "ours":
                p = self.poly(terms, self.x, self.y, self.pool.integer(0))
                atom = getattr(self.pool, rel)(p, self.pool.integer(0))
                out = atom if out is None else (And if shape[k - 1] == "and" else Or)(out, atom)
            elif kind == "z3":
                atom = Z3_RELATIONS[rel](self.poly(terms, self.zx, self.zy, 0), 0)
                out = atom if out is None else (z3.And if shape[k - 1] == "and" else z3.Or)(out, atom)
            else:  # a function of exact values
                def atom(vals, terms=terms, rel=rel):
                    v = sum(c * vals[0]**i * vals[1]**j for (i, j), c in terms.items())
                    return Z3_RELATIONS[rel](v, 0)
                prev = out
                if prev is None:
                    out = atom
                else:
                    out = (lambda v, a=prev, b=atom: a(v) and b(v)) if shape[k - 1] == "and" else \
                          (lambda v, a=prev, b=atom: a(v) or b(v))
        return out


def z3_truth(sentence):
    s = z3.Solver()
    s.set("timeout", 10000)
    s.add(sentence)
    r = s.check()
    if r == z3.unknown:
        return None
    return r == z3.sat


def quantify(b, prefix, body, kind):
    out = body
    for q, var in reversed(list(zip(prefix, ["x", "y"]))):
        if kind == "ours":
            out = (Forall if q == "A" else Exists)(getattr(b, var), out)
        else:
            out = (z3.ForAll if q == "A" else z3.Exists)([getattr(b, "z" + var)], out)
    return out


def special_sentences(rng):
    """Sentences true or false only at irrational points, in the generator's format."""
    return [
        (("E",), ([({(2, 0): 1, (0, 0): -2}, "pred_eq")], [])),
        (("E",), ([({(2, 0): 1, (0, 0): -2}, "pred_eq"), ({(1, 0): 1, (0, 0): -1}, "gt")], ["and"])),
        (("E", "E"), ([({(2, 0): 1, (0, 2): 1, (0, 0): -2}, "pred_eq"), ({(1, 0): 1, (0, 1): -1}, "pred_eq")],
                      ["and"])),
        (("E", "A"), ([({(2, 1): 1, (0, 1): -2}, "lt"), ({(0, 0): -1}, "lt")], ["or"])),
        (("A", "E"), ([({(2, 1): 1, (0, 1): -2, (0, 0): -1}, "ge")], [])),
        (("A", "A"), ([({(2, 0): 1, (0, 2): 1}, "ge"), ({(1, 1): 2}, "le")], ["or"])),
    ]


def test_decisions_against_z3(pool):
    rng = random.Random(68)
    b = Builders(pool)
    cases = list(special_sentences(rng))
    for _ in range(120):
        nvars = rng.choice([1, 2, 2])
        prefix = tuple(rng.choice("EA") for _ in range(nvars))
        cases.append((prefix, random_body(rng, nvars, rng.choice([1, 2]))))
    decided = refused = 0
    for prefix, (atoms, shape) in cases:
        ours_sentence = quantify(b, prefix, b.body(atoms, shape, "ours"), "ours")
        expected = z3_truth(quantify(b, prefix, b.body(atoms, shape, "z3"), "z3"))
        try:
            truth, witness = decide(ours_sentence)
        except vantorel.CadError as e:
            assert e.code == "E-CAD-001", str(e)
            refused += 1
            continue
        decided += 1
        if expected is not None:
            assert truth == expected, str(ours_sentence)
        if witness is None:
            continue
        assert truth and prefix[0] == "E"
        value = b.body(atoms, shape, "exact")
        xv = Fraction(witness["x"])
        if len(prefix) == 1:
            assert value((xv, 0)), (str(ours_sentence), witness)
        elif "y" in witness:
            assert value((xv, Fraction(witness["y"]))), (str(ours_sentence), witness)
        else:
            # The x value alone: the inner sentence holds there (z3, x fixed).
            zb = b.body(atoms, shape, "z3")
            fixed = z3.substitute(zb, (b.zx, z3.RealVal(str(xv))))
            check = z3.ForAll([b.zy], fixed) if prefix[1] == "A" else z3.Exists([b.zy], fixed)
            assert z3_truth(check) in (True, None), (str(ours_sentence), witness)
    assert decided >= 3 * refused, (decided, refused)


def test_steps_guard_their_depth(pool):
    x = pool.symbol("x")
    tower = x
    for _ in range(2100):
        tower = pool.func("exp", [tower])
    for call in (cad_project, cad_lift):
        with pytest.raises(vantorel.DepthLimitError):
            call([x, tower], x)


def test_an_inner_binder_of_the_same_variable_shadows_the_outer_one(pool):
    # Q x Q' x ψ is Q' x ψ: the outer quantifier binds nothing in its body.
    x = pool.symbol("x")
    I = pool.integer
    cases = [
        (Forall(x, Exists(x, pool.gt(x, I(0)))), True),
        (Forall(x, Exists(x, pool.lt(x**2, I(0)))), False),
        (Exists(x, Forall(x, pool.ge(x**2, I(0)))), True),
        (Exists(x, Forall(x, pool.gt(x, I(0)))), False),
        (Forall(x, Forall(x, Exists(x, pool.pred_eq(x**2, I(4))))), True),
    ]
    for sentence, want in cases:
        assert decide(sentence) == (want, None), str(sentence)
    truth, witness = decide(Exists(x, Exists(x, pool.pred_eq(x**2, I(4)))))
    assert truth and Fraction(witness["x"]) ** 2 == 4
    # A seeded family against z3, whose binders shadow the same way.
    rng = random.Random(409)
    b = Builders(pool)
    for _ in range(40):
        atoms, shape = random_body(rng, 1, rng.choice([1, 2, 3]))
        prefix = [rng.choice("EA") for _ in range(2)]
        ours, theirs = b.body(atoms, shape, "ours"), b.body(atoms, shape, "z3")
        for q in reversed(prefix):
            ours = (Forall if q == "A" else Exists)(b.x, ours)
            theirs = (z3.ForAll if q == "A" else z3.Exists)([b.zx], theirs)
        agrees_with_z3(ours, theirs)


def agrees_with_z3(ours, theirs):
    """decide's verdict on `ours` against z3's on `theirs`, where z3 settles
    it; the witness, or None when decide refuses (only with E-CAD-001)."""
    try:
        truth, witness = decide(ours)
    except vantorel.CadError as e:
        assert e.code == "E-CAD-001", str(e)
        return None
    expected = z3_truth(theirs)
    if expected is not None:
        assert truth == expected, str(ours)
    return witness


def test_bound_symbols_range_over_their_domains(pool):
    I = pool.integer
    xp, w = pool.symbol("xp", vantorel.Domain.Positive), pool.symbol("w", vantorel.Domain.NonNegative)
    z, y = pool.symbol("z", vantorel.Domain.NonZero), pool.symbol("y")
    cases = [
        (Exists(xp, pool.lt(xp, I(0))), (False, None)),
        (Forall(w, pool.ge(w, I(0))), (True, None)),
        (Exists(z, pool.pred_eq(z, I(0))), (False, None)),
        (Forall(xp, Exists(y, pool.pred_eq(y**2, xp))), (True, None)),
        (Exists(y, Forall(xp, pool.lt(y, xp))), (True, {"y": "-1"})),
    ]
    for sentence, expected in cases:
        assert decide(sentence) == expected, str(sentence)
    n, c = pool.symbol("n", vantorel.Domain.Integer), pool.symbol("c", vantorel.Domain.Complex)
    for sentence, name in [(Forall(n, pool.pred_ne(n**2, I(2))), "n has domain Integer"),
                           (Exists(y, Forall(n, pool.gt(y, n))), "n has domain Integer"),
                           (Exists(c, pool.lt(c**2, I(0))), "c has domain Complex")]:
        with pytest.raises(vantorel.CadError, match=name) as info:
            decide(sentence)
        assert info.value.code == "E-CAD-001"
    # A seeded family against z3 with each domain written as a guard.
    domains = [(vantorel.Domain.Real, None), (vantorel.Domain.Positive, lambda v: v > 0),
               (vantorel.Domain.NonNegative, lambda v: v >= 0), (vantorel.Domain.NonZero, lambda v: v != 0)]
    rng = random.Random(83)
    b = Builders(pool)
    for _ in range(60):
        (dx, gx), (dy, gy) = rng.choice(domains), rng.choice(domains)
        b.x, b.y = pool.symbol("x", dx), pool.symbol("y", dy)
        nvars = rng.choice([1, 2])
        atoms, shape = random_body(rng, nvars, rng.choice([1, 2]))
        prefix = [rng.choice("EA") for _ in range(nvars)]
        ours, theirs = b.body(atoms, shape, "ours"), b.body(atoms, shape, "z3")
        for q, v, zv, g in reversed(list(zip(prefix, [b.x, b.y], [b.zx, b.zy], [gx, gy]))):
            ours = (Forall if q == "A" else Exists)(v, ours)
            if g:
                theirs = z3.Implies(g(zv), theirs) if q == "A" else z3.And(g(zv), theirs)
            theirs = (z3.ForAll if q == "A" else z3.Exists)([zv], theirs)
        witness = agrees_with_z3(ours, theirs)
        if witness and "y" in witness or witness and nvars == 1:
            assert gx is None or gx(Fraction(witness["x"]))


def test_a_quantified_part_that_is_a_sentence_of_its_own_is_settled_first(pool):
    # ∃x (x > 0 ∧ ∃x x < 0): the inner ∃x rebinds x and reads nothing of the
    # outer one, so it has one truth value and the sentence is ∃x (x > 0 ∧ ⊤).
    x, y = pool.symbol("x"), pool.symbol("y")
    I = pool.integer
    truth, witness = decide(Exists(x, And(pool.gt(x, I(0)), Exists(x, pool.lt(x, I(0))))))
    assert truth and Fraction(witness["x"]) > 0
    assert decide(Exists(x, And(pool.gt(x, I(0)), Forall(x, pool.lt(x, I(0)))))) == (False, None)
    assert decide(Forall(x, Or(pool.gt(x**2, I(-1)), Exists(y, pool.pred_eq(y**2, I(-1)))))) == (True, None)
    # A quantified part that reads an outer variable is still refused.
    with pytest.raises(vantorel.CadError, match="quantifier prefixes of length > 2"):
        decide(Exists(x, And(pool.gt(x, I(0)), Exists(y, pool.gt(y, x)))))
    # A seeded family against z3, which scopes rebound variables the same way:
    # Q x (φ(x) ∘ Q' x ψ(x)) and Q x Q' y (φ(x, y) ∘ Q'' x ψ(x)).
    rng = random.Random(5302)
    b = Builders(pool)
    quantifier = {"ours": {"A": Forall, "E": Exists},
                  "z3": {"A": lambda v, f: z3.ForAll([v], f), "E": lambda v, f: z3.Exists([v], f)}}
    junction = {"ours": {"and": And, "or": Or}, "z3": {"and": z3.And, "or": z3.Or}}
    decided = 0
    for _ in range(40):
        two = rng.random() < 0.5
        outer = random_body(rng, 2 if two else 1, rng.choice([1, 2]))
        inner = random_body(rng, 1, rng.choice([1, 2]))
        qs = [rng.choice("EA") for _ in range(3)]
        glue = rng.choice(["and", "or"])
        sentences = {}
        for kind in ("ours", "z3"):
            xv, yv = (b.x, b.y) if kind == "ours" else (b.zx, b.zy)
            closed = quantifier[kind][qs[2]](xv, b.body(*inner, kind))
            matrix = junction[kind][glue](b.body(*outer, kind), closed)
            if two:
                matrix = quantifier[kind][qs[1]](yv, matrix)
            sentences[kind] = quantifier[kind][qs[0]](xv, matrix)
        try:
            truth, witness = decide(sentences["ours"])
        except vantorel.CadError as e:
            assert e.code == "E-CAD-001" and "prefixes of length" not in str(e), str(e)
            continue
        decided += 1
        expected = z3_truth(sentences["z3"])
        if expected is not None:
            assert truth == expected, str(sentences["ours"])
        if witness is not None and not two:
            # The outer value satisfies the matrix, the inner part included.
            at = z3.substitute_vars(sentences["z3"].body(), z3.RealVal(str(Fraction(witness["x"]))))
            assert z3_truth(at) in (True, None), (str(sentences["ours"]), witness)
    assert decided >= 30, decided
