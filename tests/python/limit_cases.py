"""The limit table shared by the limit tests and bench/limit: about a hundred
limits of one variable, each with the point, the direction and what is
expected:
- SYMPY: SymPy's limit is the oracle;
- MPMATH: SymPy 1.11 is wrong here; mpmath evaluations near the point are
  the oracle, and the expected value is given;
- an error code: the limit has no value (an odd pole taken two-sided,
  oscillation, a side outside the domain), or the rules refuse it honestly."""
import random

SYMPY, MPMATH = "sympy", "mpmath"


def cases(pool, x):
    f = lambda name, *a: pool.func(name, list(a))  # noqa: E731
    q = pool.rational
    oo = pool.pos_infinity()
    noo = -1 * oo
    n = pool.integer
    zero, one, two = n(0), n(1), n(2)
    sqrt = lambda a: f("sqrt", a)  # noqa: E731
    exp = lambda a: f("exp", a)  # noqa: E731
    log = lambda a: f("log", a)  # noqa: E731
    sin, cos = (lambda a: f("sin", a)), (lambda a: f("cos", a))
    out = [
        # finite points: continuous, removable, 0/0 and 0·∞
        (f("cos", x) + x**2, one, None, SYMPY),
        (exp(x), two, None, SYMPY),
        (sin(x) / x, zero, None, SYMPY),
        ((1 - cos(x)) / x**2, zero, None, SYMPY),
        ((exp(x) - 1) / x, zero, None, SYMPY),
        ((x**2 - 4) / (x - 2), two, None, SYMPY),
        ((x**3 - 8) / (x**2 - 4), two, "-", SYMPY),
        (f("tan", 3 * x) / sin(5 * x), zero, None, SYMPY),
        (log(1 + x) / x, zero, None, SYMPY),
        ((sin(x) - x) / x**3, zero, None, SYMPY),
        ((exp(x) - 1 - x) / x**2, zero, None, SYMPY),
        ((f("atan", x) - x) / x**3, zero, None, SYMPY),
        ((cos(x) - 1 + x**2 / 2) / x**4, zero, None, SYMPY),
        (sin(x**2) / (1 - cos(x)), zero, None, SYMPY),
        ((sqrt(1 + x) - 1) / x, zero, None, SYMPY),
        ((sqrt(x + 4) - 2) / x, zero, "+", SYMPY),
        (log(x) / (x - 1), one, None, SYMPY),
        (sin(x - 1) / (x**2 - 1), one, None, SYMPY),
        (x * log(x), zero, "+", SYMPY),
        (x**2 * log(x), zero, "+", SYMPY),
        (sqrt(x) * log(x), zero, "+", SYMPY),
        (x * sin(1 / x), zero, None, SYMPY),
        # two vanishing factors: the product rule of finite limits
        (x * exp(1 / x), zero, "-", SYMPY),
        # log(0) is no number: exp(log(x)) is refused two-sided (the left side
        # is not real), and is x from the right
        (exp(log(x)), zero, None, "E-LIMIT-005"),
        (exp(log(x)), zero, "+", SYMPY),
        (x**2 * cos(1 / x), zero, None, SYMPY),
        (exp(-1 / x), zero, "+", SYMPY),
        (exp(-1 / x**2), zero, None, SYMPY),
        (exp(1 / x), zero, "-", SYMPY),
        # a 0·∞ at the point that simplification would fold to 0 is no zero
        # (neither for L'Hôpital nor for the Taylor route)
        ((2 + 2 / x) * sqrt(x) * x**q(1, 3) / x, zero, "+", SYMPY),
        # (no route reads log(x)·(x + x²)·(2 + 2/x) once the 0·∞ is refused)
        ((x + x**2) * log(x) * (2 + 2 / x), zero, "+", "E-LIMIT-005"),
        # poles, one-sided
        (1 / x, zero, "+", SYMPY), (1 / x, zero, "-", SYMPY), (1 / x**2, zero, None, SYMPY),
        (1 / (x - 2)**3, two, "+", SYMPY), (1 / (x - 2)**3, two, "-", SYMPY),
        ((x + 1) / (x**2 - 1), one, "-", SYMPY),
        (log(x), zero, "+", SYMPY),
        (log(x) / x, zero, "+", SYMPY),
        (-3 * log(x) * (x + 2) / sin(x), zero, "+", SYMPY),
        (1 / sin(x), zero, "+", SYMPY),
        (exp(x) / x**2, zero, None, SYMPY),
        (exp(1 / x), zero, "+", SYMPY),
        # 1^∞, 0^0 and ∞^0
        ((1 + 1 / x)**x, oo, None, SYMPY),
        ((1 + 2 / x)**(3 * x), oo, None, SYMPY),
        ((1 - 1 / x)**x, oo, None, SYMPY),
        ((1 + x)**(1 / x), zero, "+", SYMPY),
        (cos(x)**(1 / x**2), zero, "+", SYMPY),
        (x**x, zero, "+", SYMPY),
        (x**sin(x), zero, "+", SYMPY),
        (x**(1 / x), oo, None, SYMPY),
        (x**(1 / log(x)), oo, None, SYMPY),
        # rational functions at ±∞
        ((x**2 + 1) / (3 * x**2 - x), oo, None, SYMPY),
        ((x**2 + 1) / (3 * x**2 - x), noo, None, SYMPY),
        ((2 * x**3 + x) / (x**2 + 7), oo, None, SYMPY),
        ((2 * x**3 + x) / (x**2 + 7), noo, None, SYMPY),
        ((x + 5) / (x**3 - 2), noo, None, SYMPY),
        # special functions at ±∞
        (f("erf", 2 * x), noo, None, SYMPY), (f("erfc", -1 * x), oo, None, SYMPY),
        (f("erf", x), oo, None, SYMPY),
        (f("atan", x), oo, None, SYMPY), (f("atan", x), noo, None, SYMPY),
        (f("tanh", x), oo, None, SYMPY), (f("tanh", x), noo, None, SYMPY),
        (f("Si", x), oo, None, SYMPY), (f("Si", x), noo, None, SYMPY),
        (f("Ci", x), oo, None, SYMPY), (f("Ei", x), noo, None, SYMPY),
        (f("fresnels", x), oo, None, SYMPY), (f("fresnelc", 3 * x), noo, None, SYMPY),
        (f("li", x), oo, None, SYMPY), (f("Shi", x), noo, None, (MPMATH, "-oo")),
        (f("erf", x) + f("atan", x), oo, None, SYMPY),
        (f("Si", x) * f("erfc", -1 * x), oo, None, SYMPY),
        # exponentials at +∞: dominance, cancellation of leading terms, signs
        (exp(x), oo, None, SYMPY), (exp(x), noo, None, SYMPY),
        (exp(x) / exp(2 * x), oo, None, SYMPY),
        (x**5 / exp(x), oo, None, SYMPY), (exp(x) / x**5, oo, None, SYMPY),
        (-1 * exp(x), oo, None, SYMPY),
        (exp(x**2) - exp(x), oo, None, SYMPY),
        (exp(x) - x**3, oo, None, SYMPY),
        (exp(-x) * x**3, oo, None, SYMPY),
        (exp(x) - exp(2 * x), oo, None, SYMPY),
        (exp(2 * x) / (exp(2 * x) + exp(x)), oo, None, SYMPY),
        ((exp(x) + x) / (exp(x) - x), oo, None, SYMPY),
        ((3 * exp(2 * x) - exp(x)) / (exp(2 * x) + 5), oo, None, SYMPY),
        (exp(x + sqrt(x)) - 2 * exp(x), oo, None, SYMPY),
        (exp(x + 1 / x) - exp(x), oo, None, SYMPY),
        (exp(-sqrt(x)), oo, None, SYMPY),
        (log(x) / x, oo, None, SYMPY),
        (log(x)**3 / sqrt(x), oo, None, SYMPY),
        (x * exp(-x**2), noo, None, SYMPY),
        # radicals at ±∞
        (sqrt(x), oo, None, SYMPY), (1 / sqrt(x), oo, None, SYMPY),
        (sqrt(x**2 + x) - x, oo, None, SYMPY),
        (sqrt(x**2 + 1) / x, oo, None, SYMPY),
        (sqrt(x**2 + 1) / x, noo, None, SYMPY),
        (sqrt(4 * x**2 + 3) - 2 * x, oo, None, SYMPY),
        (sqrt(x + 1) - sqrt(x), oo, None, SYMPY),
        (x**q(1, 3) / x, oo, None, SYMPY),
        (x * sqrt(1 + x**4) * (x**2 - x), oo, None, SYMPY),
        # fractional powers through the Puiseux route
        (sqrt(x), zero, "+", SYMPY),
        (x**q(1, 2) + x**q(1, 3), zero, "+", SYMPY),
        (sqrt(x) / (sqrt(x) + x), zero, "+", SYMPY),
        ((x + x**q(3, 2)) / x, zero, "+", SYMPY),
        (sqrt(x + x**2) / sqrt(x), zero, "+", SYMPY),
        ((sqrt(1 + x) - 1) / sqrt(x), zero, "+", SYMPY),
        # refusals: an odd pole two-sided, a jump the rules miss, oscillation,
        # a side outside the domain
        (1 / (x - 2)**3, two, None, "E-LIMIT-003"),
        (1 / x, zero, None, "E-LIMIT-003"),
        (log(x), zero, None, "E-LIMIT-003"),
        (f("atan", 1 / x), zero, None, "E-LIMIT-005"),
        (sin(1 / x), zero, None, "E-LIMIT-005"),
        (log(x), zero, "-", "E-LIMIT-005"),
        (sqrt(x) + 1, zero, "-", "E-LIMIT-005"),
        (sin(x), oo, None, "E-LIMIT-005"),
        (f("floor", x), one, None, "E-LIMIT-005"),  # a jump: the numeric check refuses
        (f("floor", x), one, "+", SYMPY),
    ]
    rng = random.Random(29)
    for _ in range(24):
        num = sum(n(rng.randint(-4, 4)) * x**k for k in range(rng.randint(1, 4)))
        den = sum(n(rng.randint(-4, 4)) * x**k for k in range(1, rng.randint(2, 4))) + 1
        p = rng.choice([oo, noo, n(rng.randint(-2, 2)), q(rng.randint(-5, 5), 3)])
        d = None if p in (oo, noo) else rng.choice(["+", "-"])
        out.append((num / den, p, d, SYMPY))
    return out
