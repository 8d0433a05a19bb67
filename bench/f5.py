"""F5 benchmark: GroebnerBasis.compute_f5 against our Buchberger
(GroebnerBasis.compute in the same order) and SymPy's groebner with
method='f5b', in one run.

Cyclic-4 and -5, katsura-3 … katsura-6 in grevlex. The signature-based loop
has no syzygy or rewriting criterion and trails Buchberger on every one of
them, so compute_f5 now returns Buchberger's basis directly (the ratio to
compute is 1 up to noise); the loop still runs for callers that ask for its
statistics, and past a fixed number of added elements it finishes by
Buchberger; the two calls are timed in turns (the best of as many runs each
as the Singular table takes, see groebner.repetitions). The run
reports how often that fallback fired (read through the test hook, so run it
with a build that has test hooks; otherwise the count is shown as "n/a").
SymPy runs in a child process with a time limit. Prints times and ratios
(peer time / compute_f5 time). A measurement only; it never fails on a figure.
Usage: f5.py [limit_seconds]
"""
import os
import sys

os.environ.setdefault("VANTOREL_TEST_HOOKS", "1")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from groebner import LIMIT, cyclic, katsura, in_child, _sympy_child, repetitions, show, to_pool  # noqa: E402
import vantorel  # noqa: E402
import vantorel.vantorel  # noqa: E402,F401
from timing import best_interleaved, best_of  # noqa: E402

SYSTEMS = [("cyclic-4", cyclic(4)), ("cyclic-5", cyclic(5))] + [(f"katsura-{n}", katsura(n)) for n in (3, 4, 5, 6)]
ORDER = "grevlex"


def fallbacks():
    hook = getattr(vantorel.vantorel, "_frame_test_hook", None)
    return hook("f5_fallbacks") if hook else None


def main():
    GB = vantorel.GroebnerBasis
    for name, (gens, eqs) in SYSTEMS:
        exprs, syms = to_pool(gens, eqs)
        before = fallbacks()
        f5 = GB.compute_f5(exprs, syms, ORDER)
        fired = None if before is None else fallbacks() - before
        assert sorted(str(g) for g in f5.to_exprs()) == sorted(str(g) for g in GB.compute(exprs, syms, ORDER).to_exprs())
        # The two take turns, so a slow stretch of a shared machine falls on
        # both alike instead of on whichever ran then.
        first = best_of(1, lambda: GB.compute(exprs, syms, ORDER))
        t_f5, t_bb = best_interleaved([lambda: GB.compute_f5(exprs, syms, ORDER),
                                       lambda: GB.compute(exprs, syms, ORDER)], repeat=repetitions(first))
        print(f"{name:10s} {ORDER} compute_f5 {t_f5:9.4f}s ({len(f5)} generators; fallback "
              f"{'n/a' if fired is None else ('fired' if fired else 'not fired')})")
        print(f"{'':20s}{'our buchberger':17s}{t_bb:9.4f}s  ratio {t_bb / t_f5:8.2f}x")
        r = in_child(_sympy_child, gens, eqs, ORDER, "f5b")
        if r is None:
            print(f"{'':20s}{'sympy f5b':17s}{show(None)}  ratio > {LIMIT / t_f5:.0f}x")
        else:
            print(f"{'':20s}{'sympy f5b':17s}{show(r[0])}  ratio {r[0] / t_f5:8.1f}x ({r[1]} generators)")


if __name__ == "__main__":
    main()
