"""Whether this interpreter runs with AddressSanitizer loaded. Its shadow
memory reserves terabytes of address space at start-up, so a child process
that caps RLIMIT_AS cannot even start under it ("Failed to mmap")."""
import os

import pytest


def _asan_loaded():
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        return True
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


UNDER_ASAN = _asan_loaded()

# For a test whose child process caps its address space.
caps_address_space = pytest.mark.skipif(
    UNDER_ASAN, reason="the child caps RLIMIT_AS, and AddressSanitizer cannot map its shadow memory under a cap")
