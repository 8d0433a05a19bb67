"""A short tour of vantorel: build expressions in a pool, print them, look
inside them, save and load the pool, and run under a budget."""
import os
import tempfile
from fractions import Fraction

import vantorel
from vantorel import Domain

print("vantorel", vantorel.version())

# Every expression lives in a pool; equal expressions are stored once.
pool = vantorel.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")
n = pool.symbol("n", Domain.Integer)

# Python operators build nodes; Python numbers join in exactly.
p = 3 * x**2 - y / 4 + Fraction(1, 3)
print("an expression:     ", p)
print("repr and str agree:", repr(p) == str(p))
print("LaTeX:             ", (x**2 / (x + 1)).display_latex())
print("Unicode:           ", (x**2 / (x + 1)).display_unicode())
print("a function:        ", pool.func("sin", [x + y]))
print("a big integer:     ", pool.integer(2**200))
print("a float (80 bits): ", pool.float(0.1, 80))
print("a predicate:       ", pool.forall(n, pool.ge(n * n, pool.integer(0))))

# Sums are canonical: the order of the terms does not matter, and the same
# node is the same expression (equal and with the same hash).
print("x + y == y + x:    ", x + y == y + x, hash(x + y) == hash(y + x))

# node() shows one level of structure; children are expressions again.
kind, terms = p.node()
print("node():            ", kind, [t.node()[0] for t in terms])

# Symbols inherit the domain of the surrounding context.
with vantorel.context(domain="positive"):
    t = pool.symbol("t")
print("ambient domain:    ", t == pool.symbol("t", Domain.Positive))

# Pools are saved atomically and loaded back with the same ids.
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "tour.vtrp")
    pool.save_to(path)
    loaded = vantorel.ExprPool.load_from(path)
    q = 3 * loaded.symbol("x")**2 - loaded.symbol("y") / 4 + Fraction(1, 3)
    print("saved and loaded:  ", q, f"(same id: {hash(q) == hash(p)})")

# Budgets are per thread and nest; engines stop when a limit is reached.
with vantorel.context(max_steps=10_000, seed=42):
    print("inside a budget:   ", vantorel.is_budget_active(), "seed", vantorel.budget_seed())
print("after the block:   ", vantorel.is_budget_active())

# The engines: simplification with its log, calculus, evaluation, compilation.
# str() shows the stored structure; display_unicode() is for reading.
def show(e):
    return e.display_unicode()


s = vantorel.simplify(x * 2 + x + 0)
print("simplify:          ", show(s.value), f"({len(s.steps)} steps)")
print("e-graph route:     ", show(vantorel.simplify_egraph(vantorel.sin(x)**2 + vantorel.cos(x)**2).value))
print("expanded:          ", show(vantorel.simplify_expanded((x + y)**2).value))
print("d/dx x·sin(x):     ", show(vantorel.diff(x * vantorel.sin(x), x).value))
fz = vantorel.UniPoly.from_symbolic(x**4 - 1, x).factor_z()
print("factor x^4 - 1:    ", [(str(f), m) for f, m in fz.factor_list()])
r = vantorel.evaluate(x * vantorel.exp(x), {x: 0.5})
print("evaluate at x=1/2: ", r.value, f"({r.status}, {r.backend})")
f = vantorel.compile_expr(x * vantorel.sin(x) + 1, [x])
print("compiled at 0.5:   ", f([0.5]))

# Integration: every antiderivative is checked by differentiating it again;
# the verification view says how strongly.
for integrand in (p, x**3 * vantorel.cos(2 * x + 1), vantorel.exp(x) * vantorel.sin(x),
                  vantorel.cos(x) * vantorel.exp(vantorel.sin(x)), 1 / (x * vantorel.log(x)),
                  vantorel.asin(x)**2):
    r = vantorel.integrate(integrand, x)
    print(f"∫ {show(integrand)} dx = {show(r.value)}")
    print(f"    via {r.steps[0]['rule']}, {r.verification['status']}")

# Mistakes are reported, not guessed at.
for wrong in (lambda: x / 0, lambda: x + vantorel.ExprPool().symbol("z"),
              lambda: pool.symbol("w", "positve"), lambda: vantorel.integrate(vantorel.tan(x**2), x),
              lambda: vantorel.integrate(x**2, x + 1)):
    try:
        wrong()
    except Exception as e:  # noqa: BLE001 - the tour prints every kind
        print(f"{type(e).__name__:20s} {str(e).splitlines()[0]}")
    else:
        raise SystemExit("a mistake of the tour was answered instead of reported")

# Limits: finite points, one side, ±∞ and an honest refusal; and a series.
oo = pool.pos_infinity()
for expr, point, side in ((vantorel.sin(x) / x, pool.integer(0), None), (1 / x, pool.integer(0), "-"),
                          ((1 + 1 / x)**x, oo, None), (x**3 / vantorel.exp(x), oo, None),
                          ((x**2 + 1) / (3 * x**2 - x), -1 * oo, None)):
    print(f"lim {show(expr)} at {show(point)}{side or ''}:".ljust(34), show(vantorel.limit(expr, x, point, side).value))
try:
    vantorel.limit(vantorel.sin(1 / x), x, pool.integer(0))
except vantorel.LimitError as e:
    print(f"{type(e).__name__:20s} {str(e).splitlines()[0]}")
print("series of exp(x):  ", show(vantorel.series(vantorel.exp(x), x, pool.integer(0), 5).expr))
