"""Horner form and the C, StableHLO and SVG exports.

The C texts are compiled with gcc and run through ctypes against the double
evaluator and mpmath; the StableHLO texts run in a small interpreter of
their operations; the SVG documents are parsed as XML, rendered with
rsvg-convert when it is installed, and their points recomputed here from
the plot's formulas with exact decimal rounding."""
import ctypes
import decimal
import math
import platform
import random
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET
from fractions import Fraction

import mpmath
import numpy as np
import pytest

import vantorel as v


@pytest.fixture
def pool():
    p = v.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def body(text):
    """The returned expression of an emitted one-line C function."""
    return re.search(r"return (.*);\n}\n$", text).group(1)


# ---- Horner form -----------------------------------------------------------------

def test_horner_shapes(pool):
    p, x, y = pool
    z = p.integer
    cases = [
        (x**3, p.add([z(0), p.mul([x, p.add([z(0), p.mul([x, p.add([z(0), p.mul([x, z(1)])])])])])])),
        (x**2 - 1, p.add([z(-1), p.mul([x, p.add([z(0), p.mul([x, z(1)])])])])),
        (3 * x**2 + 2 * x + 1, p.add([z(1), p.mul([x, p.add([z(2), p.mul([x, z(3)])])])])),
        (p.integer(7), z(7)),
        (x - x, z(0)),
    ]
    for expr, want in cases:
        got = v.horner(expr, x)
        assert got == want, (expr, got)
        assert v.horner(expr, x) == got  # interned: the same node again
    for expr, message in [(x / 2, "non-integer coefficient (rational or float) in polynomial"),
                          (x * y, "unexpected free symbol 'y' in polynomial expression"),
                          (v.sin(x), "function 'sin' cannot appear in a polynomial")]:
        with pytest.raises(ValueError) as info:
            v.horner(expr, x)
        assert str(info.value) == message and type(info.value) is ValueError


# ---- C source: the printer's table -------------------------------------------------

def test_c_printer_table(pool):
    p, x, y = pool
    cases = [
        (x**2, "(x * x)"), (x**3, "(x * x * x)"), (x**-1, "(1.0 / x)"), (x**0, "1.0"),
        (x**4, "((x * x) * (x * x))"), (x**65, "pow(x, 65.0)"), (x**-65, "pow(x, -65.0)"),
        (x ** p.rational(1, 2), "(x == -INFINITY ? INFINITY : sqrt(x) + 0.0)"), (x ** p.rational(3, 2), "pow(x, 1.5)"),
        (v.sign(x), "((x) > 0.0 ? 1.0 : ((x) < 0.0 ? -1.0 : 0.0))"),
        (v.abs(x), "fabs(x)"), (v.gamma(x), "tgamma(x)"), (v.atan2(x, y), "atan2(x, y)"),
        (v.min(x, y), "fmin(x, y)"), (p.func("log10", [x]), "log10(x)"),
        (p.rational(1, 3), "0.3333333333333333"), (p.integer(10**16), "1e16"),
        (p.float(1e-5), "1e-5"), (p.integer(2**53 + 1), "9007199254740992.0"),
        (p.integer(-17), "-17.0"),
    ]
    for expr, want in cases:
        assert body(v.emit_c_expr(expr, [x, y])) == want, want
    pw = v.piecewise([(p.lt(x, p.integer(0)), y)], x)
    assert body(v.emit_c_expr(pw, [x, y])) == "(((x) < (0.0)) ? (y) : (x))"


def test_c_hoisting_boundary_and_refusals():
    p = v.ExprPool()
    a, b, g = p.symbol("alpha"), p.symbol("beta"), p.symbol("gam")
    text = v.emit_c_expr(v.sin(a + b + g), [a, b, g])
    assert text == ("double f(double alpha, double beta, double gam) {\n"
                    "    double _t0 = sin((alpha + beta + gam));\n    return _t0;\n}\n")
    ga = p.symbol("ga")
    assert body(v.emit_c_expr(v.sin(a + b + ga), [a, b, ga])) == "sin((alpha + beta + ga))"
    x = p.symbol("x")
    for expr, message in [
        (p.symbol("pi") * x, "symbol 'pi' is not listed in the vars/var_names parameter"),
        (v.asinh(x), "function 'asinh' has no C math.h equivalent"),
        (p.func("max", [x]), "function 'max' has no C math.h equivalent"),
        (v.piecewise([(p.integer(1), x)], x),
         "expression node not supported in C emission: expected a Predicate node in condition position"),
    ]:
        with pytest.raises(ValueError) as info:
            v.emit_c_expr(expr, x)
        assert str(info.value) == message
    with pytest.raises(ValueError, match=r"^expression node not supported in C emission: Predicate \{ kind: Gt"):
        v.emit_c_expr(p.gt(x, p.integer(0)), x)


def test_emit_c_texts_and_argument_forms(pool):
    p, x, y = pool
    poly = x**2 + 1
    want = "double eval_poly(double x) {\n    return 1.0 + x * (0.0 + x * (1.0));\n}\n"
    assert v.emit_c(poly, x) == v.emit_c(poly, [x]) == v.emit_c(poly, (x,)) == want
    assert body(v.emit_c(p.integer(0), x)) == "0.0"
    assert body(v.emit_c(p.integer(5), x)) == "5.0"
    assert v.emit_c(poly, x, var_name="t", fn_name="g").startswith("double g(double t) {")
    assert v.emit_c_expr(v.sin(x), x, var_names="t") == "double f(double t) {\n    return sin(t);\n}\n"
    assert v.emit_c_expr(x**2, [x**2]) == "double f(double v) {\n    return v;\n}\n"
    assert v.emit_c_vec([v.sin(x), v.cos(x)], x) == (
        "void eval_vec(double x, double *out) {\n    out[0] = sin(x);\n    out[1] = cos(x);\n}\n")
    errors = [
        (lambda: v.emit_c(poly, [x, y]), TypeError,
         "var must be a single Expr (or a one-element list/tuple); got a sequence of length 2. "
         "emit_c only supports univariate polynomials."),
        (lambda: v.emit_c(poly, "x"), TypeError,
         "var must be an Expr (the polynomial variable), or a one-element list/tuple containing one, "
         "e.g. emit_c(expr, x) or emit_c(expr, [x])"),
        (lambda: v.emit_c(x * p.rational(1, 2), x), ValueError,
         "non-integer coefficient (rational or float) in polynomial"),
        (lambda: v.emit_c_expr(x, 5), TypeError, "vars must be an Expr or a list of Expr"),
        (lambda: v.emit_c_expr(x, [x, 1]), TypeError, "vars must be an Expr or a list of Expr"),
        (lambda: v.emit_c_expr(x, x, var_names=5), TypeError, "var_names must be a str or list of str"),
        (lambda: v.emit_c_expr(x, x, var_names=["a", 1]), TypeError, "var_names must be a str or list of str"),
        (lambda: v.emit_c_expr(x, [x, y], var_names=["a"]), ValueError,
         "vars and var_names must have the same length (got 2 and 1)"),
        (lambda: v.emit_c_vec([], 5), ValueError, "emit_c_vec requires at least one expression"),
    ]
    for call, cls, message in errors:
        with pytest.raises(cls) as info:
            call()
        assert str(info.value) == message


NOT_C_NAMES = ["", "9x", "x y", "x);system(\"id\");double g(", "a-b", "α", "int", "return", "_Bool", "double"]


