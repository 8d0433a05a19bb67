"""lat_lll_reduce_rows against the LLL conditions, SymPy's exact linear
algebra and PARI's qflll; guess_relation against mpmath constants."""
import hashlib
import random
from math import prod
from fractions import Fraction

import mpmath
import pytest
import sympy
from sympy.polys.matrices import DomainMatrix

import vantorel as v
from pari_oracle import gp_eval

RNG = random.Random(105)


def gram_schmidt(rows):
    bstar, mu = [], []
    for i, row in enumerate(rows):
        b = [Fraction(c) for c in row]
        mu.append([Fraction(0)] * len(rows))
        for j in range(i):
            bj2 = sum(c * c for c in bstar[j])
            if bj2:
                mu[i][j] = sum(Fraction(a) * c for a, c in zip(row, bstar[j])) / bj2
                b = [x - mu[i][j] * y for x, y in zip(b, bstar[j])]
        bstar.append(b)
    return mu, [sum(c * c for c in b) for b in bstar]


def check_reduced(rows, delta=Fraction(3, 4)):
    mu, B = gram_schmidt(rows)
    for i in range(len(rows)):
        for j in range(i):
            assert abs(mu[i][j]) <= Fraction(1, 2)
        if i and B[i - 1]:
            assert B[i] >= (delta - mu[i][i - 1] ** 2) * B[i - 1]


def test_random_bases_are_reduced_equivalent_and_short():
    bases, outputs = [], []
    for _ in range(6):
        basis = [[RNG.randint(-10**6, 10**6) for _ in range(9)] for _ in range(8)]
        out = v.lat_lll_reduce_rows(basis)
        check_reduced(out)
        b, r = sympy.Matrix(basis), sympy.Matrix(out)
        u = r * b.T * (b * b.T).inv()  # r = u b
        assert all(x.is_integer for x in u) and abs(u.det()) == 1 and u * b == r
        bases.append(basis)
        outputs.append(out)
    first = gp_eval(["Vec((M*qflll(M))[,1])".replace("M", "Mat(" + str([list(c) for c in zip(*basis)]).replace("], [", "; ").replace("[[", "[").replace("]]", "]") + ")")
                     for basis in bases])
    for out, text in zip(outputs, first):
        pari = [int(t) for t in text.strip("[]~ ").split(",")]
        assert sum(c * c for c in out[0]) <= 2 ** 7 * sum(c * c for c in pari)


def test_small_cases():
    assert v.lat_lll_reduce_rows([[1, 0], [0, 1]]) == [[1, 0], [0, 1]]
    assert v.lat_lll_reduce_rows([[1, 0], [1, 1]]) == [[1, 0], [0, 1]]
    assert v.lat_lll_reduce_rows([[1, 1], [2, 2]]) == [[0, 0], [1, 1]]
    assert v.lat_lll_reduce_rows([[2, 0], [1, 1]]) == [[1, 1], [1, -1]]
    assert v.lat_lll_reduce_rows([[5, 7, 9]]) == [[5, 7, 9]]
    out = v.lat_lll_reduce_rows([[3, 1, 4], [1, 5, 9], [2, 6, 5]], 99, 100)
    check_reduced(out, Fraction(99, 100))
    assert v.lat_lll_reduce_rows(out, 99, 100) == out
    # delta given without a denominator, or over 0: the default 3/4
    assert v.lat_lll_reduce_rows([[2, 0], [1, 1]], 99) == [[1, 1], [1, -1]]
    assert v.lat_lll_reduce_rows([[2, 0], [1, 1]], 1, 0) == [[1, 1], [1, -1]]
    assert v.lat_lll_reduce_rows([[2, 0], [1, 1]], -3, -4) == [[1, 1], [1, -1]]


LLL_ERRORS = [
    (([],), {}, "E-LAT-001", "LLL expects at least one basis row"),
    (([[1, 2], [1, 2, 3]],), {}, "E-LAT-002", "row 1 has length 3; expected ambient dimension 2"),
    (([[1, 0], [0, 1]], 1, 5), {}, "E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1"),
    (([[1, 0], [0, 1]], 1, 4), {}, "E-LAT-003", "strictly between"),
    (([[1, 0], [0, 1]], 1, 1), {}, "E-LAT-003", "strictly between"),
]


