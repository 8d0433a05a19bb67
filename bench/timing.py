"""Timing helpers shared by the benchmark scripts."""
import time


def best_of(reps, f):
    """The best of `reps` timings of f(), in seconds."""
    best = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best
