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


def rounds(count, peer, ours):
    """Runs peer() and ours() in turn `count` times, each returning a dict of
    times by key, and gives the best time of each key on each side: a slow
    stretch of a shared machine then falls on both sides alike."""
    best_peer, best_ours = {}, {}
    for _ in range(count):
        for got, best in ((peer(), best_peer), (ours(), best_ours)):
            for key, t in got.items():
                best[key] = min(best.get(key, float("inf")), t)
    return best_peer, best_ours


def within(limit, fn):
    """fn() when it returns within `limit` seconds, else None (an alarm
    interrupts it, so the peer's long searches do not stall a benchmark)."""
    import signal

    class OverLimit(Exception):
        pass

    def alarm(signum, frame):
        raise OverLimit()
    old = signal.signal(signal.SIGALRM, alarm)
    signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        return fn()
    except OverLimit:
        return None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


def maxima_session(script, limit):
    """The output of a Maxima batch session running `script`, or None when it
    does not end within `limit` seconds. The session runs in a process group
    of its own, so a stop at the limit ends Lisp and all."""
    import os
    import signal
    import subprocess

    proc = subprocess.Popen(["maxima", "--very-quiet", "--batch-string", script], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return None
    return out


def peer_table(rows, fresh, reset, reps=3, limit=60.0):
    """Prints one line per (name, ours, theirs) row: our best of `reps` runs of
    ours(fresh()), the peer's time of theirs() after reset() (given at most
    `limit` seconds; a refusal is reported, not raised), and the ratio
    peer / ours."""
    print(f"{'query':32} {'vantorel':>10} {'peer':>10} {'ratio':>8}")
    for name, ours, theirs in rows:
        t_ours = best_of(reps, lambda: ours(fresh()))

        def peer():
            reset()
            return theirs()
        t_peer = None
        try:
            if within(limit, peer) is not None:
                t_peer = best_of(1, peer)
        except Exception as exc:  # noqa: BLE001 - the peer's refusal is reported, not raised
            print(f"{name:32} {t_ours:10.4f} {'error':>10}   ({type(exc).__name__})")
            continue
        if t_peer is None:
            print(f"{name:32} {t_ours:10.4f} {'>' + str(int(limit)) + 's':>10} {'>' + str(round(limit / t_ours)):>8}")
        else:
            print(f"{name:32} {t_ours:10.4f} {t_peer:10.4f} {t_peer / t_ours:8.2f}")


def gp_seconds(setup, body, reps):
    """Average seconds of `body` in one gp process, by gp's own timer (its
    start-up and `setup` are not counted); None when gp is not installed."""
    import shutil
    import subprocess

    if shutil.which("gp") is None:
        return None
    script = f"{setup};\ngettime();\nfor(rep=1,{reps},{body});\nprint(gettime()/{reps}.);\nquit;\n"
    run = subprocess.run(["gp", "-q", "-f", "--default", "parisizemax=1000000000"], input=script,
                         capture_output=True, text=True, timeout=3600, check=True)
    errors = [line for line in (run.stdout + run.stderr).splitlines() if "***" in line and "Warning" not in line]
    if errors:  # gp reports its errors and carries on; its stack warnings are not errors
        raise RuntimeError(f"gp failed: {run.stdout}{run.stderr}")
    values = [line for line in run.stdout.splitlines() if line.strip() and "***" not in line]
    return float(values[-1]) / 1000.0