@pytest.mark.parametrize("name", NOT_C_NAMES)
def test_names_that_are_not_c_identifiers_are_refused(name):
    p = v.ExprPool()
    x = p.symbol("x")
    calls = [
        lambda: v.emit_c(x**2, x, var_name=name),
        lambda: v.emit_c(x**2, x, fn_name=name),
        lambda: v.emit_c_expr(x, x, var_names=name),
        lambda: v.emit_c_expr(x, x, fn_name=name),
        lambda: v.emit_c_vec([x], x, var_names=[name]),
        lambda: v.emit_c_vec([x], x, fn_name=name),
    ]
    if name:
        # A symbol's own name becomes the parameter when no names are given.
        s = p.symbol(name)
        calls.append(lambda: v.emit_c_expr(s, s))
    for call in calls:
        with pytest.raises(ValueError, match=r"must (be a C identifier|not be a C keyword)"):
            call()


# Words a C compiler already knows after #include <math.h>: keywords, math.h
# macros, types and functions (all three float forms), built-in library
# functions, main, and identifiers reserved to the implementation.
RESERVED_C_NAMES = [
    ("while", "a C keyword"), ("asm", "a C keyword"), ("NAN", "a macro of math.h"),
    ("INFINITY", "a macro of math.h"), ("FP_ZERO", "a macro of math.h"), ("HUGE_VAL", "a macro of math.h"),
    ("isnan", "a macro of math.h"), ("M_PI", "a macro of math.h"), ("math_errhandling", "a macro of math.h"),
    ("float_t", "a type of math.h"), ("double_t", "a type of math.h"), ("expm1", "a function math.h declares"),
    ("sinf", "a function math.h declares"), ("lgammal", "a function math.h declares"),
    ("y0", "a function math.h declares"), ("main", "a C library function or main"),
    ("abs", "a C library function or main"), ("printf", "a C library function or main"),
    ("__asm__", "reserves for the implementation"), ("__LINE__", "reserves for the implementation"),
    ("__x", "reserves for the implementation"), ("_Foo", "reserves for the implementation"),
]


@pytest.mark.parametrize("name,why", RESERVED_C_NAMES)
def test_words_c_already_knows_are_refused(name, why):
    p = v.ExprPool()
    x = p.symbol("x")
    calls = [lambda: v.emit_c(x**2, x, var_name=name), lambda: v.emit_c(x**2, x, fn_name=name),
             lambda: v.emit_c_expr(x, x, var_names=name), lambda: v.emit_c_vec([x], x, fn_name=name)]
    s = p.symbol(name)
    calls.append(lambda: v.emit_c_expr(s, s))  # the symbol's own name as the parameter
    for call in calls:
        with pytest.raises(ValueError, match=f"must not be .*{why}.*, got '{name}'$"):
            call()


def test_names_that_pass_the_check_compile(tmp_path):
    """Near misses of the refused words, in every role, compile with
    -Wall -Werror next to each other."""
    p = v.ExprPool()
    rng = random.Random(17)
    stems = ["NAN", "INFINITY", "main", "abs", "while", "sin", "isnan", "float_t", "y0", "out", "f", "M_PI"]
    names = sorted({rng.choice(["", "my_"]) + stem + rng.choice(["_", "2", "x", "_t"]) for stem in stems for _ in range(3)})
    names += ["_x", "_t", "x_"]  # a lone underscore and a small letter is free at block scope
    source = ""
    for i, name in enumerate(names):
        s, t = p.symbol(name), p.symbol(f"t{i}")
        e = v.sin(s) ** 2 + s * t
        source += v.emit_c_expr(e, [s, t], fn_name=f"e{i}")
        if not name.startswith("_"):
            source += v.emit_c(s**3 - 2, s, var_name=name, fn_name=name)
            source += v.emit_c_vec([e, v.exp(t)], [s, t], fn_name=name + "_vec")
    lib = compile_library(tmp_path, source)
    fn = lib.e0
    fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double, ctypes.c_double]
    assert close(fn(0.5, 2.0), math.sin(0.5) ** 2 + 1.0, 1e-15)


def test_emit_c_is_linear_and_budgeted():
    p = v.ExprPool()
    x = p.symbol("x")
    text = v.emit_c(x**200000 + 1, x)
    assert text.count("x * (") == 200000 and text.count(")") == 200001 and len(text) < 2_500_000
    v.push_budget(max_steps=1000)
    try:
        with pytest.raises(v.BudgetExceededError):
            v.emit_c(x**200000 + 1, x)
    finally:
        v.pop_budget()
    v.request_cancel()
    try:
        with pytest.raises(v.BudgetExceededError):
            v.emit_c(x**20 + 1, x)
    finally:
        v.clear_cancel()
    for call in [lambda n: v.emit_c(x**5 + 1, x, var_name=n), lambda n: v.emit_c(x**5 + 1, x, fn_name=n),
                 lambda n: v.emit_c_expr(x, x, var_names=n), lambda n: v.emit_c_vec([x], x, fn_name=n)]:
        with pytest.raises(ValueError, match=r"must be at most 255 bytes long \(got 1000000\)$"):
            call("a" * 10**6)


# Identifiers that would still change the program: a function named like a
# math.h call of its own body calls itself, and a parameter named like another
# parameter, the output array or a temporary redeclares it.
CLASHING_C_NAMES = [
    (lambda x, y: v.emit_c_expr(v.sin(x), x, fn_name="sin"), "fn_name must not be a function math.h declares"),
    (lambda x, y: v.emit_c_expr(x**4, x, fn_name="pow"), "fn_name must not be a function math.h declares"),
    (lambda x, y: v.emit_c_vec([v.abs(x)], x, fn_name="fabs"), "fn_name must not be a function math.h declares"),
    (lambda x, y: v.emit_c(x**2, x, fn_name="tgamma"), "fn_name must not be a function math.h declares"),
    (lambda x, y: v.emit_c_expr(x * y, [x, y], var_names=["a", "a"]), "var_names must be distinct"),
    (lambda x, y: v.emit_c_vec([x, y], [x, y], var_names=["out", "y"]), "the output array"),
    (lambda x, y: v.emit_c_expr(x, x, var_names="_t0"), "a temporary"),
    (lambda x, y: v.emit_c_expr(x, x, var_names="exp"), "var_names must not be a function math.h declares"),
]


@pytest.mark.parametrize("call,message", CLASHING_C_NAMES)
def test_names_that_collide_in_the_emitted_c_are_refused(pool, call, message):
    p, x, y = pool
    with pytest.raises(ValueError, match=message):
        call(x, y)
    # The same shapes with free names are emitted.
    assert v.emit_c_expr(x * y, [x, y], var_names=["out", "_t"], fn_name="sine")


def test_stablehlo_function_names_are_checked(pool):
    p, x, _ = pool
    assert "@main.f$1(" in v.to_stablehlo(x, [x], fn_name="main.f$1")
    for name in ["", "f(x)", "1f", "f g", "f}"]:
        with pytest.raises(ValueError, match="must be a StableHLO function name"):
            v.to_stablehlo(x, [x], fn_name=name)


def test_other_pools_and_deep_expressions_are_refused(pool):
    p, x, _ = pool
    z = v.ExprPool().symbol("z")
    for call in [lambda: v.horner(x, z), lambda: v.emit_c(x, z), lambda: v.emit_c(x, [z]),
                 lambda: v.emit_c_expr(x, [z]), lambda: v.emit_c_vec([x, z], x),
                 lambda: v.emit_c_vec([x], [z]), lambda: v.to_stablehlo(x, [z]),
                 lambda: v.plot_svg(x, z, 0, 1)]:
        with pytest.raises(v.PoolError):
            call()
    deep = x
    for _ in range(2100):
        deep = v.sin(deep)
    for call in [lambda: v.horner(deep, x), lambda: v.emit_c_expr(deep, x), lambda: v.emit_c_vec([x, deep], x),
                 lambda: v.to_stablehlo(deep, [x]), lambda: v.plot_svg(deep, x, 0, 1)]:
        with pytest.raises(v.DepthLimitError):
            call()


