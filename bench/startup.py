"""Start-up cost of the embedded-script check.

Builds an empty script into a standalone executable, then starts it and `marrow empty.mw`
alternately (so a busy machine slows both alike) and prints the median wall time of each and
their ratio. Every start of marrow looks for a trailer at the end of its own file; a built
executable also reads its script from there instead of from a file.

    bench/startup.sh [MARROW] [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def time_once(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("marrow", nargs="?", default="build/release/marrow")
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()
    marrow = os.path.abspath(args.marrow)

    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "empty.mw"), "w").close()
        subprocess.run([marrow, "build", "empty.mw"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        built = os.path.join(work, ".marrow", "build", "empty.exe")
        commands = {"marrow empty.mw": [marrow, "empty.mw"], "empty.exe (built)": [built]}
        times = {name: [] for name in commands}
        for name, command in commands.items():  # warm the page cache
            time_once(command, work)
        for _ in range(args.runs):
            for name, command in commands.items():
                times[name].append(time_once(command, work))

    medians = {name: statistics.median(t) for name, t in times.items()}
    for name, median in medians.items():
        print(f"{name:20} median {median * 1000:8.3f} ms over {args.runs} runs")
    plain, built_time = medians.values()
    print(f"built / plain: {built_time / plain:.3f}")


if __name__ == "__main__":
    sys.exit(main())
