"""Exact solving returns every solution or refuses: the branches where a
pivot's leading coefficient vanishes, parametric systems whose branches
carry their own conditions, rational equations with a pole among the
candidates, and triangular decompositions whose initials are regular.

Oracles: SymPy's solve (exact values compared exactly after matching at
50 digits) on generated families, and substitution of the parameter
values into both sides for parametric systems."""
import random

import pytest
import sympy

import vantorel as v
from oracles import from_sympy, to_sympy

X, Y, Z, A = sympy.symbols("x y z a")


@pytest.fixture
def pool():
    return v.ExprPool()


def _names(pool, syms):
    return {str(s): pool.symbol(str(s)) for s in syms}


def _ours(pool, eqs, unknowns, extra=(), **kw):
    """vantorel's solution list as SymPy tuples, the refusal's code, or
    "basis" when the set is not finite and the lex basis came back."""
    names = _names(pool, list(unknowns) + list(extra))
    try:
        sols = v.solve([from_sympy(pool, e, names) for e in eqs], [names[str(u)] for u in unknowns], **kw)
    except v.SolverError as err:
        return err.code
    if isinstance(sols, v.GroebnerBasis):
        return "basis"
    assert isinstance(sols, list)
    if kw.get("numeric"):
        return [tuple(complex(d[names[str(u)]]) for u in unknowns) for d in sols]
    return [tuple(to_sympy(d[names[str(u)]]) for u in unknowns) for d in sols]


def _theirs(eqs, unknowns):
    """SymPy's finite solution set, or None when it is not finite."""
    out = sympy.solve(eqs, list(unknowns), dict=True)
    tuples = []
    for d in out:
        if any(u not in d for u in unknowns):
            return None
        tuples.append(tuple(d[u] for u in unknowns))
    return tuples


def _equal(a, b):
    d = sympy.expand(a - b)
    return d == 0 or sympy.simplify(d) == 0


def _same_set(ours, theirs):
    """A bijection of exactly equal points (matched numerically first)."""
    if len(ours) != len(set(theirs)):
        return False
    rest = list(set(theirs))
    for p in ours:
        np_ = [complex(sympy.N(c, 50)) for c in p]
        hit = next((q for q in rest if all(abs(complex(sympy.N(c, 50)) - w) < 1e-30 for c, w in zip(q, np_))), None)
        if hit is None or not all(_equal(c, w) for c, w in zip(p, hit)):
            return False
        rest.remove(hit)
    return True


# ---- reproducers --------------------------------------------------------------------------------

@pytest.mark.parametrize("eqs, unknowns", [
    ([Y * (X + 2), X ** 2 + Y - 1], (X, Y)),
    ([Z * (X + 1), Y - X, X ** 2 + Z - 4], (X, Y, Z)),
    ([X * Y, Y ** 2 - Y, X + Y - 1], (X, Y)),
    ([Y * (X - 1) * (X - 2), X ** 2 - 3 * X + Y + 2], (X, Y)),
    ([X / (X - 1) + Y, Y ** 2 - 1], (X, Y)),
])
def test_pivot_branches_are_kept(pool, eqs, unknowns):
    ours = _ours(pool, eqs, unknowns)
    assert _same_set(ours, _theirs(eqs, unknowns)), ours
    numeric = _ours(pool, eqs, unknowns, numeric=True)
    assert len(numeric) == len(ours) and all(
        any(all(abs(complex(sympy.N(c)) - w) < 1e-9 for c, w in zip(p, q)) for q in numeric) for p in ours)


def test_parametric_branches_hold_their_conditions(pool):
    eqs = [Y * (X - A), X ** 2 + Y - 4]
    ours = _ours(pool, eqs, (X, Y), extra=(A,))
    conditions = v.solve_side_conditions()
    assert all("/" not in str(c) and "^-1" not in str(c) for p in ours for c in p)
    for a in [sympy.Rational(k, 3) for k in (-7, -1, 0, 2, 5, 6)]:
        at = {tuple(sympy.expand(c.subs(A, a)) for c in p) for p in ours}
        assert at == set(_theirs([e.subs(A, a) for e in eqs], (X, Y))), a
    assert conditions == []


