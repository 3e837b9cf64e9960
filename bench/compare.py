#!/usr/bin/env python3
"""Compares two Marrow binaries on the benchmark programs: before and after a change.

    bench/compare.py BEFORE AFTER [--rounds K] [--factor F] [PROGRAM ...]

Each round runs every program once with each binary, in alternating order, so that both meet the
same changes of load. Each round also runs both from a copy at a path of another length (and
with an environment of another size): the driver's own path strings and the environment shift
the heap and the stack, and with them where the interpreter's nodes and variables land, which
alone moves a small benchmark by up to a tenth. The table shows the medians over the rounds of
the wall and CPU (user + system) times, and the ratios after/before; above 1 the change is
slower. Instruction counts under `valgrind --tool=callgrind` settle what the table cannot. --factor F runs
copies of the programs with their size constant (`let N = ...`) multiplied by F, for runs long
enough that a few percent is more than the noise.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
PROGRAM_DIR = os.path.join(BENCH_DIR, "programs")


def programs():
    return sorted(name[:-3] for name in os.listdir(PROGRAM_DIR) if name.endswith(".mw"))


def run_once(binary, program, env, folder=PROGRAM_DIR):
    """Wall and CPU seconds of one run; the output is dropped."""
    start = time.perf_counter()
    child = subprocess.Popen([binary, program + ".mw"], cwd=folder, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"PROBLEM: {binary} {program}.mw exited with status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("programs", nargs="*")
    parser.add_argument("--rounds", type=int, default=16)
    parser.add_argument("--factor", type=int, default=1)
    args = parser.parse_intermixed_args()
    names = args.programs or programs()
    binaries = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    times = {(p, b): ([], []) for p in names for b in binaries}
    with tempfile.TemporaryDirectory(prefix="marrow-compare-") as scratch:
        folder_of_programs = PROGRAM_DIR
        if args.factor != 1:
            folder_of_programs = os.path.join(scratch, "programs")
            os.makedirs(folder_of_programs)
            for program in names:
                with open(os.path.join(PROGRAM_DIR, program + ".mw")) as source:
                    lines = source.readlines()
                size = re.match(r"^let N = (\d+)\s*$", lines[0])
                if size:
                    lines[0] = f"let N = {int(size.group(1)) * args.factor}\n"
                with open(os.path.join(folder_of_programs, program + ".mw"), "w") as copy:
                    copy.writelines(lines)
        for r in range(args.rounds):
            # The same path length and environment size for both binaries in a round.
            folder = os.path.join(scratch, "x" * (r % 16 + 1))
            env = dict(os.environ, MARROW_COMPARE_PAD="x" * (r * 176 % 4096))
            copies = {}
            for label, binary in binaries.items():
                os.makedirs(os.path.join(folder, label), exist_ok=True)
                copies[label] = os.path.join(folder, label, "marrow")
                if not os.path.exists(copies[label]):
                    shutil.copy2(binary, copies[label])
            order = list(copies.items())
            if r % 2:
                order.reverse()
            for program in names:
                for label, binary in order:
                    wall, cpu = run_once(binary, program, env, folder_of_programs)
                    times[(program, label)][0].append(wall)
                    times[(program, label)][1].append(cpu)
    print(f"{'program':16} {'before s':>9} {'after s':>9} {'after/before':>12} "
          f"{'cpu before':>10} {'cpu after':>9} {'cpu a/b':>8}")
    for program in names:
        wall_b = statistics.median(times[(program, "before")][0])
        wall_a = statistics.median(times[(program, "after")][0])
        cpu_b = statistics.median(times[(program, "before")][1])
        cpu_a = statistics.median(times[(program, "after")][1])
        print(f"{program:16} {wall_b:9.3f} {wall_a:9.3f} {wall_a / wall_b:12.3f} "
              f"{cpu_b:10.3f} {cpu_a:9.3f} {cpu_a / cpu_b if cpu_b else 0:8.3f}")
    scaled = f"; sizes times {args.factor}" if args.factor != 1 else ""
    print(f"\nmedians of {args.rounds} interleaved rounds; seconds; CPU is user + system{scaled}")


if __name__ == "__main__":
    main()
