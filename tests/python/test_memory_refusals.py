"""Running out of memory is a stop of the call, never the end of the process:
refused allocations inside GMP, MPFR and FLINT under an address-space cap,
the address space a deep call leaves behind, and sizes read from the
arguments that are checked before anything is allocated for them. The caps
are set in child processes, so that the test process keeps its own."""
import subprocess
import sys
import textwrap

import pytest

import vantorel as v
from sanitizers import caps_address_space

_PRELUDE = textwrap.dedent(
    """
    import resource, sys
    cap = int(sys.argv[1]) << 20
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    import vantorel as v
    P = v.ExprPool(); x = P.symbol("x"); one = P.integer(1); zero = P.integer(0)

    def outcome(call):
        try:
            call()
            return "answer"
        except (v.BudgetExceededError, MemoryError) as e:
            assert str(e).strip(), "a memory stop without a message"
            return getattr(e, "code", None) or type(e).__name__
    """
)


def run_child(body, cap_mib):
    done = subprocess.run([sys.executable, "-c", _PRELUDE + textwrap.dedent(body), str(cap_mib)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    return done.stdout.split()


@caps_address_space
def test_exhausted_address_space_stops_the_call_and_the_process_goes_on():
    # The coefficients of a series of order 10**5 outgrow 400 MiB: GMP's own
    # out-of-memory handler used to abort the process (exit 134). (With much
    # more room the series engine's work ceiling ends the call first, E-ODE-046.)
    out = run_child(
        """
        print(outcome(lambda: v.series_solve(x, one, x, one, zero, 10**5)))
        # The same process answers afterwards, big numbers included, once the
        # pool that holds what the stopped call built is gone.
        del P, x, one, zero
        Q = v.ExprPool(); y = Q.symbol("y")
        print(v.diff(y**3, y).value == 3 * y**2, str(Q.integer(7**300)) == str(7**300))
        """, 400)
    assert out[0] in ("E-BUDGET-004", "E-BUDGET-005", "MemoryError"), out
    assert out[1:] == ["True", "True"], out


@caps_address_space
def test_a_deep_call_gives_its_address_space_back():
    # A deep recursion runs on many stack threads at once; each used to open
    # a malloc arena of its own (64 MiB of address space) and keep it: 6 GB
    # after one deep call on a machine with many cores, so that under an
    # address-space cap later shallow calls were refused (E-BUDGET-005).
    out = run_child(
        """
        def mapped_mib():
            return int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize() >> 20
        d = x
        for _ in range(300000):
            d = v.sin(d)
        before = mapped_mib()
        print(outcome(lambda: v.simplify(d)))
        print(mapped_mib() - before)
        law = v.Normal(P.integer(1), P.integer(2))
        result = v.diff(x**3, x)
        for _ in range(64):
            print(outcome(law.mean), outcome(result.to_json))
        """, 3072)
    # Under the cap the segments of the deep call itself may be refused.
    assert out[0] in ("answer", "E-BUDGET-005"), out
    # The arenas are bounded (at most 8) and the stacks of finished segment
    # threads are unmapped, but for the few parked for reuse.
    assert int(out[1]) < 1280, out[1]
    assert set(out[2:]) == {"answer"}, out[:10]


@pytest.mark.parametrize("call, error, text", [
    (lambda P, x: v.series_solve(x, P.integer(1), x, P.integer(1), P.integer(0), 2**31),
     ValueError, "order 2147483648 is larger than"),
    (lambda P, x: v.factor_univariate_mod_p([2**63, 1], 7), ValueError, "coefficient 0 does not fit in 64 bits"),
    (lambda P, x: v.factor_univariate_mod_p([1, -2**63 - 1, 1], 7), ValueError, "coefficient 1 does not fit"),
    (lambda P, x: v.factor_univariate_mod_p([1, 1], 2**64 + 13), ValueError, "prime below 2**64"),
    (lambda P, x: v.sparse_interp(lambda pt: 1, [x], 3, 10**6, 2**61 - 1), ValueError, "degree_bound 1000000"),
    (lambda P, x: v.sparse_interp(lambda pt: 1, [x], 10**6, 3, 2**61 - 1), ValueError, "term_bound 1000000"),
    (lambda P, x: v.sparse_interp_univariate(lambda t: 1, 10**6, 2**61 - 1), ValueError, "term_bound 1000000"),
])
def test_sizes_from_the_arguments_are_checked_before_they_are_allocated(call, error, text):
    P = v.ExprPool()
    with pytest.raises(error) as info:
        call(P, P.symbol("x"))
    assert text in str(info.value)


def _poly_sum(P, x, y, n):
    return sum((((x + P.integer(k)) * (y + P.integer(k)))**2 - (x * y)**2 for k in range(n)), P.integer(0))


@pytest.mark.parametrize("name, limit, call", [
    # 10**6 sampled points and their text: tens of MB of doubles and bytes.
    ("plot_svg", 1 << 20, lambda P, x, y: v.plot_svg(v.sin(x), x, 0, 10, n_pts=10**6)),
    # The e-graph's tables, not numbers, are what grows (3 MB here).
    ("simplify_egraph", 1 << 20, lambda P, x, y: v.simplify_egraph(_poly_sum(P, x, y, 3000))),
    # Polynomials over Q(a, b) held in maps of small coefficients (0.5 MB).
    ("ParametricGroebnerBasis", 1 << 18, lambda P, x, y: v.ParametricGroebnerBasis.compute(
        [P.symbol("a") * x**2 * y + P.symbol("b") * y**3 - P.symbol("z")**2 + P.symbol("a"),
         x**3 - P.symbol("a") * y * P.symbol("z")**2 + P.symbol("b") * x + 1,
         P.symbol("b") * x * P.symbol("z")**2 - y**2 + P.symbol("a") * x * y * P.symbol("z")
         - P.symbol("b") * P.symbol("z")**3 + x],
        [x, y, P.symbol("z")], [P.symbol("a"), P.symbol("b")], "grevlex")),
])
def test_the_memory_limit_sees_buffers_that_are_not_numbers(name, limit, call):
    P = v.ExprPool()
    x, y = P.symbol("x"), P.symbol("y")
    # Once without a limit: the pool then holds every node the call makes,
    # so what the limit meets below is the call's own working memory.
    call(P, x, y)
    v.push_budget(max_bytes=limit)
    try:
        with pytest.raises(v.BudgetExceededError) as info:
            call(P, x, y)
    finally:
        v.pop_budget()
    assert info.value.code == "E-BUDGET-004", name


def test_a_verified_integral_stops_subdividing_at_the_memory_limit():
    # A tolerance far below what 10**6 subdivisions of an oscillating
    # integrand reach: the panels waiting for their turn outgrow 64 KiB long
    # before, and the enclosure found by then is returned, marked.
    import mpmath
    P = v.ExprPool()
    x = P.symbol("x")
    v.push_budget(max_bytes=1 << 16)
    try:
        r = v.verified_integral(v.sin(1 / (x + P.rational(1, 1000))), x, 0, 10, tol=1e-30, max_subdivisions=10**6)
    finally:
        v.pop_budget()
    assert r.budget_exhausted and r.subdivisions < 10**5
    with mpmath.workdps(30):
        exact = mpmath.quad(lambda t: mpmath.sin(1 / (t + mpmath.mpf(1) / 1000)), mpmath.linspace(0, 10, 4000))
    assert r.lower <= exact <= r.upper


@caps_address_space
@pytest.mark.parametrize("first_call_before", [True, False])
def test_a_full_address_space_never_overflows_the_stack(first_call_before):
    # Address space taken to the last page (mappings never touched, so no
    # memory is used): a recursion on the main thread must not need a new
    # page of stack then, which the system could not give. It answers, or
    # stops with a memory or depth error; once the space is back it answers.
    # The main thread's stack is measured (and mapped whole) at its first
    # engine call, before or after the space ran out.
    out = run_child(
        """
        import mmap
        d = x
        for _ in range(2000):
            d = v.sin(d)
        if FIRST:
            print(outcome(lambda: v.diff(x**2, x)))
        hoard = []
        for size in (1 << 26, 1 << 20, 1 << 16):
            try:
                while True:
                    hoard.append(mmap.mmap(-1, size))
            except (OSError, MemoryError):
                pass
        for m in hoard[-8:]:
            m.close()  # a little room for the interpreter's own objects

        def guarded(call):
            try:
                return outcome(call)
            except v.DepthLimitError:
                return "depth"
        print(guarded(lambda: v.diff(d, x)), guarded(lambda: str(d)))
        for m in hoard:
            m.close()
        print(outcome(lambda: v.diff(d, x)), outcome(lambda: str(d)))
        """.replace("FIRST", str(first_call_before)), 1024)
    if first_call_before:
        assert out.pop(0) == "answer", out
    assert all(o in ("answer", "E-BUDGET-004", "E-BUDGET-005", "MemoryError", "depth") for o in out[:2]), out
    assert out[2:] == ["answer", "answer"], out


@caps_address_space
def test_a_series_stopped_at_the_work_ceiling_is_not_called_non_analytic():
    # y'' + x·y' + y at the ordinary point 0 is analytic; an order the series
    # engine cannot reach within its work allowance is a stop of the
    # expansion (E-ODE-046), not "not analytic at x₀" (E-ODE-040).
    out = run_child(
        """
        try:
            v.series_solve(x, one, x, one, zero, 10**5)
            print("answer")
        except Exception as e:
            print(getattr(e, "code", type(e).__name__))
        """, 4096)
    assert out[0] in ("E-ODE-046", "E-BUDGET-004", "E-BUDGET-005"), out
