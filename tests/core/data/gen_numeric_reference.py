#!/usr/bin/python3
"""Writes the mpmath reference tables read by the numeric-kernel and ball tests.

Run by hand after changing the points:  /usr/bin/python3 gen_numeric_reference.py
It rewrites numeric_reference.inc and ball_function_reference.inc beside it.
Values carry 160 significant digits (well past the 50 the tests need at
double precision; enough for enclosure checks at 512 bits). The script is
deterministic: the random balls come from a fixed seed.
"""
import math
import os
import random

import mpmath
from mpmath import mp, mpf

HERE = os.path.dirname(os.path.abspath(__file__))
DIGITS = 160
mp.dps = DIGITS + 20


def text(v):
    """A reference value as C string literal contents."""
    if v is None:
        return "none"
    if isinstance(v, mpmath.mpc):
        if abs(v.imag) > mpf(10) ** (-DIGITS) * max(1, abs(v.real)):
            return "none"
        v = v.real
    v = mpf(v)
    if mpmath.isnan(v):
        return "nan"
    if mpmath.isinf(v):
        return "inf" if v > 0 else "-inf"
    return mpmath.nstr(v, DIGITS, min_fixed=1, max_fixed=0)


def hexf(x):
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "INFINITY" if x > 0 else "-INFINITY"
    return float.hex(x)


INF = math.inf
NAN = math.nan
HALF_PI = math.pi / 2


def ref_ei(x):
    if math.isnan(x):
        return None
    if x == 0:
        return -mpmath.inf
    if math.isinf(x):
        return mpmath.nan
    return mpmath.ei(mpf(x))


def ref_si(x):
    if math.isnan(x):
        return mpmath.nan
    if math.isinf(x):
        return mpf(HALF_PI) if x > 0 else -mpf(HALF_PI)  # the kernel's double π/2
    return mpmath.si(mpf(x))


def ref_ci(x):
    if math.isnan(x) or x < 0:
        return None
    if x == 0:
        return -mpmath.inf
    if math.isinf(x):
        return mpf(0)
    return mpmath.ci(mpf(x))


def ref_shi(x):
    if math.isnan(x) or math.isinf(x):
        return mpmath.nan
    return mpmath.shi(mpf(x))


def ref_chi(x):
    if math.isnan(x) or x < 0:
        return None
    if x == 0:
        return -mpmath.inf
    if math.isinf(x):
        return mpmath.nan
    return mpmath.chi(mpf(x))


def finite_or_none(f):
    def g(*args):
        if any(math.isnan(a) or math.isinf(a) for a in args):
            return None
        return f(*args)
    return g


ref_fresnel_s = finite_or_none(lambda x: mpmath.fresnels(mpf(x)))
ref_fresnel_c = finite_or_none(lambda x: mpmath.fresnelc(mpf(x)))


def ref_dilog(x):
    if math.isnan(x) or math.isinf(x) or x > 1:
        return None
    return mpmath.polylog(2, mpf(x))


def ref_ellipk(m):
    return None if m >= 1 else mpmath.ellipk(mpf(m))


def ref_ellipe(m):
    if m >= 1:
        return mpf(1) if abs(m - 1) < 1e-15 else None
    return mpmath.ellipe(mpf(m))


def sup_sin2(phi):
    lo, hi = min(phi, 0.0), max(phi, 0.0)
    k = math.ceil((lo - HALF_PI) / math.pi)
    if any(lo <= (k + j) * math.pi + HALF_PI <= hi for j in range(4)):
        return 1.0
    return max(math.sin(lo) ** 2, math.sin(hi) ** 2)


def ref_ellipe_inc(phi, m):
    if m > 0 and not m * sup_sin2(phi) < 1:
        return None
    return mpmath.ellipe(mpf(phi), mpf(m))


def ref_ellipf(phi, m):
    if m > 0 and not m * sup_sin2(phi) < 1:
        return None
    return mpmath.ellipf(mpf(phi), mpf(m))


def ref_ellippi(n, phi, m):
    if m > 0 and not m * sup_sin2(phi) < 1:
        return None
    if n > 0 and not n * sup_sin2(phi) < 1:
        return None  # the integrand has a pole on [0, φ]
    return mpmath.ellippi(mpf(n), mpf(phi), mpf(m))