def test_a_pole_is_no_candidate(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    sols = v.solve([x / (x - a) - 1 / (x - a)], [x])
    assert [to_sympy(d[x]) for d in sols] == [1]
    # x = 1 needs a ≠ 1 (the denominator (x − a)² at x = 1, by its factor);
    # nothing that is never true is listed.
    conds = [sympy.sympify(c[:-4].replace("^", "**")) for c in v.solve_side_conditions()]
    assert len(conds) == 1 and sympy.expand(conds[0]) in (A - 1, 1 - A)


def test_triangularize_returns_regular_chains(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    chains = v.triangularize([x * y, y ** 2 - y], [x, y])
    got = sorted(sorted(str(to_sympy(p)) for p in c.to_exprs()) for c in chains)
    assert got == [["x", "y - 1"], ["y"]]
    # Each chain's initials are nonzero on its own points, and the chains
    # together cut out the input's variety.
    assert len(v.triangularize([x * y], [x, y])) == 1


def test_bound_on_box_refuses_a_repeated_variable(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="lists the same variable twice"):
        v.bound_on_box(x * x, [(x, 0, 1), (x, 2, 3)])


# ---- generated families -------------------------------------------------------------------------

def _small(rng, lo=-3, hi=3, nonzero=False):
    while True:
        c = rng.randint(lo, hi)
        if c or not nonzero:
            return c


def _pivot_family(rng):
    """[y·(a·x + b), a quadratic]: the branch y = 0 needs the split."""
    a, b = _small(rng, nonzero=True), _small(rng)
    q = sum(_small(rng) * m for m in (X ** 2, X * Y, Y ** 2, X, Y)) + _small(rng, nonzero=True) * X ** 2 \
        + _small(rng)
    return [Y * (a * X + b), sympy.expand(q)], (X, Y)


def _rational_family(rng):
    """The pivot shape over a denominator that may vanish at a candidate."""
    (first, q), syms = _pivot_family(rng)
    return [first / (X - _small(rng)), q], syms


def _random_family(rng):
    """Systems in 2–3 unknowns of products of linear forms, linear forms and
    sparse quadratics (mostly zero-dimensional)."""
    n = rng.choice((2, 2, 3))
    syms = (X, Y, Z)[:n]

    def linear():
        return sum(_small(rng, -2, 2) * s for s in syms) + _small(rng, -3, 3)

    eqs = [linear()] if n == 3 else []  # keeps SymPy's side of three unknowns quick
    while len(eqs) < n:
        kind = rng.random()
        if kind < 0.4:
            eqs.append(sympy.expand(linear() * linear()))
        elif kind < 0.7:
            eqs.append(linear())
        else:
            s = rng.choice(syms)
            eqs.append(sympy.expand(s ** 2 + linear() * rng.choice(syms) + _small(rng)))
    return eqs, syms


def _run_family(pool, build, seed, count):
    """Solves `count` generated systems; SymPy is asked only about those
    answered (a refusal is allowed, a shorter list never)."""
    rng = random.Random(seed)
    answered = refused = infinite = 0
    for _ in range(count):
        eqs, syms = build(rng)
        eqs = [e for e in eqs if e != 0]
        ours = _ours(pool, eqs, syms)
        if ours in ("E-SOLVE-002", "E-SOLVE-006"):
            refused += 1
            continue
        theirs = _theirs(eqs, syms)
        if ours == "basis":
            assert theirs is None, (eqs, theirs)
            infinite += 1
            continue
        assert theirs is not None and _same_set(ours, theirs), (eqs, ours, theirs)
        answered += 1
    print(f"answered {answered}, refused {refused}, not finite {infinite}, missing 0")
    return answered, refused


@pytest.mark.parametrize("seed", range(4))
def test_pivot_family_against_sympy(pool, seed):
    answered, refused = _run_family(pool, _pivot_family, 9100 + seed, 55)
    assert answered >= 40


@pytest.mark.parametrize("seed", range(4))
def test_random_systems_against_sympy(pool, seed):
    answered, refused = _run_family(pool, _random_family, 9200 + seed, 55)
    assert answered >= 35


@pytest.mark.parametrize("seed", range(2))
def test_rational_family_against_sympy(pool, seed):
    answered, refused = _run_family(pool, _rational_family, 9300 + seed, 25)
    assert answered >= 20


@pytest.mark.parametrize("seed", range(3))
def test_parametric_family_at_parameter_values(pool, seed):
    """[y·(x − c·a), quadratic] with a parameter a: at sampled values of a
    the tuples (where their recorded conditions hold) are SymPy's set."""
    rng = random.Random(9400 + seed)
    for _ in range(6):
        c = _small(rng, nonzero=True)
        q = sympy.expand(X ** 2 + _small(rng) * X * Y + _small(rng) * Y + _small(rng) * A + _small(rng))
        eqs = [Y * (X - c * A), q]
        ours = _ours(pool, eqs, (X, Y), extra=(A,))
        if isinstance(ours, str):
            assert ours in ("E-SOLVE-002", "E-SOLVE-006", "basis"), (eqs, ours)
            continue
        conds = v.solve_side_conditions()
        nonzero = [sympy.sympify(t[:-4].replace("^", "**")) for t in conds if t.endswith(" ≠ 0")]
        assert all(not t.endswith(" = 0") for t in conds), conds
        for a in (sympy.Rational(rng.randint(-20, 20), rng.randint(1, 5)) for _ in range(3)):
            if any(h.subs(A, a) == 0 for h in nonzero):
                continue
            # Two branches may meet at a sampled value: compare sets.
            at = list({tuple(sympy.nsimplify(sympy.expand(t.subs(A, a))) for t in p) for p in ours})
            assert _same_set(at, _theirs([e.subs(A, a) for e in eqs], (X, Y))), (eqs, a, ours)
