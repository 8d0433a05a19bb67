"""Integration benchmark: vantorel.integrate against SymPy's integrate on a
corpus of about a hundred textbook integrands (polynomials, sums and
constant multiples, exp/sin/cos of linear arguments, polynomial × trig,
exp × trig, powers of inverse trigonometric and hyperbolic functions,
log-derivative forms, u-substitutions, and some that need routes not built
yet), then a second corpus of trigonometric, special-function and by-parts
integrands, then a table of textbook integrands by class (symbolic
exponents, parameters, exponential products, hyperbolic, trigonometric
quotients, rational functions of eˣ, radicals, root sums). Each integrand is integrated once by each system in this run.

Reported: the success rate of each (vantorel: an antiderivative returned;
SymPy: a result without an unevaluated Integral), the median and 95th
percentile of the per-integrand time ratio SymPy / vantorel over the
integrands both solved, and the latency from request_cancel() on another
thread to the BudgetExceededError of a long integration. A measurement
only; it never fails on a figure.
"""
import os
import random
import statistics
import sys
import threading
import time
from fractions import Fraction

import sympy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402


def corpus(pool, x):
    rng = random.Random(2024)

    def q():
        return Fraction(rng.choice([-1, 1]) * rng.randint(1, 9), rng.randint(1, 4))

    def lin():
        return rng.randint(1, 5) * x + rng.randint(-4, 4)

    out = []
    for _ in range(10):
        out.append(sum(q() * x**j for j in range(rng.randint(2, 7))))
    for _ in range(8):
        out.append(q() * v.exp(lin()) + q() * v.sin(lin()) + q() * v.cos(lin()))
    for _ in range(8):
        out.append(q() * x**rng.randint(2, 6) + q() * v.exp(x))
    for k in range(12):
        out.append((x**rng.randint(1, 4) + q()) * (v.sin if k % 2 else v.cos)(lin()))
    for k in range(10):
        out.append(q() * v.exp(lin()) * (v.sin if k % 2 else v.cos)(lin()))
    for name in ("asin", "acos", "atan", "asinh", "acosh", "atanh"):
        f = getattr(v, name)
        out.append(f(x))
        out.append(f(x) ** 2)
    for k in range(12):
        a, b, c = rng.randint(1, 4), rng.randint(-3, 3), rng.randint(1, 3)
        u = a * x + b if k % 2 == 0 else a * x**2 + b * x + c
        du = a if k % 2 == 0 else 2 * a * x + b
        out.append(q() * du / u * v.log(u) ** rng.choice([-3, -1, 1, 2, 3]))
    out += [
        v.cos(x) * v.exp(v.sin(x)), x**2 * v.sin(x**3), (2 * x + 1) * v.exp(x**2 + x),
        x * v.exp(x**2), v.sin(x) * v.cos(x)**3, x * v.cos(x**2 + 1), v.exp(x) * v.cos(v.exp(x)),
        x**3 * v.exp(x**4), v.sin(2 * x) * v.exp(v.cos(2 * x)), 3 * x**2 * v.cos(x**3 - 1),
        v.tan(x), 1 / (x * v.log(x)), x * v.exp(x), x**2 * v.exp(x),
    ]
    # Shapes that need the rational, algebraic or Risch routes.
    out += [
        1 / (x**2 + 1), x / (x**2 + 1), 1 / (x**2 - 1), v.sqrt(x**2 + 1), v.sqrt(1 - x**2),
        v.exp(x) / x, v.log(x) ** 2, v.exp(x) * v.log(x), 1 / v.log(x), v.sin(x) / x,
        x * v.atan(x), v.exp(-x**2),
    ]
    return out


def trig_special_parts_corpus(pool, x):
    """Reciprocal trig squares and powers, products of sines and cosines,
    special-function families, and integrands for integration by parts."""
    y = pool.symbol("y", "positive")
    trig = [
        v.cos(3 * x - 2) ** -2, v.sin(x / 2) ** -2, v.tan(4 * x) ** 2, v.sin(2 * x) * v.cos(3 * x) * v.sin(x),
        v.cos(x) ** 4, v.sin(x) ** 2 * v.cos(x) ** 3, v.sin(x) ** 6, v.cos(2 * x) ** 3 * v.sin(x + 1),
        v.sin(2 * x + 1) ** -4, v.cos(x) ** -3, v.cos(x / 3) ** -6, v.sin(x) ** -1, v.cos(x) ** -5,
    ]
    special = [
        v.exp(2 * x + 1) / (2 * x + 1), v.sin(x) / x, v.cosh(3 * x) / x, v.cos(x) / x, v.sinh(x) / x,
        v.exp(x) / x**2, v.cosh(x) / x**4, v.exp(x) / x**3, 1 / v.log(3 * x - 1), v.exp(-3 * x**2 + x - 1),
        v.exp(-y * x**2), x**4 * v.exp(-(x**2)), x**2 * v.exp(-(x**2)), v.cos(2 * x**2), v.sin(5 * x**2),
        v.log(x) / (x - 2), v.log(x) / (x + 1),
    ]
    parts = [
        v.log(x) * v.sin(x), v.log(x) * v.cos(2 * x), x * v.log(x), v.log(x) ** 2, x * v.exp(-x),
        x * v.exp(x) * v.sin(x), x * v.exp(x) * v.cos(x), v.sin(v.log(x)), v.cos(v.log(x)),
        x * v.sin(2 * x) * v.exp(-x), x**2 * v.log(x), v.log(x) ** 3,
    ]
    return trig + special + parts


