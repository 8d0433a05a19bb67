"""Parametric Gröbner benchmark: vantorel against SymPy's groebner over
QQ(params), in one run.

Random parametric systems go through ParametricGroebnerBasis.compute; two
compartment models go through rosenfeld_groebner (parametric path, lex,
eliminating the hidden states, minimal=True), and SymPy computes the lex
basis over QQ(params) of the same prolonged system (the equations and their
time derivatives up to the rounds vantorel used). Prints times and ratios
(peer time / vantorel time). A measurement only; it never fails on a figure.
"""
import os
import random
import sys

import sympy

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", os.environ.get("BUILD_DIR", "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
import vantorel as v  # noqa: E402
from test_parametric_groebner import random_system  # noqa: E402
from timing import best_of  # noqa: E402


def to_pool_expr(p, e):
    """A SymPy polynomial expression as an expression of the pool."""
    if e.is_Symbol:
        return p.symbol(e.name)
    if e.is_Integer:
        return p.integer(int(e))
    if e.is_Rational:
        return p.rational(int(e.p), int(e.q))
    args = [to_pool_expr(p, a) for a in e.args]
    if e.is_Add:
        return p.add(args)
    if e.is_Mul:
        return p.mul(args)
    if e.is_Pow:
        return args[0] ** int(e.exp)
    raise TypeError(f"not a polynomial node: {e}")


def to_pool(p, exprs, syms):
    names = {str(s): p.symbol(str(s)) for s in syms}
    return [to_pool_expr(p, sympy.expand(e)) for e in exprs], names


def random_case():
    rng = random.Random(7)
    cases = []
    for _ in range(12):
        nv, np_ = rng.choice([2, 3]), rng.choice([1, 2])
        xs, ps, system = random_system(rng, nv, np_)
        system = [f for f in system if f.free_symbols & set(xs)]
        if system:
            cases.append((xs, ps, system))
    p = v.ExprPool()
    prepared = []
    for xs, ps, system in cases:
        exprs, names = to_pool(p, system, xs + ps)
        prepared.append((exprs, [names[str(s)] for s in xs], [names[str(s)] for s in ps]))

    def ours():
        for exprs, xv, pv in prepared:
            v.ParametricGroebnerBasis.compute(exprs, xv, pv, "lex")

    def peer():
        for xs, ps, system in cases:
            sympy.groebner(system, *xs, order="lex", domain=sympy.QQ.frac_field(*ps))

    return "random systems (12)", ours, peer


def compartment_case(label, n):
    """A chain of n compartments: x1' = −(k1 + k2)·x1 + k3·x2 + u, xi' = … , y = x1."""
    t = sympy.Symbol("t")
    ks = sympy.symbols(f"k1:{2 * n + 1}")
    xs = [sympy.Function(f"x{i}")(t) for i in range(1, n + 1)]
    u, y = sympy.Function("u")(t), sympy.Function("y")(t)
    eqs = []
    for i in range(n):
        flow = -ks[2 * i] * xs[i]
        if i + 1 < n:
            flow += ks[2 * i + 1] * xs[i + 1] - ks[2 * i + 1] * xs[i]
        if i > 0:
            flow += ks[2 * i - 1] * xs[i - 1] - ks[2 * i - 1] * xs[i]
        if i == 0:
            flow += u
        eqs.append(sympy.diff(xs[i], t) - flow)
    eqs.append(y - xs[0])
    funcs = xs + [u, y]

    # The same system for vantorel, jets named as its total derivative names them.
    p = v.ExprPool()
    tv = p.symbol("t")

    def name(f, k):
        return "d" * k + f.func.__name__ + "/dt" * k

    def to_v(e):
        rep = {}
        for f in funcs:
            for k in range(6, 0, -1):
                rep[sympy.diff(f, t, k)] = sympy.Symbol(name(f, k))
            rep[f] = sympy.Symbol(name(f, 0))
        return e.subs(rep)

    plain = [to_v(e) for e in eqs]
    syms = sorted({s for e in plain for s in e.free_symbols}, key=str)
    exprs, names = to_pool(p, plain, syms)
    vars_ = [p.symbol(name(f, 0)) for f in funcs]
    ders = [p.symbol(name(f, 1)) for f in funcs]
    dae = v.DAE.new(exprs, vars_, ders, tv)
    params = [names[str(k)] for k in ks if str(k) in names]
    used_ks = [k for k in ks if str(k) in names]
    hidden = [p.symbol(name(f, 0)) for f in xs]
    result = v.rosenfeld_groebner(dae, order="lex", params=params, eliminate=hidden, minimal=True)
    rounds = result.prolongation_rounds

    def ours():
        v.rosenfeld_groebner(dae, order="lex", params=params, eliminate=hidden, minimal=True)

    prolonged = list(eqs)
    for k in range(1, rounds + 1):
        prolonged += [sympy.diff(e, t, k) for e in eqs]
    prolonged = [to_v(e) for e in prolonged]
    gens = []
    for f in xs + [u, y]:  # hidden chains first, as vantorel ranks them
        for k in range(rounds + 3, -1, -1):
            s = sympy.Symbol(name(f, k))
            if any(s in e.free_symbols for e in prolonged):
                gens.append(s)
    hidden_syms = [g for g in gens if g.name.lstrip("d").split("/")[0] in {f.func.__name__ for f in xs}]
    gens = hidden_syms + [g for g in gens if g not in hidden_syms]

    def peer():
        sympy.groebner(prolonged, *gens, order="lex", domain=sympy.QQ.frac_field(*used_ks))

    return f"{label} (rosenfeld_groebner, {rounds} rounds)", ours, peer


def main():
    cases = [random_case(), compartment_case("1 compartment", 1), compartment_case("2 compartments", 2)]
    print(f"{'case':48} {'vantorel':>10} {'sympy':>10} {'ratio':>8}")
    for label, ours, peer in cases:
        t_ours = best_of(5, ours)
        t_peer = best_of(2, peer)
        print(f"{label:48} {t_ours * 1e3:9.2f}ms {t_peer * 1e3:9.2f}ms {t_peer / t_ours:8.1f}")


if __name__ == "__main__":
    main()
