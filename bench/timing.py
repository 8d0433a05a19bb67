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


def best_interleaved(fns, repeat=5):
    """The best time of each function, the functions taking turns in every
    round: a slow stretch of a shared machine then falls on all of them alike
    instead of on whichever was being timed."""
    times = [float("inf")] * len(fns)
    for _ in range(repeat):
        for k, fn in enumerate(fns):
            t0 = time.perf_counter()
            fn()
            times[k] = min(times[k], time.perf_counter() - t0)
    return times