def class_table(pool, x):
    """Textbook integrands by class: symbolic exponents, parameters, products
    of exponentials and constant powers, hyperbolic functions, trigonometric
    quotients, rational functions of eˣ, several radicals, radicands that are
    not polynomials, and root sums with expressible roots."""
    a, b, c = pool.symbol("a"), pool.symbol("b"), pool.symbol("c")
    n = pool.integer
    r = pool.rational
    E, sin, cos, tan, sinh, cosh, tanh = v.exp, v.sin, v.cos, v.tan, v.sinh, v.cosh, v.tanh
    return {
        "exponents": [x ** v.sqrt(n(3)), x**a, (2 * x + 1) ** (a / 2), (3 * x - 1) ** v.sqrt(n(2)), x ** (a + 2) * 5,
                      (x + 4) ** (a - r(1, 3))],
        "parameters": [1 / (a**2 + b**2 * x**2), x / (a + b * x**2), 1 / ((x - a) * (x - b)), 1 / (x**2 - a**2),
                       1 / (x**2 + a**2), 1 / (a * x + b), 3 / ((2 * x - a) * (x + b)), E(a * x) * sin(b * x),
                       tanh(a * x), x / ((x - a) * (x - b)), E(x) / (E(2 * x) + a**2), 1 / (a + b * E(x)),
                       1 / ((x + a) * x**2)],
        "exp products": [E(3 * x) * E(a * x), n(3)**x * cos(x), n(2)**x * x**2, n(10)**x, n(2)**x * n(3)**x,
                         n(5)**x * sin(2 * x), E(x) * n(2)**(3 * x)],
        "hyperbolic": [tanh(x), 1 / cosh(x), x * cosh(x)**2 / sinh(x)**2, sinh(x)**3, cosh(2 * x)**2, tanh(x)**2,
                       1 / sinh(x), sinh(x) * cosh(x)**3],
        "trig quotients": [tan(x)**3 / cos(x), sin(x) / cos(2 * x), cos(x)**-5, sin(x)**2 * cos(x)**4,
                           sin(x)**3 / cos(x)**2, cos(x)**3 / sin(x)**4, tan(x)**2 / cos(x)**2, sin(2 * x) / (1 + cos(x))],
        "rational of exp": [E(x) / (2 * E(2 * x) + 5), 1 / (1 + E(x))**2, E(2 * x) / (E(x) + 3), 1 / (E(x) + E(-x)),
                            (E(3 * x) - 1) / (E(x) + 1), 1 / (2 + 3 * E(-x))],
        "several radicals": [x ** r(1, 3) / (1 + v.sqrt(x)), v.sqrt(x) / (1 + x ** r(1, 4)),
                             1 / (v.sqrt(x + 1) + v.sqrt(x - 1)), 1 / (v.sqrt(x) + x ** r(1, 3)),
                             (2 * x + 1) ** r(1, 2) / (1 + (2 * x + 1) ** r(1, 3)), x / (1 + x ** r(1, 3))],
        "non-polynomial radicands": [v.sqrt(1 + cos(x)), v.sqrt((x - 1) / (x + 1)), v.sqrt((2 * x + 1) / (x + 3)),
                                     v.sqrt(1 - sin(x))],
        "root sums": [1 / (x**4 + 1), x**2 / (x**4 + 4), 1 / (x**4 + 16), 1 / (x**4 + x**2 + 1), x**2 / (x**4 + 1)],
        "repeated/improper, params": [1 / (x**2 * (x + a)), x**2 / (x + a), x**3 / (x**2 + a), 1 / (x + a)**2,
                                      x / ((x - a)**2 * (x + b)), 1 / (x * (x + a)**2), (x**2 + b) / (x - a)**3,
                                      x**4 / (x**2 + a**2), 1 / (x**2 + a**2)**2, x / (a * x + b)**3,
                                      1 / ((x - a)**2 * (x - b)**2), x**5 / (x**2 + a**2)**2],
        "rational of exp, params": [E(x) / ((E(x) - a) * (E(x) - b)), E(x) / (E(x) + a)**2, 1 / (E(x) + a)**2,
                                    E(2 * x) / ((E(x) + a) * (E(x) + b)), 1 / ((E(x) + a) * (E(x) - b)),
                                    E(x) / ((E(x) - a)**2 * (E(x) + b)), E(a * x) / (E(a * x) + 1)**2,
                                    (E(x) + b) / (E(x) - a)**2],
        # The answer's form follows the sign of the discriminant, which none
        # of these fixes: a conditioned answer or a refusal.
        "quadratic of unknown sign": [1 / (x**2 + a), 1 / (x**2 + a)**2, 1 / (a * x**2 + b), x / (x**2 + a)**2,
                                      1 / (x**2 - 2 * b * x + c), 1 / (x**2 - a), 1 / (x**2 + a)**3,
                                      (x + 1) / (x**2 + 2 * a * x + b), 1 / (a * x**2 - 3), x**2 / (x**2 + a)**2],
    }