# ---- C source: compiled and run ----------------------------------------------------

class Gen:
    """Random expressions with positive values on [0.5, 2]² and their mpmath
    twins, so that no cancellation magnifies a last-place difference."""

    def __init__(self, rng, p, x, y):
        self.rng, self.p, self.x, self.y = rng, p, x, y

    def leaf(self):
        p, r = self.p, self.rng.randrange(6)
        if r < 3:
            s = (self.x, "x") if r < 2 else (self.y, "y")
            return s[0], lambda e, n=s[1]: e[n]
        if r == 3:
            k = self.rng.randrange(1, 10)
            return p.integer(k), lambda e: mpmath.mpf(k)
        if r == 4:
            a, b = self.rng.randrange(1, 20), self.rng.randrange(1, 20)
            return p.rational(a, b), lambda e: mpmath.mpf(a) / b
        f = self.rng.uniform(0.1, 3.0)
        return p.float(f), lambda e: mpmath.mpf(f)

    def pos(self, depth):
        if depth == 0 or self.rng.random() < 0.2:
            return self.leaf()
        p, rng = self.p, self.rng
        a, fa = self.pos(depth - 1)
        kind = rng.randrange(14)
        if kind in (0, 1):
            b, fb = self.pos(depth - 1)
            if kind == 0:
                return a + b, lambda e: fa(e) + fb(e)
            return a * b, lambda e: fa(e) * fb(e)
        if kind == 2:
            k = rng.choice([-2, -1, 2, 3, 4])
            return a**k, lambda e: fa(e) ** k
        if kind == 3:
            q = rng.choice([(1, 2), (-1, 2), (5, 3)])
            return a ** p.rational(*q), lambda e: fa(e) ** (mpmath.mpf(q[0]) / q[1])
        unit = a / (1 + a)  # in (0, 1)
        fu = lambda e: fa(e) / (1 + fa(e))  # noqa: E731
        one_arg = [
            (lambda: v.exp(v.sin(a)), lambda e: mpmath.exp(mpmath.sin(fa(e)))),
            (lambda: v.exp(v.cos(a)), lambda e: mpmath.exp(mpmath.cos(fa(e)))),
            (lambda: v.sqrt(a), lambda e: mpmath.sqrt(fa(e))),
            (lambda: p.func("cbrt", [a]), lambda e: mpmath.cbrt(fa(e))),
            (lambda: v.log(1 + a), lambda e: mpmath.log(1 + fa(e))),
            (lambda: v.atan(a) + v.tanh(a), lambda e: mpmath.atan(fa(e)) + mpmath.tanh(fa(e))),
            (lambda: v.erf(a) + v.erfc(a) * 2, lambda e: mpmath.erf(fa(e)) + 2 * mpmath.erfc(fa(e))),
            (lambda: v.tan(unit) + v.asin(unit), lambda e: mpmath.tan(fu(e)) + mpmath.asin(fu(e))),
            (lambda: v.acos(unit / 2) + v.sinh(unit) + v.cosh(unit),
             lambda e: mpmath.acos(fu(e) / 2) + mpmath.sinh(fu(e)) + mpmath.cosh(fu(e))),
            (lambda: v.gamma(1 + v.tanh(a)), lambda e: mpmath.gamma(1 + mpmath.tanh(fa(e)))),
        ]
        if kind < 4 + len(one_arg):
            make, f = one_arg[kind - 4]
            return make(), f
        b, fb = self.pos(depth - 1)
        two = [
            (lambda: v.max(a, b) + v.min(a, b) + v.atan2(a, b),
             lambda e: max(fa(e), fb(e)) + min(fa(e), fb(e)) + mpmath.atan2(fa(e), fb(e))),
            (lambda: self.piece(a, b), lambda e: self.piece_mp(e, fa, fb)),
        ]
        make, f = two[rng.randrange(len(two))]
        return make(), f

    def piece(self, a, b):
        p, x, y = self.p, self.x, self.y
        c = p.rational(5, 4)
        cond2 = p.pred_and([p.ge(y, c), p.pred_not(p.gt(x, p.integer(1)))])
        return v.piecewise([(p.lt(x, c), a), (cond2, b)], a * b + 2 + v.sign(y - c))

    @staticmethod
    def piece_mp(e, fa, fb):
        c = mpmath.mpf(5) / 4
        if e["x"] < c:
            return fa(e)
        if e["y"] >= c and not e["x"] > 1:
            return fb(e)
        return fa(e) * fb(e) + 2 + mpmath.sign(e["y"] - c)


def compile_library(tmp_path, source):
    src = tmp_path / "emitted.c"
    src.write_text("#include <math.h>\n\n" + source)
    lib = tmp_path / "emitted.so"
    subprocess.run(["gcc", "-std=c11", "-O1", "-Wall", "-Werror", "-shared", "-fPIC", str(src), "-o", str(lib), "-lm"],
                   check=True, capture_output=True, text=True)
    return ctypes.CDLL(str(lib))


def close(a, b, rel):
    return a == b or abs(a - b) <= rel * max(abs(a), abs(b))


def test_emitted_c_matches_the_evaluator_and_mpmath(tmp_path, pool):
    p, x, y = pool
    rng = random.Random(2024)
    gen = Gen(rng, p, x, y)
    exprs = [gen.pos(4) for _ in range(300)]
    vec_groups = [list(range(k, k + 10)) for k in range(0, 60, 10)]
    source = "".join(v.emit_c_expr(e, [x, y], fn_name=f"f{i}") for i, (e, _) in enumerate(exprs))
    source += "".join(v.emit_c_vec([exprs[i][0] for i in g], [x, y], fn_name=f"vec{k}")
                      for k, g in enumerate(vec_groups))
    lib = compile_library(tmp_path, source)
    mpmath.mp.dps = 50
    try:
        worst = 0.0
        for i, (e, f) in enumerate(exprs):
            fn = getattr(lib, f"f{i}")
            fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double, ctypes.c_double]
            for _ in range(3):
                xv, yv = rng.uniform(0.5, 2), rng.uniform(0.5, 2)
                got = fn(xv, yv)
                if "cbrt" not in str(e):  # the evaluator has no cube root; mpmath checks it
                    want = v.eval_expr(e, {x: xv, y: yv})
                    assert close(got, want, 1e-13), (i, str(e), xv, yv, got, want)
                exact = f({"x": mpmath.mpf(xv), "y": mpmath.mpf(yv)})
                err = float(abs(got - exact) / abs(exact))
                worst = max(worst, err)
                assert err <= 1e-12, (i, str(e), xv, yv, got, exact)
        out = (ctypes.c_double * 10)()
        for k, g in enumerate(vec_groups):
            fn = getattr(lib, f"vec{k}")
            fn.restype, fn.argtypes = None, [ctypes.c_double, ctypes.c_double, ctypes.POINTER(ctypes.c_double)]
            fn(1.25, 0.75, out)
            for j, i in enumerate(g):
                exact = exprs[i][1]({"x": mpmath.mpf(1.25), "y": mpmath.mpf(0.75)})
                assert float(abs(out[j] - exact) / abs(exact)) <= 1e-12
    finally:
        mpmath.mp.dps = 15


