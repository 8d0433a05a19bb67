"""Hostile arguments: a value of the wrong type raises TypeError naming the
parameter and the type; a size read from the input is checked against a
ceiling before anything is allocated for it."""
import pytest

import vantorel as v
from sanitizers import caps_address_space

P = v.ExprPool()
X = P.symbol("x")

# (call taking the bad value, parameter named in the message)
CASES = [
    (lambda bad: P.integer(bad), "n"),
    (lambda bad: v.series(v.sin(X), X, bad, 3), "point"),
    (lambda bad: v.integrate_definite(X, X, bad, 1), "lower"),
    (lambda bad: v.integrate_definite(X, X, 0, bad), "upper"),
    (lambda bad: v.residue(1 / X, X, bad), "point"),
    (lambda bad: v.nt_isprime(bad), "n"),
    (lambda bad: v.nt_jacobi(3, bad), "n"),
    (lambda bad: v.nt_discrete_log(bad, 3, 7), "residue"),
    (lambda bad: v.DirichletChi(bad), None),
]
BAD = [object(), None, [1], b"12"]


@pytest.mark.parametrize("call,param", CASES)
@pytest.mark.parametrize("bad", BAD, ids=lambda b: type(b).__name__)
def test_wrong_type_is_type_error(call, param, bad):
    with pytest.raises(TypeError) as info:
        call(bad)
    text = str(info.value)
    if param:
        assert f"argument '{param}'" in text
    assert type(bad).__name__ in text


def test_floats_are_not_integers_but_texts_still_parse():
    for call in (lambda: v.nt_isprime(7.0), lambda: v.nt_totient(2.5), lambda: P.integer(3.0)):
        with pytest.raises(TypeError, match="float"):
            call()
    # a decimal text is an integer literal where one is read, as before
    assert v.nt_isprime(" 97 ") is True and P.integer(" 1_000 ") == P.integer(1000)
    with pytest.raises(OverflowError, match="integer literal"):
        P.integer("x")


Q, N, K, T, Y = (P.symbol(s) for s in "qnkty")
F = v.compile_expr(X * Y + 1, [X, Y])

# (call, exception, text in the message); each would hang or exhaust memory
# if the size were read without a check.
HUGE = [
    (lambda: v.ModularRecurrence(range(10**18), [1]), v.VantorelError, "coeffs has more than 1048576 items"),
    (lambda: v.ModularRecurrence([[1], [1]], range(10**20)), v.VantorelError, "initial has more than"),
    (lambda: v.ModularRecurrence([range(10**18), [1]], [1]), v.VantorelError, "coeffs[0] has more than"),
    (lambda: v.q_zeilberger(Q**K, Q, N, K, max_degree=2**31), v.VantorelError, "max_degree at most 4096"),
    (lambda: v.q_zeilberger(Q**K, Q, N, K, max_order=2**40), v.VantorelError, "max_order must be at most 64"),
    (lambda: v.lower_to_first_order(X, -4 * X, 2**31, T), ValueError, "order must be at most 65536"),
    (lambda: v.guess_relation(list(range(10**5))), ValueError, "at most 256 values"),
    (lambda: v.verified_integral(v.sin(X), X, 0, 1, prec=10**6), v.VantorelError, "prec must be at most 65536"),
    (lambda: F(range(10**18)), ValueError, "expected 2 inputs, got 1000000000000000000"),
]


