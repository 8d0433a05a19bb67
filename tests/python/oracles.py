"""Helpers for checking vantorel against independent oracles.

``parse_nameless(text, gens)`` reads a polynomial text in the names x0, x1,
... back into a SymPy Poly. ``to_sympy(expr)`` rebuilds an ``Expr`` as a SymPy expression from its
structural view (``Expr.node()``), so a test can compare any result with
what SymPy or mpmath compute. ``surface_probe()`` loads the test-only
module that reaches the conversion routines and builds ``DerivedResult``
objects from hand-made derivations.
"""
from fractions import Fraction
import importlib.machinery
import importlib.util
import re
import sys

import mpmath
import sympy

import vantorel.vantorel as _ext

# Names of the module's functions as SymPy calls them.
_FUNCTIONS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "exp": sympy.exp, "log": sympy.log,
    "sqrt": sympy.sqrt, "sinh": sympy.sinh, "cosh": sympy.cosh, "tanh": sympy.tanh,
    "asin": sympy.asin, "acos": sympy.acos, "atan": sympy.atan, "asinh": sympy.asinh,
    "acosh": sympy.acosh, "atanh": sympy.atanh, "erf": sympy.erf, "erfc": sympy.erfc,
    "abs": sympy.Abs, "sign": sympy.sign, "floor": sympy.floor, "ceil": sympy.ceiling,
    "gamma": sympy.gamma, "binomial": sympy.binomial, "factorial": sympy.factorial, "pochhammer": sympy.rf,
    "atan2": sympy.atan2, "min": sympy.Min, "max": sympy.Max,
    "conjugate": sympy.conjugate, "re": sympy.re, "im": sympy.im, "arg": sympy.arg,
    "heaviside": sympy.Heaviside, "dirac_delta": sympy.DiracDelta, "diracdelta": sympy.DiracDelta, "lambert_w": sympy.LambertW,
    "digamma": sympy.digamma, "dilog": lambda z: sympy.polylog(2, z),
    "fresnels": sympy.fresnels, "fresnelc": sympy.fresnelc, "exp_integral_ei": sympy.Ei,
    "log_integral": sympy.li, "sin_integral": sympy.Si, "cos_integral": sympy.Ci,
    "sinh_integral": sympy.Shi, "cosh_integral": sympy.Chi, "elliptic_k": sympy.elliptic_k,
    "bessel_j0": lambda z: sympy.besselj(0, z), "bessel_j1": lambda z: sympy.besselj(1, z),
    "Ei": sympy.Ei, "Si": sympy.Si, "Ci": sympy.Ci, "Shi": sympy.Shi, "Chi": sympy.Chi, "li": sympy.li,
}

_SYMBOLS = {"pi": sympy.pi, "I": sympy.I, "∞": sympy.oo, "E": sympy.E}

_RELATIONS = {
    "lt": sympy.Lt, "le": sympy.Le, "gt": sympy.Gt, "ge": sympy.Ge,
    "eq": sympy.Eq, "ne": sympy.Ne,
}


def _int(text):
    # Decimal texts of any length: the interpreter's digit limit does not apply here.
    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        return int(text)
    finally:
        sys.set_int_max_str_digits(old)


def to_sympy(expr, symbols=None):
    """The SymPy expression of ``expr``; ``symbols`` maps names to SymPy symbols."""
    symbols = {} if symbols is None else symbols
    memo = {}

    def convert(e):
        if e in memo:
            return memo[e]
        node = e.node()
        kind = node[0]
        if kind == "symbol":
            name = node[1]
            if name in symbols:
                out = symbols[name]
            elif name in _SYMBOLS:
                out = _SYMBOLS[name]
            else:
                out = symbols.setdefault(name, sympy.Symbol(name))
        elif kind == "integer":
            out = sympy.Integer(_int(node[1]))
        elif kind == "rational":
            out = sympy.Rational(_int(node[1]), _int(node[2]))
        elif kind == "float":
            out = sympy.Float(node[1])
        elif kind == "add":
            out = sympy.Add(*[convert(t) for t in node[1]])
        elif kind == "mul":
            out = sympy.Mul(*[convert(f) for f in node[1]])
        elif kind == "pow":
            out = sympy.Pow(convert(node[1]), convert(node[2]))
        elif kind == "func":
            name, args = node[1], [convert(a) for a in node[2]]
            fn = _FUNCTIONS.get(name) or sympy.Function(name)
            out = fn(*args)
        elif kind == "predicate":
            word, args = node[1], [convert(a) for a in node[2]]
            if word in _RELATIONS:
                out = _RELATIONS[word](*args)
            elif word == "and":
                out = sympy.And(*args)
            elif word == "or":
                out = sympy.Or(*args)
            elif word == "not":
                out = sympy.Not(*args)
            else:
                out = sympy.true if word == "true" else sympy.false
        elif kind == "piecewise":
            pieces = [(convert(v), convert(c)) for c, v in node[1]]
            out = sympy.Piecewise(*pieces, (convert(node[2]), True))
        elif kind == "big_o":
            out = sympy.Order(convert(node[1]))
        else:
            raise NotImplementedError(f"to_sympy: no SymPy form for {kind}")
        memo[e] = out
        return out

    return convert(expr)


