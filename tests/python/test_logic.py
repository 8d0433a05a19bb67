"""Predicate builders, satisfiability (against z3) and its budget, and the
SMT-LIB export (its scripts run through z3 and cvc5)."""
import random
import shutil
import subprocess
from fractions import Fraction

import pytest

import vantorel
from vantorel import And, Domain, Exists, ExprPool, Forall, Not, Or, satisfiable, to_smtlib

z3 = pytest.importorskip("z3")


@pytest.fixture
def pool():
    return ExprPool()


# ---- builders -------------------------------------------------------------------------

def test_builders_make_the_pool_nodes(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    a, b = pool.lt(x, pool.integer(1)), pool.gt(y, pool.integer(2))
    assert And(a, b) == pool.pred_and([a, b])
    assert Or(a, b) == pool.pred_or([a, b])
    assert Or(b, a) != Or(a, b)  # two children in the order given
    assert Not(a) == pool.pred_not(a)
    assert Forall(x, a) == pool.forall(x, a)
    assert Exists(var=x, body=a) == pool.exists(x, a)
    assert And(And(a, b), a) != pool.pred_and([a, b, a])  # not flattened
    # Anything goes but pools: the arguments need not be predicates.
    assert And(x, y) == pool.pred_and([x, y])


def test_builders_refuse_mixed_pools(pool):
    other = ExprPool()
    a, b = pool.symbol("a"), other.symbol("b")
    for build in (And, Or, Forall, Exists):
        with pytest.raises(ValueError, match="^expressions must belong to the same ExprPool$"):
            build(a, b)
    assert Not(b) == other.pred_not(b)
    with pytest.raises(TypeError, match="argument 'b'"):
        And(a, 1)


# ---- satisfiable ----------------------------------------------------------------------

def test_satisfiable_answers(pool):
    A, B = pool.symbol("A"), pool.symbol("B")
    x, y = pool.symbol("x"), pool.symbol("y")
    zero = pool.integer(0)
    assert satisfiable(And(Or(A, B), And(Not(A), Not(B)))) is False
    assert satisfiable(And(Or(A, B), Not(A))) == {"A": "false", "B": "true"}
    assert satisfiable(pool.pred_true()) is True
    assert satisfiable(pool.pred_false()) is False
    assert satisfiable(And(pool.gt(x, zero), pool.lt(x, zero))) is False
    assert satisfiable(And(pool.gt(x, zero), pool.lt(x, pool.integer(1)))) == {"x": "1/2"}
    assert satisfiable(And(pool.gt(x, zero), pool.gt(y, x))) is None
    assert satisfiable(And(A, pool.gt(x, zero))) is None
    many = [pool.symbol(f"s{k}") for k in range(65)]
    assert satisfiable(pool.pred_and([pool.pred_or(many), pool.pred_false()])) is None
    n = pool.symbol("n", Domain.Integer)
    assert satisfiable(And(pool.gt(n, zero), pool.lt(n, pool.integer(1)))) is None
    assert satisfiable(And(pool.gt(n, zero), pool.lt(n, pool.integer(3)))) == {"n": "1"}


def test_satisfiable_refuses_deep_input(pool):
    f = pool.symbol("A")
    for _ in range(3000):
        f = Not(f)
    with pytest.raises(vantorel.DepthLimitError):
        satisfiable(f)


def random_3sat(pool, seed, variables=60, clauses=256):
    rng = random.Random(seed)
    syms = [pool.symbol(f"b{k}") for k in range(variables)]
    out = []
    for _ in range(clauses):
        lits = [rng.choice(syms) for _ in range(3)]
        out.append(pool.pred_or([Not(s) if rng.random() < 0.5 else s for s in lits]))
    return pool.pred_and(out)


def test_budget_stops_the_search(pool):
    f = random_3sat(pool, 5)
    vantorel.request_cancel()
    try:
        with pytest.raises(vantorel.BudgetExceededError) as info:
            satisfiable(f)
        assert info.value.code == "E-BUDGET-003"
    finally:
        vantorel.clear_cancel()
    with vantorel.context(max_steps=5):
        with pytest.raises(vantorel.BudgetExceededError) as info:
            satisfiable(f)
    assert info.value.code == "E-BUDGET-002"
    assert satisfiable(f) is not None  # decided without a stop


# ---- against z3 -----------------------------------------------------------------------

def z3_solver(formula, model=None):
    s = z3.Solver()
    s.add(formula)
    for c in model or []:
        s.add(c)
    return s.check()


def test_propositional_against_z3(pool):
    rng = random.Random(57)
    syms = [pool.symbol(f"p{k}") for k in range(64)]
    zs = [z3.Bool(f"p{k}") for k in range(64)]

    def gen(depth, width):
        pick = rng.randrange(6)
        if depth == 0 or pick < 2:
            k = rng.randrange(width)
            return (Not(syms[k]), z3.Not(zs[k])) if rng.random() < 0.5 else (syms[k], zs[k])
        if pick == 2:
            e, z = gen(depth - 1, width)
            return Not(e), z3.Not(z)
        parts = [gen(depth - 1, width) for _ in range(rng.randrange(1, 4))]
        if pick % 2:
            return pool.pred_and([e for e, _ in parts]), z3.And([z for _, z in parts])
        return pool.pred_or([e for e, _ in parts]), z3.Or([z for _, z in parts])

    def cnf(width):
        # Random 3-CNF over all 64 symbols around the threshold ratio.
        clauses = [[rng.randrange(width) * 2 + rng.randrange(2) for _ in range(3)]
                   for _ in range(rng.randrange(200, 330))]
        lit = lambda l: (Not(syms[l // 2]), z3.Not(zs[l // 2])) if l % 2 else (syms[l // 2], zs[l // 2])
        es = [pool.pred_or([lit(l)[0] for l in c]) for c in clauses]
        return pool.pred_and(es), z3.And([z3.Or([lit(l)[1] for l in c]) for c in clauses])

    answered = 0
    for round_ in range(150):
        e, z = cnf(64) if round_ % 5 == 0 else gen(rng.randrange(2, 6), rng.choice([3, 8, 20, 64]))
        r = satisfiable(e)
        expected = z3_solver(z)
        if r is False:
            assert expected == z3.unsat, round_
        elif r is True:
            assert z3_solver(z3.Not(z)) == z3.unsat, round_
        elif isinstance(r, dict):
            pins = [zs[int(k[1:])] == (v == "true") for k, v in r.items()]
            assert z3_solver(z, pins) == z3.sat, round_
        else:
            continue
        answered += 1
    assert answered == 150  # within the limits, always decided


DOMAINS = [(Domain.Real, lambda n: z3.Real(n), None),
           (Domain.Integer, lambda n: z3.Int(n), None),
           (Domain.Positive, lambda n: z3.Real(n), lambda v: v > 0),
           (Domain.NonNegative, lambda n: z3.Real(n), lambda v: v >= 0),
           (Domain.NonZero, lambda n: z3.Real(n), lambda v: v != 0)]


def test_bounds_against_z3(pool):
    rng = random.Random(1657)
    relations = [("lt", lambda a, b: a < b), ("le", lambda a, b: a <= b), ("gt", lambda a, b: a > b),
                 ("ge", lambda a, b: a >= b), ("pred_eq", lambda a, b: a == b),
                 ("pred_ne", lambda a, b: a != b)]
    decided = 0
    for round_ in range(300):
        chosen = [rng.choice(DOMAINS) for _ in range(2)]
        syms = [pool.symbol(f"v{k}", d) for k, (d, _, _) in enumerate(chosen)]
        zs = [mk(f"v{k}") for k, (_, mk, _) in enumerate(chosen)]
        guards = [g(z) for (_, _, g), z in zip(chosen, zs) if g]

        def gen(depth):
            pick = rng.randrange(7)
            if depth == 0 or pick < 3:
                k = rng.randrange(2)
                c = Fraction(rng.randrange(-6, 7), rng.choice([1, 1, 2, 3]))
                name, rel = rng.choice(relations)
                ce = pool.rational(c.numerator, c.denominator)
                cz = z3.RealVal(f"{c.numerator}/{c.denominator}")
                if rng.random() < 0.25:
                    return getattr(pool, name)(ce, syms[k]), rel(cz, zs[k])
                return getattr(pool, name)(syms[k], ce), rel(zs[k], cz)
            if pick == 3:
                e, z = gen(depth - 1)
                return Not(e), z3.Not(z)
            if pick == 4 and depth > 1:
                k = rng.randrange(2)
                e, z = gen(depth - 1)
                return Exists(syms[k], e), z3.Exists([zs[k]], z3.And(guards + [z]) if guards else z)
            (e1, z1), (e2, z2) = gen(depth - 1), gen(depth - 1)
            if pick % 2:
                return And(e1, e2), z3.And(z1, z2)
            return Or(e1, e2), z3.Or(z1, z2)

        e, z = gen(3)
        r = satisfiable(e)
        if r is None:
            continue
        decided += 1
        if r is False:
            assert z3_solver(z, guards) == z3.unsat, round_
        elif r is True:
            assert z3_solver(z3.Not(z), guards) == z3.unsat, round_
        else:
            pins = []
            for name, value in r.items():
                k = int(name[1:])
                val = z3.RealVal(value) if chosen[k][0] != Domain.Integer else z3.IntVal(value)
                pins.append(zs[k] == val)
            # The dict is a model, the domains declared: the formula holds at
            # it, whatever values the symbols it leaves out take.
            s = z3.Solver()
            s.add(guards + pins)
            s.add(z3.Not(z))
            assert s.check() == z3.unsat, round_
    assert decided > 100


# ---- SMT-LIB export -----------------------------------------------------------------------

def run_solver(command, script):
    out = subprocess.run(command, input=script, capture_output=True, text=True, timeout=60)
    assert "error" not in out.stdout.lower() + out.stderr.lower(), (script, out.stdout, out.stderr)
    return out.stdout.split()[0]


SOLVERS = [cmd for cmd in (["z3", "-in", "-smt2", "-T:20"], ["cvc5", "--lang=smt2", "--tlimit=20000"])
           if shutil.which(cmd[0])]


def smt_cases(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    n, m = pool.symbol("n", Domain.Integer), pool.symbol("m", Domain.Integer)
    xp = pool.symbol("xp", Domain.Positive)
    i = pool.integer
    half = pool.rational(1, 2)
    return [  # (formula, logic, known answer or None)
        (And(pool.gt(x * x, i(2)), pool.lt(x, i(0))), "auto", "sat"),
        (pool.le(n + i(2) * m, i(3)), "auto", "sat"),
        (And(pool.le(n + x, i(3)), pool.gt(n, x)), "auto", "sat"),
        (Forall(x, pool.lt(x, i(1))), "auto", "unsat"),
        (Forall(xp, pool.gt(xp, i(0))), "auto", "sat"),
        (Exists(xp, pool.lt(xp, i(0))), "auto", "unsat"),
        (pool.lt(xp, i(0)), "auto", "unsat"),
        (pool.lt(x ** 128, i(-1)), "auto", "unsat"),
        (pool.lt(x, i(2) ** -2), "auto", "sat"),
        (pool.lt(x * i(2) ** -2, i(1)), "QF_LRA", "sat"),
        (pool.pred_eq(x ** -1, half), "auto", "sat"),
        (pool.lt(pool.func("abs", [x]), i(-1)), "auto", "unsat"),
        (pool.lt(pool.func("abs", [n]), i(0)), "auto", "unsat"),
        (pool.lt(pool.func("abs", [i(-2)]), i(3)), "auto", "sat"),
        (pool.lt(pool.symbol("x y") + pool.symbol("1a") + pool.symbol("assert"), i(1)), "auto", "sat"),
        (pool.gt(n, half), "QF_LIRA", "sat"),
        (pool.lt(x, half), "QF_LIRA", "sat"),
        (pool.lt(i(1), i(2)), "auto", "sat"),
        (pool.lt(vantorel.piecewise([(pool.lt(x, i(0)), n)], x), i(5)), "auto", "sat"),
        (pool.lt(x, i(1)), "AUFLIRA", "sat"),
        (Forall(n, pool.ge(n * n, i(0))), "AUFNIRA", "sat"),
        # 1/0 has no value here, where a solver's (/ 1 0) is any number: the
        # question is asked only where every evaluated divisor is non-zero.
        (And(pool.pred_eq(x, i(0)), pool.pred_eq(x ** -1, i(5))), "auto", "unsat"),
        (pool.pred_eq(x * x ** -1, i(0)), "auto", "unsat"),
        (And(pool.pred_eq(n, i(0)), pool.pred_ne(n ** -2, half)), "auto", "unsat"),
        (Forall(x, pool.pred_eq(x * x ** -1, i(1))), "auto", "sat"),
        (Exists(y, Forall(x, pool.pred_eq((x * x + y) * (x * x + y) ** -1, i(1)))), "auto", "sat"),
        # a divisor in a branch not taken asks for nothing
        (And(pool.pred_eq(x, i(0)), pool.pred_eq(vantorel.piecewise([(pool.gt(x, i(0)), x ** -1)], i(0)), i(0))),
         "auto", "sat"),
        (And(pool.pred_eq(x, i(0)), pool.pred_eq(vantorel.piecewise([(pool.le(x, i(0)), x ** -1)], i(0)), i(0))),
         "auto", "unsat"),
        # the condition's own x is bound inside it: the guard on y stays beside y
        (Exists(y, And(pool.pred_eq(y, i(0)), Forall(x, pool.gt(
            vantorel.piecewise([(Exists(x, pool.gt(x, i(0))), y ** -1)], i(0)), i(0))))), "auto", "unsat"),
    ]


@pytest.mark.skipif(not SOLVERS, reason="no SMT solver installed")
def test_scripts_run_in_z3_and_cvc5(pool):
    for formula, logic, known in smt_cases(pool):
        script = to_smtlib(formula, logic, get_model=False)
        for command in SOLVERS:
            answer = run_solver(command, script)
            assert answer in ("sat", "unsat", "unknown", "timeout"), (command, script)
            if known and answer in ("sat", "unsat"):
                assert answer == known, (command, script)


class Undefined(Exception):
    pass


def divisive_formula(rng, pool, xs):
    """A random formula whose terms divide by symbolic terms and branch by
    piecewise, with its exact meaning here: a function of a point that is
    True or False, or raises Undefined where an evaluated divisor is zero."""
    def term(d):
        r = rng.random()
        if d > 2 or r < 0.3:
            if rng.random() < 0.6:
                i = rng.randrange(len(xs))
                return xs[i], lambda p, i=i: p[i]
            c = Fraction(rng.randint(-3, 3), rng.randint(1, 2))
            return pool.rational(c.numerator, c.denominator), lambda p, c=c: c
        if r < 0.6:
            (a, fa), (b, fb) = term(d + 1), term(d + 1)
            if r < 0.45:
                return a + b, lambda p: fa(p) + fb(p)
            return a * b, lambda p: fa(p) * fb(p)
        if r < 0.8:
            (a, fa), k = term(d + 1), rng.choice([-1, -2, 2])

            def power(p, fa=fa, k=k):
                t = fa(p)
                if k < 0 and t == 0:
                    raise Undefined
                return t ** k
            return a ** k, power
        (c, fc), (a, fa), (b, fb) = atom(d + 1), term(d + 1), term(d + 1)
        return vantorel.piecewise([(c, a)], b), lambda p: fa(p) if fc(p) else fb(p)

    def atom(d):
        (a, fa), (b, fb) = term(d), term(d)
        make, holds = rng.choice([(pool.lt, lambda u, w: u < w), (pool.le, lambda u, w: u <= w),
                                  (pool.pred_eq, lambda u, w: u == w), (pool.pred_ne, lambda u, w: u != w)])
        return make(a, b), lambda p: holds(fa(p), fb(p))

    def formula(d):
        r = rng.random()
        if d > 1 or r < 0.4:
            return atom(1)
        a, fa = formula(d + 1)
        if r < 0.8:
            b, fb = formula(d + 1)
            # every operand is evaluated: the question is asked where all are defined
            if r < 0.6:
                return And(a, b), lambda p: all([fa(p), fb(p)])
            return Or(a, b), lambda p: any([fa(p), fb(p)])
        return Not(a), lambda p: not fa(p)
    return formula(0)


def test_exported_divisions_ask_what_is_asked_here(pool):
    """A solver's (/ t 0) is some number, where 1/0 has no value here: a model
    z3 finds for the script must satisfy the formula here, and where z3 finds
    none no grid point satisfies it."""
    rng = random.Random(41)
    xs = [pool.symbol("x"), pool.symbol("y")]
    grid = [Fraction(a, b) for a in range(-6, 7) for b in (1, 2, 3)]
    answered = 0
    for _ in range(160):
        f, meaning = divisive_formula(rng, pool, xs)

        def here(p):
            try:
                return meaning(p)
            except Undefined:
                return False
        s = z3.Solver()
        s.set("timeout", 5000)
        s.from_string(to_smtlib(f, check_sat=False, get_model=False))
        answer = s.check()
        if answer == z3.sat:
            m = s.model()
            values = [m.eval(z3.Real(str(x)), model_completion=True) for x in xs]
            if not all(z3.is_rational_value(t) for t in values):
                continue  # an algebraic model
            point = [Fraction(t.numerator_as_long(), t.denominator_as_long()) for t in values]
            assert here(point), (str(f), point)
            answered += 1
        elif answer == z3.unsat:
            assert not any(here([rng.choice(grid), rng.choice(grid)]) for _ in range(200)), str(f)
            answered += 1
    assert answered > 100


def test_smtlib_errors_carry_the_code_and_remediation(pool):
    x = pool.symbol("x")
    cases = [
        (pool.lt(x, pool.float(0.5)), "unsupported expression: float literal",
         "use pool.rational(p, q) rather than a float literal"),
        (pool.lt(x ** 129, pool.integer(1)), "unsupported power",
         "vantorel::logic::smtlib::MAX_POW_EXPANSION"),
        (pool.lt(pool.symbol("c", Domain.Complex), pool.integer(1)), "unsupported domain",
         "complex-domain symbols have no SMT-LIB arithmetic sort"),
        (x + 1, "not a formula", "build one with pool.gt/le/… or vantorel.And/Or/Not"),
    ]
    for formula, message, remediation in cases:
        with pytest.raises(vantorel.VantorelError) as info:
            to_smtlib(formula)
        assert info.value.code == "E-SMT-002"
        assert str(info.value).startswith("[E-SMT-002] to_smtlib: " + message)
        assert remediation in info.value.remediation
    with pytest.raises(vantorel.VantorelError) as info:
        to_smtlib(pool.lt(x, pool.integer(1)), "QF_LIA")
    assert str(info.value).splitlines()[0] == (
        '[E-SMT-002] to_smtlib: unusable logic: formula needs Real arithmetic but "QF_LIA" has no Real sort')
    assert info.value.remediation.startswith('pass logic="auto" (the default)')


def test_smtlib_options(pool):
    x = pool.symbol("x")
    f = pool.lt(x, pool.integer(1))
    assert to_smtlib(f) == ("; vantorel SMT-LIB 2 export\n(set-logic QF_LRA)\n"
                            "(set-option :produce-models true)\n(declare-fun x () Real)\n"
                            "(assert (< x 1))\n(check-sat)\n(get-model)\n")
    assert to_smtlib(f, check_sat=False, get_model=False) == (
        "; vantorel SMT-LIB 2 export\n(set-logic QF_LRA)\n(declare-fun x () Real)\n(assert (< x 1))\n")
    assert "(set-logic LRA)" in to_smtlib(f, logic="LRA")
    # A divisor's guard sits beside the domain guard of the innermost
    # quantifier that binds one of its symbols, or beside the declarations.
    xp, y = pool.symbol("xp", Domain.Positive), pool.symbol("y")
    g = Forall(xp, pool.gt((xp + y) ** -1 + y ** -2, pool.integer(0)))
    assert to_smtlib(g, check_sat=False, get_model=False).splitlines()[3:] == [
        "(assert (not (= y 0)))",
        "(assert (forall ((xp Real)) (=> (and (> xp 0) (not (= (+ xp y) 0))) (> (+ (/ 1 (+ xp y)) (/ 1 (* y y))) 0))))"]
    # Inside a piecewise term a guard holds on its branch only, and the
    # branches' guards make one conditional guard per scope, so a chain of
    # nested branches keeps the script linear in its size.
    x = pool.symbol("x")
    t = vantorel.piecewise([(pool.lt(x ** -1, pool.integer(0)), x)], (x + 1) ** -1)
    assert to_smtlib(pool.gt(t, pool.integer(0)), check_sat=False, get_model=False).splitlines()[3] == (
        "(assert (and (not (= x 0)) (ite (< (/ 1 x) 0) true (not (= (+ x 1) 0)))))")
    sizes = []
    for n in (100, 400):
        t = x ** -1
        for k in range(n):
            t = vantorel.piecewise([(pool.lt(x, pool.integer(k)), (x - k) ** -1)], t)
        sizes.append(len(to_smtlib(pool.gt(t, pool.integer(0)))))
    assert sizes[1] < 5 * sizes[0]
    with pytest.raises(TypeError):
        to_smtlib(f, "auto", True)  # keyword-only