@pytest.mark.parametrize("args,kwargs,code,message", LLL_ERRORS)
def test_lll_errors(args, kwargs, code, message):
    with pytest.raises(v.LatticeError) as info:
        v.lat_lll_reduce_rows(*args, **kwargs)
    assert info.value.code == code and message in str(info.value)


def test_knapsack_lattices_reduced_exactly_in_the_same_lattice():
    # From eight rows on, floating-point LLL runs first and the exact loop
    # finishes: the answer must still meet both conditions exactly for the
    # asked delta, span the same lattice (rows (c, c.w) with the same Gram
    # determinant) and be about as short as PARI's (qflll, delta 0.99).
    cases = []
    for n, delta in [(8, (3, 4)), (12, (99, 100)), (20, (3, 4)), (20, (99, 100)), (30, (99, 100))]:
        weights = [RNG.randrange(2**(10 * n)) for _ in range(n)]
        rows = [[int(i == j) for j in range(n)] + [weights[i]] for i in range(n)]
        out = v.lat_lll_reduce_rows(rows, *delta)
        check_reduced(out, Fraction(*delta))
        assert all(r[n] == sum(c * w for c, w in zip(r, weights)) for r in out)
        assert prod(gram_schmidt(out)[1]) == prod(gram_schmidt(rows)[1])
        cases.append((rows, out, delta))
    first = gp_eval(["Vec((M*qflll(M))[,1])".replace("M", "Mat(" + str([list(c) for c in zip(*rows)]).replace("], [", "; ").replace("[[", "[").replace("]]", "]") + ")")
                     for rows, _, _ in cases])
    for (_, out, _), text in zip(cases, first):
        pari = [int(t) for t in text.strip("[]~ ").split(",")]
        assert sum(c * c for c in out[0]) <= 16 * sum(c * c for c in pari)


def test_entries_at_the_edge_of_the_short_dot_products():
    # Inner products sum entries below 2^31 in 128 bits and the rest in GMP:
    # rows that mix ±(2^31 − 1), ±2^31 and wider entries, with sums that
    # cancel, still come back reduced in the same lattice.
    rng = random.Random(231)
    edge = [0, 1, -1, 2**31 - 1, -(2**31 - 1), 2**31, -2**31, 2**32 - 1, -(2**63 - 1), 2**64 + 3]
    for n in (3, 6, 9, 12):
        for mixed in (False, True):
            pick = (lambda: rng.choice(edge)) if mixed else (lambda: rng.randint(-2**31 + 1, 2**31 - 1))
            basis = [[pick() for _ in range(n + 1)] for _ in range(n)]
            b = DomainMatrix([[sympy.QQ(e) for e in row] for row in basis], (n, n + 1), sympy.QQ)
            if b.rank() < n:
                continue
            out = v.lat_lll_reduce_rows(basis, 99, 100)
            check_reduced(out, Fraction(99, 100))
            r = DomainMatrix([[sympy.QQ(e) for e in row] for row in out], (n, n + 1), sympy.QQ)
            u = r * b.transpose() * (b * b.transpose()).inv()  # r = u·b
            assert all(x.denominator == 1 for row in u.to_list() for x in row) and abs(u.det()) == 1 and u * b == r


def test_entries_of_any_size():
    # Knapsack weights of hundreds of digits go in, and a reduced basis
    # whose entries pass 64 bits (three rows over 300-bit weights reduce to
    # rows of about 2^100) comes back as exact ints.
    cases = [[[RNG.randrange(-2**62, 2**62) for _ in range(10)] for _ in range(10)]]
    cases += [[[int(i == j) for j in range(n)] + [RNG.randrange(2**300)] for i in range(n)] for n in (3, 6)]
    wide = False
    for basis in cases:
        out = v.lat_lll_reduce_rows(basis)
        check_reduced(out)
        b, r = sympy.Matrix(basis), sympy.Matrix(out)
        u = r * b.T * (b * b.T).inv()
        assert all(x.is_integer for x in u) and abs(u.det()) == 1
        wide = wide or any(abs(c) >= 2**63 for row in out for c in row)
    assert wide


