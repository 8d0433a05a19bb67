"""C emission and SVG plots against their peers, in one run.

1. emit_c_expr of 200 random expressions over x, y, z (50 to 5,000 distinct
   nodes, log-uniform, with shared subexpressions: every new node takes its
   operands from all earlier ones) against SymPy's ccode after cse, the way
   a SymPy user gets C for an expression with repeated parts. The same
   expressions are built in both systems outside the timing; SymPy's cache
   is emptied before its run.
2. plot_svg at 10^6 points against NumPy: the same samples, the expression
   evaluated with vectorised ufuncs, the finite values scaled and the points
   formatted to two decimals in Python ("{:.2f},{:.2f}" per point).
3. The code emit_c_expr writes, compiled with gcc -O2 (and with
   -march=native, where fma is inlined) into a loop over 10^6 points,
   against compile_expr's serial buffer batch on the same points:
   polynomials and rational functions with integer powers, and a mixed
   expression of sines, exponentials and roots. Also the largest relative
   difference between the two, and the time of the same texts with their
   integer powers as pow calls (as they were printed before). `export.py
   c-speed` runs this part alone. For the mixed expression, also its
   math.h calls alone (the same sin, exp, cos and sqrt of the same
   arguments, summed): what any emitted text calling the C library's scalar
   functions costs at least, against the batch's vector functions. Then the
   largest error of x^k in ulp (mpmath at 200 bits) for glibc's pow, the
   emitted powers, a plain product chain and the batch's vector pow.

Reported: each time and the ratio peer / vantorel. A measurement only; it
never fails on a figure.
"""
import ctypes
import math
import os
import random
import subprocess
import sys
import tempfile

import numpy as np
import sympy
from sympy.core.cache import clear_cache

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vantorel as v  # noqa: E402
from timing import best_interleaved, best_of  # noqa: E402

N_EXPRS = int(os.environ.get("EXPORT_EXPRS", "200"))
N_POINTS = int(os.environ.get("EXPORT_POINTS", "1000000"))


def random_pair(rng, p, n_nodes):
    """One expression in both systems: n_nodes operations over x, y, z and
    small constants; the root sums the nodes that nothing else uses."""
    X, Y, Z = sympy.symbols("x y z")
    ours = [p.symbol("x"), p.symbol("y"), p.symbol("z")] + [p.integer(k) for k in (2, 3, 5)]
    theirs = [X, Y, Z, sympy.Integer(2), sympy.Integer(3), sympy.Integer(5)]
    used = [False] * len(ours)
    for _ in range(n_nodes):
        i, j = rng.randrange(len(ours)), rng.randrange(len(ours))
        used[i] = used[j] = True
        a, b, A, B = ours[i], ours[j], theirs[i], theirs[j]
        k = rng.randrange(9)
        if k == 0:
            e, E = a + b, A + B
        elif k == 1:
            e, E = a * b, A * B
        elif k == 2:
            e, E = a - b, A - B
        elif k == 3:
            e, E = a**2, A**2
        elif k == 4:
            e, E = v.sin(a), sympy.sin(A)
        elif k == 5:
            e, E = v.cos(b), sympy.cos(B)
        elif k == 6:
            e, E = v.exp(a / 7), sympy.exp(A / 7)
        elif k == 7:
            e, E = v.sqrt(1 + a**2), sympy.sqrt(1 + A**2)
        else:
            e, E = v.atan(a * b), sympy.atan(A * B)
        ours.append(e)
        theirs.append(E)
        used.append(False)
    sinks = [k for k in range(6, len(ours)) if not used[k]]
    return p.add([ours[k] for k in sinks]), sympy.Add(*[theirs[k] for k in sinks])


def sympy_c(expr, syms):
    replacements, reduced = sympy.cse(expr)
    lines = [f"    double {s} = {sympy.ccode(r)};" for s, r in replacements]
    args = ", ".join(f"double {s}" for s in syms)
    return "double f(" + args + ") {\n" + "\n".join(lines) + f"\n    return {sympy.ccode(reduced[0])};\n}}\n"


