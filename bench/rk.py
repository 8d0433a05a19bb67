"""RK45 benchmark: the Lorenz system (σ = 10, ρ = 28, β = 8/3) from (1, 1, 1)
to t = 20 at rtol 1e-8, atol 1e-10, through vantorel's ode_integrate_rk45
and SciPy's solve_ivp(method="RK45") (the same Dormand–Prince pair, the
vector field a plain Python function, as a SciPy user writes it) in the
same run. Reports accepted steps, vector-field evaluations, the best wall
time of each, the time per evaluation and the ratios peer / ours."""
import os
import sys

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.dirname(__file__))

import vantorel as v  # noqa: E402
from timing import best_interleaved  # noqa: E402

T_END, RTOL, ATOL, Y0 = 20.0, 1e-8, 1e-10, [1.0, 1.0, 1.0]


def lorenz_ode(pool):
    t, x, y, z = (pool.symbol(n) for n in "txyz")
    beta = pool.rational(8, 3)
    return v.ODE([x, y, z], [pool.integer(10) * (y - x), x * (pool.integer(28) - z) - y, x * y - beta * z], t)


def lorenz(_, u):
    x, y, z = u
    return [10.0 * (y - x), x * (28.0 - z) - y, x * y - 8.0 / 3.0 * z]


def main():
    ode = lorenz_ode(v.ExprPool())
    ours = lambda: v.ode_integrate_rk45(ode, Y0, 0.0, T_END, rtol=RTOL, atol=ATOL, h_max=T_END)
    tr = ours()
    rows = [("vantorel", len(tr) - 1, tr.n_evaluations)]
    fns = [ours]
    try:
        from scipy.integrate import solve_ivp
    except ImportError:
        print("rk: SciPy is not installed (Debian python3-scipy); measuring vantorel alone")
    else:
        peer = lambda: solve_ivp(lorenz, (0.0, T_END), Y0, method="RK45", rtol=RTOL, atol=ATOL)
        sol = peer()
        rows.append(("scipy RK45", sol.t.size - 1, sol.nfev))
        fns.append(peer)
        gap = max(abs(a - b) for a, b in zip(tr.y_final(), sol.y[:, -1]))
        print(f"rk: |y(20)_ours - y(20)_scipy|_max = {gap:.3g} (chaotic: both are ~1e-8 accurate per step only)")
    times = best_interleaved(fns, repeat=5)
    print(f"{'':12} {'steps':>8} {'f evals':>8} {'time':>10} {'per eval':>10}")
    for (name, steps, evals), secs in zip(rows, times):
        print(f"{name:12} {steps:8d} {evals:8d} {secs * 1e3:8.2f}ms {secs / evals * 1e9:8.0f}ns")
    if len(rows) == 2:
        (_, s0, e0), (_, s1, e1) = rows
        print(f"ratios peer/ours: steps {s1 / s0:.2f}, evaluations {e1 / e0:.2f}, wall time {times[1] / times[0]:.1f}, "
              f"time per evaluation {(times[1] / e1) / (times[0] / e0):.1f}")


if __name__ == "__main__":
    main()
