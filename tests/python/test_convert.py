"""Python values into pool numbers and back, checked against fractions and decimal."""
import decimal
import random
import sys
from fractions import Fraction

import pytest

import vantorel
from oracles import surface_probe

probe = surface_probe()
MIXED = ("expressions belong to different ExprPool instances; combine only symbols and "
         "values created from the same pool")


@pytest.fixture
def pool():
    return vantorel.ExprPool()


class IndexOnly:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class RatioLike:
    """numerator/denominator attributes of any types, and maybe a float conversion."""

    def __init__(self, num, den, as_float=None):
        self.numerator, self.denominator, self._f = num, den, as_float

    def __float__(self):
        if self._f is None:
            raise TypeError("no float")
        return self._f


@pytest.mark.parametrize("value,node", [
    (True, ["integer", "1"]),
    (-5, ["integer", "-5"]),
    (2**100, ["integer", str(2**100)]),
    (Fraction(6, 4), ["rational", "3", "2"]),
    (Fraction(4, 2), ["integer", "2"]),
    (decimal.Decimal("0.1"), ["rational", "1", "10"]),
    (decimal.Decimal("-2.50"), ["rational", "-5", "2"]),
    (IndexOnly(7), ["integer", "7"]),
    (RatioLike(4, -6), ["rational", "-2", "3"]),
    ("  1_000 ", ["integer", "1000"]),
    ("-\t42", ["integer", "-42"]),
])
def test_coerce_numbers(pool, value, node):
    assert probe.coerce(pool, value).node() == node


def test_floats_are_53_bit_float_nodes(pool):
    a = probe.coerce(pool, 0.1)
    assert a.node()[0] == "float"
    assert a == pool.float(0.1) == pool.float(0.1, 53)
    assert a != pool.float(0.1, 54)
    # numerator an int but denominator a float: read through the float conversion
    assert probe.coerce(pool, RatioLike(1, 2.0, as_float=0.1)) == a


@pytest.mark.parametrize("text", ["x", "1.5", "_1", "--1", "1-", "+", "", "0x10"])
def test_coerce_refuses_other_texts(pool, text):
    with pytest.raises(OverflowError) as info:
        probe.coerce(pool, text)
    assert str(info.value) == f"integer literal out of range or invalid: {text}"


def test_coerce_none_and_unreadable_values(pool):
    with pytest.raises(TypeError, match="^expected an Expr or a number, got builtins.NoneType$"):
        probe.coerce(pool, None)
    # an __index__ that answers something unreadable: the reading error is passed on
    with pytest.raises(OverflowError, match="invalid: abc$"):
        probe.coerce(pool, IndexOnly("abc"))


def test_coerce_expressions_and_results(pool):
    x = pool.symbol("x")
    assert probe.coerce(pool, x) == x
    result = probe.derived(x + 1, [])
    assert probe.coerce(pool, result) == x + 1
    assert probe.operand(pool, result) is None  # not unwrapped for operators
    other = vantorel.ExprPool()
    for value in (other.symbol("x"), probe.derived(other.symbol("y"), [])):
        with pytest.raises(vantorel.PoolError) as info:
            probe.coerce(pool, value)
        assert str(info.value) == MIXED
        assert not hasattr(info.value, "code")


def test_operand_rules(pool):
    assert probe.operand(pool, "12") is None  # strings are not numbers for operators
    assert probe.operand(pool, 1j) is None
    assert probe.operand(pool, object()) is None
    assert probe.operand(pool, IndexOnly(3)) == pool.integer(3)
    with pytest.raises(ZeroDivisionError, match="^rational with a zero denominator$"):
        probe.operand(pool, RatioLike(1, 0))
    # NaN and infinite decimals have no ratio: their float conversion is used
    assert probe.operand(pool, decimal.Decimal("Infinity")) == pool.float(float("inf"))


def test_integers_round_trip_exactly(pool):
    rng = random.Random(5)
    values = [0, 1, -1, 2**63 - 1, -2**63, 2**63, -2**64 + 1, 7**20000, -(3**40000)]
    values += [rng.getrandbits(rng.randrange(1, 5000)) * rng.choice([1, -1]) for _ in range(40)]
    for v in values:
        e = probe.coerce(pool, v)
        back = probe.to_py(e)
        assert type(back) is int and back == v
        assert e == pool.integer(v)
    # beyond the interpreter's 4300-digit limit for decimal text, in both directions
    huge = 10**5000 + 3
    assert probe.to_py(pool.integer(huge)) == huge
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        assert pool.integer(huge).node() == ["integer", str(huge)]
    finally:
        sys.set_int_max_str_digits(limit)


def test_fractions_and_decimals_against_their_exact_values(pool):
    rng = random.Random(11)
    for _ in range(60):
        num = rng.getrandbits(rng.randrange(1, 300)) * rng.choice([1, -1])
        den = rng.getrandbits(rng.randrange(1, 300)) + 1
        q = Fraction(num, den)
        back = probe.to_py(probe.coerce(pool, q))
        assert back == q
        assert type(back) is (int if q.denominator == 1 else Fraction)
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        for _ in range(40):
            d = decimal.Decimal(rng.getrandbits(150)) / decimal.Decimal(10) ** rng.randrange(0, 40)
            assert probe.to_py(probe.coerce(pool, d)) == Fraction(d)
    assert probe.to_py(pool.rational(3, 1)) == 3
    assert type(probe.to_py(pool.rational(3, 1))) is int
    assert probe.to_py(pool.rational(-3, 4)) == Fraction("-3/4")


def test_precision_bits():
    assert probe.precision(1) == 1
    assert probe.precision(16777216) == 16777216
    for bad in (0, 16777217):
        with pytest.raises(ValueError) as info:
            probe.precision(bad)
        assert str(info.value) == f"precision must be between 1 and 16777216 bits (got {bad})"


