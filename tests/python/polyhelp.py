"""Building MultiPoly objects from term dictionaries in tests."""
import random

import vantorel as v


def mpoly(pool, xs, terms):
    """The MultiPoly over `xs` with terms {exponent tuple: int coefficient}."""
    parts = []
    for exps, c in terms.items():
        factors = [pool.integer(c)] + [x ** e for x, e in zip(xs, exps) if e]
        parts.append(pool.mul(factors))
    expr = pool.add(parts) if parts else pool.integer(0)
    return v.MultiPoly.from_symbolic(expr, list(xs))


def random_terms(rng, nvars, nterms, degree, coeff):
    return {tuple(rng.randrange(degree + 1) for _ in range(nvars)): rng.randint(-coeff, coeff)
            for _ in range(nterms)}


def same(a, b):
    return (a - b).is_zero
