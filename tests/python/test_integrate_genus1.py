"""integrate on curves y² = P of genus ≥ 1: the verdicts drawn from the
certified residue divisor (non-elementary only on a proof, refusals
otherwise), checked against PARI/GP's ellorder on a generated family of
∫ dx/((x − a)·√(x³ + b)), and the torsion logarithms checked by
differentiation with SymPy."""
import random

import pytest
import sympy

import vantorel as v
from oracles import differentiates_back, integrate_outcome, to_sympy
from pari_oracle import gp_eval

X = sympy.Symbol("x")
EMPTY_DIVISOR = ("∫ B·√P over a genus ≥ 1 curve with no logarithmic part (certified-complete empty residue divisor) "
                 "and no algebraic primitive (the Risch DE b' + (P'/2P)b = B provably has no rational solution): "
                 "non-elementary")
NON_TORSION = "residue divisor is non-torsion (FIND-ORDER): no elementary log part"


outcome = integrate_outcome


VERDICTS = [
    # (integrand, code, text)
    (lambda p, x: x / v.sqrt(x**5 + 3 * x + 1), "E-INT-004", EMPTY_DIVISOR),
    (lambda p, x: v.sqrt(x**3 - 2), "E-INT-004", EMPTY_DIVISOR),
    (lambda p, x: 1 / ((x - 3) * v.sqrt(x**3 - 2)), "E-INT-004", NON_TORSION),
    # (2, 3) − (2, −3) on y² = x⁵ − 23: local orders disagree.
    (lambda p, x: 1 / ((x - 2) * v.sqrt(x**5 - 23)), "E-INT-004", NON_TORSION),
    # A quartic whose only rational point found lies over the divisor's x.
    (lambda p, x: 1 / (x * v.sqrt(x**4 + 2 * x**3 - x**2 + 2 * x + 1)), "E-INT-001",
     "NotDecided: residue divisor on y² = P, deg P = 4"),
    # A repeated pole over irrational x: the divisor is refused.
    (lambda p, x: 1 / ((x**2 - 2) ** 2 * v.sqrt(x**3 + 1)), "E-INT-001",
     "residue divisor completeness could not be certified"),
    # Algebraic residues: not decided here.
    (lambda p, x: 1 / ((x**2 - 2) * v.sqrt(x**3 + 1)), "E-INT-001", "logarithmic part with algebraic residues"),
]


@pytest.mark.parametrize("build,code,text", VERDICTS)
def test_verdicts(build, code, text):
    _, err = outcome(build)
    assert isinstance(err, v.IntegrationError)
    assert err.code == code
    assert text in str(err)