def test_type_names():
    assert probe.type_name(1.5) == "builtins.float"
    assert probe.type_name("s") == "builtins.str"
    assert probe.type_name(Fraction(1, 2)) == "fractions.Fraction"
    assert probe.type_name(vantorel.ExprPool()) == "builtins.ExprPool"


@pytest.mark.parametrize("value,expected", [
    (None, 0), ("real", 0), ("Real", 0), ("reals", 0), ("complex", 1), ("integer", 2),
    ("positive", 3), ("nonneg", 4), ("nonnegative", 4), ("nonzero", 5),
    (vantorel.Domain.Positive, 3), (vantorel.Domain.NonZero, 5),
])
def test_domain_arguments(value, expected):
    assert probe.domain_of(value) == expected


@pytest.mark.parametrize("text", ["NonZero", "Complex ", "positve", "Integer", "", "reel"])
def test_unknown_domain_names_are_refused(text):
    with pytest.raises(ValueError) as info:
        probe.domain_of(text)
    message = str(info.value)
    assert message.startswith(f"unknown domain {text!r}; expected one of 'real', ")
    for name in ("complex", "integer", "positive", "nonneg", "nonnegative", "nonzero"):
        assert f"'{name}'" in message


@pytest.mark.parametrize("value", [3, 2.0, b"real", ["real"]])
def test_domain_of_another_type(value):
    with pytest.raises(TypeError, match=r"^domain must be a str \(e\.g\. 'real'\) or vantorel\.Domain$"):
        probe.domain_of(value)


def test_depth_check(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2047):
        e = e.pow_expr(x)
    probe.depth(e)  # depth 2048 is allowed
    with pytest.raises(vantorel.DepthLimitError) as info:
        probe.depth(e.pow_expr(x))
    assert info.value.code == "E-DEPTH-001"
    assert "expression nesting depth 2049 exceeds the limit of 2048" in str(info.value)


# ---- numbers read in bulk: matrix entries and operator operands ---------------------

class FractionChild(Fraction):
    """A Fraction subclass: read through its numerator and denominator, not its slots."""

    @property
    def numerator(self):
        return 2 * self._numerator


def random_number(rng):
    """An int or Fraction of any width and sign, a bool, or a word-edge value."""
    kind = rng.randrange(6)
    if kind == 0:
        return rng.randint(-9, 9)
    if kind == 1:
        return rng.choice([1, -1]) * rng.randint(2**62, 2**80)
    if kind == 2:
        return Fraction(rng.randint(-99, 99), rng.randint(1, 99))
    if kind == 3:
        return Fraction(rng.randint(-2**70, 2**70), rng.randint(1, 2**70))
    if kind == 4:
        return rng.choice([True, False])
    return rng.choice([2**63 - 1, -2**63, 2**63, -2**63 - 1, Fraction(-2**63, 3), Fraction(1, 2**63 - 1)])


def node_value(e):
    node = e.node()
    assert node[0] in ("integer", "rational"), node
    if node[0] == "rational":
        assert int(node[2]) > 1 and Fraction(int(node[1]), int(node[2])).denominator == int(node[2])
    return Fraction(int(node[1])) if node[0] == "integer" else Fraction(int(node[1]), int(node[2]))


def test_matrix_entries_and_operands_keep_every_value(pool):
    # Fraction is the oracle: every entry reads back as the same number, in
    # lowest terms, as an Integer node exactly when it is whole.
    rng = random.Random(89)
    x = pool.symbol("x")
    for _ in range(20):
        rows = [[random_number(rng) for _ in range(5)] for _ in range(4)]
        rows[rng.randrange(4)][rng.randrange(5)] = x
        m = vantorel.Matrix(rows)
        for i, row in enumerate(rows):
            for j, value in enumerate(row):
                if value is not x:
                    assert node_value(m.get(i, j)) == Fraction(value)
                    assert node_value(probe.coerce(pool, value)) == Fraction(value)
        value = random_number(rng)
        assert (x * value).node() == (x * probe.coerce(pool, value)).node()


@pytest.mark.parametrize("value,want", [
    (Fraction(4, 6, _normalize=False), Fraction(2, 3)),
    (Fraction(3, -6, _normalize=False), Fraction(-1, 2)),
    (Fraction(-2**63, 2, _normalize=False), Fraction(-2**62)),
    (FractionChild(3, 5), Fraction(6, 5)),
])
def test_unusual_fractions_are_read_exactly(pool, value, want):
    x = pool.symbol("x")
    assert node_value(vantorel.Matrix([[x, value]]).get(0, 1)) == want


def test_zero_denominator_and_non_numbers_are_refused(pool):
    x = pool.symbol("x")
    with pytest.raises(ZeroDivisionError):
        vantorel.Matrix([[x, Fraction(1, 0, _normalize=False)]])
    with pytest.raises(TypeError):
        vantorel.Matrix([[x, object()]])
    with pytest.raises(TypeError):
        vantorel.Matrix([[1, Fraction(1, 2)]])  # no Expr: the pool is unknown


def test_rows_of_any_sequence_type(pool):
    x = pool.symbol("x")
    want = vantorel.Matrix([[x, 1], [Fraction(1, 2), 3]]).to_list()
    assert vantorel.Matrix(((x, 1), (Fraction(1, 2), 3))).to_list() == want

    class Row(list):
        def __getitem__(self, k):  # a list subclass is read through its own indexing
            return list.__getitem__(self, k)
    assert vantorel.Matrix([Row([x, 1]), Row([Fraction(1, 2), 3])]).to_list() == want
    with pytest.raises(TypeError):
        vantorel.Matrix([[x, 1], "ab"])
