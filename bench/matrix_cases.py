"""Matrix inputs shared by the benchmark scripts."""
import sympy


def random_unimodular(rng, n):
    """An integer matrix of determinant ±1 (a product of elementary matrices)."""
    p = sympy.eye(n)
    for _ in range(3 * n):
        i, j = rng.sample(range(n), 2)
        e = sympy.eye(n)
        e[i, j] = rng.randint(-2, 2)
        p = p * e
    return p
