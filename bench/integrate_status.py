"""Integration answers by verification status over a generated family:
polynomial·exp, polynomial·sin/cos, x·log powers, rational functions with
root sums, Gaussians, radicals, and near misses f + ε·√(x³ + 1). Prints how
many integrands were answered with each status and how many were refused,
per group and in total, with the time of the whole family. A measurement
only; it never fails on a figure."""
import collections
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402


def family(pool, x):
    rng = random.Random(2026)
    I, R = pool.integer, pool.rational
    groups = collections.OrderedDict()
    groups["poly*exp"] = [x**n * v.exp(R(rng.choice([-3, -1, 1, 2, 5]), rng.choice([1, 2]) ) * x) for n in range(31)]
    groups["poly*trig"] = [x**n * (v.sin(x) if n % 2 else v.cos(I(2) * x)) for n in range(31)]
    groups["log powers"] = [x**n * v.log(x)**k for n in range(-1, 6) for k in (1, 2, 3)]
    groups["root sums"] = [(x**k + I(rng.randint(-3, 3))) / (x**d + I(rng.randint(-2, 2)) * x + I(rng.choice([1, 2, 3, 5])))
                           for d in (3, 4, 5) for k in range(0, d - 1)]
    groups["gaussians"] = [x**k * v.exp(-c * x**2) for k in range(0, 4)
                           for c in (I(1), R(1, 3), pool.symbol("pi"), I(2) - v.sqrt(I(2)))]
    groups["radicals"] = [x**k / v.sqrt(x**2 + I(c)) for k in range(0, 4) for c in (1, 2, -3)] + \
                         [x**k * v.sqrt(I(1) + I(c) * x) for k in range(0, 4) for c in (1, 3)]
    groups["near misses"] = [f + R(1, 10**k) * v.sqrt(x**3 + I(1)) for k in (3, 6, 9, 12, 15)
                             for f in (x**5, v.sin(x), x * v.exp(x))]
    return groups


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    total = collections.Counter()
    start = time.perf_counter()
    for name, integrands in family(pool, x).items():
        counts = collections.Counter()
        for f in integrands:
            try:
                counts[v.integrate(f, x).verification["status"]] += 1
            except v.IntegrationError as err:
                counts["refused " + str(err).split("]")[0].lstrip("[")] += 1
        total.update(counts)
        print(f"{name:12} " + ", ".join(f"{k}: {n}" for k, n in sorted(counts.items())))
    print(f"{'total':12} " + ", ".join(f"{k}: {n}" for k, n in sorted(total.items())))
    print(f"time: {time.perf_counter() - start:.2f} s")


if __name__ == "__main__":
    main()
