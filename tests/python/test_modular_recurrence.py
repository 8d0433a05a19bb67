"""ModularRecurrence, ModularEvaluation and binomial_mod: residues against exact
big-rational evaluation reduced mod p^k, binomials against math.comb and
PARI/GP, the precision accounting, the refusals and the budget stop."""
import math
import random
from fractions import Fraction

import pytest

import vantorel as v
from pari_oracle import gp_eval

APERY = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]


def poly_at(c, n):
    return sum(a * n**i for i, a in enumerate(c))


def exact_terms(coeffs, initial, rhs, start, last):
    """S(start..last) exactly, or None from the first index whose leading
    coefficient vanishes."""
    J = len(coeffs) - 1
    s = [Fraction(x) for x in initial]
    for n in range(start, last - J + 1):
        lead = poly_at(coeffs[J], n)
        if lead == 0:
            return None
        z = poly_at(rhs or [0], n) - sum(poly_at(coeffs[i], n) * s[n - start + i] for i in range(J))
        s.append(Fraction(z, 1) / lead)
    return s


def residue(q, p, k):
    m = p**k
    if q.denominator % p == 0:
        return None
    return q.numerator * pow(q.denominator, -1, m) % m


def vp(x, p):
    e = 0
    while x % p == 0:
        x //= p
        e += 1
    return e


def classify(coeffs, initial, rhs, start, indices, p, k):
    """The code the engine must refuse with, or the residues it must give:
    a vanishing leading coefficient first, then the precision the singular
    steps cost, then a term that leaves Z_p."""
    J = len(coeffs) - 1
    leads = [poly_at(coeffs[J], n) for n in range(start, max(indices) - J + 1)]
    if 0 in leads:
        return "E-HOLO-007", None
    if p ** (k + sum(vp(c, p) for c in leads)) > 2**62:
        return "E-HOLO-008", None
    terms = exact_terms(coeffs, initial, rhs, start, max(indices))
    upto = [residue(t, p, k) for t in terms]
    if any(r is None for r in upto):
        return "E-HOLO-007", None
    return None, [upto[n - start] for n in indices]


def test_random_recurrences_against_exact_evaluation():
    rng = random.Random(66)
    checked = refused = 0
    for trial in range(300):
        J = rng.randint(1, 3)
        deg = rng.randint(1, 3)
        coeffs = [[rng.randint(-6, 6) for _ in range(deg + 1)] for _ in range(J + 1)]
        if all(c == 0 for c in coeffs[-1]):
            coeffs[-1][0] = 1
        rhs = [rng.randint(-5, 5) for _ in range(rng.randint(1, 3))] if trial % 2 else None
        initial = [Fraction(rng.randint(-9, 9), rng.choice([1, 1, 1, 2, 7])) for _ in range(J)]
        start = rng.randint(-3, 3)
        p = rng.choice([2, 3, 5, 7, 11, 13])
        k = rng.randint(1, 4)
        indices = sorted(rng.sample(range(start, start + 40), 4))
        rec = v.ModularRecurrence(coeffs, initial, rhs=rhs, start=start)
        code, want = classify(coeffs, initial, rhs, start, indices, p, k)
        try:
            ev = rec.evaluate(indices, p, k)
        except v.HolonomicError as e:
            assert e.code == code, (coeffs, initial, rhs, start, indices, p, k, str(e))
            refused += 1
            continue
        assert code is None, (coeffs, initial, rhs, start, indices, p, k)
        assert ev.residues() == want
        assert ev.working_precision - ev.precision >= 0
        assert ev.n_singular >= len(ev.singular_indices())
        checked += 1
    assert checked > 60 and refused > 60


def test_apery_numbers_and_accounting():
    rec = v.ModularRecurrence(APERY, [1, 5])
    assert rec.value_mod(12, 13, 3) == 1
    assert repr(rec) == "ModularRecurrence(order=2, degree=3, start=0, homogeneous=true)"
    exact = exact_terms(APERY, [1, 5], None, 0, 20)
    # (n + 2)^3 vanishes mod p at n = p − 2, p − 2 + p, …: each costs 3 digits.
    ev = rec.evaluate(range(21), 7, 2)
    assert ev.residues() == [int(t) % 49 for t in exact]
    singular = [n for n in range(19) if (n + 2) % 7 == 0]
    assert ev.singular_indices() == singular and ev.n_singular == len(singular)
    assert ev.working_precision == 2 + sum(3 * (1 + ((n + 2) % 49 == 0)) for n in singular)
    assert ev.steps == 19 and ev.modulus == 49 and ev.prime == 7
    # No step needed: the initial value itself, at K = k.
    ev = rec.evaluate([1], 13, 2)
    assert (ev.steps, ev.working_precision, ev.residues()) == (0, 2, [5])


