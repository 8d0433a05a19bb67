"""Factorisation over Z against SymPy: random products, univariate and in two or
three variables. The factors must multiply back to the input and match SymPy's
factor_list as a multiset, up to the sign of each factor."""
import random
import re

import pytest

sympy = pytest.importorskip("sympy")
import vantorel as v
from oracles import parse_nameless

X = sympy.symbols("x0:3")


def normal(poly):
    """A factor up to sign: the one whose leading coefficient is positive."""
    return poly if poly.LC() > 0 else -poly


def sympy_multiset(poly):
    _, factors = poly.factor_list()
    return sorted((str(normal(f).as_expr()), e) for f, e in factors)


def test_univariate_random_products_match_sympy():
    rng = random.Random(1234)
    pool = v.ExprPool()
    x = pool.symbol("x")
    for _ in range(200):
        prod = v.UniPoly.from_coefficients([rng.choice([-3, -2, -1, 1, 2, 5])], x)
        degree = 0
        for _ in range(rng.randint(1, 4)):
            d, e = rng.randint(1, 10), rng.randint(1, 3)
            if degree + d * e > 40:
                break
            coeffs = [rng.randint(-9, 9) for _ in range(d)] + [rng.choice([-4, -1, 1, 3, 7])]
            prod = prod * v.UniPoly.from_coefficients(coeffs, x) ** e
            degree += d * e
        assert_matches_sympy(prod)


def assert_matches_sympy(prod):
    sx = X[0]
    f = prod.factor_z()
    assert f.verification["status"] == "exactly_verified"
    target = sympy.Poly(list(reversed(prod.coefficients())), sx)
    rebuilt = sympy.Poly(int(f.unit), sx)
    ours = []
    for g, e in f.factor_list():
        gp = sympy.Poly(list(reversed(g.coefficients())), sx)
        rebuilt *= gp ** e
        ours.append((str(normal(gp).as_expr()), e))
    assert rebuilt == target
    assert sorted(ours) == sympy_multiset(target)


def test_univariate_lengths_65_to_128_match_sympy():
    # Past length 64 small inputs are factored in place and the others by the
    # worker process: random products of both kinds, and one with many
    # factors modulo every prime (shifted x^4 - 10x^2 + 1), whose
    # recombination is the hard part.
    rng = random.Random(65)
    pool = v.ExprPool()
    x = pool.symbol("x")
    for total in (70, 99, 127):
        prod = v.UniPoly.from_coefficients([1], x)
        for d in (total // 3, total // 3, total - 2 * (total // 3) - 1):
            coeffs = [rng.randint(-9, 9) for _ in range(d)] + [rng.randint(1, 5)]
            coeffs[0] = coeffs[0] or 1
            prod = prod * v.UniPoly.from_coefficients(coeffs, x)
        assert_matches_sympy(prod)
    sd = v.UniPoly.from_coefficients([1], x)
    for k in range(17):
        sd = sd * v.UniPoly.from_coefficients([1 - 10 * k**2 + k**4, 20 * k - 4 * k**3, 6 * k**2 - 10, -4 * k, 1], x)
    assert_matches_sympy(sd)


def test_multivariate_random_products_match_sympy():
    rng = random.Random(99)
    pool = v.ExprPool()
    syms = [pool.symbol(n) for n in ("x", "y", "z")]
    for _ in range(100):
        n = rng.choice([2, 3])
        vars_, gens = syms[:n], X[:n]
        factors_expr, factors_sym = [], []
        for _ in range(rng.randint(1, 3)):
            terms_expr, terms_sym = [], sympy.Poly(0, *gens)
            for _ in range(rng.randint(2, 4)):
                c = rng.choice([-5, -3, -2, -1, 1, 2, 4])
                exps = [rng.randint(0, 3) for _ in range(n)]
                factors = [pool.integer(c)] + [s ** k for s, k in zip(vars_, exps) if k]
                terms_expr.append(pool.mul(factors))
                terms_sym += sympy.Poly.from_dict({tuple(exps): c}, *gens)
            e = rng.randint(1, 2)
            factors_expr.append(pool.add(terms_expr) ** e)
            factors_sym.append(terms_sym ** e)
        expr = pool.mul(factors_expr)
        target = sympy.Poly(1, *gens)
        for fs in factors_sym:
            target *= fs
        p = v.MultiPoly.from_symbolic(expr, vars_)
        assert parse_nameless(repr(p)[len("MultiPoly("):-1], gens) == target
        if target.is_zero:
            continue
        f = p.factor_z()
        assert f.verification["status"] == "exactly_verified"
        rebuilt = sympy.Poly(int(f.unit), *gens)
        ours = []
        for g, e in f.factor_list():
            gp = parse_nameless(str(g), gens)
            rebuilt *= gp ** e
            ours.append((str(normal(gp).as_expr()), e))
        assert rebuilt == target
        assert sorted(ours) == sympy_multiset(target)