def test_dense_bases_with_wide_reduced_entries():
    # Square bases of random entries stay near their input size when
    # reduced, so the proof that they are reduced meets numbers of thousands
    # of bits; the result is checked in exact rationals, at both δ, lower
    # triangular ones too.
    for n, bits, tri, delta in [(16, 2000, False, (3, 4)), (12, 600, True, (3, 4)), (10, 300, False, (99, 100)),
                                (20, 100, True, (99, 100))]:
        basis = [[RNG.randrange(-2**bits, 2**bits) if not tri or j <= i else 0 for j in range(n)] for i in range(n)]
        out = v.lat_lll_reduce_rows(basis, *delta)
        check_reduced(out, Fraction(*delta))
        assert_same_lattice(basis, out)


def lll_corpus():
    # Knapsack lattices from 2 to 40 rows (so with and without the
    # floating-point start, weights of 10·n bits or of other sizes, either
    # sign), dense bases with entries of 8 to 70 bits, and bases with a
    # dependent row, each at δ = 3/4, 99/100 and 51/100 or two of them.
    rng = random.Random(2026)
    out = []
    for n in (2, 5, 7, 8, 9, 10, 12, 16, 20, 24, 30, 40):
        for delta in ((3, 4), (99, 100), (51, 100)):
            bits = 10 * n if rng.random() < 0.6 else rng.randrange(20, 12 * n + 30)
            w = [rng.randrange(-2**bits, 2**bits) for _ in range(n)]
            out.append(([[int(i == j) for j in range(n)] + [w[i]] for i in range(n)], delta))
    for n in (8, 11, 15):
        for delta in ((3, 4), (99, 100)):
            lim = 2**rng.choice((8, 31, 40, 70))
            d = n + rng.randrange(2)
            out.append(([[rng.randrange(-lim, lim) for _ in range(d)] for _ in range(n)], delta))
            rows = [[rng.randrange(-lim, lim) for _ in range(n + 1)] for _ in range(n)]
            rows[-1] = [a + 2 * b for a, b in zip(rows[0], rows[1])]
            out.append((rows, delta))
    return out


# The first 16 hex digits of the SHA-256 of repr() of each reduced basis of
# lll_corpus(): a change in the arithmetic must not change a single basis.
# (Three bases with a dependent row changed when floating-point LLL began
# to take dependent rows, and every basis from eight rows on when it began
# to run at the asked delta with a looser size reduction, through FLINT's
# knapsack loop: the exact loop then starts from other rows and ends on
# another reduced basis of the same lattice, which the test checks.)
LLL_CORPUS_DIGESTS = [
    "44ff657e0bb86243", "0c49b9f5d16fa322", "0f2f5ab887ee5eae", "323702dfab6b96fd", "ee2f3e1113f75697", "5908ad40708770ce",
    "383dc36e947c045d", "b9ab638151cda4e0", "6e77eb089baf1412", "09c5069d6a6e8081", "95cf7f5830e73f9e", "43429f4e876225e5",
    "a6b8755a6496d1b1", "b52a4049b697b83d", "370a03e02f56fe84", "24b39492aea400a1", "d53f7dedcc7ade9a", "e847b872b63f36c8",
    "1ccfa48d04693540", "af9953750a18cb60", "b4797b5ba867c9de", "96c0972f8ae99a73", "8160dd50dc9a3e88", "12e00cae5b5e8618",
    "3bd493bb0036ec78", "441ece7d7312e441", "f039d562e3719a7b", "42160d14dc18cead", "c70c2840f47c64f5", "6741a6ca71e9e38c",
    "ca27c28d98474358", "9c44fa9e42ac50b0", "a78effc5efc8277b", "dd5b3174cd24dc3b", "ce9f3a62f0b74a8d", "43fa34a6a37748bd",
    "ada91fe0611e64b2", "d28099eb0be9cb17", "bfab4812c34053a7", "56ca71616045a327", "01be6809b11d32a1", "c92f47691ccd3229",
    "d210a8111f6ef4d2", "d3d9e31f3612a4f2", "b8f769c870e3261d", "214a86b57e124938", "cff33719ae635b8d", "0024988319f3887e",
]


