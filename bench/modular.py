"""Modular benchmark: P-recursive sequences and binomials modulo p^3, vantorel
against PARI/GP and a gmpy2 reference loop in one run.

values_mod: the Apéry numbers (an order-2 recurrence with cubic
coefficients) at two indices up to p − 2 modulo p^3, for every prime
5 ≤ p < 20,000: one forward pass per prime. PARI runs the same pass on
Mod(·, p^3) values; the gmpy2 loop does it with mpz residues and one
modular inverse per step, on every 20th prime, and its time is scaled by the
steps of the full sweep.

binomial_mod: binomial(a, b) mod p^3 for a random 60-bit a and every prime
p ≤ 1000. The peers have no prime-power method of their own, so b is kept
below 64, where binomial(a, b) % p^3 is cheap for them (gmpy2.comb, PARI
binomial); a second line times b and a − b near 2^59, out of their reach.

Prints times and the ratios peer time / our time. A measurement only; it
never fails on a figure. PARI is skipped when `gp` is not installed, gmpy2
when it is not importable.
"""
import os
import random
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
import vantorel  # noqa: E402
from timing import best_of  # noqa: E402

try:
    import gmpy2
except ImportError:  # pragma: no cover - the benchmark reports it
    gmpy2 = None

HAVE_GP = shutil.which("gp") is not None
APERY = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]


def primes_between(lo, hi):
    sieve = bytearray([1]) * hi
    sieve[:2] = b"\0\0"
    for i in range(2, int(hi**0.5) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(sieve[i * i::i]))
    return [p for p in range(lo, hi) if sieve[p]]


def gp_seconds(script):
    """Seconds of one gp run of `script`, by gp's own timer (the last line)."""
    if not HAVE_GP:
        return None
    run = subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=1000000000"],
                         input=f"gettime();\n{script}\nprint(gettime());\nquit;\n",
                         capture_output=True, text=True, timeout=3600, check=True)
    if "***" in run.stdout + run.stderr:
        raise RuntimeError(f"gp failed: {run.stdout}{run.stderr}")
    return float(run.stdout.strip().splitlines()[-1]) / 1000.0


def report(name, ours, peers):
    line = f"{name:<44} vantorel {ours * 1e3:10.3f} ms"
    for peer, t in peers:
        line += f" | {peer}: skipped" if t is None else f" | {peer} {t * 1e3:10.3f} ms (ratio {t / ours:7.2f})"
    print(line, flush=True)


def apery_gmpy2(p):
    m = gmpy2.mpz(p) ** 3
    a, b = gmpy2.mpz(1), gmpy2.mpz(5)
    for n in range(0, p - 3):
        num = (34 * n**3 + 153 * n**2 + 231 * n + 117) * b - (n + 1) ** 3 * a
        a, b = b, num * gmpy2.invert((n + 2) ** 3, m) % m
    return b


def bench_values_mod():
    primes = primes_between(5, 20000)
    rec = vantorel.ModularRecurrence(APERY, [1, 5])
    ours = best_of(3, lambda: [rec.values_mod([(p - 3) // 2, p - 2], p, 3) for p in primes])
    check = primes[::200]
    for p in check:
        want = int(apery_gmpy2(p)) if gmpy2 else None
        if want is not None:
            assert rec.value_mod(p - 2, p, 3) == want, p
    pari = gp_seconds(
        "forprime(p=5,19999,M=p^3;a=Mod(1,M);b=Mod(5,M);"
        "for(n=0,p-4,c=((34*n^3+153*n^2+231*n+117)*b-(n+1)^3*a)/(n+2)^3;a=b;b=c));")
    g = None
    if gmpy2:
        sample = primes[::20]
        t0 = time.perf_counter()
        for p in sample:
            apery_gmpy2(p)
        g = (time.perf_counter() - t0) * sum(p - 3 for p in primes) / sum(p - 3 for p in sample)
    report("values_mod Apery, 5 <= p < 20000, k = 3", ours, [("PARI", pari), ("gmpy2 (scaled)", g)])


def bench_binomial_mod():
    rng = random.Random(66)
    reps = 20
    cases = [(rng.getrandbits(60), rng.randint(0, 63), p, 3) for p in primes_between(2, 1001)] * reps
    ours = best_of(3, lambda: [vantorel.binomial_mod(*c) for c in cases])
    if gmpy2:
        for c in cases[:168:10]:
            a, b, p, k = c
            assert vantorel.binomial_mod(*c) == int(gmpy2.comb(a, b) % p**k), c
        g = best_of(3, lambda: [gmpy2.comb(a, b) % p**k for a, b, p, k in cases])
    else:
        g = None
    vec = ",".join(f"[{a},{b},{p}]" for a, b, p, _ in cases[:168])
    pari = gp_seconds(f"v=[{vec}];for(r=1,{reps},for(i=1,#v,binomial(v[i][1],v[i][2])%v[i][3]^3));")
    report(f"binomial_mod 60-bit a, b < 64, p <= 1000 (x{reps})", ours, [("PARI", pari), ("gmpy2", g)])
    # b and a − b both near 2^59: the factorial tables; no peer can form
    # binomial(a, b) itself (about 10^17 digits).
    big = [(a, rng.randint(a // 4, a // 2), p, 3) for a, _, p, _ in cases[:168]]
    ours = best_of(3, lambda: [vantorel.binomial_mod(*c) for c in big])
    report("binomial_mod 60-bit a and b, p <= 1000", ours, [("PARI", None), ("gmpy2", None)])


if __name__ == "__main__":
    bench_values_mod()
    bench_binomial_mod()
