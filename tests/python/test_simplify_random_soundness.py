"""Every simplification schedule returns a value equal to its input: seeded random
families of radicals, powers of negative bases, logs, exps, trig, abs, sign and
floor over symbols with declared domains, each compared with its input at 50
digits by an mpmath evaluator written here (principal branches), and hidden
zeros and near-zeros of 10^-60 against the sign and root deciders."""
import random

import mpmath
import pytest

import vantorel as v

ALL_RULES = v.EgraphConfig(include_log_exp_rules=True, include_trig_rules=True)
SCHEDULES = {
    "simplify": v.simplify, "expanded": v.simplify_expanded, "trig": v.simplify_trig,
    "log_exp": v.simplify_log_exp, "trig_normal_form": v.simplify_trig_normal_form,
    "auto": v.simplify_auto, "egraph": v.simplify_egraph,
    "egraph_all_rules": lambda e: v.simplify_egraph_with(e, ALL_RULES),
    "par": v.simplify_par, "redex": v.simplify_redex, "together": v.together,
}

_REAL_ONLY = {"floor": mpmath.floor, "ceil": mpmath.ceil, "sign": mpmath.sign, "abs": abs,
              "re": mpmath.re, "im": mpmath.im, "arg": mpmath.arg, "conjugate": mpmath.conj}
_ANALYTIC = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
             "log": mpmath.log, "sqrt": mpmath.sqrt, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
             "tanh": mpmath.tanh, "asin": mpmath.asin, "atan": mpmath.atan, "gamma": mpmath.gamma}


class Undefined(Exception):
    pass


class Unclear(Exception):
    pass


# A value this close to a pole, a jump or a branch cut may be rounding noise on an exact
# zero (tan(pi) is 0, not 1e-50): such a point says nothing and is skipped.
_NOISE = mpmath.mpf(10) ** -35


def _near(u):
    return u != 0 and abs(u) < _NOISE


def value(expr, env):
    """expr at the point env (name -> mpmath number), principal branches throughout."""
    memo = {}

    def walk(e):
        if e in memo:
            return memo[e]
        node = e.node()
        kind = node[0]
        if kind == "symbol":
            out = {"pi": +mpmath.pi, "I": mpmath.mpc(0, 1)}.get(node[1])
            out = env[node[1]] if out is None else out
        elif kind == "integer":
            out = mpmath.mpf(int(node[1]))
        elif kind == "rational":
            out = mpmath.mpf(int(node[1])) / int(node[2])
        elif kind == "add":
            out = mpmath.fsum(walk(t) for t in node[1])
        elif kind == "mul":
            out = mpmath.fprod(walk(t) for t in node[1])
        elif kind == "pow":
            base, ex = walk(node[1]), walk(node[2])
            if base == 0 and mpmath.re(ex) <= 0:
                raise Undefined
            if _near(abs(base)) or _near(mpmath.im(base)):
                raise Unclear
            integral = mpmath.im(ex) == 0 and mpmath.re(ex) == int(mpmath.re(ex))
            out = base ** int(mpmath.re(ex)) if integral else mpmath.power(base, ex)
        elif kind == "func" and node[1] in _REAL_ONLY | _ANALYTIC:
            arg = walk(node[2][0])
            if _near(mpmath.im(arg)) or _near(mpmath.re(arg)):
                raise Unclear
            real = mpmath.im(arg) == 0
            if node[1] in ("floor", "ceil") and real and _near(arg - mpmath.nint(mpmath.re(arg))):
                raise Unclear
            if node[1] in ("floor", "ceil") and not real:
                raise Undefined
            if real:
                arg = mpmath.re(arg)
            if node[1] == "sign" and arg == 0:
                out = mpmath.mpf(0)
            else:
                out = (_REAL_ONLY | _ANALYTIC)[node[1]](arg)
        else:
            raise Undefined
        memo[e] = out
        return out

    try:
        out = mpmath.mpc(walk(expr))
    except Unclear:
        return Unclear
    except (Undefined, ZeroDivisionError, ValueError, TypeError, OverflowError):
        return None
    if not mpmath.isfinite(out):
        return None
    return Unclear if abs(out) > 10 ** 30 else out  # next to a pole


