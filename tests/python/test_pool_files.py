"""Pool-file saves under concurrency, and paths the file system refuses."""
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import vantorel
from work_clock import WorkClock


_WORKER = textwrap.dedent(
    """
    import sys, vantorel
    path, role, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    failures = 0
    if role == "save":
        pool = vantorel.ExprPool()
        x = pool.symbol("x")
        e = x
        for k in range(400):
            e = pool.add([e, pool.mul([pool.integer(k), x.pow_expr(pool.integer(k))])])
        for _ in range(n):
            try:
                pool.save_to(path)
            except Exception as err:
                failures += 1
                print(repr(err), file=sys.stderr)
    else:
        for _ in range(n):
            try:
                vantorel.ExprPool.load_from(path)
            except FileNotFoundError:
                pass
            except Exception as err:
                failures += 1
                print(repr(err), file=sys.stderr)
    print(failures)
    """
)


def test_concurrent_saves_and_loads_never_fail_or_tear(tmp_path):
    # Four writers and two readers on one path: every save succeeds and every
    # load sees a whole file (the rename is atomic and no writer removes
    # another's temporary file).
    path = str(tmp_path / "shared.vtrp")
    env = dict(os.environ)
    procs = [subprocess.Popen([sys.executable, "-c", _WORKER, path, "save", "30"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, text=True) for _ in range(4)]
    procs += [subprocess.Popen([sys.executable, "-c", _WORKER, path, "load", "60"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, text=True) for _ in range(2)]
    for p in procs:
        out, err = p.communicate(timeout=120)
        assert p.returncode == 0, err
        assert out.strip() == "0", err
    assert vantorel.ExprPool.load_from(path) is not None
    assert [f for f in os.listdir(tmp_path) if f != "shared.vtrp"] == []


def test_paths_the_file_system_refuses(tmp_path):
    pool = vantorel.ExprPool()
    pool.symbol("x")
    cases = [
        ("nul byte", str(tmp_path / "victim\x00.vtrp"), ValueError, None),
        ("symlink loop", str(tmp_path / "loop"), vantorel.IoError, "many levels of symbolic links"),
        ("long name", str(tmp_path / ("n" * 300)), vantorel.IoError, "File name too long"),
        ("directory", str(tmp_path), vantorel.IoError, "Is a directory"),
    ]
    os.symlink(str(tmp_path / "loop"), str(tmp_path / "loop"))
    for name, path, error, text in cases:
        with pytest.raises(error) as info:
            vantorel.ExprPool.load_from(path)
        if text:
            assert text in str(info.value), name
        if error is ValueError:
            with pytest.raises(ValueError):
                pool.save_to(path)
    assert not os.path.exists(tmp_path / "victim")


def test_loading_a_fifo_is_refused_at_once(tmp_path):
    fifo = str(tmp_path / "pipe.vtrp")
    os.mkfifo(fifo)
    result = {}

    def load():
        try:
            vantorel.ExprPool.load_from(fifo)
        except vantorel.IoError as err:
            result["error"] = err

    t = threading.Thread(target=load, daemon=True)
    clock = WorkClock()
    t.start()
    t.join(10)
    if t.is_alive():  # unblock the reader before failing
        with open(fifo, "wb"):
            pass
        pytest.fail("load_from blocked on a FIFO")
    clock.assert_within(5)
    assert "error" in result
    with pytest.raises(vantorel.IoError):
        vantorel.ExprPool.load_from("/dev/zero")
