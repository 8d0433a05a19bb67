"""nt_* functions and DirichletChi against SymPy and PARI/GP."""
import collections
import random

import pytest
import sympy

import vantorel
from pari_oracle import gp_eval

NTE = vantorel.NumberTheoryError
RNG = random.Random(27)


def code_of(info):
    return info.value.code


def test_against_sympy_on_random_inputs():
    ns = [RNG.randrange(1, 10**12) for _ in range(200)]
    for n in ns:
        assert vantorel.nt_isprime(n) == sympy.isprime(n), n
        assert int(vantorel.nt_totient(n)) == sympy.totient(n), n
        assert int(vantorel.nt_nextprime(n)) == sympy.nextprime(n), n
        sign, factors = vantorel.nt_factorint(-n)
        assert sign == -1
        assert {int(p): e for p, e in factors} == sympy.factorint(n), n
        odd = n | 1 if n > 1 else 3
        a = RNG.randrange(-10**15, 10**15)
        assert vantorel.nt_jacobi(a, odd) == sympy.jacobi_symbol(a % odd, odd), (a, odd)


def _strong_pseudoprime_to_base_2(n):
    d, r = n - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    w = pow(2, d, n)
    return w in (1, n - 1) or any(pow(w, 2**i, n) == n - 1 for i in range(r))


def test_carmichael_numbers_that_pass_the_strong_test_to_base_2():
    # (6m+1)(12m+1)(18m+1) with three prime factors, above 2^64 and a strong
    # pseudoprime to base 2: composite, answered at once under a small budget,
    # and the primes next to each are proven prime.
    found, m = [], 300_000
    while len(found) < 4:
        m += 1 if len(found) < 2 else 7919
        f = (6 * m + 1, 12 * m + 1, 18 * m + 1)
        if all(sympy.isprime(c) for c in f) and _strong_pseudoprime_to_base_2(f[0] * f[1] * f[2]):
            found.append(f[0] * f[1] * f[2])
    with vantorel.context(max_steps=10_000):
        for n in found:
            assert n > 2**64
            assert vantorel.nt_isprime(n) is False, n
            assert vantorel.nt_isprime(sympy.nextprime(n)) is True