def test_values_mod_order_and_repeats():
    rec = v.ModularRecurrence(APERY, [1, 5])
    vals = rec.values_mod([5, 2, 5], 11, 2)
    assert vals[0] == vals[2] and len(vals) == 3
    ev = rec.evaluate([5, 2, 5], 11, 2)
    assert ev.residues() == [vals[1], vals[0]]
    assert "residues=[" in repr(ev)


def test_modulus_ceiling_and_refusals():
    fib = v.ModularRecurrence([[1], [1], [-1]], [0, 1])
    fibs = [0, 1]
    while len(fibs) < 100:
        fibs.append(fibs[-1] + fibs[-2])
    assert fib.value_mod(99, 2, 62) == fibs[99] % 2**62
    cases = [
        (lambda: fib.value_mod(5, 2, 63), "E-HOLO-006", "2^63 does not fit"),
        (lambda: fib.value_mod(5, 9, 1), "E-HOLO-006", "9 is not prime"),
        (lambda: fib.value_mod(5, 1, 1), "E-HOLO-006", "1 is not prime"),
        (lambda: fib.value_mod(5, 9, 0), "E-HOLO-006", "precision k must be at least 1"),
        (lambda: fib.values_mod([], 5, 1), "E-HOLO-004", "no target indices"),
        (lambda: fib.evaluate([-1], 5, 1), "E-HOLO-004", "below start = 0"),
        (lambda: v.ModularRecurrence([[1], [1, -1]], [1]).value_mod(3, 5, 1), "E-HOLO-007",
         "vanishes at n = 1"),
        (lambda: v.ModularRecurrence([[1], [1]], [Fraction(1, 3)]).value_mod(2, 3, 2), "E-HOLO-007",
         "1/3 has a denominator divisible by 3"),
        # n·S(n+1) = S(n) from n = 1: S(n) = 1/(n−1)!, which leaves Z_5 at n = 6.
        (lambda: v.ModularRecurrence([[-1], [0, 1]], [1], start=1).value_mod(6, 5, 1), "E-HOLO-007",
         "is not a p-adic integer"),
        # 2^62 with singular steps costing more digits than the ceiling allows.
        (lambda: v.ModularRecurrence([[1], [0, 2]], [1], start=1).value_mod(4, 2, 61), "E-HOLO-008",
         "past the machine-word backend's ceiling"),
        (lambda: v.ModularRecurrence([[1]], []), "E-HOLO-004", "at least one shift"),
        (lambda: v.ModularRecurrence([[1], []], [1]), "E-HOLO-004", "at least one coefficient"),
        (lambda: v.ModularRecurrence([[1], [0, 0]], [1]), "E-HOLO-004", "is the zero polynomial"),
        (lambda: v.ModularRecurrence([[1], [1]], [1, 2]), "E-HOLO-004", "needs exactly 1 initial values, got 2"),
    ]
    for call, code, text in cases:
        with pytest.raises(v.HolonomicError) as e:
            call()
        assert e.value.code == code and text in str(e.value), str(e.value)
    # At p = 5 the value 1/3 is a unit: its inverse mod 5^k.
    assert v.ModularRecurrence([[1], [1]], [Fraction(1, 3)]).value_mod(0, 5, 3) == pow(3, -1, 125)


def test_constructor_coercions():
    rec = v.ModularRecurrence([[1], ["7"]], [Fraction(1, 2)], rhs=[0, 0], start=-4)
    assert rec.coeffs() == [[1], [7]] and rec.rhs() == [0, 0] and rec.is_homogeneous
    assert rec.initial() == [Fraction(1, 2)] and rec.start == -4 and rec.order == 1 and rec.degree == 1
    plain = v.ModularRecurrence([[1], [1]], [3])
    assert plain.rhs() == [] and type(plain.initial()[0]) is int
    with pytest.raises(TypeError, match=r"initial\[0\] must be an exact rational .* got float"):
        v.ModularRecurrence([[1], [1]], [0.5])
    with pytest.raises(TypeError, match=r"coeffs\[1\]\[1\] must be an int"):
        v.ModularRecurrence([[1], [1, 1.5]], [1])
    with pytest.raises(TypeError, match=r"rhs\[0\] must be an int"):
        v.ModularRecurrence([[1], [1]], [1], rhs=[1.5])
    with pytest.raises(OverflowError):
        plain.value_mod(2**63, 5, 1)