def disagreements(pool_exprs, points, rewrites_seen):
    bad = []
    with mpmath.workdps(50):
        tol = mpmath.mpf(10) ** -30
        for e in pool_exprs:
            for name, run in SCHEDULES.items():
                try:
                    r = run(e)
                except v.VantorelError:
                    continue
                out = getattr(r, "value", r)
                if out == e:
                    continue
                rewrites_seen[0] += 1
                for env in points:
                    a = value(e, env)
                    if a is None or a is Unclear:
                        continue
                    b = value(out, env)
                    if b is Unclear:
                        continue
                    if b is None or abs(a - b) > tol * (1 + abs(a)):
                        bad.append((name, str(e), str(out), {k: str(x) for k, x in env.items()}))
                        break
    return bad


def test_random_symbolic_family_over_domains():
    rng = random.Random(20261229)
    pool = v.ExprPool()
    syms = {"a": pool.symbol("a", "positive"), "b": pool.symbol("b", "nonnegative"),
            "n": pool.symbol("n", "integer"), "y": pool.symbol("y", "real"),
            "z": pool.symbol("z", "complex"), "w": pool.symbol("w", "nonzero")}
    half, third = pool.rational(1, 2), pool.rational(1, 3)
    leaves = list(syms.values()) + [pool.integer(2), pool.integer(-1), half, pool.symbol("pi"),
                                    pool.imaginary_unit()]
    funcs = [v.log, v.exp, v.sin, v.cos, v.tan, v.sqrt, v.abs, v.sign, v.floor, v.ceil, v.asin,
             v.atan, v.gamma, v.sinh, v.cosh, v.tanh, v.re, v.im, v.conjugate, v.arg]

    def build(d):
        if d == 0 or rng.random() < 0.2:
            return rng.choice(leaves)
        r = rng.random()
        if r < 0.2:
            return build(d - 1) + build(d - 1)
        if r < 0.35:
            return build(d - 1) * build(d - 1)
        if r < 0.55:
            return build(d - 1) ** rng.choice([half, third, pool.integer(2), pool.integer(-1),
                                               pool.rational(2, 3), -half, syms["n"], build(d - 1)])
        return rng.choice(funcs)(build(d - 1))

    draws = {"a": lambda: mpmath.mpf(rng.uniform(0.01, 4)),
             "b": lambda: mpmath.mpf(rng.choice([0, rng.uniform(0, 4)])),
             "n": lambda: mpmath.mpf(rng.randint(-5, 5)),
             "y": lambda: mpmath.mpf(rng.uniform(-4, 4)),
             "z": lambda: mpmath.mpc(rng.uniform(-3, 3), rng.uniform(-3, 3)),
             "w": lambda: mpmath.mpf(rng.choice([-1, 1]) * rng.uniform(0.01, 3))}
    exprs = [build(rng.choice([2, 3, 3, 4])) for _ in range(400)]
    points = [{k: f() for k, f in draws.items()} for _ in range(5)]
    seen = [0]
    assert disagreements(exprs, points, seen) == []
    assert seen[0] > 50  # the family exercises rewrites, not only fixed points


def test_random_constant_family_with_negative_bases():
    rng = random.Random(7)
    pool = v.ExprPool()
    i = pool.imaginary_unit()

    def leaf():
        r = rng.random()
        if r < 0.15:
            return i * pool.integer(rng.choice([1, -1, 2]))
        if r < 0.3:
            return pool.rational(rng.choice([-9, -4, -3, -1, 1, 2, 3, 8]), rng.choice([2, 3, 4, 9]))
        return pool.integer(rng.choice([-27, -9, -8, -4, -3, -2, -1, 0, 1, 2, 3, 4, 8, 12, 18]))

    def build(d):
        if d == 0:
            return leaf()
        r = rng.random()
        if r < 0.35:
            return build(d - 1) ** pool.rational(rng.choice([-3, -2, -1, 1, 2, 3, 5]),
                                                 rng.choice([1, 2, 3, 4, 6]))
        if r < 0.65:
            return build(d - 1) * build(d - 1)
        if r < 0.8:
            return build(d - 1) + build(d - 1)
        return rng.choice([v.sqrt, v.abs, v.sign, v.floor, v.log, v.exp, v.re, v.im, v.arg,
                           v.conjugate])(build(d - 1))

    exprs = [build(rng.choice([2, 3, 4])) for _ in range(400)]
    seen = [0]
    assert disagreements(exprs, [{}], seen) == []
    assert seen[0] > 100