class _Timeout(Exception):
    pass


def theirs_bounded(sf, X, seconds=30):
    """sympy.integrate with an alarm: a peer that runs past it counts as unsolved."""
    import signal

    def stop(*_):
        raise _Timeout

    old = signal.signal(signal.SIGALRM, stop)
    signal.alarm(seconds)
    try:
        return theirs(sf, X)
    except _Timeout:
        return False, float(seconds)
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)


def measure_classes(pool, x, X, only=None):
    print("textbook classes (solved by vantorel / SymPy, median time ratio SymPy / vantorel over both solved):")
    for label, fs in class_table(pool, x).items():
        if only and label not in only:
            continue
        ratios, our_ok, their_ok = tally(fs, x, X, theirs_bounded)
        median = f"{statistics.median(ratios):.1f}x" if ratios else "-"
        print(f"  {label:26s} {len(fs):2d} integrands: vantorel {our_ok:2d}, SymPy {their_ok:2d}, median ratio {median}")


def sympy_solved(result):
    return not result.has(sympy.Integral)


def ours(f, x):
    t0 = time.perf_counter()
    try:
        v.integrate(f, x)
        ok = True
    except (v.IntegrationError, v.BudgetExceededError):
        ok = False
    return ok, time.perf_counter() - t0


def theirs(sf, X):
    t0 = time.perf_counter()
    try:
        ok = sympy_solved(sympy.integrate(sf, X))
    except Exception:  # noqa: BLE001 - a peer failure counts as unsolved
        ok = False
    return ok, time.perf_counter() - t0


def cancellation_latency(reps=5):
    latencies = []
    for _ in range(reps):
        pool = v.ExprPool()
        x = pool.symbol("x")
        f = x**800 * v.cos(x)
        requested = []

        def cancel():
            time.sleep(0.05)
            requested.append(time.perf_counter())
            v.request_cancel()

        th = threading.Thread(target=cancel)
        th.start()
        try:
            v.integrate(f, x)
            stopped = None
        except v.BudgetExceededError:
            stopped = time.perf_counter()
        th.join()
        v.clear_cancel()
        if stopped is not None:
            latencies.append(stopped - requested[0])
    return latencies


def tally(fs, x, X, peer):
    """(time ratios peer / ours over the integrands both solve, ours solved, peer solved)."""
    ratios, our_ok, their_ok = [], 0, 0
    for f in fs:
        ok, t_ours = ours(f, x)
        pk, t_theirs = peer(to_sympy(f, {"x": X}), X)
        our_ok += ok
        their_ok += pk
        if ok and pk:
            ratios.append(t_theirs / t_ours)
    return ratios, our_ok, their_ok


def measure(label, fs, x, X):
    ratios, our_ok, their_ok = tally(fs, x, X, theirs)
    n = len(fs)
    print(f"{label}: {n} integrands")
    print(f"  solved: vantorel {our_ok}/{n} ({100 * our_ok / n:.0f}%), SymPy {their_ok}/{n} "
          f"({100 * their_ok / n:.0f}%)")
    if not ratios:
        return
    ratios.sort()
    p95 = ratios[min(len(ratios) - 1, int(round(0.95 * (len(ratios) - 1))))]
    print(f"  time ratio SymPy / vantorel over the {len(ratios)} solved by both: "
          f"median {statistics.median(ratios):.1f}x, p95 {p95:.1f}x, min {ratios[0]:.2f}x")


def main():
    pool = v.ExprPool()
    x = pool.symbol("x")
    X = sympy.Symbol("x")
    print(f"SymPy {sympy.__version__}")
    measure("textbook corpus", corpus(pool, x), x, X)
    measure("trigonometric, special-function and by-parts corpus", trig_special_parts_corpus(pool, x), x, X)
    measure_classes(pool, x, X)
    lat = cancellation_latency()
    if lat:
        print(f"  cancellation latency (request_cancel to BudgetExceededError, {len(lat)} runs): "
              f"median {statistics.median(lat) * 1e3:.1f} ms, max {max(lat) * 1e3:.1f} ms")


if __name__ == "__main__":
    if len(sys.argv) > 1:  # only the named classes, e.g. "repeated/improper, params"
        p = v.ExprPool()
        measure_classes(p, p.symbol("x"), sympy.Symbol("x"), only=sys.argv[1:])
    else:
        main()