def ref_trigamma(x):
    if math.isnan(x) or math.isinf(x) or (x <= 0 and x == int(x)):
        return None
    return mpmath.psi(1, mpf(x))


# (kernel name, reference, argument tuples). Points cover the branch switches
# (6 and 45 for the exponential integrals, 6 for Fresnel, ½ and ±1 for the
# dilogarithm), the range ends, the zeros of the functions and the domain
# refusals.
KERNELS = [
    ("ei_f64", ref_ei, [(x,) for x in [
        -700.0, -50.0, -10.0, -1.0000000001, -1.0, -0.9999999999, -0.5, -1e-10, -1e-300,
        1e-300, 1e-10, 0.3725074107813666, 0.5, 1.0, 5.0, 6.0, 10.0, 40.0, 44.999999,
        45.0, 45.000001, 45.5, 100.0, 500.0, 709.0, 709.9, 713.0, 716.0, 717.0, 720.0, 0.0, NAN, INF,
        -INF]]),
    ("si_f64", ref_si, [(x,) for x in [
        0.0, -0.0, 1e-300, 1e-8, 0.5, 1.0, 3.0, 5.999999, 6.0, 6.000001, 7.5, 10.0, 20.0,
        100.0, 1e4, 1e8, 1e15, -1.0, -6.5, -10.0, INF, -INF, NAN]]),
    ("ci_f64", ref_ci, [(x,) for x in [
        1e-300, 1e-10, 0.5, 0.6165054856207162, 1.0, 3.0, 5.999999, 6.0, 6.000001, 10.0,
        100.0, 1e6, 1e15, 0.0, -1.0, -1e-300, INF, NAN]]),
    ("shi_f64", ref_shi, [(x,) for x in [
        0.0, 1e-300, 1e-5, 0.5, 1.0, 5.999999, 6.0, 6.000001, 10.0, 45.0, 46.0, 100.0,
        700.0, 709.9, 714.0, 717.0, 718.0, -2.0, -10.0, -717.0, INF, NAN]]),
    ("chi_f64", ref_chi, [(x,) for x in [
        1e-300, 1e-5, 0.5238225713898644, 1.0, 5.999999, 6.0, 6.000001, 10.0, 50.0, 100.0,
        700.0, 709.9, 714.0, 717.0, 718.0, 0.0, -1.0, NAN, INF]]),
    ("fresnel_s_f64", ref_fresnel_s, [(x,) for x in [
        0.0, 1e-5, 0.5, 1.0, 2.5, 4.0, 5.999999, 6.0, 6.5, 10.0, 100.0, 1e4, 1e7, -1.0, -7.0,
        INF, -INF, NAN]]),
    ("fresnel_c_f64", ref_fresnel_c, [(x,) for x in [
        0.0, 1e-5, 0.5, 1.0, 2.5, 4.0, 5.999999, 6.0, 6.5, 10.0, 100.0, 1e4, 1e7, -1.0, -7.0,
        INF, NAN]]),
    ("dilog_f64", ref_dilog, [(x,) for x in [
        -1e10, -100.0, -2.0, -1.0000001, -1.0, -0.9999999, -0.5, -1e-8, 0.0, 1e-8, 0.25,
        0.5, 0.5000001, 0.75, 0.9, 0.999999, 1.0, 1.0000001, 2.0, INF, -INF, NAN]]),
    ("elliptic_k", ref_ellipk, [(m,) for m in [
        -1e6, -100.0, -1.0, 0.0, 1e-10, 0.5, 0.9, 0.999999, 0.9999999999, 1.0, 2.0]]),
    ("elliptic_e", ref_ellipe, [(m,) for m in [
        -1e6, -100.0, -1.0, 0.0, 0.5, 0.9, 0.999999, 1.0, 1.0000000000000004, 1.1, 2.0]]),
    ("elliptic_e_inc", ref_ellipe_inc, [
        (0.0, 5.0), (0.5, 0.5), (1.0, 0.9), (HALF_PI, 0.5), (2.0, 0.5), (-1.0, 0.5),
        (10.0, 0.3), (0.5, -2.0), (3.0, 0.0), (1.0, 2.0), (0.5, 2.0), (2.0, 1.0),
        (1000.0, -3.0), (100.0, 0.999)]),
    ("elliptic_f", ref_ellipf, [
        (0.0, 3.0), (0.5, 2.0), (1.0, 2.0), (2.0, 1.0), (HALF_PI, 0.5), (1.0, 0.5),
        (3.0, 0.7), (-1.0, 0.3), (1.0, -5.0), (1.2, 0.999), (1000.0, -3.0), (100.0, 0.999)]),
    ("elliptic_pi", ref_ellippi, [
        (0.0, 1.0, 0.5), (0.5, 1.0, 0.5), (-2.0, 1.2, 0.3), (0.9, HALF_PI, 0.5),
        (2.0, 0.5, 0.3), (-0.5, -1.0, 0.2), (0.0, 0.0, 3.0), (2.0, 0.0, 0.5),
        (1.0, HALF_PI, 0.5), (2.0, 1.0, 0.5), (1.5, 1.0, 0.2), (5.0, -1.0, 0.0),
        (1.0, 0.5, 0.5), (0.3, 1.0, 2.0)]),
    ("trigamma_f64", ref_trigamma, [(x,) for x in [
        1e-5, 0.5, 1.0, 3.3, 100.0, 1e6, -0.5, -2.7, 0.0, -3.0, INF, NAN]]),
    # Arbitrary-precision kernels: the tests check enclosure at 64, 128 and 512 bits.
    ("fresnel_s_mpfr", ref_fresnel_s, [(x,) for x in [
        0.0, 1e-20, 0.75, 1.0, 3.7, 5.999999, 6.0, 7.5, 50.0, 1e5, -2.5, -8.0, INF, NAN]]),
    ("fresnel_c_mpfr", ref_fresnel_c, [(x,) for x in [
        0.0, 1e-20, 0.75, 1.0, 3.7, 5.999999, 6.0, 7.5, 50.0, 1e5, -2.5, -8.0]]),
    ("dilog_mpfr", ref_dilog, [(x,) for x in [
        -1e10, -3.0, -1.0, -0.25, 0.0, 0.3, 0.99, 1.0, 1.5, INF, NAN]]),
    ("trigamma_mpfr", ref_trigamma, [(x,) for x in [
        0.125, 1.0, 3.3, 40.0, -0.5, -2.7, 0.0, -3.0]]),
]