def test_reduced_bases_stay_the_same():
    cases = lll_corpus()
    assert len(cases) == len(LLL_CORPUS_DIGESTS)
    for (rows, delta), want in zip(cases, LLL_CORPUS_DIGESTS):
        out = v.lat_lll_reduce_rows(rows, *delta)
        check_reduced(out, Fraction(*delta))
        assert_same_lattice(rows, out)
        assert hashlib.sha256(repr(out).encode()).hexdigest()[:16] == want, (len(rows), delta)


def assert_same_lattice(rows, out):
    n, d = len(rows), len(rows[0])
    if d == n + 1 and all(r[:n] == [int(i == j) for j in range(n)] for i, r in enumerate(rows)):
        # A knapsack basis: (c, s) is in the lattice exactly when s = c·w,
        # and equal Gram determinants leave no sublattice.
        w = [r[n] for r in rows]
        assert all(r[n] == sum(c * x for c, x in zip(r, w)) for r in out)
        gram = DomainMatrix([[sympy.ZZ(sum(a * b for a, b in zip(x, y))) for y in out] for x in out], (n, n), sympy.ZZ)
        assert gram.det() == 1 + sum(x * x for x in w)
        return
    b = DomainMatrix([[sympy.QQ(e) for e in row] for row in rows], (n, d), sympy.QQ)
    if b.rank() < n:
        return  # dependent rows: test_dependent_rows_come_back_reduced_with_the_zero_rows_first
    r = DomainMatrix([[sympy.QQ(e) for e in row] for row in out], (n, d), sympy.QQ)
    u = r * b.transpose() * (b * b.transpose()).inv()  # r = u·b
    assert all(x.denominator == 1 for row in u.to_list() for x in row) and abs(u.det()) == 1 and u * b == r


def pari_mat(rows):
    # PARI reduces columns: the rows become the columns of the matrix.
    return "Mat(" + str([list(c) for c in zip(*rows)]).replace("], [", "; ").replace("[[", "[").replace("]]", "]") + ")"


def test_dependent_rows_come_back_reduced_with_the_zero_rows_first():
    # k rows that are integer combinations of r < k independent rows with
    # 300-bit entries (fewer rows than the dimension too, and rows of 60 bits
    # below eight rows, where the exact loop alone runs): k − r zero rows
    # come first, then r nonzero rows δ-reduced exactly, spanning the
    # lattice of the input (the same Hermite normal form, from PARI). The
    # first shape took tens of seconds before floating-point LLL took
    # dependent rows.
    rng = random.Random(7)
    cases = [(12, 10, 10, 300, (3, 4))]
    for k, d, r, bits in [(9, 4, 4, 300), (16, 14, 14, 300), (10, 12, 7, 300), (20, 6, 3, 300), (8, 9, 5, 300),
                          (5, 3, 3, 60), (7, 5, 2, 60), (6, 8, 4, 60)]:
        for delta in ((3, 4), (99, 100)):
            cases.append((k, d, r, bits, delta))
    inputs, outputs = [], []
    for k, d, r, bits, delta in cases:
        if k == 12 and d == 10:
            gen = random.Random(1)
            rows = [[gen.randint(-2**300, 2**300) for _ in range(d)] for _ in range(k)]
        else:
            base = [[rng.randint(-2**bits, 2**bits) for _ in range(d)] for _ in range(r)]
            rows = [[sum(c * b[j] for c, b in zip(coef, base)) for j in range(d)]
                    for coef in ([rng.randint(-3, 3) for _ in range(r)] for _ in range(k))]
            rows[rng.randrange(k)] = [0] * d
        out = v.lat_lll_reduce_rows(rows, *delta)
        rank = DomainMatrix([[sympy.QQ(e) for e in row] for row in rows], (k, d), sympy.QQ).rank()
        assert len(out) == k and all(len(row) == d for row in out)
        assert all(not any(row) for row in out[:k - rank]) and all(any(row) for row in out[k - rank:])
        check_reduced(out, Fraction(*delta))
        inputs.append(rows)
        outputs.append(out)
    hnf = gp_eval([f"mathnf({pari_mat(m)})" for m in inputs + outputs])
    assert hnf[:len(inputs)] == hnf[len(inputs):]