TERM = re.compile(r"x(\d+)(?:\^(\d+))?")


def value_to_sympy(pool, value, symbols=None):
    """A limit's value in SymPy: the pool's infinities as SymPy's, anything
    else through to_sympy."""
    if value == pool.pos_infinity():
        return sympy.oo
    if value == -1 * pool.pos_infinity():
        return -sympy.oo
    return to_sympy(value, symbols)


def parse_nameless(text, gens):
    """A MultiPoly text in the names x0, x1, ... back into a SymPy Poly."""
    terms = {}
    if text != "0":
        sign, rest = (-1, text[1:]) if text.startswith("-") else (1, text)
        for part in re.split(r" ([+-]) ", rest):
            if part in "+-":
                sign = 1 if part == "+" else -1
                continue
            m = re.match(r"\d*", part)
            exps = [0] * len(gens)
            for var, exp in TERM.findall(part[m.end():]):
                exps[int(var)] = int(exp or 1)
            terms[tuple(exps)] = sign * (int(m.group()) if m.group() else 1)
    return sympy.Poly.from_dict(terms, *gens) if terms else sympy.Poly(0, *gens)


def surface_probe():
    """The test-only module ``_surface_probe`` of the extension's shared object."""
    loader = importlib.machinery.ExtensionFileLoader("_surface_probe", _ext.__file__)
    spec = importlib.util.spec_from_loader("_surface_probe", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def from_sympy(pool, expr, symbols):
    """The vantorel expression of a SymPy expression built from numbers, the
    symbols in ``symbols`` (name → Expr; others become Real symbols of the
    pool), I, pi, oo, sums, products, powers and function calls."""
    import vantorel

    if expr.is_Symbol:
        name = str(expr)
        return symbols[name] if name in symbols else pool.symbol(name)
    if expr == sympy.I:
        return pool.symbol("I", "complex")
    if expr == sympy.pi:
        return pool.symbol("pi")
    if expr == sympy.oo:
        return pool.pos_infinity()
    if expr.is_Integer:
        return pool.integer(int(expr))
    if expr.is_Rational:
        return pool.rational(int(expr.p), int(expr.q))
    args = [from_sympy(pool, a, symbols) for a in expr.args]
    if expr.is_Add or expr.is_Mul:
        out = args[0]
        for a in args[1:]:
            out = out + a if expr.is_Add else out * a
        return out
    if expr.is_Pow:
        return args[0] ** args[1]
    if isinstance(expr, sympy.exp):
        return vantorel.exp(args[0])
    return pool.func(type(expr).__name__, args)


def integrate_outcome(build):
    """(f, integrate(f, x)) for f = build(pool, x), or (f, the IntegrationError)."""
    import vantorel as v
    pool = v.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    try:
        return f, v.integrate(f, x)
    except v.IntegrationError as err:
        return f, err


def differentiates_back(F, f, points, *, digits=30, tolerance=1e-20, symbol=None, simplify_first=False):
    """d/dx F = f at the given points, with SymPy at `digits` digits, to a
    tolerance relative to |f| + 1. A float point is read as the rational it
    rounds to, so the check keeps its digits; `symbol` is the SymPy x to use
    (a positive one lets SymPy take roots of x as the integrator does);
    `simplify_first` accepts a residual SymPy simplifies to zero."""
    X = symbol if symbol is not None else sympy.Symbol("x")
    sF, sf = to_sympy(F, {"x": X}), to_sympy(f, {"x": X})
    residual = sympy.diff(sF, X) - sf
    if simplify_first and sympy.simplify(residual) == 0:
        return
    for p in points:
        p = sympy.nsimplify(p) if isinstance(p, float) else sympy.sympify(p)
        value = residual.subs(X, p).evalf(digits)
        assert abs(value) < tolerance * (1 + abs(sf.subs(X, p).evalf(digits))), (str(F), str(f), p, value)


def exact_number(pool, q):
    """q (an int, Fraction or decimal string) as the pool's Integer or Rational."""
    q = Fraction(q)
    return pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)


def mpf_exact(q):
    """q as an mpmath number at the working precision, from its exact value."""
    q = Fraction(q)
    return mpmath.mpf(q.numerator) / q.denominator
