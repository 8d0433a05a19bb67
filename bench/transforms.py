"""Integral-transform benchmark: the table transforms against SymPy in one run.

Each section times one direction over a list of table inputs, ours and the
peer's on the same inputs, and prints the median and total wall times with
the ratio peer/ours. Sections are listed in SECTIONS; a transform family adds
its own section function there. The Z transform's peer is summation
(sympy.summation of a[n]·z^(−n) over n ≥ 0); SymPy 1.11 has no inverse Z
transform, so that direction is timed alone."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy as sp  # noqa: E402

import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402


def timed(f):
    t0 = time.perf_counter()
    try:
        f()
    except Exception:  # noqa: BLE001 - a refusal is timed like an answer
        pass
    return time.perf_counter() - t0


def report(name, ours, peer, peer_name):
    mo, mp = statistics.median(ours), statistics.median(peer)
    print(f"{name}: {len(ours)} inputs; ours median {mo * 1e3:.3f} ms total {sum(ours) * 1e3:.1f} ms, "
          f"{peer_name} median {mp * 1e3:.3f} ms total {sum(peer) * 1e3:.1f} ms; "
          f"ratio (peer/ours) median {mp / mo:.1f}x total {sum(peer) / sum(ours):.1f}x")


def laplace_inputs(pool, t):
    third = pool.rational(1, 3)
    return [pool.integer(5), t**3, 3 * t**2 + 2 * t + 1, v.exp(2 * t), v.sin(3 * t), v.cosh(third * t),
            v.heaviside(t - 2), t**2 * v.exp(-3 * t), v.exp(2 * t) * v.cos(3 * t),
            v.heaviside(t - 2) * v.exp(-t), t * v.sinh(2 * t), t**2 * v.sin(t),
            v.exp(-t) * t - 7 * v.cos(t) + v.heaviside(t - 3), t**5 * v.exp(-t)]


def inverse_inputs(pool, s):
    return [1 / (s - 2), 1 / s**3, (s + 3) / ((s + 1) * (s**2 + 4)), 1 / (s**2 - 3),
            s / (s**2 + 2 * s + 10), 1 / (s + 2)**3, v.exp(-3 * s) / (s**2 + 1),
            1 / ((s + 1) * (s + 2) * (s + 3)), (2 * s + 1) / (s**2 + 1)**2, 5 / (s * (s**2 + 9))]


def compare(name, inputs, ours_call, peer_call, names):
    """Times ours_call(e) and peer_call(SymPy form of e) on every input."""
    ours, peer = [], []
    for e in inputs:
        ours.append(timed(lambda: ours_call(e)))
        g = to_sympy(e, names)
        peer.append(timed(lambda: peer_call(g)))
    report(name, ours, peer, "sympy")


def section_laplace(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    ts, ss = sp.Symbol("t", positive=True), sp.Symbol("s")
    compare("laplace_transform", laplace_inputs(pool, t), lambda f: v.laplace_transform(f, t, s),
            lambda g: sp.laplace_transform(g, ts, ss, noconds=True), {"t": ts, "s": ss})


def section_inverse_laplace(pool):
    t, s = pool.symbol("t"), pool.symbol("s")
    ts, ss = sp.Symbol("t", positive=True), sp.Symbol("s")
    compare("inverse_laplace_transform", inverse_inputs(pool, s),
            lambda big_f: v.inverse_laplace_transform(big_f, s, t),
            lambda g: sp.inverse_laplace_transform(g, ss, ts), {"t": ts, "s": ss})


def z_inputs(pool, n):
    half, third = pool.rational(1, 2), pool.rational(1, 3)
    return [pool.integer(5), n, n**2, half**n, pool.integer(2)**n, n * pool.integer(2)**n, v.sin(2 * n),
            v.cos(n * third), n * third**n, n**2 * half**n, 3 + n - half**n]


def inverse_z_inputs(pool, z):
    half, third = pool.rational(1, 2), pool.rational(1, 3)
    return [z / (z - 2), z / ((z - half) * (z - 3)), 2 * z / (z - 1)**2, z / (z**2 - 3 * z + 2),
            z**2 / (z**2 + 1), z * (z + 1) / (z**2 - z + 1), 3 * z / (z - third)**2]


def fourier_inputs(pool, x):
    pi, i = pool.symbol("pi"), pool.imaginary_unit()
    return [v.exp(-x**2), v.exp(-3 * x**2 + x - 1), v.exp(-(x - 1)**2), v.exp(-2 * v.abs(x)),
            v.heaviside(x) * v.exp(-2 * x), 6 / (9 + 4 * pi**2 * x**2), v.dirac_delta(x - 3),
            v.exp(2 * pi * i * pool.rational(1, 2) * x) * v.exp(-x**2), pool.integer(4)]


def inverse_fourier_inputs(pool, xi):
    return [v.exp(-xi**2), v.exp(-v.abs(xi)), v.exp(-4 * v.abs(xi)), v.dirac_delta(xi - 2),
            2 * v.exp(-5 * xi**2)]


def section_z(pool):
    n, z = pool.symbol("n"), pool.symbol("z")
    ns, zs = sp.Symbol("n", integer=True, nonnegative=True), sp.Symbol("z")
    compare("z_transform", z_inputs(pool, n), lambda a: v.z_transform(a, n, z),
            lambda g: sp.summation(g * zs**(-ns), (ns, 0, sp.oo)), {"n": ns, "z": zs})


def section_inverse_z(pool):
    n, z = pool.symbol("n"), pool.symbol("z")
    ours = [timed(lambda: v.inverse_z_transform(big_x, z, n)) for big_x in inverse_z_inputs(pool, z)]
    print(f"inverse_z_transform: {len(ours)} inputs; ours median {statistics.median(ours) * 1e3:.3f} ms "
          f"total {sum(ours) * 1e3:.1f} ms (no peer: SymPy 1.11 has no inverse Z transform)")


def section_fourier(pool):
    x, xi = pool.symbol("x"), pool.symbol("xi")
    xs, xis = sp.Symbol("x", real=True), sp.Symbol("xi", real=True)
    compare("fourier_transform", fourier_inputs(pool, x), lambda f: v.fourier_transform(f, x, xi),
            lambda g: sp.fourier_transform(g, xs, xis), {"x": xs, "xi": xis})


def section_inverse_fourier(pool):
    x, xi = pool.symbol("x"), pool.symbol("xi")
    xs, xis = sp.Symbol("x", real=True), sp.Symbol("xi", real=True)
    compare("inverse_fourier_transform", inverse_fourier_inputs(pool, xi),
            lambda g: v.inverse_fourier_transform(g, xi, x),
            lambda g: sp.inverse_fourier_transform(g, xis, xs), {"x": xs, "xi": xis})


SECTIONS = [section_laplace, section_inverse_laplace, section_z, section_inverse_z, section_fourier,
            section_inverse_fourier]


def main():
    for section in SECTIONS:
        section(v.ExprPool())


if __name__ == "__main__":
    main()
