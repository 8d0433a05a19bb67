"""How long a call worked, measured so that a loaded machine does not fail a
test that an idle one passes.

On an idle machine the wall clock is the measure. On a loaded one the wall
clock also counts the turns other processes took on the cores, while the
process's own CPU time still counts only the work done. A bound holds when
either clock is within it; a call that never ends still fails, on a wall
clock cap well above the bound."""

import time


class WorkClock:
    def __init__(self):
        self.wall = time.monotonic()
        self.cpu = time.process_time()

    def assert_within(self, seconds, what="the call"):
        wall = time.monotonic() - self.wall
        cpu = time.process_time() - self.cpu
        cap = max(60.0, 12 * seconds)
        assert wall < cap, f"{what} took {wall:.2f}s"
        assert wall < seconds or cpu < seconds, (
            f"{what} took {wall:.2f}s ({cpu:.2f}s of CPU), bound {seconds}s")
