"""Pool-file saves under concurrency, and paths the file system refuses."""
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import vantorel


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
    t.start()
    t.join(10)
    if t.is_alive():  # unblock the reader before failing
        with open(fifo, "wb"):
            pass
        pytest.fail("load_from blocked on a FIFO")
    assert "error" in result
    with pytest.raises(vantorel.IoError):
        vantorel.ExprPool.load_from("/dev/zero")


def test_saving_over_what_is_not_a_regular_file_is_refused(tmp_path):
    # A FIFO or a device at the path belongs to another program: the save
    # refuses before writing and the node is still what it was.
    import stat
    pool = vantorel.ExprPool()
    pool.symbol("x")
    fifo = str(tmp_path / "pipe.vtrp")
    os.mkfifo(fifo)
    link = str(tmp_path / "link.vtrp")
    os.symlink(fifo, link)
    for path, kind in ((fifo, stat.S_ISFIFO), (link, stat.S_ISFIFO), ("/dev/null", stat.S_ISCHR)):
        with pytest.raises(vantorel.IoError) as info:
            pool.save_to(path)
        assert info.value.code == "E-IO-001"
        assert "not a regular file" in str(info.value), path
        assert kind(os.stat(path).st_mode), path
    assert sorted(os.listdir(tmp_path)) == ["link.vtrp", "pipe.vtrp"]
    regular = str(tmp_path / "plain.vtrp")
    with open(regular, "wb") as f:
        f.write(b"old")
    pool.save_to(regular)
    assert vantorel.ExprPool.load_from(regular) is not None


_SAVE_PAST_FILE_SIZE_LIMIT = textwrap.dedent(
    """
    import resource, signal, sys, vantorel
    path, die = sys.argv[1], sys.argv[2] == "die"
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    for k in range(20000):
        pool.add([x, pool.integer(10**40 + k)])
    # Writes past 64 KiB fail: with SIGXFSZ at its default the process is
    # killed in the middle of the save; ignored (as Python starts), the
    # write returns EFBIG.
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL if die else signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))
    try:
        pool.save_to(path)
    except vantorel.IoError as err:
        print(err.code, err)
    """
)


def test_a_failed_or_killed_save_leaves_no_file_behind(tmp_path):
    path = str(tmp_path / "big.vtrp")
    for mode in ("fail", "die"):
        done = subprocess.run([sys.executable, "-c", _SAVE_PAST_FILE_SIZE_LIMIT, path, mode],
                              capture_output=True, text=True, timeout=120)
        if mode == "fail":
            assert done.returncode == 0, done.stderr
            assert done.stdout.startswith("E-IO-001") and "too large" in done.stdout, done.stdout
        else:
            assert done.returncode == -25, (done.returncode, done.stderr)  # SIGXFSZ
        assert os.listdir(tmp_path) == [], mode