def test_emitted_rounding_and_named_math_functions(tmp_path, pool):
    p, x, _ = pool
    cases = [
        (v.floor(3 * x) + v.ceil(3 * x) + v.round(3 * x), lambda t: math.floor(3 * t) + math.ceil(3 * t)
         + math.floor(abs(3 * t) + 0.5) * math.copysign(1, t)),
        (p.func("exp2", [x]) + p.func("log2", [x]) + p.func("log10", [x]),
         lambda t: 2**t + math.log2(t) + math.log10(t)),
        (v.abs(x - p.rational(5, 4)) * v.sign(x - 1), lambda t: abs(t - 1.25) * ((t > 1) - (t < 1))),
        # An odd exponent beyond 2^53 keeps the base's sign.
        (x ** (2**60 + 1), lambda t: math.copysign(0.0 if abs(t) < 1 else 1.0 if abs(t) == 1 else math.inf, t)),
    ]
    source = "".join(v.emit_c_expr(e, x, fn_name=f"g{i}") for i, (e, _) in enumerate(cases))
    lib = compile_library(tmp_path, source)
    rng = random.Random(3)
    for i, (e, f) in enumerate(cases):
        fn = getattr(lib, f"g{i}")
        fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double]
        points = [rng.uniform(0.1, 3) for _ in range(20)] + [0.5, 1.5, 1.0, 0.999999, 1.000001, -1.0, -2.5]
        for t in points if i != 1 else [t for t in points if t > 0]:  # logarithms: positive points
            assert close(fn(t), f(t), 1e-14), (str(e), t)


def test_emitted_powers_equal_the_compiled_batch(tmp_path, pool):
    """Powers the batch computes by products, reciprocal or square root give
    the same doubles in the emitted C, special values included (√−0 is +0,
    √−∞ is +∞ as with pow); other exponents fall back on pow."""
    p, x, _ = pool
    exps = [p.integer(k) for k in (-1, 2, 3, 4)] + [p.rational(1, 2)]
    values = [-1.0, 2.0, 3.0, 4.0, 0.5]
    # The reference is the C library's pow itself: NumPy's power may be its
    # own vector form, some ulp off (as on AVX-512 machines).
    source = "".join(v.emit_c_expr(x**e, x, fn_name=f"p{i}") for i, e in enumerate(exps))
    lib = compile_library(tmp_path, source + "double ref_pow(double b, double e) { return pow(b, e); }\n")
    lib.ref_pow.restype, lib.ref_pow.argtypes = ctypes.c_double, [ctypes.c_double, ctypes.c_double]
    rng = random.Random(11)
    points = [rng.uniform(-3, 3) * 10.0**rng.randint(-150, 150) for _ in range(200)]
    points += [0.0, -0.0, math.inf, -math.inf, math.nan, 1e308, -1e-320]
    xs = np.array(points)
    for i, e in enumerate(exps):
        fn = getattr(lib, f"p{i}")
        fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double]
        batch = np.empty(len(points))
        v.compile_expr(x**e, [x]).call_batch_buffer([xs], batch)
        got = np.array([fn(t) for t in points])
        assert np.array_equal(got.view(np.int64), batch.view(np.int64)), (str(e), got, batch)
        want = np.array([lib.ref_pow(t, values[i]) for t in points])
        assert np.array_equal(got, want, equal_nan=True) or i in (2, 3), str(e)
    assert "pow(x, 5.0)" in v.emit_c_expr(x**5, x) and "pow(x, -2.0)" in v.emit_c_expr(x**-2, x)



# Exponents the emitted C computes by products with carried rounding
# errors, and the compiler flags that choose its forms: no fused
# multiply-add (Dekker's products), the machine's own (fma where it has
# one), ISO C, which forbids contracting a*b + c, x87 arithmetic, whose
# wider intermediates leave pow's value, and reassociation without the rest
# of -ffast-math (which would fold Dekker's splitting away; gcc names it in
# a macro, clang does not). The first word is the compiler; clang's sets
# run where it is installed. -funsafe-math-optimizations itself is not
# among them: it links crtfastmath, which flushes subnormals in the whole
# test process.
LINE_POWERS = [n for n in range(-64, 65) if n <= -2 or n >= 5]
REASSOCIATE = ["-fassociative-math", "-fno-signed-zeros", "-fno-trapping-math"]
POWER_FLAGS = [["gcc", "-O2"], ["gcc", "-O2", "-march=native"], ["gcc", "-std=c11", "-O1", "-Wall", "-Werror"],
               ["gcc", "-O2", *REASSOCIATE], ["gcc", "-O2", "-march=native", *REASSOCIATE]]
if platform.machine() in ("x86_64", "AMD64", "i386", "i686"):
    POWER_FLAGS.append(["gcc", "-O2", "-march=native", "-mfpmath=387"])
    POWER_FLAGS.append(["gcc", "-O2", "-mfma", *REASSOCIATE])
    # Without fma, x86 Linux computes in x87 long double; a 64-bit long
    # double leaves Dekker's products.
    POWER_FLAGS.append(["gcc", "-O2", "-mlong-double-64"])
if shutil.which("clang"):
    POWER_FLAGS += [["clang", "-O2", "-Wall", "-Werror"], ["clang", "-O2", "-Wall", "-Werror", *REASSOCIATE],
                    ["clang", "-O3", "-march=native", "-ffp-contract=fast", *REASSOCIATE]]


def power_library(tmp_path, x, flags):
    """f{i}(xs, out, n) writes x**LINE_POWERS[i] for each point; lib_pow the
    same points through the C library's pow."""
    src = "#include <math.h>\n" + "".join(v.emit_c_expr(x**n, x, fn_name=f"p{i}") for i, n in enumerate(LINE_POWERS))
    for i in range(len(LINE_POWERS)):
        src += f"void f{i}(const double *x, double *o, long n) {{ for (long j = 0; j < n; ++j) o[j] = p{i}(x[j]); }}\n"
    src += ("void lib_pow(const double *x, double e, double *o, long n) "
            "{ for (long j = 0; j < n; ++j) o[j] = pow(x[j], e); }\n")
    (tmp_path / "powers.c").write_text(src)
    lib = tmp_path / "powers.so"
    subprocess.run([*flags, "-shared", "-fPIC", str(tmp_path / "powers.c"), "-o", str(lib), "-lm"],
                   check=True, capture_output=True, text=True)
    so = ctypes.CDLL(str(lib))
    ptr = lambda a: a.ctypes.data_as(ctypes.c_void_p)  # noqa: E731
    so.lib_pow.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_void_p, ctypes.c_long]

    def run(i, xs):
        out, ref = np.empty(len(xs)), np.empty(len(xs))
        fn = getattr(so, f"f{i}")
        fn.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
        fn(ptr(xs), ptr(out), len(xs))
        so.lib_pow(ptr(xs), float(LINE_POWERS[i]), ptr(ref), len(xs))
        return out, ref
    return run


def ulp_error(got, exact):
    """|got - exact| in units of the last place of the exact value."""
    f = float(exact)
    spacing = Fraction(math.ulp(f))
    if abs(Fraction(f)) > abs(exact) and math.frexp(f)[0] in (0.5, -0.5):
        spacing /= 2  # exact lies just below a power of two
    return abs(Fraction(got) - exact) / spacing