def test_binomial_mod_against_comb_and_pari():
    rng = random.Random(7)
    cases = []
    for _ in range(150):
        p = rng.choice([2, 3, 5, 7, 11, 13, 31, 97])
        k = rng.randint(1, 4)
        a = rng.randint(0, 10**6)
        b = rng.randint(-2, a + 2)
        cases.append((a, b, p, k))
    want = gp_eval([f"if({b}<0||{b}>{a},0,binomial({a},{b})%{p}^{k})" for a, b, p, k in cases])
    for (a, b, p, k), w in zip(cases, want):
        assert v.binomial_mod(a, b, p, k) == int(w), (a, b, p, k)
    for _ in range(150):
        p = rng.choice([2, 3, 5, 7])
        k = rng.randint(4, 12)
        if p**k > 2**62:
            continue
        a = rng.randint(0, 30000)
        b = rng.randint(0, a)
        assert v.binomial_mod(a, b, p, k) == math.comb(a, b) % p**k, (a, b, p, k)
    # 60-bit a: many base-p levels of the contraction, checked with b or a − b small.
    for _ in range(100):
        p = rng.choice([2, 3, 5, 7, 101, 997])
        k = rng.randint(1, 4)
        a = rng.getrandbits(60)
        b = rng.randint(0, 40)
        if rng.random() < 0.5:
            b = a - b
        assert v.binomial_mod(a, b, p, k) == math.comb(a, b) % p**k, (a, b, p, k)


def lucas(a, b, p):
    r = 1
    while a or b:
        r = r * math.comb(a % p, b % p) % p
        a, b = a // p, b // p
    return r


def test_binomial_mod_with_huge_arguments():
    """60-bit a and b with both b and a − b large (the factorial tables, not
    the direct product): Lucas' theorem at k = 1, and Pascal's rule at k > 1
    (an error in the contracted block products breaks it)."""
    rng = random.Random(11)
    for _ in range(60):
        p = rng.choice([2, 3, 5, 7, 11, 101])
        a = rng.getrandbits(60)
        b = rng.randint(a // 4, a // 2)
        assert v.binomial_mod(a, b, p, 1) == lucas(a, b, p)
        k = rng.randint(2, 5)
        m = p**k
        assert v.binomial_mod(a, b, p, k) == (v.binomial_mod(a - 1, b - 1, p, k) + v.binomial_mod(a - 1, b, p, k)) % m


def test_binomial_mod_edges():
    assert v.binomial_mod(21, 10, 11, 3) == 1
    assert v.binomial_mod(1000000, 3, 7, 4) == 2261
    assert v.binomial_mod(5, 9, 7, 4) == 0 and v.binomial_mod(5, -(2**100), 7, 4) == 0
    assert v.binomial_mod(2**63, 1, 2, 62) == 0  # 63 carries
    # At least k carries: 0 at once, even where the table would be past the
    # work budget (p near 2^31).
    p = 2147483647
    assert v.binomial_mod(2 * p - 2, p - 1, p, 1) == 0
    for call, code, text in [
        (lambda: v.binomial_mod(10, 3, p, 1), "E-HOLO-008", "needs about 4294967294 unit operations"),
        (lambda: v.binomial_mod(10, 3, 4, 1), "E-HOLO-006", "4 is not prime"),
        (lambda: v.binomial_mod(10, 3, 4, 0), "E-HOLO-006", "precision k must be at least 1"),
        (lambda: v.binomial_mod(10, 3, 2, 63), "E-HOLO-006", "2^63 does not fit"),
    ]:
        with pytest.raises(v.HolonomicError) as e:
            call()
        assert e.value.code == code and text in str(e.value)
    assert v.binomial_mod(10, 3, 2, 62) == 120
    with pytest.raises(OverflowError):
        v.binomial_mod(10, 2**127, 5, 1)


def test_budget_stops_the_forward_pass():
    rec = v.ModularRecurrence(APERY, [1, 5])
    v.push_budget(max_steps=5)
    try:
        with pytest.raises(v.BudgetExceededError):
            rec.value_mod(10**6, 13, 2)
    finally:
        v.pop_budget()
    assert rec.value_mod(12, 13, 3) == 1
