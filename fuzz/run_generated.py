#!/usr/bin/env python3
"""Runs generated programs (generate_program.py) through two builds of the interpreter, and the
first once more with its fast paths left out (MARROW_NO_FAST_PATHS=1), and requires the same
standard output, standard error and exit status from all three, and from each an end within the
time limit without a crash or a sanitizer report. A program that fails is kept in
the findings folder with both results.

    fuzz/run_generated.py [--count N] [--first SEED] [--jobs J] [--findings DIR] RELEASE ASAN

The CTest entry runs 200 programs; the long run is

    fuzz/run_generated.py --count 10000 --jobs 4 build/release/marrow build/asan/marrow
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_program  # noqa: E402

TIME_LIMIT = 30


def run(binary, script, folder, general_path=False):
    env = dict(os.environ)
    if general_path:
        env["MARROW_NO_FAST_PATHS"] = "1"
    try:
        done = subprocess.run([binary, os.path.basename(script)], cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIME_LIMIT, env=env)
        return done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def check(seed, release, asan, findings):
    text = generate_program.Program(seed).build()
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, f"gen_{seed}.mw")
        with open(script, "w", encoding="utf-8") as out:
            out.write(text)
        first = run(release, script, folder)
        second = run(asan, script, folder)
        general = run(release, script, folder, general_path=True)
    results = (("release", first), ("asan", second), ("general-path", general))
    problems = []
    if first != second:
        problems.append("the two builds differ")
    if first != general:
        problems.append("the fast paths and the general path differ")
    for name, result in results:
        status = result[0]
        if status == "timeout":
            problems.append(f"{name}: no end within {TIME_LIMIT}s")
        elif status != 0:
            problems.append(f"{name}: exit status {status}")
        if b"Sanitizer" in result[2] or b"runtime error:" in result[2]:
            problems.append(f"{name}: sanitizer report")
    if problems and findings:
        os.makedirs(findings, exist_ok=True)
        base = os.path.join(findings, f"gen_{seed}")
        with open(base + ".mw", "w", encoding="utf-8") as out:
            out.write(text)
        for name, result in results:
            with open(f"{base}.{name}.out", "wb") as out:
                out.write(result[1])
            with open(f"{base}.{name}.err", "wb") as out:
                out.write(result[2] + f"\nstatus {result[0]}\n".encode())
    return seed, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("release")
    parser.add_argument("asan")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--findings", default="")
    args = parser.parse_args()
    for binary in (args.release, args.asan):
        if not os.access(binary, os.X_OK):
            print(f"skipped: no executable at {binary}")
            return 77
    release, asan = os.path.abspath(args.release), os.path.abspath(args.asan)
    failed = 0
    seeds = range(args.first, args.first + args.count)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for seed, problems in pool.map(lambda s: check(s, release, asan, args.findings), seeds):
            if problems:
                failed += 1
                print(f"FAIL seed {seed}: " + "; ".join(problems))
    print(f"{args.count - failed} of {args.count} generated programs agree "
          f"(seeds {args.first} to {args.first + args.count - 1})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
