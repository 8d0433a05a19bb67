import os

# Exposes vantorel._frame_test_hook (outside __all__) for the tests of the
# call path and object lifecycle; must be set before the first import.
os.environ.setdefault("VANTOREL_TEST_HOOKS", "1")
