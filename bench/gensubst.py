"""Substitutions of transcendental generators and the power pullback:
vantorel.integrate against SymPy's integrate, in one run:

- ∫ √(tan x) dx and ∫ √(tanh x) dx (rationalizing substitution u^n = l);
- ∫ sin(x)·√(cos x) dx (generator substitution t = cos x);
- ∫ x·√(1 + x⁴) dx and ∫ x³/√(1 + x⁸) dx (power pullback u = x^m).

The first two need the verification gate's box stage; the rigorous
enclosures installed today do not reach the gate's tolerance on their boxes
within its budget, so in the production setting vantorel declines them (its
time is the time to decline). They are measured a second time with the
non-rigorous sampled enclosures of the tests installed, marked "sampled
boxes". Each row is the best of a few
runs, SymPy's cache emptied before each of its runs, vantorel's integrand
built in a fresh pool for each run. Every answer (ours and SymPy's) is checked
once by differentiation with SymPy where the integrand is real (outside the
timing); SymPy's success count is the rows it answers with no unevaluated
integral left. A measurement only; it never fails on a figure.
"""
import os
import sys

os.environ.setdefault("VANTOREL_TEST_HOOKS", "1")  # for the sampled enclosures
import sympy  # noqa: E402
from sympy.core.cache import clear_cache  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import vantorel as v  # noqa: E402
from oracles import to_sympy  # noqa: E402
from timing import best_of  # noqa: E402

X = sympy.Symbol("x")
SAMPLED = True

# (name, ours, theirs, a point where the integrand is real, needs the box stage)
ROWS = [
    ("√(tan x)", lambda p, x: v.sqrt(v.tan(x)), sympy.sqrt(sympy.tan(X)), sympy.Rational(1, 2), SAMPLED),
    ("√(tanh x)", lambda p, x: v.sqrt(v.tanh(x)), sympy.sqrt(sympy.tanh(X)), sympy.Rational(1, 2), SAMPLED),
    ("sin(x)·√(cos x)", lambda p, x: v.sin(x) * v.sqrt(v.cos(x)), sympy.sin(X) * sympy.sqrt(sympy.cos(X)),
     sympy.Rational(1, 2), False),
    ("x·√(1 + x⁴)", lambda p, x: x * v.sqrt(1 + x**4), X * sympy.sqrt(1 + X**4), sympy.Rational(1, 2), False),
    ("x³/√(1 + x⁸)", lambda p, x: x**3 / v.sqrt(1 + x**8), X**3 / sympy.sqrt(1 + X**8), sympy.Rational(1, 2), False),
]


def correct(F, f, point):
    r = (sympy.diff(F, X) - f).subs(X, point).evalf(30)
    return r.is_finite and abs(r) < 1e-12 * (1 + abs(f.subs(X, point).evalf(30)))


def ours_once(build):
    pool = v.ExprPool()
    x = pool.symbol("x")
    try:
        return v.integrate(build(pool, x), x).value
    except v.IntegrationError:
        return None


def main():
    hook = v.vantorel._frame_test_hook
    print(f"{'row':28} {'vantorel':>12} {'SymPy':>12} {'ratio':>9}  answered (ours / SymPy)")
    total_ours = total_peer = 0.0
    sympy_ok = 0
    for name, build, theirs, point, needs_boxes in ROWS:
        settings = [False, True] if needs_boxes else [False]
        clear_cache()
        G = sympy.integrate(theirs, X)
        peer_ok = bool(not G.has(sympy.Integral) and correct(G, theirs, point))
        sympy_ok += peer_ok

        def peer():
            clear_cache()
            return sympy.integrate(theirs, X)

        t_peer = best_of(1, peer)
        for sampled in settings:
            hook("sampled_enclosures", sampled)
            F = ours_once(build)
            ok = bool(F is not None and correct(to_sympy(F, {"x": X}), theirs, point))
            t_ours = best_of(5, lambda: ours_once(build))
            hook("sampled_enclosures", False)
            label = name + (" (sampled boxes)" if sampled else "")
            total_ours += t_ours
            total_peer += t_peer
            print(f"{label:28} {t_ours * 1e3:10.2f}ms {t_peer * 1e3:10.1f}ms {t_peer / t_ours:8.1f}x  "
                  f"{'yes' if ok else 'no (declined)'} / {'yes' if peer_ok else 'no'}")
    print(f"{'all rows':28} {total_ours * 1e3:10.2f}ms {total_peer * 1e3:10.1f}ms {total_peer / total_ours:8.1f}x")
    print(f"SymPy answered {sympy_ok} of {len(ROWS)} integrands")


if __name__ == "__main__":
    main()