def _hidden(pool):
    h = pool.rational(1, 2)
    two, three, six = (pool.integer(k) ** h for k in (2, 3, 6))
    x = pool.symbol("x")
    return x, {
        "denested radical": two + three - (pool.integer(5) + pool.integer(2) * six) ** h,
        "log of a product": v.log(pool.integer(6)) - v.log(pool.integer(2)) - v.log(pool.integer(3)),
        "pythagoras": v.sin(x) ** 2 + v.cos(x) ** 2 - pool.integer(1),
        "hyperbolic": v.cosh(x) ** 2 - v.sinh(x) ** 2 - pool.integer(1),
    }


@pytest.mark.parametrize("shift", [0, 1, -1])
def test_hidden_zeros_and_near_zeros_are_not_misjudged(shift):
    pool = v.ExprPool()
    x, cases = _hidden(pool)
    tiny = pool.rational(shift, 10 ** 60)
    box = [(x, 0.0, 1.0)]
    for name, zero in cases.items():
        e = zero + tiny if shift else zero
        # The strict signs are where a rounded evaluation would lie.
        truth = {"positive": shift > 0, "negative": shift < 0}
        for predicate, holds in truth.items():
            verdict = v.verified_sign(e, box, predicate)
            assert verdict in ("undecided", "true" if holds else "false"), (name, shift, predicate)
        # A root is claimed only for the true zeros; a zero-free box only off them.
        roots = v.verified_no_roots(e, box)
        assert roots in ("undecided", "false" if shift == 0 else "true"), (name, shift)
        for run in SCHEDULES.values():
            out = run(e)
            out = getattr(out, "value", out)
            if shift:
                assert str(out) != "0", (name, shift)


def test_exact_radicals_reach_their_value():
    # Identities on every exact base: engines that test a coefficient for zero
    # (series at sqrt(2), at log 3) need these to fold to 0, not to 4.4e-16.
    pool = v.ExprPool()
    q, z = pool.rational, pool.integer
    zeros = [
        v.sqrt(z(2)) ** 2 - 2, v.sqrt(z(-3)) ** 2 + 3, v.sqrt(z(5)) ** 3 - 5 * v.sqrt(z(5)),
        v.sqrt(z(2)) * v.sqrt(z(2)) - 2, 1 / v.sqrt(z(7)) - v.sqrt(z(7)) / 7,
        v.exp(v.log(z(3))) - 3, v.exp(v.log(q(-2, 7))) + q(2, 7),
        q(1, 7) ** q(1, 2) - z(7) ** q(1, 2) / 7, v.sqrt(q(1, 7)) - v.sqrt(z(7)) / 7,
        58 * q(1, 58) ** q(1, 3) - z(58) ** q(2, 3), z(7) ** q(-1, 2) - z(7) ** q(1, 2) / 7,
        v.exp(2 * v.log(z(3))) - 9, v.exp(-v.log(z(7)) / 2) - z(7) ** q(1, 2) / 7,
        (z(5) ** q(1, 3)) ** 3 - 5, v.sqrt(q(4, 9)) - q(2, 3), z(12) ** q(5, 2) - 144 * z(12) ** q(1, 2),
    ]
    for e in zeros:
        assert str(v.simplify(e).value) == "0", e

    # A random family of radicals of positive, negative and huge rationals:
    # every rewrite keeps the value at 50 digits on the principal branch.
    rng = random.Random(20261230)

    def base():
        num = rng.choice([rng.randint(-60, 60), rng.randint(-10 ** 30, 10 ** 30)]) or 1
        return q(num, rng.choice([1, 1, 2, 3, 7, 58, 10 ** 25 + 7]))

    def radical():
        b, r = base(), rng.random()
        if r < 0.25:
            return v.sqrt(b) ** z(rng.randint(-5, 5))
        if r < 0.5:
            return (b ** q(rng.randint(-5, 5) or 1, rng.choice([2, 3, 4, 6]))) ** z(rng.randint(-4, 4))
        if r < 0.7:
            return b ** q(rng.randint(-9, 9), rng.choice([2, 3, 5]))
        if r < 0.8:
            return v.sqrt(b)
        if r < 0.9:
            return v.exp(q(rng.randint(-7, 7), rng.choice([1, 2, 3])) * v.log(b))
        return v.exp(v.log(b))

    exprs = [radical() * radical() + rng.choice([z(0), radical()]) for _ in range(300)]
    seen = [0]
    assert disagreements(exprs, [{}], seen) == []
    assert seen[0] > 100