@pytest.mark.parametrize("flags", POWER_FLAGS, ids=lambda f: " ".join(f))
def test_emitted_integer_powers_are_as_accurate_as_pow(tmp_path, pool, flags):
    """x**n for 2 <= |n| <= 64 (but 2, 3, 4) against the exact rational power:
    every result of the normal range is the correctly rounded one unless the
    exact value lies within 1e-9 ulp of a midpoint or it is pow's (powers
    beyond the range of the products are pow's), and never further from
    it than pow's; results pow gives at the ends of the range (overflow,
    underflow, subnormals) and the special bases are pow's bits."""
    p, x, _ = pool
    run = power_library(tmp_path, x, flags)
    rng = random.Random(112)
    special = [0.0, -0.0, math.inf, -math.inf, math.nan, 1.0, -1.0, 5e-324, -2.5e-310, 2.2250738585072014e-308,
               1.7976931348623157e308, -1.7976931348623157e308, 1 + 2.0**-52, -(1 - 2.0**-53)]
    for i, n in enumerate(LINE_POWERS):
        # log2|x| spread so that |x|^n covers the whole double range and
        # beyond, bases of few bits (exact powers, midpoints) and bases next
        # to 1, each sign.
        wide = [rng.choice((1, -1)) * 2.0 ** (rng.uniform(-1100, 1100) / abs(n)) for _ in range(300)]
        short = [rng.choice((1, -1)) * rng.randrange(1, 2**12) * 2.0 ** rng.randrange(-30, 20) for _ in range(40)]
        near = [s * (1 + k * 2.0**-52) for k in range(-8, 9) for s in (1, -1)]
        # The two ends of the range the products handle, and just beyond.
        edges = [2.0 ** (e / abs(n)) * (1 + d) for e in (-968, 995) for d in (-1e-12, 0, 1e-12)]
        xs = np.array(special + wide + short + near + edges)
        got, ref = run(i, xs)
        for t, g, r in zip(xs.tolist(), got.tolist(), ref.tolist()):
            if not (math.isfinite(r) and abs(r) >= 2.2250738585072014e-308) or t == 0 or not math.isfinite(t):
                assert math.isnan(g) and math.isnan(r) or struct_bits(g) == struct_bits(r), (n, t, g, r)
                continue
            assert math.isfinite(g), (n, t, g, r)
            exact = Fraction(t) ** n
            err, err_pow = ulp_error(g, exact), ulp_error(r, exact)
            near_midpoint = abs(err - Fraction(1, 2)) <= Fraction(1, 10**9)
            assert err <= Fraction(1, 2) or near_midpoint or g == r, (n, t, g, r, float(err))
            assert err <= err_pow + Fraction(1, 10**9), (n, t, g, r, float(err), float(err_pow))


def struct_bits(d):
    return np.array([d]).view(np.int64)[0]


@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64"), reason="x86-64 compiler flags")
def test_the_preprocessor_picks_the_power_form_the_flags_allow(tmp_path, pool):
    """fma where the compiler has it; where it has none, x87 long double
    for short chains (Dekker's products if long double is not the x87
    format) and pow for long ones; pow under x87 arithmetic for doubles and
    -ffast-math; half-precision arithmetic (evaluation method 16) leaves
    doubles in double, so fma stands there."""
    p, x, _ = pool
    cases = [(["-O2"], "x87", "pow"), (["-std=c11", "-O2"], "x87", "pow"), (["-O2", "-mlong-double-64"], "dekker", "pow"),
             (["-O2", "-mfma"], "fma", "fma"),
             (["-O2", "-mfma", "-mfpmath=387"], "pow", "pow"),
             (["-O2", "-mfma", "-mavx512fp16"], "fma", "fma"), (["-O2", "-mfma", "-ffast-math"], "pow", "pow"),
             (["-O2", *REASSOCIATE], "pow", "pow"), (["-O2", "-mfma", "-funsafe-math-optimizations"], "pow", "pow")]
    src = tmp_path / "forms.c"
    src.write_text("#include <math.h>\n" + v.emit_c_expr(x**-6, x, fn_name="short_chain")
                   + v.emit_c_expr(x**63, x, fn_name="long_chain"))
    for flags, short, long in cases:
        text = subprocess.run(["gcc", *flags, "-E", "-P", str(src)], check=True, capture_output=True, text=True).stdout
        for name, want in (("short_chain", short), ("long_chain", long)):
            body = text[text.index(f"double {name}("):]
            body = body[:body.index("\n}")]
            got = ("fma" if "fma(" in body else "dekker" if "134217729.0" in body
                   else "x87" if "long double" in body else "pow")
            assert got == want, (flags, name, body)


@pytest.mark.parametrize("flags", [f[1:] for f in POWER_FLAGS[:2]], ids=lambda f: " ".join(f))
def test_emitted_powers_share_bases_across_outputs(tmp_path, pool, flags):
    """Powers of one shared base in several outputs, under a piecewise
    branch and of a negative literal: each output within its few rounding
    errors (1.5 ulp) of the exact rational value."""
    p, x, y = pool
    b = x + y
    exprs = [b**7, b**-5 * b**7, b**7 + 1, p.float(-0.3) ** 9 * x, x**64 * y**-64,
             v.piecewise([(p.lt(x, p.integer(1)), b**-6)], b**6)]
    # b is the rounded sum: its powers are exact powers of that double.
    exact = [lambda s, t, b: b**7, lambda s, t, b: b**2, lambda s, t, b: b**7 + 1,
             lambda s, t, b: Fraction(-0.3) ** 9 * s, lambda s, t, b: s**64 / t**64,
             lambda s, t, b: b ** (-6 if s < 1 else 6)]
    src = tmp_path / "shared.c"
    src.write_text("#include <math.h>\n" + v.emit_c_vec(exprs, [x, y], fn_name="outs"))
    lib = tmp_path / "shared.so"
    subprocess.run(["gcc", *flags, "-Wall", "-Werror", "-shared", "-fPIC", str(src), "-o", str(lib), "-lm"],
                   check=True, capture_output=True, text=True)
    fn = ctypes.CDLL(str(lib)).outs
    fn.restype, fn.argtypes = None, [ctypes.c_double, ctypes.c_double, ctypes.POINTER(ctypes.c_double)]
    out = (ctypes.c_double * len(exprs))()
    rng = random.Random(5)
    for _ in range(200):
        s, t = rng.uniform(0.25, 2), rng.uniform(0.25, 2)
        fn(s, t, out)
        for k, f in enumerate(exact):
            want = f(Fraction(s), Fraction(t), Fraction(s + t))
            assert abs(Fraction(out[k]) - want) <= abs(want) * Fraction(3, 2**52), (k, s, t, out[k], float(want))

def test_emitted_horner_matches_numpy_polyval(tmp_path, pool):
    p, x, _ = pool
    rng = random.Random(7)
    polys = []
    for _ in range(100):
        coeffs = [rng.randrange(-9, 10) for _ in range(rng.randrange(1, 10))]
        polys.append((coeffs, p.add([p.integer(c) * x**k for k, c in enumerate(coeffs)] + [p.integer(0)])))
    lib = compile_library(tmp_path, "".join(v.emit_c(e, x, fn_name=f"h{i}") for i, (_, e) in enumerate(polys)))
    points = np.arange(-5.0, 6.0)
    for i, (coeffs, _) in enumerate(polys):
        fn = getattr(lib, f"h{i}")
        fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double]
        want = np.polyval(coeffs[::-1], points)
        assert [fn(t) for t in points] == list(want), coeffs


# ---- StableHLO --------------------------------------------------------------------

def module_lines(text):
    return text.split("\n")[2:-3]


