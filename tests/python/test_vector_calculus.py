"""Vector calculus in orthogonal charts, checked against the textbook
formulas with scale factors evaluated by SymPy at random points."""
import random
import zlib

import pytest
import sympy

import vantorel as v
from oracles import to_sympy

CHARTS = ["cartesian", "cylindrical", "spherical"]
NAMES = {"cartesian": ("x", "y", "z"), "cylindrical": ("rho", "phi", "z"), "spherical": ("r", "theta", "phi")}


def sympy_scales(kind, u):
    return {"cartesian": (1, 1, 1), "cylindrical": (1, u[0], 1),
            "spherical": (1, u[0], u[0] * sympy.sin(u[1]))}[kind]


def make_chart(kind):
    pool = v.ExprPool()
    names = NAMES[kind]
    us = [pool.symbol(n) for n in names]
    chart = getattr(v.Coordinates, kind)(*us)
    syms = {n: sympy.Symbol(n) for n in names}
    return pool, us, chart, syms, [syms[n] for n in names]


def random_term(rng, u, sin, cos):
    a, b, c = rng.randint(1, 4), rng.randint(0, 2), rng.randint(0, 2)
    return a * u[b] ** rng.randint(1, 2) * (sin(u[c]) if rng.random() < 0.5 else cos(u[c])) + rng.randint(-3, 3) * u[
        (b + 1) % 3]


def random_field(seed, us, su):
    rng1, rng2 = random.Random(seed), random.Random(seed)
    ours = [random_term(rng1, us, v.sin, v.cos) for _ in range(3)]
    theirs = [random_term(rng2, su, sympy.sin, sympy.cos) for _ in range(3)]
    return ours, theirs


def textbook(kind, u):
    h = sympy_scales(kind, u)
    H = h[0] * h[1] * h[2]
    d = sympy.diff

    def grad(f):
        return [d(f, u[i]) / h[i] for i in range(3)]

    def div(F):
        return sum(d(H / h[i] * F[i], u[i]) for i in range(3)) / H

    def curl(F):
        out = []
        for i in range(3):
            j, k = (i + 1) % 3, (i + 2) % 3
            out.append((d(h[k] * F[k], u[j]) - d(h[j] * F[j], u[k])) / (h[j] * h[k]))
        return out

    def lap(f):
        return sum(d(H / h[i] ** 2 * d(f, u[i]), u[i]) for i in range(3)) / H

    def vlap(F):
        g, c = grad(div(F)), curl(curl(F))
        return [g[i] - c[i] for i in range(3)]

    return dict(gradient=grad, divergence=div, curl=curl, laplacian=lap, vector_laplacian=vlap)


def point(kind, u, rng):
    lo = {"cartesian": (-2, -2, -2), "cylindrical": (0.5, -3, -2), "spherical": (0.5, 0.3, -3)}[kind]
    hi = {"cartesian": (2, 2, 2), "cylindrical": (2, 3, 2), "spherical": (2, 2.8, 3)}[kind]
    return {u[i]: rng.uniform(lo[i], hi[i]) for i in range(3)}


def close(ours, theirs, at, syms):
    a = complex(to_sympy(ours, dict(syms)).subs(at).evalf())
    b = complex(sympy.sympify(theirs).subs(at).evalf())
    return abs(a - b) <= 1e-9 * (1 + abs(b))


def as_list(x):
    return list(x) if isinstance(x, (tuple, list)) else [x]


@pytest.mark.parametrize("kind", CHARTS)
@pytest.mark.parametrize("op", ["gradient", "laplacian", "divergence", "curl", "vector_laplacian"])
def test_operators_match_textbook_formulas(kind, op):
    pool, us, chart, syms, su = make_chart(kind)
    formulas = textbook(kind, su)
    rng = random.Random(zlib.crc32(f"{kind}/{op}".encode()))
    for seed in range(3):
        F, G = random_field(seed * 7 + len(op), us, su)
        arg, sarg = (F[0], G[0]) if op in ("gradient", "laplacian") else (F, G)
        ours = as_list(getattr(v, op)(arg, chart))
        theirs = as_list(formulas[op](sarg))
        assert len(ours) == len(theirs)
        for _ in range(2):
            at = point(kind, su, rng)
            for a, b in zip(ours, theirs):
                assert close(a, b, at, syms), (op, kind, a, b)


