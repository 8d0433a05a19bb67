"""LaTeX and Unicode texts of Expr, plot_dot drawings and match_pattern."""
import random
import re
import shutil
import subprocess

import pytest

import vantorel


@pytest.fixture
def pool():
    return vantorel.ExprPool()


def deep(pool, levels):
    e = pool.symbol("x")
    for _ in range(levels):
        e = pool.func("f", [e])
    return e


# ---- display_latex / display_unicode -------------------------------------------

def test_latex_and_unicode_texts(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    alpha, x1 = pool.symbol("alpha"), pool.symbol("x_1")
    cases = [
        (alpha, r"\alpha", "α"),
        (x1, "{x}_{1}", "x_1"),
        (pool.symbol("theta12"), r"{\theta}_{12}", "theta12"),
        (pool.symbol("oo"), r"\infty", "∞"),
        (pool.integer(-7), "-7", "-7"),
        (x ** 2, "x^2", "x²"),
        (x ** 10, "x^{10}", "x¹⁰"),
        (x ** -1, r"\frac{1}{x}", "x⁻¹"),
        (pool.mul([pool.integer(2), x, y ** -1]), r"\frac{2 x}{y}", "2·x/y"),
        (pool.mul([x, x]), "x^2", "x²"),
        (pool.add([x, pool.integer(-3)]), "x - 3", "x - 3"),
        (pool.func("exp", [x]), "e^x", "e^(x)"),
        (pool.func("exp", [pool.integer(2)]), "e^2", "e²"),
        (pool.func("log", [x]), r"\ln\!\left(x\right)", "ln(x)"),
        (pool.func("gamma", [x]), r"\Gamma\!\left(x\right)", "Γ(x)"),
        (pool.func("my_func", [x, y]), r"\operatorname{my\_func}\!\left(x, y\right)", "my_func(x, y)"),
        (pool.func("abs", [pool.func("abs", [x])]), r"\left|\left|x\right|\right|", "|(|x|)|"),
    ]
    for e, latex, uni in cases:
        assert e.display_latex() == latex
        assert e.display_unicode() == uni


def test_display_refuses_too_deep(pool):
    e = deep(pool, 2100)
    for method in (e.display_latex, e.display_unicode):
        with pytest.raises(vantorel.DepthLimitError) as info:
            method()
        assert info.value.code == "E-DEPTH-001"


# ---- plot_dot ----------------------------------------------------------------------

NAMES = ["x", "y", "alpha", 'q"uote', "back\\slash", "trail\\", "line\nbreak", "{}", "->", "a_b"]
FUNCS = ["sin", "exp", "f", 'g"', "h\\"]


def random_expr(pool, rng, made, depth):
    if made and rng.random() < 0.2:
        return rng.choice(made)  # share an earlier subexpression
    if depth == 0 or rng.random() < 0.25:
        e = (pool.symbol(rng.choice(NAMES)) if rng.random() < 0.6
             else pool.integer(rng.randint(-10**30, 10**30) if rng.random() < 0.1 else rng.randint(-9, 9)))
    else:
        k = rng.randrange(4)
        kids = lambda lo, hi: [random_expr(pool, rng, made, depth - 1) for _ in range(rng.randint(lo, hi))]
        if k == 0:
            e = pool.add(kids(0, 4))
        elif k == 1:
            e = pool.mul(kids(0, 4))
        elif k == 2:
            e = random_expr(pool, rng, made, depth - 1).pow_expr(random_expr(pool, rng, made, depth - 1))
        else:
            e = pool.func(rng.choice(FUNCS), kids(0, 3))
    made.append(e)
    return e


LINE = r'  (n\d+) \[label="(?:[^"\\]|\\.)*"\];\n|  (n\d+) -> (n\d+);\n'


def parse_dot(text):
    """The box names in order and the edges; fails on any other line."""
    head = 'digraph expr {\n  node [shape=box fontname="Courier" fontsize=10];\n'
    assert text.startswith(head) and text.endswith("}\n")
    body = text[len(head):-2]
    # A label may hold a raw line break (from a name), so parse the body as a whole.
    assert re.fullmatch(f"(?:{LINE})*", body, re.S), text
    boxes, edges = [], []
    for m in re.finditer(LINE, body, re.S):
        if m.group(1):
            boxes.append(m.group(1))
        else:
            edges.append((m.group(2), m.group(3)))
    return boxes, edges


def test_plot_dot_random_graphs_are_valid_and_share_nodes(pool):
    dot = shutil.which("dot")
    if dot is None:
        pytest.skip("graphviz (dot) is not installed")
    rng = random.Random(2024)
    made = []
    texts = []
    for i in range(300):
        text = vantorel.plot_dot(random_expr(pool, rng, made, 1 + i % 6))
        boxes, edges = parse_dot(text)
        # One box per distinct node: no name twice, and every edge end drawn.
        assert len(boxes) == len(set(boxes)), text
        assert {n for e in edges for n in e} <= set(boxes), text
        texts.append(text)
    run = subprocess.run([dot, "-Tsvg"], input="".join(texts).encode(), capture_output=True)
    assert run.returncode == 0, run.stderr.decode()
    assert run.stdout.count(b"<svg") == 300


def test_plot_dot_shared_subexpression_once(pool):
    x = pool.symbol("x")
    s = pool.add([x, pool.integer(1)])
    text = vantorel.plot_dot(pool.mul([s, pool.func("sin", [s])]))
    boxes, edges = parse_dot(text)
    assert text.count('[label="Add"]') == 1
    add = re.search(r'  (n\d+) \[label="Add"\];', text).group(1)
    assert sum(1 for _, child in edges if child == add) == 2
    assert len(boxes) == 5


def test_plot_dot_arguments(pool):
    with pytest.raises(TypeError, match="^argument 'expr': "):
        vantorel.plot_dot("x")
    with pytest.raises(vantorel.DepthLimitError):
        vantorel.plot_dot(deep(pool, 2100))
    assert vantorel.plot_dot(deep(pool, 2000)).count("[label=") == 2001


# ---- match_pattern ------------------------------------------------------------------

def as_text(matches):
    return [{k: str(v) for k, v in m.items()} for m in matches]


def test_match_lone_symbol(pool):
    x = pool.symbol("x")
    e = pool.add([x, pool.integer(1)])
    found = vantorel.match_pattern(x, e)
    assert as_text(found) == [{"x": "(x + 1)"}, {"x": "x"}, {"x": "1"}]
    assert all(isinstance(v, vantorel.Expr) for m in found for v in m.values())
    assert vantorel.match_pattern(x, e, wildcards=False) == [{}]


def test_match_upper_case_pattern_ignores_the_flag(pool):
    X, Y = pool.symbol("X"), pool.symbol("Y")
    pat = pool.add([X, pool.func("sin", [Y])])
    e = pool.mul([pool.integer(2), pool.add([pool.func("sin", [Y]), X])])
    assert vantorel.match_pattern(pat, e) == vantorel.match_pattern(pat, e, wildcards=False) == [{}]


def test_match_sums_products_and_repeats(pool):
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    a, b = pool.symbol("a"), pool.symbol("b")
    # The trailing wildcard takes the terms left over, as a sum of the pool.
    found = vantorel.match_pattern(pool.add([a, b]), pool.add([x, y, z]))
    assert as_text(found) == [{"a": "x", "b": "(y + z)"}]
    assert vantorel.match_pattern(pool.add([a, b]), x) == []
    # Repeated wildcards must agree; Greek lower-case names are wildcards too.
    f = lambda *args: pool.func("f", list(args))
    two, three = pool.integer(2), pool.integer(3)
    assert as_text(vantorel.match_pattern(f(a, a), f(two, two))) == [{"a": "2"}]
    assert vantorel.match_pattern(f(a, a), f(two, three)) == []
    alpha = pool.symbol("α")
    assert as_text(vantorel.match_pattern(alpha ** 2, pool.add([x ** 2, y]))) == [{"α": "x"}]
    # Occurrences reached along two paths are reported twice.
    s = x.pow_expr(y)
    assert len(vantorel.match_pattern(a.pow_expr(b), pool.func("g", [s, s]))) == 2


def test_match_arguments(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError):
        vantorel.match_pattern(x, x, False)  # wildcards is keyword-only
    with pytest.raises(TypeError, match="^argument 'wildcards': "):
        vantorel.match_pattern(x, x, wildcards=1)
    with pytest.raises(TypeError, match="^argument 'pattern_expr': "):
        vantorel.match_pattern("x", x)
    with pytest.raises(TypeError, match="^argument 'expr': "):
        vantorel.match_pattern(x, 3)
    with pytest.raises(vantorel.PoolError):
        vantorel.match_pattern(x, vantorel.ExprPool().symbol("x"))
    with pytest.raises(vantorel.DepthLimitError):
        vantorel.match_pattern(x, deep(pool, 2100))
    with pytest.raises(vantorel.DepthLimitError):
        vantorel.match_pattern(deep(pool, 2100), x)
