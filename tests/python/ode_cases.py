"""Textbook ODEs with SymPy's own solutions, for the solution gate's tests and
its benchmark. ``textbook()`` gives recorded (equation, solution) pairs,
``family(n)`` more equations and ``solved(equations)`` pairs them with the
first solution ``sympy.dsolve`` gives, and
``to_gate(pool, F, solution)`` turns a pair into the gate's arguments:
derivatives become the symbols yp, ypp, yppp and the constants C1, C2, ...
stay symbols."""
import functools
import importlib.machinery
import importlib.util
import random

import sympy

from oracles import from_sympy
import vantorel.vantorel as _ext

X = sympy.Symbol("x")
Y = sympy.Function("y")
A, W = sympy.symbols("a w")
DERIV_NAMES = ["yp", "ypp", "yppp"]


def _d(k):
    return sympy.Derivative(Y(X), (X, k))


# (F in y, yp, ypp, yppp; SymPy's dsolve solution), recorded from SymPy so
# that the tests need not run dsolve.
TEXTBOOK = [
    ("yp + y", "C1*exp(-x)"),
    ("yp - 2*x*y", "C1*exp(x**2)"),
    ("yp - y**2", "-1/(C1 + x)"),
    ("yp + y - x", "C1*exp(-x) + x - 1"),
    ("x*yp - y - x**2", "x*(C1 + x)"),
    ("yp - 1 - y**2", "-tan(C1 - x)"),
    ("yp + y*tan(x) - cos(x)", "(C1 + x)*cos(x)"),
    ("yp - x/y", "-sqrt(C1 + x**2)"),
    ("yp - a*y", "C1*exp(a*x)"),
    ("ypp + y", "C1*sin(x) + C2*cos(x)"),
    ("ypp - 3*yp + 2*y", "(C1 + C2*exp(x))*exp(x)"),
    ("ypp + 2*yp + y", "(C1 + C2*x)*exp(-x)"),
    ("ypp + 4*y - sin(x)", "C1*sin(2*x) + C2*cos(2*x) + sin(x)/3"),
    ("x**2*ypp + x*yp - y", "C1/x + C2*x"),
    ("ypp + w**2*y", "C1*exp(-I*w*x) + C2*exp(I*w*x)"),
    ("yppp - y", "C3*exp(x) + (C1*sin(sqrt(3)*x/2) + C2*cos(sqrt(3)*x/2))*exp(-x/2)"),
]


# First-order textbook equations (F in x, y, yp, read as F = 0) with the
# method dsolve answers them by: the first class in the attempt order
# (clairaut, separable, linear, bernoulli, exact, homogeneous, riccati) that
# gives an explicit answer, else the first that gives an implicit one. So
# y' = y² is "bernoulli": the separable relation −1/y = x + C has no
# inversion here, and an explicit answer of a later class beats it.
FIRST_ORDER = [
    ("yp - y", "separable"), ("yp + 2*x*y", "separable"), ("yp - y**2", "bernoulli"),
    ("yp - x*y**2", "bernoulli"), ("yp - (x**2 + 1)/y", "separable"), ("yp - 1 - y**2", "separable"),
    ("yp - y*(1 - y)", "separable"), ("yp - exp(x)*y", "separable"), ("yp - y*cos(x)", "separable"),
    ("yp - x/y", "separable"), ("x*yp - y", "clairaut"), ("yp - y/x", "separable"),
    ("yp - exp(x - y)", "exact_integrating_factor_y"), ("yp - sin(x)*cos(y)**2", "separable"),
    ("yp + y - x", "linear"), ("yp - x - y", "linear"), ("yp + y*tan(x) - cos(x)", "linear"),
    ("x*yp + y - x**2", "linear"), ("yp + 2*y - exp(x)", "linear"), ("yp - y - sin(x)", "linear"),
    ("yp - 2*y/x - x**3", "linear"), ("yp + y - x*y**3", "bernoulli"), ("yp - y/x - y**2", "bernoulli"),
    ("yp + y - y**2", "separable"), ("yp - y - exp(x)*y**2", "bernoulli"), ("yp - y/x - x/y", "bernoulli"),
    ("2*x*y + (x**2 + 3*y**2)*yp", "exact"), ("(2*x + y) + (x + 2*y)*yp", "exact"),
    ("y*exp(x) + (exp(x) + 2*y)*yp", "exact"), ("(3*x*y + y**2) + (x**2 + x*y)*yp", "exact_integrating_factor_x"),
    ("cos(y) - x*sin(y)*yp", "separable"), ("yp - (y - x)/(y + x)", "homogeneous"),
    ("yp - y/x - exp(y/x)", "homogeneous"), ("x**2*yp - y**2 - x*y", "bernoulli"),
    ("yp - (y - x)**2 - 1", "riccati"), ("yp - (y - x**2)**2 - 2*x", "riccati"),
    ("yp - (y - 2*x - 1)**2 - 2", "riccati"), ("y - x*yp - yp**2", "clairaut"), ("y - x*yp + exp(yp)", "clairaut"),
]


