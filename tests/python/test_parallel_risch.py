"""integrate_parallel_risch: solved results checked by SymPy, declines with
their exact reasons, the result class and its two repr forms, and
cancellation from another thread."""
import threading

import pytest
import sympy

import vantorel as v
from oracles import to_sympy

X = sympy.Symbol("x")


@pytest.fixture(autouse=True)
def clean_cancel():
    yield
    v.clear_cancel()


@pytest.fixture
def x():
    return v.ExprPool().symbol("x")


SOLVED = [
    ("x^3 e^(2x)", lambda x: x**3 * v.exp(2 * x)),
    ("(x^2+1) e^(-x/2)", lambda x: (x**2 + 1) * v.exp(-x / 2)),
    ("x^3 log(x+1)^2", lambda x: x**3 * v.log(x + 1) ** 2),
    ("(x+2) log(x)^3", lambda x: (x + 2) * v.log(x) ** 3),
    ("e^(x/4) e^(x/6)", lambda x: v.exp(x / 4) * v.exp(x / 6)),
    ("(2x+1)/(x^2+x)", lambda x: (2 * x + 1) / (x**2 + x)),
    ("1/(x log x)", lambda x: 1 / (x * v.log(x))),
    ("x - x", lambda x: x - x),
]


@pytest.mark.parametrize("name,build", SOLVED, ids=[s[0] for s in SOLVED])
def test_solved_differentiates_back(x, name, build):
    f = build(x)
    r = v.integrate_parallel_risch(f, x)
    assert r.solved and r.reason is None, r
    assert r.verification == "exact"
    F = to_sympy(r.antiderivative(), {"x": X})
    sf = to_sympy(f, {"x": X})
    assert sympy.simplify(sympy.diff(F, X) - sf) == 0
    assert not sympy.integrate(sf, X).has(sympy.Integral)


def outside(t):
    return f"integrand is outside the exp/log ring: {t} is outside the exp/log ring"


DECLINED = [
    ("sin", lambda x: v.sin(x), outside("`sin`")),
    ("float", lambda x: 0.5 * x, outside("floating-point literal")),
    ("radical", lambda x: v.sqrt(x + 1), outside("`sqrt`")),
    ("seven logs", lambda x: sum(v.log(x + k) for k in range(1, 8)), "generator count exceeded the size cap"),
    ("17 atoms", lambda x: sum(v.exp(x**k) for k in range(1, 18)), "exponential atom count exceeded the size cap"),
    # (59 + 2)·(2 + 2) = 244 monomials; (58 + 2)·4 = 240 pass, but the candidate x makes 241 unknowns.
    ("244 monomials", lambda x: x**59 * v.exp(x) ** 2, "ansatz monomial box exceeded the size cap"),
    ("241 unknowns", lambda x: x**58 * v.exp(x) ** 2, "ansatz size exceeded the size cap"),
    ("1/(x^2-2)", lambda x: 1 / (x**2 - 2), "the Risch–Norman ansatz did not close (this is not a non-elementarity result)"),
    ("exp(x^2)", lambda x: v.exp(x**2), "the Risch–Norman ansatz did not close (this is not a non-elementarity result)"),
]


@pytest.mark.parametrize("name,build,reason", [d for d in DECLINED if d[2]], ids=[d[0] for d in DECLINED if d[2]])
def test_declines_with_their_reasons(x, name, build, reason):
    r = v.integrate_parallel_risch(build(x), x)
    assert not r.solved
    assert r.verification is None and r.antiderivative() is None
    assert r.reason == reason


def test_free_symbol_and_nesting_depth():
    pool = v.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    assert v.integrate_parallel_risch(x * y, x).reason == outside("free symbol `y`")
    deep = x
    for _ in range(256):
        deep = v.exp(deep)
    assert v.integrate_parallel_risch(deep, x).reason == "expression nesting depth exceeded the size cap"


def test_repr_forms(x):
    solved = v.integrate_parallel_risch(v.exp(2 * x), x)
    assert repr(solved).startswith('ParallelRischResult(solved=True, verification="exact", antiderivative=')
    declined = v.integrate_parallel_risch(v.sin(x), x)
    assert repr(declined) == 'ParallelRischResult(solved=False, reason="' + outside("`sin`") + '")'
    assert str(declined) == repr(declined)


def test_other_pool_is_refused(x):
    other = v.ExprPool().symbol("x")
    with pytest.raises(v.PoolError):
        v.integrate_parallel_risch(x, other)


def test_cancel_from_another_thread_raises_budget_error(x):
    f = (x**6 + 3 * x + 1) * v.log(x + 1) ** 6 * v.log(x) ** 2
    timer = threading.Timer(0.05, v.request_cancel)
    timer.start()
    # Repeated until the cancellation lands: more calls than any machine
    # makes before the timer fires.
    with pytest.raises(v.BudgetExceededError) as info:
        for _ in range(10**7):
            v.integrate_parallel_risch(f, x)
    # Joined here, so the request cannot land in a later test of this worker.
    timer.join()
    assert info.value.code == "E-BUDGET-003"


def test_repr_escapes_the_reason():
    pool = v.ExprPool()
    x, odd = pool.symbol("x"), pool.symbol('a"b\\c\td')
    r = v.integrate_parallel_risch(x * odd, x)
    assert r.reason == outside('free symbol `a"b\\c\td`')
    assert repr(r) == 'ParallelRischResult(solved=False, reason="' + outside('free symbol `a\\"b\\\\c\\td`') + '")'


def test_unicode_antiderivative_in_repr(x):
    r = v.integrate_parallel_risch(x**2 * v.exp(x), x)
    assert repr(r) == ('ParallelRischResult(solved=True, verification="exact", antiderivative='
                       + r.antiderivative().display_unicode() + ")")
    assert "x²" in repr(r), repr(r)
