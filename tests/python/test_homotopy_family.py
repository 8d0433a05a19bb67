"""A generated family of square systems with known rational roots (sizes
1e-6 … 1e8, close and repeated roots): every certified enclosure holds an
exact root (compared as Fractions), a result that does not say it may be
partial misses no simple root, and the path counts add up."""
import itertools
import random
import re
from fractions import Fraction

import vantorel as v

NOTE = re.compile(r"of (\d+) continuation paths, (\d+) ended at distinct certified roots, (\d+) at singular or "
                  r"uncertified points and (\d+) failed")


def _value(rng, exponent):
    mantissa = Fraction(rng.randint(1000, 9999), 1000) * rng.choice((-1, 1))
    return mantissa * Fraction(10) ** exponent


def _system(rng, p, xs):
    """f_i = ∏_k (u_i − a_ik) with u = M·x for an integer matrix M: the roots
    are M⁻¹·(a_1k₁, …, a_nkₙ), all finite, simple unless an a repeats."""
    n = len(xs)
    degrees = {1: [rng.randint(1, 3)], 2: [rng.randint(1, 2), rng.randint(1, 2)],
               3: [rng.randint(1, 2), rng.randint(1, 2), 1]}[n]
    while True:
        m = [[rng.randint(-3, 3) for _ in range(n)] for _ in range(n)]
        if n == 1:
            m = [[rng.choice((1, 2, 3))]]
        import sympy
        if sympy.Matrix(m).det() != 0:
            break
    minv = sympy.Matrix(m).inv()
    exponent = rng.randint(-6, 7)
    values = []
    for d in degrees:
        row = [_value(rng, exponent)]
        for _ in range(d - 1):
            kind = rng.random()
            if kind < 0.25:  # a close root
                row.append(row[-1] * (1 + Fraction(1, 10 ** rng.randint(2, 7))))
            elif kind < 0.35:  # a repeated one
                row.append(row[-1])
            else:
                row.append(_value(rng, rng.randint(-6, 7)))
        values.append(row)
    eqs = []
    for i, row in enumerate(values):
        u = sum((p.integer(m[i][j]) * xs[j] for j in range(n)), p.integer(0))
        f = p.integer(1)
        for a in row:
            f = f * (u - p.rational(a.numerator, a.denominator))
        eqs.append(f)
    roots = {}
    for choice in itertools.product(*values):
        x = minv * sympy.Matrix([sympy.Rational(c.numerator, c.denominator) for c in choice])
        key = tuple(Fraction(int(c.p), int(c.q)) for c in x)
        roots[key] = roots.get(key, 0) + 1
    return eqs, roots, len(list(itertools.product(*values)))


def test_generated_family():
    rng = random.Random(20261229)
    p = v.ExprPool()
    xs = [p.symbol(c) for c in "xyz"]
    certified_records = partial = missed_in_partial = 0
    for case in range(300):
        n = 1 + case % 3
        eqs, roots, bezout = _system(rng, p, xs[:n])
        sols = v.solve_numerical(eqs, xs[:n])
        notes = v.solve_side_conditions()
        matched = set()
        for s in sols:
            if not s.smale_certified:
                continue
            certified_records += 1
            balls = s.enclosures()
            inside = [r for r in roots if all(b.contains(c) for b, c in zip(balls, r))]
            assert len(inside) == 1, (case, s.coordinates)
            assert roots[inside[0]] == 1  # only a simple root is certified
            matched.add(inside[0])
        simple = [r for r, mult in roots.items() if mult == 1]
        if not notes:
            # Complete: every root was proved, so all are simple and found.
            assert sorted(matched) == sorted(roots) == sorted(simple), case
            continue
        partial += 1
        (note,) = notes
        started, certified, singular, failed = map(int, NOTE.search(note).groups())
        # Every root here is finite and real: the paths are all accounted
        # for, the certified ones are the proved records, and the rest are
        # the roots not proved.
        assert started == bezout and certified + singular + failed == bezout
        assert certified == len(matched)
        assert singular + failed == bezout - len(matched)
        missed_in_partial += len(simple) - len(matched)
    assert certified_records > 350
    # Most systems are solved completely; the rest say so.
    assert partial < 60, (partial, missed_in_partial)
