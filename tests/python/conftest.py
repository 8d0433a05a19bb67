import os

# Exposes vantorel._frame_test_hook (outside __all__) for the tests of the
# call path and object lifecycle; must be set before the first import.
os.environ.setdefault("VANTOREL_TEST_HOOKS", "1")


import threading
import time

import pytest


@pytest.fixture
def cancel_soon():
    """start(delay) requests the process-wide cancellation from another
    thread after `delay` seconds; the thread is joined and the cancellation
    cleared when the test ends."""
    import vantorel

    threads = []

    def start(delay=0.05):
        def cancel():
            time.sleep(delay)
            vantorel.request_cancel()

        thread = threading.Thread(target=cancel)
        thread.start()
        threads.append(thread)

    yield start
    for thread in threads:
        thread.join()
    vantorel.clear_cancel()


@pytest.fixture(autouse=True)
def _keep_mpmath_precision():
    """A test that raises mpmath's global precision for its oracle must not
    change the precision of the tests that run after it in the same worker."""
    import mpmath

    dps = mpmath.mp.dps
    yield
    mpmath.mp.dps = dps


@pytest.fixture(autouse=True)
def _clear_cancellation():
    """A test that leaves the process-wide cancellation requested (a thread
    that cancels a call which then finishes first, a raise before the
    clear) must not stop the tests that run after it in the same worker."""
    import vantorel

    yield
    vantorel.clear_cancel()