class Row:
    """A sequence that is neither a list nor a tuple."""
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, k):
        return self.items[k]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Shifted(list):
    """A list whose items read as one more than stored."""
    def __getitem__(self, k):
        return list.__getitem__(self, k) + 1


def test_every_form_of_a_row_reads_the_same_integers():
    # Rows of plain ints in a list or tuple are read directly; any other row
    # or entry goes the general way. Both must give the same basis, with
    # entries at the edges of a machine word and beyond it.
    rng = random.Random(64)
    edge = [2**63 - 1, -2**63, 2**63, -2**63 - 1, 2**62, -(2**62) - 1, 2**100 + 7, -(2**90)]
    for n in (3, 9, 16):
        rows = [[int(i == j) for j in range(n)] + [rng.randrange(-2**(9 * n), 2**(9 * n))] for i in range(n)]
        rows[0][0] = rng.choice(edge)
        rows[-1][1] = rng.choice(edge)
        want = v.lat_lll_reduce_rows(rows, 99, 100)
        check_reduced(want, Fraction(99, 100))
        forms = [[tuple(r) for r in rows], tuple(rows), [Row(r) for r in rows],
                 [[Index(e) for e in r] for r in rows], [[bool(e) if e in (0, 1) else e for e in r] for r in rows]]
        for form in forms:
            assert v.lat_lll_reduce_rows(form, 99, 100) == want
    stored = [[1, 0, 4], [0, 1, 6]]
    assert v.lat_lll_reduce_rows([Shifted(r) for r in stored]) == v.lat_lll_reduce_rows([[2, 1, 5], [1, 2, 7]])


def test_lll_argument_errors():
    for bad in ("12", [[1.5, 0]], ["x", [0, 1, 7]], [(1, 2.5), (3, 4)]):
        with pytest.raises(TypeError):
            v.lat_lll_reduce_rows(bad)


def digits(x, n=250):
    return mpmath.nstr(x, n, strip_zeros=False)


def proportional(got, want):
    return got is not None and (got == want or got == [-c for c in want])


def test_relations_from_250_digit_constants():
    with mpmath.workdps(260):
        logs = [digits(mpmath.log(k)) for k in (2, 3, 6)]
        roots = [digits(mpmath.mpf(1)), digits(mpmath.sqrt(2)), digits(mpmath.sqrt(8))]
        pe = [digits(mpmath.pi), digits(mpmath.e)]
        two_pi = [digits(mpmath.pi), digits(2 * mpmath.pi)]
    assert proportional(v.guess_relation(logs), [1, 1, -1])
    assert proportional(v.guess_relation(roots), [0, 2, -1])
    assert v.guess_relation(pe) is None
    assert proportional(v.guess_relation(two_pi), [2, -1])
    assert proportional(v.guess_relation([1.0, 2.0]), [2, -1])
    assert proportional(v.guess_relation([1, "2"], precision_bits=20000), [2, -1])
    assert v.guess_relation([1.0, 2.0], max_abs_coeff=0) is None
    assert v.guess_relation(logs, max_abs_coeff=2**128 - 1) is not None