def test_primality_proofs_across_the_switch_to_the_jacobi_sum_test():
    # Up to about 90 bits one proof runs, above it the Jacobi-sum test after
    # Baillie-PSW: primes and composites on both sides (products of two
    # primes, squares, a prime times a small one) agree with PARI.
    def prime(digits):
        return int(sympy.nextprime(RNG.randrange(10**(digits - 1), 10**digits)))
    ns = []
    for digits in (26, 27, 28, 29, 40, 70, 100):
        p, q = prime(digits), prime(digits // 2)
        ns += [p, p * q, q * q, 3 * p, p + 2]
    want = gp_eval([f"isprime({n})" for n in ns])
    assert [vantorel.nt_isprime(n) for n in ns] == [w == "1" for w in want]


def test_proofs_by_size_agree_with_sympy():
    # The Jacobi-sum proof from 100 to 200 digits (past 352 bits in a child
    # process): primes of both residues mod 4, next to composites that every
    # test must refuse - two close primes, p(2p - 1), a prime square.
    rng = random.Random(89)
    ns = []
    for digits in (100, 101, 130, 160, 200):
        p = int(sympy.nextprime(rng.randrange(10**(digits - 1), 10**digits)))
        q = int(sympy.nextprime(p))
        ns += [p, q, p * q if digits <= 130 else p + 2]
    half = int(sympy.nextprime(rng.randrange(10**49, 10**50)))
    while not sympy.isprime(2 * half - 1):
        half = int(sympy.nextprime(half))
    ns += [half * (2 * half - 1), half * half]
    assert {n % 4 for n in ns if sympy.isprime(n)} == {1, 3}
    assert [vantorel.nt_isprime(n) for n in ns] == [sympy.isprime(n) for n in ns]


def test_against_pari_on_random_inputs():
    ns = [RNG.randrange(2, 10**40) for _ in range(100)]
    odd = [n | 1 for n in ns]
    ans = iter(gp_eval([f"isprime({n})" for n in ns] + [f"eulerphi({n})" for n in ns[:40]]
                       + [f"nextprime({n}+1)" for n in ns] + [f"kronecker({n}, {m})" for n, m in zip(ns, odd[1:])]))
    for n in ns:
        assert vantorel.nt_isprime(n) == (next(ans) == "1")
    for n in ns[:40]:
        assert vantorel.nt_totient(n) == next(ans)
    for n in ns:
        assert vantorel.nt_nextprime(n) == next(ans)
    for n, m in zip(ns, odd[1:]):
        assert vantorel.nt_jacobi(n, m) == int(next(ans))
    for n in ns[:40]:
        sign, factors = vantorel.nt_factorint(n)
        prod = 1
        for p, e in factors:
            assert vantorel.nt_isprime(p)
            prod *= int(p) ** e
        assert sign == 1 and prod == n


def random_primes(k, bound=10**9):
    return [int(sympy.randprime(3, bound)) for _ in range(k)]


def test_nthroot_and_discrete_log_by_substitution_and_pari():
    primes = random_primes(60)
    logs = []
    for p in primes:
        a = RNG.randrange(-p, 2 * p)
        r = int(vantorel.nt_nthroot_mod(a * a, 2, p))
        assert (r * r - a * a) % p == 0
        k = RNG.choice([k for k in range(3, 40) if sympy.gcd(k, p - 1) == 1])
        r = int(vantorel.nt_nthroot_mod(a, k, p))
        assert (pow(r, k, p) - a) % p == 0
        g = RNG.randrange(2, p)
        e = RNG.randrange(0, p - 1)
        h = pow(g, e, p)
        got = int(vantorel.nt_discrete_log(h, g, p))
        assert pow(g, got, p) == h
        logs.append((h, g, p, got))
    expect = gp_eval([f"znlog(Mod({h},{p}), Mod({g},{p}))" for h, g, p, _ in logs])
    for (h, g, p, got), e in zip(logs, expect):
        assert got == int(e), (h, g, p)


def test_discrete_log_smallest_exponent_small_order():
    # 2 has order 3 modulo 7 (2^3 = 8 = 1): the log of 4 is 2, not 5.
    assert vantorel.nt_discrete_log(4, 2, 7) == "2"
    assert vantorel.nt_discrete_log(-1, 3, 7) == "3"  # -1 read as 6
    assert vantorel.nt_discrete_log(6, -4, 7) == "3"  # base 3


ERRORS = [
    # (function, args, code, message)
    ("nt_isprime", (0,), "E-NT-002", "isprime expects a positive integer"),
    ("nt_isprime", (-7,), "E-NT-002", "isprime expects a positive integer"),
    ("nt_isprime", ("12a",), "E-NT-001", "invalid decimal integer string"),
    ("nt_factorint", (0,), "E-NT-002", "factorint(0) is undefined"),
    ("nt_totient", (0,), "E-NT-002", "expected a positive integer"),
    ("nt_totient", (-3,), "E-NT-002", "expected a non-negative integer"),
    ("nt_jacobi", (3, 1), "E-NT-002", "Jacobi denominator must be odd and greater than 1"),
    ("nt_jacobi", (3, 8), "E-NT-002", "Jacobi denominator must be odd and greater than 1"),
    ("nt_jacobi", (3, 0), "E-NT-002", "expected a positive integer"),
    ("nt_nthroot_mod", (3, 2, 7), "E-NT-003", "no discrete logarithm or modular root exists"),
    ("nt_nthroot_mod", (8, 3, 7), "E-NT-005", "nth root modulo p requires k=2 or gcd(k,p−1)=1"),
    ("nt_nthroot_mod", (1, 0, 7), "E-NT-001", "root degree must be ≥ 1"),
    ("nt_nthroot_mod", (1, 2, 9), "E-NT-004", "operation requires a prime modulus"),
    ("nt_nthroot_mod", (1, 2, 1), "E-NT-004", "operation requires a prime modulus"),
    ("nt_discrete_log", (2, 7, 7), "E-NT-003", "no discrete logarithm or modular root exists"),
    ("nt_discrete_log", (3, 2, 7), "E-NT-003", "no discrete logarithm or modular root exists"),
    ("nt_discrete_log", (2, 3, 1), "E-NT-002", "modulus must be at least 2"),
    ("nt_discrete_log", (2, 3, 8), "E-NT-004", "operation requires a prime modulus"),
    ("nt_discrete_log", (3, 2, 0), "E-NT-002", "expected a positive integer"),
    ("nt_discrete_log", ("x", "y", "z"), "E-NT-001", "invalid decimal integer string"),
    ("DirichletChi", (9,), "E-NT-002", "conductor must be square-free"),
    ("DirichletChi", (1,), "E-NT-002", "quadratic Dirichlet conductor must be odd and ≥ 3"),
    ("DirichletChi", (4,), "E-NT-002", "quadratic Dirichlet conductor must be odd and ≥ 3"),
]


@pytest.mark.parametrize("name,args,code,message", ERRORS)
def test_error_table(name, args, code, message):
    with pytest.raises(NTE) as info:
        getattr(vantorel, name)(*args)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {message}\nRemediation: ")


def test_values_of_the_edge_cases():
    assert vantorel.nt_isprime("  97 ") is True and vantorel.nt_isprime(1) is False
    assert vantorel.nt_factorint(-12) == (-1, [("2", 2), ("3", 1)])
    assert vantorel.nt_factorint(1) == (1, []) and vantorel.nt_factorint(-1) == (-1, [])
    assert vantorel.nt_totient(1) == "1" and vantorel.nt_totient("1_0") == "4"
    assert vantorel.nt_nextprime(7) == "11" and vantorel.nt_nextprime(-5) == "2"
    assert vantorel.nt_nextprime(10**30, proved=False) == str(sympy.nextprime(10**30))
    with pytest.raises(TypeError):
        vantorel.nt_nextprime(7, proved=1)
    assert vantorel.nt_jacobi(2, 15) == 1 and vantorel.nt_jacobi(5, 15) == 0
    assert vantorel.nt_nthroot_mod(4, 2, 7) in ("2", "5")
    assert vantorel.nt_nthroot_mod(8, 3, 11) == "2"
    assert vantorel.nt_nthroot_mod(-3, 2, 7) in ("2", "5")  # -3 read as 4
    with pytest.raises(OverflowError):
        vantorel.nt_nthroot_mod(1, -1, 7)
    assert vantorel.nt_discrete_log(1, 3, 7) == "0"
    assert vantorel.nt_discrete_log(6, 3, 7) == "3"
    assert vantorel.nt_discrete_log(0, 7, 7) == "1"


def test_mended_cases():
    # Modulo 2 the only k-th root of a is a mod 2 (not a^0 = 1).
    for a in range(-3, 5):
        for k in (1, 3, 4, 5):
            assert vantorel.nt_nthroot_mod(a, k, 2) == str(a % 2)
    # base^0 = 1 holds for base 0 as for every other base.
    assert vantorel.nt_discrete_log(1, 0, 7) == "0"
    assert vantorel.nt_discrete_log(8, 7, 7) == "0"


def test_discrete_log_bound_and_budget():
    big = sympy.nextprime(10**12)
    with pytest.raises(NTE) as info:
        vantorel.nt_discrete_log(2, 3, big)
    assert info.value.code == "E-NT-002" and "1000000000000" in str(info.value)
    # A 30-digit prime is refused at once rather than searched, and a
    # 969-digit one without proving it prime first; a composite beyond the
    # bound is still named composite.
    with pytest.raises(NTE):
        vantorel.nt_discrete_log(2, 3, sympy.nextprime(10**29))
    with pytest.raises(NTE) as info:
        vantorel.nt_discrete_log(2, 3, 2**3217 - 1)
    assert info.value.code == "E-NT-002" and "1000000000000" in str(info.value)
    with pytest.raises(NTE) as info:
        vantorel.nt_discrete_log(2, 3, 3 * (2**3217 - 1))
    assert info.value.code == "E-NT-004"
    p = int(sympy.prevprime(10**12))
    with vantorel.context(max_steps=20):
        with pytest.raises(vantorel.BudgetExceededError):
            vantorel.nt_discrete_log(3, 5, p)
    vantorel.request_cancel()
    try:
        with pytest.raises(vantorel.BudgetExceededError):
            vantorel.nt_discrete_log(3, 5, p)
    finally:
        vantorel.clear_cancel()


def test_dirichlet_chi():
    chi = vantorel.DirichletChi(15)
    assert repr(chi) == "DirichletChi(15)" and chi.conductor == "15"
    assert chi.eval(5) == 0
    five = vantorel.DirichletChi("5")
    assert [five.eval(n) for n in (2, 4, 10, -1)] == [-1, 1, 0, 1]
    q = 3 * 5 * 7 * 11 * 13
    chi = vantorel.DirichletChi(q)
    for n in range(-50, 50):
        assert chi.eval(n) == sympy.jacobi_symbol(n % q, q)


def assert_factors_as_pari(ns):
    """nt_factorint of each n has PARI's primes and exponents, primes increasing."""
    want = gp_eval([f"factor({n})~" for n in ns])
    for n, text in zip(ns, want):
        sign, factors = vantorel.nt_factorint(n)
        rows = text.strip("[]~").split(";")
        pari = {int(p): int(e) for p, e in zip(rows[0].split(","), rows[1].split(","))}
        assert sign == 1 and {int(p): e for p, e in factors} == pari, n
        assert [int(p) for p, _ in factors] == sorted(int(p) for p, _ in factors)


def test_factorint_by_size_against_pari():
    # Each route of the size dispatch: small primes, a word-sized cofactor,
    # rho and ECM factors of 6 to 15 digits, balanced semiprimes for ECM and
    # for the sieve, prime powers of large primes and repeated factors split
    # from different cofactors.
    def prime(digits):
        return int(sympy.nextprime(RNG.randrange(10**(digits - 1), 10**digits)))
    ns = [2**5 * 3**7 * 27449 * prime(12), prime(6) * prime(9) * prime(14) * prime(22),
          prime(10) * prime(10), prime(13) * prime(13), prime(15) * prime(16), prime(18) * prime(18),
          prime(12)**3 * prime(20), prime(17)**2, prime(8)**2 * prime(8) * prime(25),
          prime(11) * prime(11) * prime(11) * prime(11) * 7**3, prime(30), prime(5) * prime(40)]
    assert_factors_as_pari(ns)


def test_factorint_sieve_on_random_composites():
    # Balanced semiprimes (up to 55 digits, where the sieve's larger bases
    # and large-prime bounds take over) and products of three or four primes
    # of similar size go to the quadratic sieve, unbalanced ones to ECM first and the
    # sieve for what is left; the answer multiplies back and every factor
    # passes SymPy's primality test.
    def prime(digits):
        return int(sympy.randprime(10**(digits - 1), 10**digits))
    shapes = [(8, 9), (9, 10), (10, 10), (11, 11), (12, 13), (14, 14), (15, 15), (17, 17), (20, 20), (22, 23),
              (25, 25), (27, 28),
              (8, 8, 8), (9, 10, 11), (10, 10, 10, 10), (12, 33), (18, 18), (8, 16, 22), (10, 38)]
    for shape in shapes:
        primes = [prime(d) for d in shape]
        n = 1
        for p in primes:
            n *= p
        sign, factors = vantorel.nt_factorint(n)
        got = {int(p): e for p, e in factors}
        assert sign == 1 and got == dict(collections.Counter(primes)), (shape, n)
        assert all(sympy.isprime(p) for p in got)


def test_factorint_hard_shapes_against_pari():
    # Shapes that trip up factorisers: p·q with q the next prime after p,
    # squares and cubes of large primes, Carmichael numbers (6k+1)(12k+1)(18k+1)
    # of 20 to 40 digits, and small primes to high powers times a large
    # cofactor, on both sides of the size where trial division stops
    # folding the number into one word per prime.
    def prime(digits):
        return int(sympy.nextprime(RNG.randrange(10**(digits - 1), 10**digits)))

    def carmichael(digits):
        k = RNG.randrange(10**(digits // 3 - 2), 10**(digits // 3 - 1))
        while not all(sympy.isprime(a * k + 1) for a in (6, 12, 18)):
            k += 1
        return (6 * k + 1) * (12 * k + 1) * (18 * k + 1)
    close = [p * int(sympy.nextprime(p)) for p in (prime(9), prime(10), prime(12), prime(15), prime(20))]
    powers = [prime(19)**2, prime(25)**2, prime(11)**3, prime(9)**2 * prime(9), prime(13)**2 * prime(14)]
    small = list(sympy.primerange(3, 27500))
    smooth = [3**40 * 27449**3 * prime(20), 2**70 * 5 * 27431 * prime(60), 7**100 * prime(30),
              small[-1] * small[-2] * prime(77), 11 * prime(80), 26693 * 27449 * prime(5) * prime(7) * prime(150)]
    ns = close + powers + [carmichael(d) for d in (21, 30, 39)] + smooth
    assert_factors_as_pari(ns)


def _semiprime(a, b):
    return int(sympy.nextprime(a)) * int(sympy.nextprime(b))


# 50 digits take many sieve blocks, and square-freeness of a 60-digit
# conductor with two large prime factors needs the sieve too: a budget of a
# few steps and a pending cancellation both stop either.
@pytest.mark.parametrize("call, n", [
    (vantorel.nt_factorint, _semiprime(10**24 + 12345, 3 * 10**25)),
    (vantorel.DirichletChi, _semiprime(10**29 + 7, 4 * 10**30)),
], ids=["factorint", "dirichlet_chi"])
def test_sieve_stops_on_budget_and_cancel(call, n):
    with vantorel.context(max_steps=5):
        with pytest.raises(vantorel.BudgetExceededError):
            call(n)
    vantorel.request_cancel()
    try:
        with pytest.raises(vantorel.BudgetExceededError):
            call(n)
    finally:
        vantorel.clear_cancel()
    if call is vantorel.nt_factorint:  # a stopped call leaves nothing behind
        sign, factors = call(n)
        assert [int(p) for p, _ in factors] == sorted([int(sympy.nextprime(10**24 + 12345)),
                                                       int(sympy.nextprime(3 * 10**25))])


def test_large_inputs_run_in_a_child_and_agree_with_sympy():
    # Beyond about a hundred bits the FLINT calls of totient, primality and
    # nextprime run in a child process that a budget can stop; the answers
    # come back exactly.
    # A small factor cubed and one large prime: quick to factor, yet large.
    p, q = sympy.nextprime(2**35), sympy.nextprime(2**130)
    n = 12 * p**3 * q
    sign, factors = vantorel.nt_factorint(-n)
    assert sign == -1 and {int(f): e for f, e in factors} == sympy.factorint(n)
    assert int(vantorel.nt_totient(n)) == sympy.totient(n)
    assert vantorel.nt_isprime(q) and not vantorel.nt_isprime(p * q)
    for start in (2**200, 10**150 + 7):
        assert int(vantorel.nt_nextprime(start)) == sympy.nextprime(start)
        assert int(vantorel.nt_nextprime(start, proved=False)) == sympy.nextprime(start)