def cubic_family(seed, count):
    """(a, b, s) with a³ + b = s² ≠ 0 and x³ + b squarefree."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        a, s = rng.randint(-6, 6), rng.randint(1, 9)
        b = s * s - a**3
        if b != 0 and (a, b, s) not in out:
            out.append((a, b, s))
    return out


def test_verdicts_follow_pari_ellorder():
    family = cubic_family(54, 24)
    # The divisor (a, s) − (a, −s) is the point 2·(a, s) on y² = x³ + b.
    orders = gp_eval([f"my(E=ellinit([0,0,0,0,{b}]));ellorder(E,ellmul(E,[{a},{s}],2))" for a, b, s in family])
    seen = set()
    for (a, b, s), order in zip(family, orders):
        f, result = outcome(lambda p, x: 1 / ((x - a) * v.sqrt(x**3 + b)))
        if int(order) == 0:
            seen.add("non-torsion")
            assert isinstance(result, v.IntegrationError) and result.code == "E-INT-004", (a, b)
            assert NON_TORSION in str(result)
        else:
            seen.add("torsion")
            # Never a claim of non-elementarity on a torsion divisor.
            assert not (isinstance(result, v.IntegrationError) and result.code == "E-INT-004"), (a, b)
    assert seen == {"torsion", "non-torsion"}


@pytest.mark.parametrize("c", [2, 3, 5])
def test_torsion_logarithm(c):
    # The places (0, ±c) of y² = x³ + c² have order 3: (1/(3c))·log((y − c)/(y + c)).
    f, result = outcome(lambda p, x: 1 / (x * v.sqrt(x**3 + c * c)))
    assert not isinstance(result, Exception), result
    assert [s["rule"] for s in result.steps][-1] == "genus1_elliptic_log"
    differentiates_back(result.value, f, [sympy.Rational(1, 2), 1, sympy.Rational(7, 3), 4])
    y = sympy.sqrt(X**3 + c * c)
    expected = sympy.log((y - c) / (y + c)) / (3 * c)
    difference = to_sympy(result.value, {"x": X}) - expected
    assert all(abs(difference.subs(X, t).evalf(30)) < 1e-25 for t in (1, 2, 3))


def test_hermite_part_and_logarithm_on_random_weights():
    # f = d/dx (y·R) + 1/(x·y) with y = √(x³ + c²) and R with a double pole:
    # Hermite reduction on the curve splits off y·R, the residues give the log.
    rng = random.Random(541)
    pool = v.ExprPool()
    x = pool.symbol("x")
    for _ in range(4):
        c, a, k = rng.choice([2, 3]), rng.choice([-1, 1, 2]), rng.randint(1, 3)
        y = v.sqrt(x**3 + c * c)
        F0 = y * (k * x + 1) / (x - a) ** 2 + pool.rational(1, 3 * c) * v.log((y - c) / (y + c))
        f = v.diff(F0, x).value
        result = v.integrate(f, x)
        assert [s["rule"] for s in result.steps][-1] == "genus1_elliptic_log"
        differentiates_back(result.value, f, [sympy.Rational(a) + d for d in (sympy.Rational(1, 3), 2, sympy.Rational(9, 2))])


def test_torsion_members_of_the_pari_family_integrate():
    family = cubic_family(54, 24)
    orders = gp_eval([f"my(E=ellinit([0,0,0,0,{b}]));ellorder(E,ellmul(E,[{a},{s}],2))" for a, b, s in family])
    done = 0
    for (a, b, s), order in zip(family, orders):
        if int(order) == 0:
            continue
        f, result = outcome(lambda p, x: 1 / ((x - a) * v.sqrt(x**3 + b)))
        if not isinstance(result, Exception):
            start = max(a, 0) + 1 + (abs(b) ** (1 / 3))
            differentiates_back(result.value, f, [sympy.nsimplify(start + d) for d in (0.5, 2, 3.5)])
            done += 1
    assert done >= 1


def test_quartic_models_integrate_logarithmic_derivatives():
    # P = g² + x³·(a·x + b), g linear: F = (y − g)/(y + g) is a function on
    # y² = P, and f = F′/F = (g·P′ − 2g′·P)/((P − g²)·y) is elementary by
    # construction: never a non-elementarity claim, and the root and point
    # models answer it with a logarithm.
    rng = random.Random(4)
    answered = seen = 0
    while seen < 12:
        g0, g1, a, b = rng.choice([1, 2, 3]), rng.randint(-2, 2), rng.choice([1, 2, 3, -1]), rng.randint(-3, 3)
        coeffs = [g0 * g0, 2 * g0 * g1, g1 * g1, b, a]
        sP = sum(c * X**i for i, c in enumerate(coeffs))
        if b == 0 or sympy.degree(sympy.gcd(sP, sympy.diff(sP, X)), X) > 0:
            continue
        seen += 1

        def build(p, x):
            P = sum(c * x**i for i, c in enumerate(coeffs))
            G = g0 + g1 * x
            return (G * v.diff(P, x).value - 2 * g1 * P) / ((P - G**2) * v.sqrt(P))

        f, result = outcome(build)
        if isinstance(result, Exception):
            assert result.code != "E-INT-004", (coeffs, str(result))
            continue
        answered += 1
        # Off the x of the points Miller's lines pass through (the product
        # form has removable 0/0 there).
        grid = [k + sympy.Rational(1, 7) for k in range(0, 7)]
        points = [t for t in grid if sP.subs(X, t) > 0 and (sP - (g0 + g1 * X) ** 2).subs(X, t) != 0][:3]
        assert len(points) >= 2, coeffs
        differentiates_back(result.value, f, points)
    assert answered >= 6
