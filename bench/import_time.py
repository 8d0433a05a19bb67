"""Time of a fresh `import vantorel`: the best of several fresh interpreters.

A measurement only; it never fails on a figure.
"""
import subprocess
import sys

RUNS = 7
CODE = "import time; t = time.perf_counter(); import vantorel; print(time.perf_counter() - t)"


def main():
    times = []
    for _ in range(RUNS):
        out = subprocess.run([sys.executable, "-c", CODE], check=True, capture_output=True, text=True)
        times.append(float(out.stdout))
    times.sort()
    print(f"import vantorel: best {times[0] * 1000:.1f} ms, median {times[len(times) // 2] * 1000:.1f} ms "
          f"over {RUNS} fresh interpreters")


if __name__ == "__main__":
    main()
