"""The README's "What it does not do" against the code: every line has an
example here that is refused with the code the line names, and where the
line names an accepted spelling, that spelling is answered."""
import os
import re

import pytest

import vantorel as v

HEADING = "## What it does not do"


def readme_lines():
    """The section's bullets, each joined into one line."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
    text = open(path, encoding="utf-8").read()
    section = text.split(HEADING + "\n", 1)[1].split("\n## ", 1)[0]
    bullets = []
    for line in section.splitlines():
        if line.startswith("- "):
            bullets.append(line[2:])
        elif line.startswith("  ") and bullets:
            bullets[-1] += " " + line.strip()
    return bullets


def examples(pool):
    x, a, y, k, n, q = (pool.symbol(s) for s in ("x", "a", "y", "k", "n", "q"))
    dy, d2, d3 = pool.symbol("dy"), pool.symbol("d2"), pool.symbol("d3")
    one, zero, oo = pool.integer(1), pool.integer(0), pool.pos_infinity()
    third = pool.rational(1, 3)
    positive_a = v.Assumptions(pool)
    positive_a.refine(pool.gt(a, zero))

    def integral(f):
        return lambda: v.integrate(f, x)

    def limit(f, point, direction=None):
        return lambda: v.limit(f, x, point, direction)

    def ode(equation, derivs):
        return lambda: v.dsolve(equation, x, y, derivs)

    def with_positive_a(call):
        def run():
            with v.context(assumptions=positive_a):
                return call()
        return run

    nine_trig = v.sin(x) * v.sin(2 * x) * v.sin(3 * x) * v.cos(x) * v.cos(2 * x) * v.cos(3 * x) * v.sin(x) * v.cos(x) * v.sin(4 * x)
    big_prime = 2**61 - 1
    # (phrase of the line, code, refused call, accepted call or None)
    return [
        ("in a radicand", "E-INT-001", integral(v.sqrt(x**2 + a)), integral(1 / (x**2 + a))),
        ("base to the power x", "E-INT-001", integral(a**x), integral(v.exp(x * v.log(a)))),
        ("distinct radicals", "E-INT-001", integral(v.sqrt(x) * v.sqrt(x + 1)), None),
        ("inside a function", "E-INT-001", integral(v.sin(v.sqrt(x**2 + 1))), None),
        ("logarithmic part", "E-INT-001", integral((x**3 + 1) ** -third), None),
        ("irrational roots", "E-INT-004", integral(1 / v.sqrt(x**3 + x + 1)), integral(1 / v.sqrt(x**3 + 1))),
        ("erfi", "E-INT-004", integral(v.exp(x**2)), None),
        ("odd power", "E-INT-001", integral(x * v.cos(x) ** 3), integral(x * (3 * v.cos(x) + v.cos(3 * x)) / 4)),
        ("more than 8 sine", "E-INT-001", integral(nine_trig), None),
        ("more than 8 sine", "E-INT-001", integral(v.sin(x) ** 9), None),
        ("rational function of sin", "E-INT-001", integral(1 / (2 + v.sin(x) ** 2)), integral(1 / (2 + v.cos(x)))),
        ("at a pole", "E-LIMIT-003", limit(1 / x, zero), limit(1 / x, zero, "+")),
        ("whose sign decides", "E-LIMIT-006", limit(v.exp(a * x), oo), with_positive_a(limit(v.exp(a * x), oo))),
        ("at a jump", "E-LIMIT-005", limit(pool.func("floor", [x]), zero), None),
        ("Oscillating", "E-LIMIT-005", limit(v.sin(x), oo), None),
        ("branch cut", "E-LIMIT-005", limit(v.log(x), pool.integer(-1)), None),
        ("LambertW", "E-LIMIT-005", limit(v.gamma(x) / x**x, oo), None),
        ("Nonlinear equations", "E-ODE-010", ode(d2 + y**2, [dy, d2]), None),
        ("Euler–Cauchy", "E-ODE-010", ode(d2 - x * y, [dy, d2]), None),
        ("Euler–Cauchy", "E-ODE-010", ode(d3 - x * y, [dy, d2, d3]), None),
        ("not affine in y'", "E-ODE-010", ode(dy**2 + y - x, [dy]), None),
        ("Riccati", "E-ODE-014", ode(dy - y**2 - x, [dy]), None),
        ("characteristic polynomial", "E-ODE-010", ode(d3 + dy + y, [dy, d2, d3]), None),
        ("eliminant", "E-SOLVE-002", lambda: v.solve([x**3 - x - 1], [x]),
         lambda: v.solve([x**3 - x - 1], [x], numeric=True)),
        ("p-series", "E-SUM-002", lambda: v.sum_definite(1 / k**3, k, one, oo), None),
        ("geometric", "E-SUM-003", lambda: v.sum_definite(pool.rational(1, 2) ** k, k, zero, oo), None),
        ("Harmonic", "E-SUM-002", lambda: v.sum_definite(1 / k, k, one, n), None),
        ("symbolic exponent", "E-SUM-001", lambda: v.sum_definite(1 / k**n, k, one, oo), None),
        ("Quantiles", "E-PROB-004", lambda: v.Normal(zero, one).quantile(third),
         lambda: v.Exponential(one).quantile(third)),
        ("CDFs", "E-PROB-004", lambda: v.Gamma(pool.rational(1, 2), one).cdf(pool.integer(2)), None),
        ("Diophantine equations", "E-DIOPH-003", lambda: v.diophantine(x**3 + y**3 - 9, [x, y]), None),
        ("nt_nthroot_mod", "E-NT-005", lambda: v.nt_nthroot_mod(1, 3, 7), lambda: v.nt_nthroot_mod(4, 2, 7)),
        ("certifies polynomials only", "E-SOS-001", lambda: v.sos_decompose(v.sin(x) ** 2, [x]),
         lambda: v.sos_decompose(x**2 + 1, [x])),
        ("negative somewhere", "E-SOS-003", lambda: v.sos_decompose(x**2 - 2 * x, [x]), None),
        ("q_zeilberger", "E-HOLO-020", lambda: v.q_zeilberger(v.sin(k) * q**k, q, n, k), None),
        ("sparse_interp", "E-INTERP-005",
         lambda: v.sparse_interp_univariate(lambda t: pow(t, 5, big_prime), 1, big_prime),
         lambda: v.sparse_interp_univariate(lambda t: pow(t, 5, 997), 1, 997)),
    ]


def owner(bullets, phrase):
    found = [i for i, b in enumerate(bullets) if phrase in b]
    assert len(found) == 1, (phrase, found)
    return found[0]


def test_every_line_has_an_example_with_its_code():
    bullets = readme_lines()
    assert bullets
    codes = {i: set() for i in range(len(bullets))}
    for phrase, code, _, _ in examples(v.ExprPool()):
        i = owner(bullets, phrase)
        assert code in bullets[i], (phrase, code, bullets[i])
        codes[i].add(code)
    for i, bullet in enumerate(bullets):
        assert codes[i] == set(re.findall(r"E-[A-Z]+-\d{3}", bullet)), bullet


@pytest.mark.parametrize("row", range(len(examples(v.ExprPool()))))
def test_the_example_is_refused_with_the_code_and_the_accepted_form_answers(row):
    phrase, code, refused, accepted = examples(v.ExprPool())[row]
    with v.context(max_steps=3_000_000):
        with pytest.raises(v.VantorelError) as info:
            refused()
        assert info.value.code == code, (phrase, str(info.value))
        if accepted is not None:
            accepted()