@pytest.mark.parametrize("kind", CHARTS)
def test_identities_hold_in_every_chart(kind):
    pool, us, chart, syms, su = make_chart(kind)
    rng = random.Random(5)
    F, _ = random_field(11, us, su)
    f = F[0] * F[1]
    div_curl = v.divergence(v.curl(F, chart), chart)
    curl_grad = v.curl(v.gradient(f, chart), chart)
    d = v.divergence(F, chart)
    c = v.curl(v.curl(F, chart), chart)
    gd = v.gradient(d, chart)
    vl = v.vector_laplacian(F, chart)
    for _ in range(3):
        at = point(kind, su, rng)
        assert close(div_curl, 0, at, syms)
        for comp in curl_grad:
            assert close(comp, 0, at, syms)
        for i in range(3):
            gi = complex(to_sympy(gd[i], dict(syms)).subs(at).evalf())
            ci = complex(to_sympy(c[i], dict(syms)).subs(at).evalf())
            assert close(vl[i], gi - ci, at, syms)


def test_vector_laplacian_is_componentwise_only_in_unit_scaled_charts():
    pool, us, chart, syms, su = make_chart("cartesian")
    F, _ = random_field(3, us, su)
    assert v.vector_laplacian(F, chart) == tuple(v.laplacian(c, chart) for c in F)
    pool, us, chart, syms, su = make_chart("spherical")
    r = us[0]
    field = [r * r, 0, 0]
    componentwise = [v.laplacian(c, chart) for c in field]
    at = {su[0]: 1.3, su[1]: 0.7, su[2]: 0.2}
    assert not close(v.vector_laplacian(field, chart)[0], to_sympy(componentwise[0], dict(syms)), at, syms)


def test_algebra_and_small_cases():
    pool, (x, y, z), chart, syms, su = make_chart("cartesian")
    assert [str(c) for c in v.cross([1, 0, 0], [0, x, 0])] == ["0", "0", "x"]
    assert str(v.norm([3, 4, x - x])) == "5"
    assert [str(c) for c in v.gradient(5, chart)] == ["0", "0", "0"]
    a, b = [x, y ** 2, 3], [z, 2, x * y]
    expect = sum(sympy.sympify(str(p).replace("^", "**")) * sympy.sympify(str(q).replace("^", "**"))
                 for p, q in zip(a, b))
    assert sympy.simplify(to_sympy(v.dot(a, b)) - expect) == 0
    cpool = v.ExprPool()
    rho, phi, zz = (cpool.symbol(n) for n in ("rho", "phi", "z"))
    cyl = v.Coordinates.cylindrical(rho, phi, zz)
    assert to_sympy(v.divergence([rho, 0, 0], cyl)) == 2


def test_jacobian_matches_sympy():
    pool, (x, y, z), chart, syms, (sx, sy, sz) = make_chart("cartesian")
    fs = [x * v.sin(y) * z, x ** 2 + v.exp(y * z)]
    m = v.jacobian(fs, [x, y, z])
    expect = sympy.Matrix([sx * sympy.sin(sy) * sz, sx ** 2 + sympy.exp(sy * sz)]).jacobian([sx, sy, sz])
    assert m.shape() == (2, 3)
    for i in range(2):
        for j in range(3):
            assert sympy.simplify(to_sympy(m.get(i, j), dict(syms)) - expect[i, j]) == 0


def test_chart_errors_and_repr():
    pool = v.ExprPool()
    u, w, z, x = (pool.symbol(n) for n in "uwzx")
    C = v.Coordinates
    cases = [  # (args, code, named)
        ((x, x, z), "E-VEC-002", "`x`"),
        ((x, w, x), "E-VEC-002", "`x`"),
        ((x, w, w), "E-VEC-002", "`w`"),
        ((x + 1, x, x), "E-VEC-003", "`(x + 1)`"),
        ((x, x, 2 * x), "E-VEC-002", "`x`"),
        ((x, w, x + w), "E-VEC-003", "`"),
    ]
    for args, code, named in cases:
        for build in (C.cartesian, lambda *a: C.from_embedding(list(a), [u, w, z])):
            with pytest.raises(v.VectorError) as info:
                build(*args)
            assert f"[{code}]" in str(info.value) and named in str(info.value)
    assert repr(C.spherical(u, w, z)) == "Coordinates(spherical, (u, w, z))"
    assert str(C.spherical(u, w, z).scale_factors()[2]) == str(u * v.sin(w))
    with pytest.raises(TypeError):
        C()