def bench_c():
    rng = random.Random(17)
    p = v.ExprPool()
    x, y, z = p.symbol("x"), p.symbol("y"), p.symbol("z")
    pairs = [random_pair(rng, p, int(math.exp(rng.uniform(math.log(50), math.log(5000))))) for _ in range(N_EXPRS)]
    syms = sympy.symbols("x y z")

    def ours():
        return [v.emit_c_expr(e, [x, y, z]) for e, _ in pairs]

    def theirs():
        clear_cache()
        return [sympy_c(E, syms) for _, E in pairs]

    t_ours = best_of(3, ours)
    t_theirs = best_of(1, theirs)
    size_ours = sum(map(len, ours()))
    print(f"emit_c_expr, {N_EXPRS} expressions of 50-5000 nodes: vantorel {t_ours * 1e3:.1f} ms "
          f"({size_ours / 1e6:.1f} MB of C), SymPy cse+ccode {t_theirs * 1e3:.0f} ms, "
          f"ratio SymPy/vantorel {t_theirs / t_ours:.1f}")


def bench_svg():
    p = v.ExprPool()
    x = p.symbol("x")
    e = v.sin(3 * x) * v.exp(-x / 5) + x**2 / 10 + v.log(1 + x**2)
    lo, hi, n = -10.0, 10.0, N_POINTS

    def ours():
        return v.plot_svg(e, x, lo, hi, n_pts=n)

    def numpy_svg():
        i = np.arange(n, dtype=float)
        xs = lo + ((hi - lo) * i) / (n - 1)
        ys = np.sin(3 * xs) * np.exp(-xs / 5) + xs**2 / 10 + np.log(1 + xs**2)
        keep = np.isfinite(ys)
        xs, ys = xs[keep], ys[keep]
        y_min, y_max = ys.min(), ys.max()
        px = 10 + ((xs - lo) / (hi - lo)) * 620.0
        py = 10 + ((y_max - ys) / (y_max - y_min)) * 380.0
        points = " ".join(map("{:.2f},{:.2f}".format, px.tolist(), py.tolist()))
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">\n'
                '  <rect width="640" height="400" fill="#ffffff"/>\n'
                f'  <polyline points="{points}" fill="none" stroke="#1f77b4" stroke-width="1.5" '
                'stroke-linejoin="round" stroke-linecap="round"/>\n</svg>')

    t_ours, t_numpy = best_interleaved([ours, numpy_svg], repeat=3)
    a, b = ours(), numpy_svg()
    same = sum(s == t for s, t in zip(a.split(" "), b.split(" "))) / len(a.split(" "))
    print(f"plot_svg, {n} points: vantorel {t_ours * 1e3:.0f} ms, NumPy + formatting {t_numpy * 1e3:.0f} ms, "
          f"ratio NumPy/vantorel {t_numpy / t_ours:.1f} ({same:.1%} of the texts identical)")


def speed_cases(p, x, y):
    """(name, expression, its calls alone or None), each expression of more
    than 64 distinct nodes so that compile_expr generates native code:
    integer powers of every sign and size, and a mixed expression for scale."""
    rng = random.Random(5)
    c = lambda: p.integer(rng.choice([-7, -3, -2, -1, 1, 2, 3, 5]))  # noqa: E731
    terms = sorted({(rng.randint(0, 9), rng.randint(0, 9)) for _ in range(40)})
    poly = p.add([c() * x**i * y**j for i, j in terms])
    shifted = p.add([c() * (x + p.integer(k) * y)**rng.randint(2, 8) for k in range(1, 16)])
    negative = p.add([c() * (x**2 + p.integer(k) + y**2)**-rng.randint(1, 6) * y**rng.randint(-3, 3)
                      for k in range(1, 16)])
    rational = p.add([c() * x**i * y**j for i, j in terms[:20]]) * p.add([c() * x**j * y**i for i, j in terms[20:]])**-3
    mixed = p.add([v.sin(p.integer(k) * x) * v.exp(-y / k) + x**k * v.sqrt(1 + y**2) + v.cos(x * y)**(k % 5 + 2)
                   for k in range(1, 8)])
    calls = p.add([v.sin(p.integer(k) * x) * v.exp(-y / k) for k in range(1, 8)] + [v.sqrt(1 + y**2), v.cos(x * y)])
    return [
        (f"{len(terms)}-term polynomial in x, y, degrees <= 9", poly, None),
        ("sum of c (x + k y)^n, n = 2..8, 15 terms", shifted, None),
        ("sum of c (x^2 + y^2 + k)^-m y^j, 15 terms", negative, None),
        ("polynomial times polynomial^-3", rational, None),
        ("sin, exp, sqrt and cos^n, 7 terms", mixed, calls),
    ]


