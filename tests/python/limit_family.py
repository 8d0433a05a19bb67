"""A generated family of limits for the soundness tests: random compositions
of exp, log, sin, tanh, sinh, cosh and powers, taken at 0 (from either side
or both), at ±∞ and at algebraic points, each built in SymPy and converted
with oracles.from_sympy; and the mpmath judgement of an answer from samples
at 80 digits approaching the point."""
import random

import mpmath
import sympy as sp

X = sp.Symbol("x")


def _atom(rng, vanishing):
    """A small expression that tends to 0 at the point (vanishing), or any."""
    if vanishing is not None and rng.random() < 0.6:
        c = sp.Rational(rng.choice([1, 2, 3, -1, -2]), rng.choice([1, 2, 3]))
        return c * vanishing ** rng.choice([1, 1, 2, 3])
    return rng.choice([X, X**2, 1 / X, sp.Integer(rng.randint(1, 3)), X + 1, X**2 + 1])


def _compose(rng, depth, vanishing):
    if depth == 0:
        return _atom(rng, vanishing)
    kind = rng.random()
    u = _compose(rng, depth - 1, vanishing)
    if kind < 0.45:
        head = rng.choice([sp.exp, sp.sin, sp.tanh, sp.sinh, sp.cosh, lambda a: sp.log(1 + a**2)])
        return head(u)
    w = _compose(rng, depth - 1, vanishing)
    if kind < 0.65:
        return u + w
    if kind < 0.8:
        return u * w
    if kind < 0.93:
        return u / w
    # 1^∞ and 0·∞ shapes: (1 + u)^w
    return (1 + u) ** w


def generate(seed, count):
    """(expression, point, direction) triples in SymPy."""
    rng = random.Random(seed)
    points = [
        (sp.Integer(0), "+", X), (sp.Integer(0), "-", X), (sp.Integer(0), None, X),
        (sp.oo, None, 1 / X), (-sp.oo, None, 1 / X),
        (sp.sqrt(2), None, X**2 - 2), (sp.sqrt(2), "+", X**2 - 2), (-sp.sqrt(3) / 2, "-", 4 * X**2 - 3),
        (1 + sp.sqrt(2), None, X**2 - 2 * X - 1),
    ]
    out = []
    while len(out) < count:
        p, d, vanishing = rng.choice(points)
        e = _compose(rng, rng.choice([1, 2, 2, 3]), vanishing)
        if e.free_symbols != {X}:
            continue
        out.append((e, p, d))
    return out


def _guarded(fn):
    """fn, refusing arguments whose exponential no sample can use (mpmath
    would build integers of that many bits)."""
    def g(a):
        if abs(a) > 10**15:
            raise OverflowError
        return fn(a)
    return g


_MODULES = [{name: _guarded(getattr(mpmath, name)) for name in ("exp", "sinh", "cosh", "tanh")}, "mpmath"]


def _samples(e, p, side):
    f = sp.lambdify(X, e, _MODULES)
    vals = []
    with mpmath.workdps(80):
        for k in (12, 24, 48):
            if p in (sp.oo, -sp.oo):
                t = mpmath.mpf(10) ** (k // 3) * (1 if p == sp.oo else -1)
            else:
                t = mpmath.mpf(sp.N(p, 90)) + side * mpmath.mpf(10) ** (-k)
            try:
                y = f(t)
            except (ZeroDivisionError, OverflowError, ValueError, TypeError, MemoryError):
                return None
            if not isinstance(y, mpmath.mpf) or not mpmath.isfinite(y):
                return None
            vals.append(y)
    return vals


def judge(e, p, d, value):
    """"ok", "wrong" (the samples contradict the value) or "unknown"."""
    sides = [1] if d == "+" or p == -sp.oo else [-1] if d == "-" else [1, -1]
    if p == sp.oo:
        sides = [1]
    verdicts = []
    for side in sides:
        vals = _samples(e, p, side)
        if vals is None:
            verdicts.append("unknown")
            continue
        a, b, c = vals
        settled = abs(c - b) < mpmath.mpf(10) ** -6 * (1 + abs(c))
        if value in (sp.oo, -sp.oo):
            s = 1 if value == sp.oo else -1
            if s * c > 0 and abs(c) > abs(b) > abs(a):
                verdicts.append("ok")
            elif settled or s * c < 0 and abs(c) > 10:
                verdicts.append("wrong")
            else:
                verdicts.append("unknown")
            continue
        L = mpmath.mpf(sp.N(value, 90))
        err = abs(c - L)
        if err < mpmath.mpf(10) ** -8 * (1 + abs(L)) and abs(b - L) < mpmath.mpf(10) ** -4 * (1 + abs(L)):
            verdicts.append("ok")
        elif settled and err > mpmath.mpf(10) ** -6 * (1 + abs(L)):
            verdicts.append("wrong")
        elif abs(c) > 1e12 and abs(c) > abs(b) > abs(a):
            verdicts.append("wrong")
        else:
            verdicts.append("unknown")
    if "wrong" in verdicts:
        return "wrong"
    return "ok" if all(v == "ok" for v in verdicts) else "unknown"


A, AP = sp.Symbol("a"), sp.Symbol("ap")  # ap is declared positive by the caller
INSTANCES = [{A: -2, AP: sp.Rational(1, 3)}, {A: sp.Rational(1, 2), AP: 3}, {A: 3, AP: sp.Rational(5, 2)},
             {A: sp.Rational(-1, 3), AP: 1}]


def _parametric_atom(rng, vanishing):
    if rng.random() < 0.5:
        return rng.choice([A, AP, 1, 2]) * vanishing ** rng.choice([1, 2])
    return rng.choice([X, X**2, 1 / X, A * X, AP * X, X + A, AP, A**2 + 1, sp.Integer(2)])


def _parametric(rng, depth, vanishing):
    if depth == 0:
        return _parametric_atom(rng, vanishing)
    u, kind = _parametric(rng, depth - 1, vanishing), rng.random()
    if kind < 0.4:
        return rng.choice([sp.exp, sp.sin, sp.tanh, sp.atan, lambda t: sp.log(1 + t**2)])(u)
    w = _parametric(rng, depth - 1, vanishing)
    return u + w if kind < 0.6 else u * w if kind < 0.75 else u / w if kind < 0.9 else (1 + u) ** w


def generate_parametric(seed, count):
    """(expression, point, direction) triples in x and the parameters a, ap."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        p, d, vanishing = rng.choice([(sp.Integer(0), "+", X), (sp.Integer(0), None, X), (sp.oo, None, 1 / X)])
        e = _parametric(rng, rng.choice([1, 2, 2, 3]), vanishing)
        if X in e.free_symbols and e.free_symbols & {A, AP}:
            out.append((e, p, d))
    return out