def test_stablehlo_texts(pool):
    p, x, y = pool
    assert v.to_stablehlo(v.sin(x), [x]) == (
        "module {\n  func.func @vantorel_fn(%arg0: tensor<f64>) -> tensor<f64> {\n"
        "    %v0 = stablehlo.sine %arg0 : tensor<f64>\n    return %v0 : tensor<f64>\n  }\n}")
    cases = [
        (x**2, ["%v0 = stablehlo.multiply %arg0, %arg0 : tensor<f64>"]),
        (x**3, ["%v0 = stablehlo.multiply %arg0, %arg0 : tensor<f64>", "%v1 = stablehlo.multiply %v0, %arg0 : tensor<f64>"]),
        (x**1, [""]),
        (x**-1, ["%v0 = stablehlo.constant dense<1.0> : tensor<f64>", "%v1 = stablehlo.divide %v0, %arg0 : tensor<f64>"]),
        (p.add([x, y, p.integer(1)]), None),
        (p.integer(10**16) * x, ["%v0 = stablehlo.constant dense<1.0e16> : tensor<f64>",
                                 "%v1 = stablehlo.multiply %arg0, %v0 : tensor<f64>"]),
        (x, [""]),
    ]
    for expr, want in cases:
        text = v.to_stablehlo(expr, [x, y])
        lines = [line.strip() for line in module_lines(text)]
        if want is None:  # a sum of three terms: two adds, left to right
            assert [re.sub(r"%\w+", "%", line) for line in lines[-2:]] == ["% = stablehlo.add %, % : tensor<f64>"] * 2
            assert lines[-1].split(" ")[3].rstrip(",") == lines[-2].split(" ")[0]
        else:
            assert lines == want, text
    z = p.symbol("z")
    for bad, message in [
        (v.asin(x), "asin(x): function 'asin' has no StableHLO lowering"),
        (z * v.sin(x), "z: symbol 'z' is not among the inputs"),
        (v.piecewise([(p.lt(x, y), x)], y), "piecewise definitions"),
        (p.float(float("inf")) * x, "the constant is not finite in double precision"),
        (v.atan2(x, y), "function 'atan2' with 2 arguments has no StableHLO lowering"),
    ]:
        with pytest.raises(ValueError, match="^to_stablehlo cannot lower .*" + re.escape(message)):
            v.to_stablehlo(bad, [x, y])
    assert "%v0 = stablehlo.sine %arg1" in v.to_stablehlo(v.sin(x), [x, x])
    assert "(%arg0: tensor<f64>, %arg1: tensor<f64>)" in v.to_stablehlo(v.sin(x), [x, x])


def ieee(f):
    """The operation with IEEE results where Python's math raises."""
    def g(*a):
        try:
            return f(*a)
        except (ValueError, ZeroDivisionError):
            return math.nan
        except OverflowError:
            return math.inf
    return g


def hlo_log(a):
    return -math.inf if a == 0 else math.log(a)


def hlo_sign(a):
    return a if a == 0 or math.isnan(a) else math.copysign(1.0, a)


HLO_UNARY = {k: ieee(f) for k, f in {
    "sine": math.sin, "cosine": math.cos, "exponential": math.exp, "log": hlo_log,
    "abs": abs, "sqrt": math.sqrt, "tanh": math.tanh, "negate": lambda a: -a,
    "exponential_minus_one": math.expm1, "sign": hlo_sign}.items()}
HLO_BINARY = {k: ieee(f) for k, f in {
    "add": lambda a, b: a + b, "subtract": lambda a, b: a - b, "multiply": lambda a, b: a * b,
    "divide": lambda a, b: a / b, "power": math.pow}.items()}
HLO_LINE = re.compile(r"^(%\w+) = stablehlo\.(\w+) (.*) : tensor<f64>$")
HLO_COMPARE = re.compile(r"^(%\w+) = stablehlo\.compare LT, (%\w+), (%\w+), FLOAT : "
                         r"\(tensor<f64>, tensor<f64>\) -> tensor<i1>$")
HLO_SELECT = re.compile(r"^(%\w+) = stablehlo\.select (%\w+), (%\w+), (%\w+) : tensor<i1>, tensor<f64>$")


def run_stablehlo(text, args):
    """Evaluates the emitted module: one scalar per SSA value, each defined
    once and before its first use."""
    head = re.search(r"func\.func @\w+\((.*)\) -> tensor<f64> \{", text)
    params = [s.split(":")[0] for s in head.group(1).split(", ")] if head.group(1) else []
    env = dict(zip(params, args))

    def define(name, value):
        assert name not in env, name
        env[name] = value

    for line in module_lines(text):
        line = line.strip()
        if not line:
            continue
        if m := HLO_COMPARE.match(line):
            define(m.group(1), env[m.group(2)] < env[m.group(3)])
            continue
        if m := HLO_SELECT.match(line):
            define(m.group(1), env[m.group(3)] if env[m.group(2)] else env[m.group(4)])
            continue
        name, op, rest = HLO_LINE.match(line).groups()
        if op == "constant":
            define(name, float(re.fullmatch(r"dense<(.*)>", rest).group(1)))
        elif op in HLO_UNARY:
            define(name, HLO_UNARY[op](env[rest]))
        else:
            a, b = rest.split(", ")
            define(name, HLO_BINARY[op](env[a], env[b]))
    return env[re.search(r"return (%\w+) : tensor<f64>", text).group(1)]


def test_stablehlo_hyperbolic_functions_and_integer_powers_are_accurate(pool):
    """sinh and cosh near 0 and at the end of the double range, and integer
    powers whose exponent a double cannot hold, against mpmath."""
    p, x, _ = pool
    mpmath.mp.dps = 40
    sinh, cosh = v.to_stablehlo(v.sinh(x), [x]), v.to_stablehlo(v.cosh(x), [x])
    points = [0.0, 1e-300, 1e-10, -1e-10, 3e-8, 0.3, -1.5, 19.9, 22.0, -25.0, 300.0, 709.9, -710.0, 710.4]
    for t in points:
        for text, f in [(sinh, mpmath.sinh), (cosh, mpmath.cosh)]:
            got, want = run_stablehlo(text, [t]), f(mpmath.mpf(t))
            assert got == want or abs(got - want) <= 4e-16 * abs(want), (text.split()[5], t, got)
    for t in [711.0, -711.0, math.inf, -math.inf]:
        assert run_stablehlo(sinh, [t]) == math.copysign(math.inf, t) and run_stablehlo(cosh, [t]) == math.inf
    assert math.isnan(run_stablehlo(sinh, [math.nan]))
    rng = random.Random(9)
    exponents = [3, -3, 5, 7, 63, 64, 65, -65, 2**53 + 1, 2**53 + 2, -(2**53 + 1), 2**60 + 1, 10**30 + 1, -(10**30)]
    for n in exponents:
        text = v.to_stablehlo(x**n, [x])
        assert "power" not in text if abs(n) <= 64 else "power" in text
        # Bases near 1 in both directions (a double next to 1 may already
        # overflow or underflow the power) and random ones of either sign.
        near_one = [1 + k * 2.0**-52 for k in (1, 2, 3)] + [1 - k * 2.0**-53 for k in (1, 2, 3)]
        spread = [math.exp(rng.uniform(-1, 1) * 700 / abs(n)) for _ in range(6)]
        for t in [s * b for b in near_one + spread + [1.0] for s in (1, -1)]:
            got, want = run_stablehlo(text, [t]), mpmath.mpf(t) ** n
            if 2.3e-308 < abs(want) < 1.7e308:
                # |n| beyond 2^53 is rounded in pow's exponent: a relative
                # error up to |n log t|·2^-53 < 1e-13.
                assert abs(got - want) <= 2e-13 * abs(want), (n, t, got, want)
            elif abs(want) > 1.8e308 or abs(want) < 1e-330:
                assert got == (math.copysign(math.inf if abs(want) > 1 else 0.0, want)), (n, t, got, want)


