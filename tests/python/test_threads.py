"""VANTOREL_THREADS sizes the engines' one task pool: the compiled functions'
parallel batches and the parallel simplifier both run in it, so with one
thread neither starts a worker. Each case runs in a fresh interpreter, since
the pool reads the variable once."""
import os
import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent("""
    import os, vantorel
    def threads():
        return len(os.listdir("/proc/self/task"))
    p = vantorel.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    f = vantorel.compile_expr(vantorel.sin(x) * y + x ** 3, [x, y])
    n = 400_000
    xs = [i * 1e-6 for i in range(n)]
    f.call_batch_raw(xs + xs, 2, n)            # serial: warms up everything
    # A wide sum of products: the parallel schedule has work to hand out.
    e = p.add([p.mul([p.symbol(f"a{i}"), p.add([x, p.integer(i)]), p.integer(2)])
               for i in range(3000)])
    before = threads()
    f.call_batch_raw_par(xs + xs, 2, n)
    after_batch = threads()
    vantorel.simplify_par(e)
    after_simplify = threads()
    print(before, after_batch, after_simplify)
""")


def run(threads):
    env = dict(os.environ, VANTOREL_THREADS=str(threads))
    out = subprocess.run([sys.executable, "-c", SCRIPT], env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    return [int(v) for v in out.stdout.split()]


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")
def test_one_thread_means_one_worker_everywhere():
    before, after_batch, after_simplify = run(1)
    assert after_batch == before      # call_batch_par started no worker
    assert after_simplify == before   # nor did simplify_par


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")
def test_more_threads_start_workers():
    # The control: the same calls do start workers when the pool may have them.
    before, after_batch, _ = run(3)
    assert after_batch > before