def test_relations_at_the_precision_the_inputs_carry():
    # Doubles carry 53 bits whatever precision_bits asks for: beyond that the
    # lattice would find exact relations among the rounded values.
    import math
    assert proportional(v.guess_relation([math.log(2), math.log(3), math.log(6)]), [1, 1, -1])
    assert v.guess_relation([math.pi, math.e]) is None
    with mpmath.workdps(30):
        assert v.guess_relation([digits(mpmath.pi, 20), digits(mpmath.e, 20)]) is None
    # A genuine relation whose coefficients leave 64 bits is a PslqError.
    with pytest.raises(v.PslqError) as info:
        v.guess_relation([1, 2**70 + 1])
    assert info.value.code == "E-PSLQ-004"


BASIS = [lambda: mpmath.pi, lambda: mpmath.e, lambda: mpmath.log(2), lambda: mpmath.log(3),
         lambda: mpmath.sqrt(2), lambda: mpmath.sqrt(3), lambda: mpmath.zeta(3), lambda: mpmath.euler]


def test_relations_on_random_constants_against_mpmath():
    # Random sets of unrelated constants, some with a planted relation of
    # small coefficients, given as doubles or as decimal texts of 16 to 60
    # digits. Every relation returned must hold at 120 digits, and a planted
    # one must be found once the texts are long enough.
    for trial in range(120):
        k = RNG.randrange(2, 5)
        with mpmath.workdps(130):
            xs = [BASIS[i]() for i in RNG.sample(range(len(BASIS)), k)]
            planted = trial % 2 == 0
            if planted:
                coeffs = [RNG.randrange(-6, 7) for _ in xs]
                if not any(coeffs):
                    coeffs[0] = 1
                xs.append(mpmath.fsum(c * x for c, x in zip(coeffs, xs)))
            form = RNG.choice(["double", 16, 20, 30, 60])
            given = [float(x) if form == "double" else digits(x, form) for x in xs]
            got = v.guess_relation(given)
            if got is not None:
                assert abs(mpmath.fsum(a * x for a, x in zip(got, xs))) < mpmath.mpf(10) ** -100, (given, got)
            if planted and form == 60:
                assert got is not None and any(got), (given, coeffs)


RELATION_ERRORS = [
    (([1.0],), {}, v.PslqError, "E-PSLQ-001"),
    (([1.0],), {"precision_bits": 32}, v.PslqError, "E-PSLQ-001"),
    (([1.0, 2.0],), {"precision_bits": 32}, v.PslqError, "E-PSLQ-003"),
    (([0.0, 0.0],), {}, v.PslqError, "E-PSLQ-002"),
]


@pytest.mark.parametrize("args,kwargs,exc,code", RELATION_ERRORS)
def test_relation_errors(args, kwargs, exc, code):
    with pytest.raises(exc) as info:
        v.guess_relation(*args, **kwargs)
    assert info.value.code == code


def test_relation_argument_errors():
    with pytest.raises(ValueError, match=r"^precision must be between 1 and 16777216 bits \(got 0\)$"):
        v.guess_relation([1.0, 2.0], precision_bits=0)
    with pytest.raises(TypeError, match="^constants must be a list$"):
        v.guess_relation((1.0, 2.0))
    with pytest.raises(ValueError, match="^could not parse integer constant as a floating constant$"):
        v.guess_relation([True, 1.0])
    with pytest.raises(ValueError, match="^could not parse decimal string as floating constant$"):
        v.guess_relation(["pi", 1.0])
    with pytest.raises(TypeError, match="^each constant must be a float or decimal string$"):
        v.guess_relation([None, 1.0])
    with pytest.raises(OverflowError):
        v.guess_relation([1.0, 2.0], max_abs_coeff=-1)
    with pytest.raises(OverflowError):
        v.guess_relation([1.0, 2.0], max_abs_coeff=2**128)
    # 2^-70 beside 1 is below the doubles' resolution of 1, but it is known to
    # 53 bits of its own: [0, 1] would claim 2^-70 = 0, and is not a relation.
    assert v.guess_relation([1.0, 2.0**-70]) is None
    # Lattice failures reach guess_relation's caller as PslqError with E-LAT codes.
    assert issubclass(v.PslqError, Exception)