def test_stablehlo_runs_like_the_evaluator(pool):
    p, x, y = pool
    rng = random.Random(11)

    def gen(depth):
        if depth == 0 or rng.random() < 0.25:
            return rng.choice([x, y, p.integer(rng.randrange(1, 6)), p.rational(rng.randrange(1, 9), 7), p.float(0.3)])
        a = gen(depth - 1)
        k = rng.randrange(10)
        if k < 2:
            return p.add([a, gen(depth - 1), gen(depth - 1)]) if k == 0 else p.mul([a, gen(depth - 1)])
        if k == 2:
            return a ** rng.choice([-1, 0, 1, 2, 3, -2])
        u = a / (1 + a)
        return [v.sin(a), v.cos(a), v.exp(u), v.log(a), v.abs(v.sin(a)), v.sqrt(a), v.tanh(a),
                v.tan(u), v.sinh(u) + v.cosh(u)][rng.randrange(9) if k > 3 else 0]

    for _ in range(300):
        e = gen(4)
        text = v.to_stablehlo(e, [x, y])
        assert text, str(e)
        for _ in range(3):
            xv, yv = rng.uniform(0.5, 2), rng.uniform(0.5, 2)
            got = run_stablehlo(text, [xv, yv])
            try:
                want = v.eval_expr(e, {x: xv, y: yv})
            except ValueError:  # the evaluator refuses a value that is not finite
                assert not math.isfinite(got), (str(e), text)
                continue
            assert close(got, want, 1e-12), (str(e), text)


# ---- the three numeric emitters on shared DAGs ----------------------------------------

class DagGen:
    """Expressions built from a growing list of sub-expressions, so that
    later ones reuse earlier nodes (a DAG, not a tree), with an mpmath twin
    evaluated once per node. Values are kept in [0.05, 20] at a probe point
    (a value that leaves it is mapped back by u/(1 + u) or 1 + u), so no
    cancellation and no steep function magnifies a last-place error."""

    def __init__(self, rng, p, x, y):
        self.rng, self.p = rng, p
        self.nodes = [(x, lambda e: e["x"]), (y, lambda e: e["y"]),
                      (p.rational(3, 7), lambda e: mpmath.mpf(3) / 7), (p.integer(2), lambda e: mpmath.mpf(2))]
        self.probe = {"x": mpmath.mpf(1.25), "y": mpmath.mpf(0.75)}

    def pick(self):
        # Recent nodes more often: deeper expressions.
        n = len(self.nodes)
        return self.nodes[max(0, n - 1 - int(self.rng.expovariate(0.3)))]

    def step(self):
        p, rng = self.p, self.rng
        (a, fa), (b, fb) = self.pick(), self.pick()
        half = p.rational(1, 2)
        ops = [
            (lambda: a + b, lambda e: fa(e) + fb(e)),
            (lambda: a * b, lambda e: fa(e) * fb(e)),
            (lambda: a**2, lambda e: fa(e) ** 2),
            (lambda: a**3 * b**-1, lambda e: fa(e) ** 3 / fb(e)),
            (lambda: a**-2 + a**5, lambda e: fa(e) ** -2 + fa(e) ** 5),
            (lambda: a**half, lambda e: mpmath.sqrt(fa(e))),
            (lambda: v.exp(v.sin(a)), lambda e: mpmath.exp(mpmath.sin(fa(e)))),
            (lambda: v.exp(v.cos(a)) * b, lambda e: mpmath.exp(mpmath.cos(fa(e))) * fb(e)),
            (lambda: v.log(1 + a), lambda e: mpmath.log(1 + fa(e))),
            (lambda: v.sqrt(a) + v.tanh(b), lambda e: mpmath.sqrt(fa(e)) + mpmath.tanh(fb(e))),
            (lambda: v.sinh(a) + v.cosh(b), lambda e: mpmath.sinh(fa(e)) + mpmath.cosh(fb(e))),
            (lambda: v.tan(a / (1 + a)), lambda e: mpmath.tan(fa(e) / (1 + fa(e)))),
            (lambda: v.abs(a) * v.exp(-b), lambda e: fa(e) * mpmath.exp(-fb(e))),
        ]
        make, f = ops[rng.randrange(len(ops))]
        node = make()
        size = abs(f(self.probe))
        if size > 20:
            node, f = node / (1 + node), (lambda g: lambda e: g(e) / (1 + g(e)))(f)
        elif size < 0.05:
            node, f = 1 + node, (lambda g: lambda e: 1 + g(e))(f)
        memo = {}

        def cached(e, g=f):
            key = (e["x"], e["y"])
            if key not in memo:
                memo[key] = g(e)
            return memo[key]

        self.nodes.append((node, cached))
        return node, cached


def test_c_stablehlo_and_jit_agree_with_mpmath_on_shared_dags(tmp_path, pool):
    p, x, y = pool
    rng = random.Random(4242)
    mpmath.mp.dps = 30
    exprs = []
    for _ in range(200):
        gen = DagGen(rng, p, x, y)
        for _ in range(rng.randrange(4, 12)):
            e = gen.step()
        exprs.append(e)
    # Three translation units, compiled separately.
    lib_parts = [exprs[i::3] for i in range(3)]
    libs = []
    for k, part in enumerate(lib_parts):
        sub = tmp_path / f"tu{k}"
        sub.mkdir()
        libs.append(compile_library(sub, "".join(v.emit_c_expr(e, [x, y], fn_name=f"f{k}_{i}")
                                                 for i, (e, _) in enumerate(part))))
    points = [(1.25, 0.75)] + [(rng.uniform(0.5, 2), rng.uniform(0.5, 2)) for _ in range(2)]
    shared = 0
    for k, part in enumerate(lib_parts):
        for i, (e, f) in enumerate(part):
            c_fn = getattr(libs[k], f"f{k}_{i}")
            c_fn.restype, c_fn.argtypes = ctypes.c_double, [ctypes.c_double, ctypes.c_double]
            hlo = v.to_stablehlo(e, [x, y])
            jit = v.compile_expr(e, [x, y])
            shared += "_t" in v.emit_c_expr(e, [x, y])
            for xv, yv in points:
                exact = f({"x": mpmath.mpf(xv), "y": mpmath.mpf(yv)})
                for name, got in [("C", c_fn(xv, yv)), ("StableHLO", run_stablehlo(hlo, [xv, yv])),
                                  ("JIT", jit([xv, yv]))]:
                    assert abs(got - exact) <= 1e-12 * abs(exact), (name, str(e), xv, yv, got, exact)
    assert shared > 100  # most of the family shares nodes


def test_a_deep_shared_dag_gives_short_texts(tmp_path, pool):
    """e -> e*e + 1 thirty times is a 61-node DAG whose tree has 2^30
    leaves; each emitter writes one temporary or value per shared node."""
    p, x, _ = pool
    e, bounded = x, x
    quarter = p.rational(1, 4)
    for _ in range(30):
        e = e * e + 1
        bounded = bounded * bounded / 2 + quarter  # maps [0, 1] into itself
    c_text, hlo = v.emit_c_expr(e, x, fn_name="grow"), v.to_stablehlo(e, [x])
    assert len(c_text) < 10_000 and len(hlo) < 10_000
    assert c_text.count("double _t") == 29  # the root is returned directly
    lib = compile_library(tmp_path, c_text + v.emit_c_expr(bounded, x, fn_name="settle")
                          + v.emit_c_expr(v.sin(x + p.integer(12345678901234)) ** 0, x, fn_name="unit"))
    mpmath.mp.dps = 30
    for t in [0.0, 0.3, 0.9]:
        want = mpmath.mpf(t)
        for _ in range(30):
            want = want * want / 2 + mpmath.mpf(1) / 4
        for fn_name, text in [("settle", None)]:
            fn = getattr(lib, fn_name)
            fn.restype, fn.argtypes = ctypes.c_double, [ctypes.c_double]
            assert abs(fn(t) - want) <= 1e-14 * want
        assert abs(run_stablehlo(v.to_stablehlo(bounded, [x]), [t]) - want) <= 1e-14 * want
    lib.grow.restype, lib.grow.argtypes = ctypes.c_double, [ctypes.c_double]
    assert lib.grow(0.0) == math.inf and lib.grow(-0.0) == math.inf
    lib.unit.restype, lib.unit.argtypes = ctypes.c_double, [ctypes.c_double]
    assert lib.unit(3.0) == 1.0


