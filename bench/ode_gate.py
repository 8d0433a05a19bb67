"""ODE solution gate benchmark: the gate on about forty textbook ODEs with
SymPy's solutions (the recorded table and a generated family solved by
SymPy's dsolve, untimed), against SymPy's checkodesol on the same pairs in
the same run. Reports the total time of each and the ratio peer / ours."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("BUILD_DIR", "build"), "python"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import sympy  # noqa: E402

import vantorel as v  # noqa: E402
import ode_cases  # noqa: E402


def main():
    gate = ode_cases.probe()
    pairs = ode_cases.textbook() + ode_cases.solved(ode_cases.family(24))
    ours = peer = 0.0
    accepted = 0
    for F, solution in pairs:
        pool = v.ExprPool()  # a fresh pool per pair: no memo carried between pairs
        args = ode_cases.to_gate(pool, F, solution)
        t0 = time.perf_counter()
        verdict = gate.verify(*args, False)
        ours += time.perf_counter() - t0
        accepted += verdict in ("proved", "sampled")
        t0 = time.perf_counter()
        sympy.checkodesol(F, sympy.Eq(ode_cases.Y(ode_cases.X), solution))
        peer += time.perf_counter() - t0
    print(f"ode_gate: {len(pairs)} solutions, {accepted} accepted; ours {ours * 1e3:.1f} ms, "
          f"sympy.checkodesol {peer * 1e3:.1f} ms, ratio {peer / ours:.1f}x")


if __name__ == "__main__":
    main()