def as_pow_calls(text):
    """The C text with every integer power it computes by products written
    as its pow call again (the first of the forms the preprocessor chooses
    from): the text as it was before the products."""
    out, skip, depth = [], False, 0
    for line in text.splitlines(keepends=True):
        if line.startswith("#if defined(__FAST_MATH__)"):
            skip = None  # keep the next line, the pow call
        elif skip is None:
            out.append(line)
            skip = True
        elif skip and line.startswith("#if"):
            depth += 1  # a form's own conditional lines
        elif skip and line.startswith("#endif"):
            if depth:
                depth -= 1
            else:
                skip = False
        elif not skip:
            out.append(line)
    return "".join(out)


def plain_products(text):
    """The pow-call text with every pow(b, k.0) of an integer 2 <= |k| <= 64
    written as a plain product chain by repeated squaring (1/(...) for
    k < 0), each product rounded: what the carried errors save."""
    out, i = [], 0
    while (j := text.find("pow(", i)) >= 0:
        if j and (text[j - 1].isalnum() or text[j - 1] == "_"):
            out.append(text[i:j + 4])
            i = j + 4
            continue
        depth, k, comma = 1, j + 4, None
        while depth:
            c = text[k]
            depth += (c == "(") - (c == ")")
            if c == "," and depth == 1:
                comma = k
            k += 1
        base, exp = text[j + 4:comma].strip(), text[comma + 1:k - 1].strip()
        try:
            e = float(exp)
        except ValueError:
            e = 0.5
        if e != int(e) or not 2 <= abs(e) <= 64:
            out.append(text[i:k])
            i = k
            continue
        b = f"({base})"

        def chain(m):
            if m == 1:
                return b
            half = chain(m // 2)
            return f"({half} * {half})" if m % 2 == 0 else f"({chain(m - 1)} * {b})"
        power = chain(int(abs(e)))
        out.append(text[i:j] + (f"(1.0 / {power})" if e < 0 else power))
        i = k
    out.append(text[i:])
    return "".join(out)


# How the emitted C is compiled: the plain flags (no fused multiply-add:
# Dekker's products) and the machine's own (fma where it has one).
C_FLAGS = [("gcc -O2", ["-O2"]), ("gcc -O2 -march=native", ["-O2", "-march=native"])]


def compile_c(tmp, name, source, flags):
    src, lib = os.path.join(tmp, f"{name}.c"), os.path.join(tmp, f"{name}.so")
    with open(src, "w") as out:
        out.write("#include <math.h>\n" + source)
    subprocess.run(["gcc", *flags, "-shared", "-fPIC", "-o", lib, src, "-lm"], check=True)
    return ctypes.CDLL(lib)


def power_accuracy(tmp, p, x):
    """Largest error in ulp of x^k, against mpmath at 200 bits, for glibc's
    pow, the emitted C under both sets of flags, a plain product chain and
    compile_expr's batch (the vector pow), on 4,000 points of [-1.5, 1.5]
    and of 10^[-30, 30]."""
    import mpmath
    exps = [-8, -6, -4, -3, -2, 5, 6, 7, 8, 12, 16, 33, 64]
    source = ""
    for k in exps:
        text = v.emit_c_expr(x**k, x, fn_name=f"p{k + 100}")
        for tag, form in (("", text), ("c", as_pow_calls(text)), ("d", plain_products(as_pow_calls(text)))):
            source += form.replace(f"p{k + 100}(", f"p{k + 100}{tag}(")
    libs = [compile_c(tmp, f"pw{i}", source, flags) for i, (_, flags) in enumerate(C_FLAGS)]
    rng = random.Random(8)
    pts = [rng.uniform(-1.5, 1.5) for _ in range(2000)] + [rng.uniform(1, 10) * 10.0**rng.randint(-30, 30)
                                                         for _ in range(2000)]
    print("  largest error of x^k in ulp (mpmath): glibc pow / emitted, " +
          " / emitted, ".join(label for label, _ in C_FLAGS) + " / plain products / batch")
    with mpmath.workprec(200):
        for k in exps:
            fns = [getattr(libs[0], f"p{k + 100}c"), getattr(libs[0], f"p{k + 100}"),
                   getattr(libs[1], f"p{k + 100}"), getattr(libs[0], f"p{k + 100}d")]
            for f in fns:
                f.restype, f.argtypes = ctypes.c_double, [ctypes.c_double]
            batch = np.empty(len(pts))
            v.compile_expr(x**k, [x]).call_batch_buffer([np.array(pts)], batch)
            worst = [0.0] * 5
            for t, b in zip(pts, batch):
                exact = mpmath.mpf(t) ** k
                spacing = math.ulp(float(exact))
                for i, got in enumerate([f(t) for f in fns] + [b]):
                    worst[i] = max(worst[i], float(abs(mpmath.mpf(got) - exact)) / spacing)
            print(f"    k = {k:3d}: " + " / ".join(f"{w:5.2f}" for w in worst))


def bench_c_speed():
    n = 1_000_000
    p = v.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    rng = np.random.default_rng(3)
    xs, ys = rng.uniform(-1.5, 1.5, n), rng.uniform(-1.5, 1.5, n)
    cases = speed_cases(p, x, y)
    ptr = lambda a: a.ctypes.data_as(ctypes.c_void_p)  # noqa: E731
    with tempfile.TemporaryDirectory() as tmp:
        source = ""
        for k, (_, e, calls) in enumerate(cases):
            texts = [("", v.emit_c_expr(e, [x, y], fn_name=f"f{k}")),
                     ("_p", as_pow_calls(v.emit_c_expr(e, [x, y], fn_name=f"f{k}_p")))]
            if calls is not None:
                texts.append(("_c", v.emit_c_expr(calls, [x, y], fn_name=f"f{k}_c")))
            for tag, text in texts:
                source += text
                source += (f"void run{k}{tag}(const double *x, const double *y, double *o, long n) "
                           f"{{ for (long i = 0; i < n; ++i) o[i] = f{k}{tag}(x[i], y[i]); }}\n")
        libs = [compile_c(tmp, f"f{i}", source, flags) for i, (_, flags) in enumerate(C_FLAGS)]
        print(f"emitted C against compile_expr's buffer batch, {n} points (C/JIT: lower is faster; "
              "'as pow' is the same text with its integer powers as pow calls):")
        for k, (name, e, calls) in enumerate(cases):
            compiled = v.compile_expr(e, [x, y])
            out_j = np.empty(n)
            fns, outs = [], []
            tags = ("", "_p") if calls is None else ("", "_p", "_c")
            for lib in libs:
                for tag in tags:
                    fn = getattr(lib, f"run{k}{tag}")
                    fn.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
                    out = np.empty(n)
                    fns.append(lambda fn=fn, out=out: fn(ptr(xs), ptr(ys), ptr(out), n))
                    outs.append(out)
            fns.append(lambda: compiled.call_batch_buffer([xs, ys], out_j))
            if calls is not None:
                compiled_calls = v.compile_expr(calls, [x, y])
                fns.append(lambda: compiled_calls.call_batch_buffer([xs, ys], np.empty(n)))
            times = best_interleaved(fns, repeat=7)
            t_j = times[len(tags) * len(libs)]
            print(f"  {name}: JIT {t_j * 1e3:.2f} ms")
            for i, (label, _) in enumerate(C_FLAGS):
                t_c, t_p = times[len(tags) * i], times[len(tags) * i + 1]
                rel = np.max(np.abs(outs[len(tags) * i] - out_j)) / max(np.max(np.abs(out_j)), 1e-300)
                print(f"    {label:22} C {t_c * 1e3:7.2f} ms  C/JIT {t_c / t_j:5.2f}  "
                      f"(as pow {t_p * 1e3:7.2f} ms, {t_p / t_j:5.2f})  max diff / max |f| {rel:.1e}")
            if calls is not None:
                floors = ", ".join(f"{label} {times[len(tags) * i + 2] * 1e3:.2f} ms ({times[len(tags) * i + 2] / t_j:.2f})"
                                   for i, (label, _) in enumerate(C_FLAGS))
                print(f"    its math.h calls alone, summed (C/JIT of the whole in parentheses): {floors}; "
                      f"the batch's vector calls alone {times[-1] * 1e3:.2f} ms")
        power_accuracy(tmp, p, x)


if __name__ == "__main__":
    if sys.argv[1:] == ["c-speed"]:
        bench_c_speed()
    else:
        bench_c()
        bench_svg()
        bench_c_speed()