@pytest.mark.parametrize("call,exc,text", HUGE)
def test_sizes_from_input_are_checked_first(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert text in str(info.value)
    if isinstance(info.value, v.VantorelError):
        assert info.value.code.startswith(("E-HOLO", "E-VALIDATED"))


def test_in_range_sizes_still_work():
    assert F([1.0, 2.0]) == 3.0
    assert v.ModularRecurrence([[-1], [1]], range(1)).value_mod(5, 7, 1) == 0
    assert len(v.lower_to_first_order(X, -4 * X, 3, T).state_vars()) == 3


# Each child lowers its address-space limit a little above what it has
# mapped, then runs a call that needs another thread's stack.
_LIMITED_CHILD = r"""
import resource, sys
import vantorel as v
p = v.ExprPool(); x = p.symbol("x")
e = x
for _ in range({depth}):
    e = v.sin(e) + 1
mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
limit = mapped + {room}
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    {call}
    print("answered")
except v.BudgetExceededError as err:
    print(err.code)
except BaseException as err:
    print("wrong", type(err).__name__, err)
"""


@caps_address_space
@pytest.mark.parametrize("depth,room,call", [
    # deep recursion opens 16 MiB stack segments on helper threads
    (20000, 160 << 20, "v.simplify(e)"),
    # the validated engines run on a worker thread of their own
    (1, 2 << 20, "v.verified_integral(v.sin(x), x, 0, 1)"),
])
def test_no_room_for_a_thread_is_a_budget_stop(depth, room, call):
    import subprocess
    import sys
    code = _LIMITED_CHILD.format(depth=depth, room=room, call=call)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "E-BUDGET-005", out.stdout + out.stderr
    assert "panic" not in out.stderr


def test_validated_worker_leaves_no_mpfr_cache_behind():
    pool = v.ExprPool()
    x = pool.symbol("x")
    # warm up: pool nodes, interned constants and caches of this thread
    for _ in range(3):
        v.verified_integral(v.exp(x) * v.sin(x), x, 0, 1)
    before = v.gmp_live_bytes()
    for _ in range(20):
        v.verified_integral(v.exp(x) * v.sin(x), x, 0, 1)
    assert v.gmp_live_bytes() - before < 1000


# One bad value of each kind per family of public callables, all run in one
# child process whose address space is capped at 8 GiB: a wrong type raises
# TypeError naming the parameter, a wrong value ValueError (the families'
# coded errors derive from it), and nothing escapes as a panic or a crash.
_FAMILY_CHILD = r"""
import json, resource
import vantorel as v
from vantorel.experimental import q_zeilberger
resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))
P = v.ExprPool(); X = P.symbol("x"); Y = v.ExprPool().symbol("y"); B = object()
CASES = {
    "simplify": (lambda: v.simplify(B), "expr"),
    "diff": (lambda: v.diff(X, B), "var"),
    "integrate": (lambda: v.integrate(X, B), "var"),
    "limit": (lambda: v.limit(X, X, B), "point"),
    "multilimit": (lambda: v.multilimit(X, X, B, X, X), "y"),
    "series": (lambda: v.series(X, X, 0, B), "order"),
    "apart": (lambda: v.apart(B, X), "expr"),
    "together": (lambda: v.together(X, B), "vars"),
    "resultant": (lambda: v.resultant(X, X, B), "var"),
    "evaluate": (lambda: v.evaluate(X, B), "bindings"),
    "Matrix": (lambda: v.Matrix(B), "rows"),
    "UniPoly": (lambda: v.UniPoly.from_coefficients(B, X), "coefficients"),
    "sum_indefinite": (lambda: v.sum_indefinite(X, B), "k"),
    "product_definite": (lambda: v.product_definite(X, X, B, X), "lo"),
    "zeilberger": (lambda: v.zeilberger(X, X, B), "k"),
    "q_zeilberger": (lambda: q_zeilberger(X, X, X, B), "k"),
    "routh_hurwitz": (lambda: v.routh_hurwitz(X, B), "var"),
    "real_roots": (lambda: v.real_roots(X, B), "var"),
    "fourier_transform": (lambda: v.fourier_transform(X, B, X), "x"),
    "bound_on_box": (lambda: v.bound_on_box(X, B), "box"),
    "verified_integral": (lambda: v.verified_integral(X, X, B, 1), "a"),
    "nt_totient": (lambda: v.nt_totient(B), "n"),
    "dsolve_system": (lambda: v.dsolve_system(B), "ode"),
    "GroebnerBasis": (lambda: v.GroebnerBasis.compute(B, [X], "grevlex"), "polys"),
    # wrong values
    "series order": (lambda: v.series(X, X, 0, -1), None),
    "Matrix ragged": (lambda: v.Matrix([[X], [X, X]]), None),
    "box reversed": (lambda: v.bound_on_box(X, [(X, 1.0, 0.0)]), None),
    "integral bound": (lambda: v.verified_integral(X, X, float("nan"), 1), None),
    "evaluate mode": (lambda: v.evaluate(X, {}, mode="fast"), None),
    "mixed pools": (lambda: v.diff(X, Y), None),
}
out = {}
for name, (call, param) in CASES.items():
    try:
        call()
        out[name] = ["answered", "", param]
    except BaseException as err:
        out[name] = [type(err).__name__ if not isinstance(err, (TypeError, ValueError)) else
                     ("TypeError" if isinstance(err, TypeError) else "ValueError"), str(err), param]
print(json.dumps(out))
"""


@caps_address_space
def test_each_family_refuses_bad_arguments_in_a_limited_child():
    import json
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", _FAMILY_CHILD], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    results = json.loads(out.stdout.strip().splitlines()[-1])
    for name, (kind, text, param) in results.items():
        if param is None:
            assert kind == "ValueError", (name, kind, text)
        else:
            assert kind == "TypeError", (name, kind, text)
            assert f"argument '{param}'" in text and "object" in text, (name, text)