def first_order(pool, text):
    """(equation, x, y, [yp]) of a FIRST_ORDER text in the pool."""
    names = {n: pool.symbol(n) for n in ("x", "y", "yp")}
    return from_sympy(pool, sympy.sympify(text), names), names["x"], names["y"], [names["yp"]]


def textbook():
    """The recorded pairs as (F, solution), F in y(x) and its derivatives."""
    unplain = {sympy.Symbol(n): _d(k + 1) for k, n in enumerate(DERIV_NAMES)}
    unplain[sympy.Symbol("y")] = Y(X)
    out = []
    for F, sol in TEXTBOOK:
        out.append((sympy.sympify(F).subs(unplain), sympy.sympify(sol)))
    return out


def family(count, seed=7373):
    """Constant-coefficient equations y'' + p y' + q y = r x with small integer
    p, q, r, and first-order linear ones y' + k y = x^m."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        if len(out) % 2:
            p, q, r = rng.randint(-3, 3), rng.randint(-3, 3), rng.randint(0, 2)
            out.append(_d(2) + p * _d(1) + q * Y(X) - r * X)
        else:
            k, m = rng.randint(1, 4), rng.randint(0, 2)
            out.append(_d(1) + k * Y(X) - X ** m)
    return out


def _first(sol):
    return (sol[0] if isinstance(sol, list) else sol).rhs


@functools.lru_cache(maxsize=None)
def _solve(F):
    return _first(sympy.dsolve(F, Y(X)))


def solved(equations):
    """Each equation with the first solution SymPy's dsolve gives."""
    return [(F, _solve(F)) for F in equations]


def order(F):
    return max(d.derivative_count for d in F.atoms(sympy.Derivative))


def plain(F):
    """F with y(x) and its derivatives as the symbols y, yp, ypp, ..."""
    rename = {_d(k): sympy.Symbol(DERIV_NAMES[k - 1]) for k in range(3, 0, -1)}
    return F.subs(rename).subs(Y(X), sympy.Symbol("y"))


def constants_of(solution):
    return sorted((s for s in solution.free_symbols if s.name.startswith("C")), key=lambda s: s.name)


def to_gate(pool, F, solution, perturb=0):
    """(equation, x, y, derivs, candidate, constants) in the pool; `perturb`
    adds perturb·y to the equation, changing the coefficient of y."""
    names = {n: pool.symbol(n) for n in ["x", "y"] + DERIV_NAMES}
    equation = from_sympy(pool, sympy.expand(plain(F) + perturb * sympy.Symbol("y")), names)
    derivs = [names[n] for n in DERIV_NAMES[: order(F)]]
    constants = [pool.symbol(c.name) for c in constants_of(solution)]
    return equation, names["x"], names["y"], derivs, from_sympy(pool, solution, names), constants


def probe():
    """The test-only module ``_ode_probe`` of the extension's shared object:
    verify(equation, x, y, derivs, candidate, constants, implicit) and
    quadrature(integrands, var)."""
    loader = importlib.machinery.ExtensionFileLoader("_ode_probe", _ext.__file__)
    spec = importlib.util.spec_from_loader("_ode_probe", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module