def test_from_embedding():
    pool = v.ExprPool()
    u, w, z = (pool.symbol(n) for n in "uwz")
    C = v.Coordinates
    scaled = C.from_embedding([u, w, z], [2 * u, 3 * w, z])
    assert scaled.label == "custom" and repr(scaled) == "Coordinates(custom, (u, w, z))"
    assert [to_sympy(h) for h in scaled.scale_factors()] == [2, 3, 1]
    assert C.from_embedding([u, w, z], [u, w, z], label=None).label == "custom"
    polar = C.from_embedding([u, w, z], [u * v.cos(w), u * v.sin(w), z], label="polar")
    assert polar.label == "polar"
    cyl = C.cylindrical(u, w, z)
    su = sympy.symbols("u w z")
    for ours, builtin in zip(polar.scale_factors(), cyl.scale_factors()):
        at = {su[0]: 1.7, su[1]: 0.4, su[2]: 0.1}
        assert abs(float(to_sympy(ours).subs(at)) - float(to_sympy(builtin).subs(at))) < 1e-12
    field = [u * w, z, u]
    assert close(v.divergence(field, polar), to_sympy(v.divergence(field, cyl)), at, {})
    bad = [
        ([u + w, w, z], "E-VEC-004", "tangent vectors 0 and 1 have inner product"),
        ([u, w, 0], "E-VEC-005", "scale factor h3 ="),
        ([u, w, 0], "E-VEC-005", "is identically zero; the chart is degenerate"),
    ]
    for emb, code, text in bad:
        with pytest.raises(v.VectorError) as info:
            C.from_embedding([u, w, z], emb)
        assert f"[{code}]" in str(info.value) and text in str(info.value)


def test_argument_handling_table():
    pool, other = v.ExprPool(), v.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")
    q = other.symbol("q")
    chart = v.Coordinates.cartesian(x, y, z)
    cases = [
        (lambda: v.dot([1, 2, 3], [4, 5, 6]), TypeError,
         "dot(a, b) could not determine an ExprPool: at least one component must be an Expr"),
        (lambda: v.dot([x, 1, 2], [3, 4]), TypeError, "dot(a, b) takes exactly 3 components, got 2"),
        (lambda: v.cross([1, 2], [x, y, z]), TypeError, "cross(a, b) takes exactly 3 components, got 2"),
        (lambda: v.norm([1, 2]), TypeError,
         "norm(a) could not determine an ExprPool: at least one component must be an Expr"),
        (lambda: v.curl([x, y], chart), TypeError, "curl(field=...) takes exactly 3 components, got 2"),
        (lambda: v.divergence([x], chart), TypeError, "divergence(field=...) takes exactly 3 components, got 1"),
        (lambda: v.vector_laplacian([x], chart), TypeError, "vector_laplacian(field=...) takes exactly 3"),
        (lambda: v.dot([x, y, z], [q, 1, 2]), v.PoolError, "different ExprPool"),
        (lambda: v.gradient(q, chart), v.PoolError, "different ExprPool"),
        (lambda: v.curl([x, y, q], chart), v.PoolError, "different ExprPool"),
        (lambda: v.Coordinates.cartesian(x, y, q), v.PoolError, "different ExprPool"),
        (lambda: v.grad(x * y, [x, q]), v.PoolError, "different ExprPool"),
        (lambda: v.jacobian([x, q], [x]), v.PoolError, "different ExprPool"),
        (lambda: v.jacobian([x], [q]), v.PoolError, "different ExprPool"),
        (lambda: v.jacobian([], [x]), ValueError, "f_vec and x_vec must be non-empty"),
        (lambda: v.divergence("abc", chart), TypeError, ""),
        (lambda: v.divergence([x, y, z], "chart"), TypeError, "coords"),
        (lambda: v.Coordinates.from_embedding([1, 2, 3], [4, 5, 6]), TypeError,
         "Coordinates.from_embedding could not determine an ExprPool"),
        (lambda: v.Coordinates.from_embedding([x, y], [1]), TypeError,
         "Coordinates.from_embedding(coordinates=...) takes exactly 3 components, got 2"),
        (lambda: v.Coordinates.from_embedding([x, y, z], [1]), TypeError,
         "Coordinates.from_embedding(embedding=...) takes exactly 3 components, got 1"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as info:
            call()
        assert text in str(info.value)
    assert v.grad(x * y, []) == []


def test_undifferentiable_component():
    pool = v.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")
    chart = v.Coordinates.cartesian(x, y, z)
    f = pool.func("mystery", [x])
    for call in (lambda: v.gradient(f, chart), lambda: v.divergence([f, 0, 0], chart),
                 lambda: v.laplacian(f, chart)):
        with pytest.raises(v.VectorError) as info:
            call()
        assert "[E-VEC-001] could not differentiate a field component: " in str(info.value)
    with pytest.raises(ValueError) as info:
        v.jacobian([f], [x])
    assert "mystery" in str(info.value) and "E-VEC" not in str(info.value)