@pytest.mark.skipif(shutil.which("stablehlo-opt") is None, reason="stablehlo-opt is not installed")
def test_stablehlo_texts_parse(tmp_path, pool):
    p, x, y = pool
    for i, e in enumerate([v.sinh(x) * v.cosh(y), x ** (2**53 + 1), (x + y) ** 2 + v.tan(x + y)]):
        src = tmp_path / f"m{i}.mlir"
        src.write_text(v.to_stablehlo(e, [x, y]))
        subprocess.run(["stablehlo-opt", str(src)], check=True, capture_output=True)


# ---- SVG --------------------------------------------------------------------------

def points_of(doc):
    root = ET.fromstring(doc)
    line = root.find("{http://www.w3.org/2000/svg}polyline")
    return None if line is None else line.get("points")


def test_svg_documents(pool):
    p, x, _ = pool
    assert points_of(v.plot_svg(x**2, x, -1, 1, n_pts=3)) == "10.00,10.00 320.00,390.00 630.00,10.00"
    assert points_of(v.plot_svg(p.integer(3), x, 0, 1, n_pts=3)) == "10.00,10.00 320.00,10.00 630.00,10.00"
    assert points_of(v.plot_svg(1 / x, x, -1, 1, n_pts=3)) == "10.00,390.00 630.00,10.00"
    assert points_of(v.plot_svg(x, x, 1, -1, n_pts=3)) == "10.00,10.00 320.00,200.00 630.00,390.00"
    for n in (0, 1, 2):
        assert points_of(v.plot_svg(x, x, 0, 1, n_pts=n)) == "10.00,390.00 630.00,10.00"
    none = v.plot_svg(v.log(-1 - x**2), x, -1, 1)
    assert points_of(none) is None
    text = ET.fromstring(none).find("{http://www.w3.org/2000/svg}text")
    assert (text.get("x"), text.get("y"), text.text) == ("320", "200", "no finite values")
    assert v.plot_svg(x, x, 0, 1, width=7, height=5).startswith(
        '<svg xmlns="http://www.w3.org/2000/svg" width="7" height="5" viewBox="0 0 7 5">\n'
        '  <rect width="7" height="5" fill="#ffffff"/>\n')
    errors = [
        (dict(n_pts=10_000_001), ValueError, "n_pts must be at most 10000000 (got 10000001)"),
        (dict(lo=1.0, hi=1.0), ValueError, "lo and hi must differ (both are 1.0)"),
        (dict(lo=0.0, hi=float("inf")), ValueError, "lo and hi must be finite (got 0.0 and inf)"),
        (dict(lo=float("nan"), hi=1.0), ValueError, "lo and hi must be finite (got nan and 1.0)"),
        (dict(lo=-1.7e308, hi=1.7e308), ValueError, "hi - lo must be a finite double"),
        (dict(width=-1), OverflowError, None),
        (dict(width=2**32), OverflowError, None),
    ]
    for kwargs, cls, message in errors:
        args = {"lo": 0.0, "hi": 1.0, **kwargs}
        with pytest.raises(cls) as info:
            v.plot_svg(x, x, **args)
        assert message is None or str(info.value) == message


def expected_points(value, lo, hi, n, width=640, height=400, pad=10):
    """The plot's formulas over the samples whose value(x) is finite."""
    two = decimal.Decimal("0.01")
    xs, ys = [], []
    for i in range(n):
        t = lo + ((hi - lo) * i) / (n - 1)
        val = value(t)
        if val is not None and math.isfinite(val):
            xs.append(t)
            ys.append(val)
    y_min, y_max = min(ys), max(ys)
    y_range = y_max - y_min
    if abs(y_range) < 1e-14:
        y_range = 1.0
    plot_w, plot_h = float(width) - 2.0 * pad, float(height) - 2.0 * pad
    fmt = lambda d: str(decimal.Decimal(d).quantize(two, rounding=decimal.ROUND_HALF_EVEN))  # noqa: E731
    pts = []
    for t, val in zip(xs, ys):
        px = pad + ((t - lo) / (hi - lo)) * plot_w
        py = pad + ((y_max - val) / y_range) * plot_h
        pts.append(f"{fmt(px)},{fmt(py)}")
    return " ".join(pts)


def test_svg_points_follow_the_formulas(pool):
    p, x, _ = pool
    rng = random.Random(5)
    for _ in range(60):
        coeffs = [rng.randrange(-9, 10) for _ in range(rng.randrange(1, 7))]
        e = p.add([p.integer(c) * x**k for k, c in enumerate(coeffs)] + [p.integer(0)])
        lo, hi, n = rng.choice([(-2.0, 2.0, 17), (0.0, 4.0, 33), (3.0, -1.0, 9), (-8.0, 8.0, 65)])
        # Dyadic samples: every double operation of the evaluator is exact.
        exact = lambda t: float(sum(Fraction(c) * Fraction(t) ** k for k, c in enumerate(coeffs)))  # noqa: E731
        assert points_of(v.plot_svg(e, x, lo, hi, n_pts=n)) == expected_points(exact, lo, hi, n), coeffs


def test_svg_samples_are_the_evaluators_values(pool):
    p, x, _ = pool

    def evaluated(e):
        def value(t):
            try:
                return v.eval_expr(e, {x: t})
            except ValueError:  # no value, or not a finite one
                return None
        return value

    cases = [v.sin(3 * x) * v.exp(-x / 5) + x**2 / 10 + v.log(1 + x**2),
             v.sqrt(x) + v.tan(x) ** 3 + p.symbol("pi") * x ** p.rational(1, 3),
             v.piecewise([(p.lt(x, p.integer(0)), v.cos(x))], v.atan(x) / x),
             v.log(x) * v.gamma(x)]
    for e in cases:
        for lo, hi, n in [(-3.0, 4.0, 301), (0.1, -2.3, 157)]:
            assert points_of(v.plot_svg(e, x, lo, hi, n_pts=n)) == expected_points(evaluated(e), lo, hi, n), str(e)


@pytest.mark.skipif(shutil.which("rsvg-convert") is None, reason="rsvg-convert (librsvg2-bin) is not installed")
def test_svg_documents_render(tmp_path, pool):
    p, x, _ = pool
    docs = [v.plot_svg(v.sin(x) / x, x, -20, 20), v.plot_svg(v.log(-1 - x**2), x, 0, 1),
            v.plot_svg(x**3, x, 1, -1, width=64, height=48, padding=40)]
    for i, doc in enumerate(docs):
        src = tmp_path / f"plot{i}.svg"
        src.write_text(doc)
        out = tmp_path / f"plot{i}.png"
        subprocess.run(["rsvg-convert", "-o", str(out), str(src)], check=True, capture_output=True)
        assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