def write_kernel_table():
    lines = [
        "// Generated by gen_numeric_reference.py (mpmath " + mpmath.__version__ +
        f", {DIGITS} digits). Do not edit.",
        "// {kernel, argument count, {arguments}, reference}",
    ]
    for name, ref, cases in KERNELS:
        for args in cases:
            value = ref(*args)
            a = ", ".join(hexf(x) for x in args)
            lines.append(f'{{"{name}", {len(args)}, {{{a}}}, "{text(value)}"}},')
    with open(os.path.join(HERE, "numeric_reference.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- enclosure property data for the ball functions ------------------------

def dyadic(x, bits=40):
    """x rounded to a double with at most `bits` significant bits."""
    if x == 0:
        return 0.0
    m, e = math.frexp(x)
    return math.ldexp(round(m * 2 ** bits), e - bits)


# name, mpmath function, midpoint sampler (rng -> float), and a guard that
# keeps the whole ball inside the domain: (lo, hi) open bounds or None.
BALL_FUNCTIONS = [
    ("sin", mpmath.sin, lambda r: r.uniform(-40, 40), None),
    ("cos", mpmath.cos, lambda r: r.uniform(-40, 40), None),
    ("tan", mpmath.tan, lambda r: r.uniform(-1.5, 1.5), None),
    ("exp", mpmath.exp, lambda r: r.uniform(-60, 60), None),
    ("log", mpmath.log, lambda r: math.exp(r.uniform(-20, 20)), (0, None)),
    ("sqrt", mpmath.sqrt, lambda r: math.exp(r.uniform(-20, 10)), (0, None)),
    ("sinh", mpmath.sinh, lambda r: r.uniform(-30, 30), None),
    ("cosh", mpmath.cosh, lambda r: r.uniform(-30, 30), None),
    ("tanh", mpmath.tanh, lambda r: r.uniform(-10, 10), None),
    ("asin", mpmath.asin, lambda r: r.uniform(-0.999, 0.999), (-1, 1)),
    ("acos", mpmath.acos, lambda r: r.uniform(-0.999, 0.999), (-1, 1)),
    ("atan", mpmath.atan, lambda r: r.uniform(-100, 100), None),
    ("asinh", mpmath.asinh, lambda r: r.uniform(-100, 100), None),
    ("acosh", mpmath.acosh, lambda r: 1 + math.exp(r.uniform(-10, 5)), (1, None)),
    ("atanh", mpmath.atanh, lambda r: r.uniform(-0.99, 0.99), (-1, 1)),
    ("erf", mpmath.erf, lambda r: r.uniform(-6, 6), None),
    ("erfc", mpmath.erfc, lambda r: r.uniform(-6, 25), None),
    ("abs", abs, lambda r: r.uniform(-10, 10), None),
    ("floor", mpmath.floor, lambda r: r.uniform(-10, 10), None),
    ("ceil", mpmath.ceil, lambda r: r.uniform(-10, 10), None),
    ("gamma", mpmath.gamma, lambda r: math.exp(r.uniform(-5, 3.5)), (0, None)),
    ("digamma", mpmath.digamma, lambda r: r.choice([math.exp(r.uniform(-5, 4)),
                                                    -r.randint(0, 5) - r.uniform(0.05, 0.95)]),
     "poles"),
    ("trigamma", lambda x: mpmath.psi(1, x), lambda r: math.exp(r.uniform(-3, 4)), (0, None)),
    ("bessel_j0", lambda x: mpmath.besselj(0, x), lambda r: r.uniform(-40, 40), None),
    ("bessel_j1", lambda x: mpmath.besselj(1, x), lambda r: r.uniform(-40, 40), None),
    ("fresnels", mpmath.fresnels, lambda r: r.uniform(-12, 12), None),
    ("fresnelc", mpmath.fresnelc, lambda r: r.uniform(-12, 12), None),
    ("dilog", lambda x: mpmath.polylog(2, x), lambda r: r.uniform(-60, 0.999), (None, 1)),
]

PRECISIONS = [64, 128, 512]


def fits(mid, rad, guard):
    if guard is None:
        return True
    if guard == "poles":
        lo, hi = mid - rad, mid + rad
        return not any(lo <= -k <= hi for k in range(0, 8))
    lo, hi = guard
    if lo is not None and not mid - rad > lo:
        return False
    if hi is not None and not mid + rad < hi:
        return False
    return True


def write_ball_table():
    rng = random.Random(20240611)
    lines = [
        "// Generated by gen_numeric_reference.py (mpmath " + mpmath.__version__ +
        f", {DIGITS} digits). Do not edit.",
        "// {function, precision, midpoint, radius, f at a point of the ball}",
    ]
    for name, f, sample, guard in BALL_FUNCTIONS:
        for prec in PRECISIONS:
            balls = 2 if (name == "trigamma" and prec == 512) else 4
            made = 0
            while made < balls:
                mid = dyadic(sample(rng))
                kind = made % 4
                if kind == 0:
                    rad = 0.0
                elif kind == 1:
                    rad = dyadic(abs(mid) * 10 ** -rng.uniform(8, 30) + 1e-300, 20)
                elif kind == 2:
                    rad = dyadic(10 ** -rng.uniform(1, 6), 20)
                else:
                    rad = dyadic(rng.uniform(0.2, 2.0), 20)
                if not fits(mid, rad, guard):
                    continue
                made += 1
                ts = [0] if rad == 0 else [-1, 1, rng.randint(-1023, 1023) / 1024]
                for t in ts:
                    old = mp.prec
                    mp.prec = 3000
                    point = mpf(mid) + mpf(t) * mpf(rad)  # exact
                    mp.prec = old
                    mp.dps = DIGITS + 20
                    value = f(point)
                    lines.append(f'{{"{name}", {prec}, {hexf(mid)}, {hexf(rad)}, "{text(value)}"}},')
    with open(os.path.join(HERE, "ball_function_reference.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    write_kernel_table()
    write_ball_table()
