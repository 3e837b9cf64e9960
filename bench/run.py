#!/usr/bin/env python3
"""Runs the Marrow benchmark programs against Lua 5.4 and CPython.

Every program in bench/programs exists three times (NAME.mw, NAME.lua, NAME.py),
does the same work and prints the same lines. Each is run as a child process under
the same environment with its output captured; the best of several wall times is
kept and the three outputs must agree.

    bench/run.sh [MARROW_PATH] [--repeat K] [--cpu] [--size N] [PROGRAM ...]
    bench/run.sh --scale [--factor F] [PROGRAM ...]

The first line of every program is its size constant (`let N = ...`, `local N = ...`,
`N = ...`). --size and --scale run copies of the programs with that line rewritten.
"""

import argparse
import math
import os
import statistics
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
PROGRAM_DIR = os.path.join(BENCH_DIR, "programs")
REPO_DIR = os.path.dirname(BENCH_DIR)
DEFAULT_MARROW = os.path.join(REPO_DIR, "build", "release", "marrow")

# Order of the table: the cheapest baseline first, then the programs by theme.
PROGRAMS = [
    "startup",
    "fib",
    "loop",
    "calls",
    "array_push",
    "string_build",
    "strings",
    "push_pop",
    "float_loop",
    "nbody",
    "word_count",
    "sort",
    "match_try",
    "helper_append",
    "record_rebuild",
    "string_concat",
    "match_dispatch",
    "set_update",
]
LANGUAGES = ["mw", "lua", "py"]
SIZE_LINE = {
    "mw": re.compile(r"^let N = (\d+)\s*$"),
    "lua": re.compile(r"^local N = (\d+)\s*$"),
    "py": re.compile(r"^N = (\d+)\s*$"),
}
SIZE_FORMAT = {"mw": "let N = {}\n", "lua": "local N = {}\n", "py": "N = {}\n"}
# Scaling starts from a size whose run takes at least this long, so noise stays small.
MIN_SCALE_SECONDS = 0.3
# Growth above factor * this margin is reported as superlinear.
SUPERLINEAR_MARGIN = 1.15


class Result:
    """Best wall and CPU time of one program in one language, with its output; compare()
    keeps every run and takes medians instead."""

    def __init__(self):
        self.wall = float("inf")
        self.cpu = float("inf")
        self.walls = []
        self.cpus = []
        self.peak_kb = 0
        self.stdout = None
        self.stderr = ""
        self.status = 0
        self.mismatch = False

    def seconds(self, use_cpu):
        return self.cpu if use_cpu else self.wall


def command_for(language, path, marrow):
    if language == "mw":
        return [marrow, path]
    if language == "lua":
        return ["lua5.4", path]
    return [sys.executable, path]


def run_once(command):
    """Runs command to completion; returns (wall s, cpu s, status, out, err)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, close_fds=False)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        cpu = usage.ru_utime + usage.ru_stime
        return (
            wall,
            cpu,
            child.returncode,
            out.read().decode("utf-8", "replace"),
            err.read().decode("utf-8", "replace"),
        )


def measure(command, repeat):
    result = Result()
    for _ in range(repeat):
        wall, cpu, status, out, err = run_once(command)
        if result.stdout is not None and out != result.stdout:
            result.mismatch = True
        result.wall = min(result.wall, wall)
        result.cpu = min(result.cpu, cpu)
        result.stdout, result.stderr, result.status = out, err, status
        if status != 0:
            break
    return result


def source_path(name, language):
    return os.path.join(PROGRAM_DIR, f"{name}.{language}")


def read_size(path, language):
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    match = SIZE_LINE[language].match(first)
    if not match:
        sys.exit(f"{path}: the first line must be the size constant")
    return int(match.group(1))


def sized_copy(name, language, size, folder):
    """Writes a copy of the program whose size constant is size; returns its path."""
    path = source_path(name, language)
    read_size(path, language)
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    lines[0] = SIZE_FORMAT[language].format(size)
    copy = os.path.join(folder, f"{name}.{language}")
    with open(copy, "w", encoding="utf-8") as f:
        f.writelines(lines)
    return copy


def ratio(a, b):
    if b <= 0 or b == float("inf") or a == float("inf"):
        return "-"
    return f"{a / b:.2f}"


def seconds_text(value):
    return "-" if value == float("inf") else f"{value:.3f}"


def problems(name, results):
    """Lists what went wrong in one program's runs: failures and disagreeing output."""
    found = []
    for language, result in results.items():
        if result.status != 0:
            found.append(f"{name}.{language} exited with status {result.status}")
        if result.mismatch:
            found.append(f"{name}.{language} printed different output on different runs")
        if language == "mw" and result.stderr.strip():
            first = result.stderr.strip().splitlines()[0]
            found.append(f"{name}.mw wrote to standard error: {first!r}")
    outputs = {language: r.stdout for language, r in results.items()}
    if len(set(outputs.values())) > 1:
        shown = ", ".join(f"{language}={out.split()!r}" for language, out in outputs.items())
        found.append(f"{name}: outputs differ: {shown}")
    return found


def peak_kb(command):
    """Peak resident memory of one run, in KiB. A child forked from this process starts with
    this process's memory counted, so the run goes through /usr/bin/time, which is small."""
    if not os.access("/usr/bin/time", os.X_OK):
        return 0
    with tempfile.NamedTemporaryFile(mode="r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        text = report.read().strip().splitlines()
    return int(text[-1]) if text and text[-1].isdigit() else 0


def record(result, command):
    """Runs command once more and adds its times to result."""
    wall, cpu, status, out, err = run_once(command)
    if result.stdout is not None and out != result.stdout:
        result.mismatch = True
    result.walls.append(wall)
    result.cpus.append(cpu)
    result.stdout, result.stderr, result.status = out, err, status


def compare(names, args):
    """Runs every program in every language once per round, round after round, so that all
    meet the same changes of load; reports the median wall and CPU times and peak memory."""
    header = ("program", "marrow s", "lua s", "python s", "m/lua", "m/py", "cpu m/lua",
              "cpu m/py", "MB m", "MB lua")
    widths = (14, 10, 8, 10, 7, 7, 10, 9, 7, 7)
    print("".join(h.rjust(w) if i else h.ljust(w) for i, (h, w) in enumerate(zip(header, widths))))
    all_problems = []
    folder = tempfile.mkdtemp(prefix="marrow-bench-")
    results = {name: {language: Result() for language in LANGUAGES} for name in names}
    commands = {}
    try:
        for name in names:
            for language in LANGUAGES:
                path = source_path(name, language)
                if args.size is not None:
                    path = sized_copy(name, language, args.size, folder)
                commands[name, language] = command_for(language, path, args.marrow)
        for _ in range(args.repeat):
            for name in names:
                for language in LANGUAGES:
                    if results[name][language].status == 0:
                        record(results[name][language], commands[name, language])
        for name in names:
            for language in ("mw", "lua"):
                results[name][language].peak_kb = peak_kb(commands[name, language])
        ratios = []
        for name in names:
            r = results[name]
            wall = {lang: statistics.median(r[lang].walls) for lang in LANGUAGES}
            cpu = {lang: statistics.median(r[lang].cpus) for lang in LANGUAGES}
            if name != "startup" and wall["lua"] > 0:
                ratios.append(wall["mw"] / wall["lua"])
            row = (
                name,
                seconds_text(wall["mw"]),
                seconds_text(wall["lua"]),
                seconds_text(wall["py"]),
                ratio(wall["mw"], wall["lua"]),
                ratio(wall["mw"], wall["py"]),
                ratio(cpu["mw"], cpu["lua"]),
                ratio(cpu["mw"], cpu["py"]),
                f"{r['mw'].peak_kb / 1024:.0f}",
                f"{r['lua'].peak_kb / 1024:.0f}",
            )
            print("".join(c.rjust(w) if i else c.ljust(w) for i, (c, w) in enumerate(zip(row, widths))))
            all_problems += problems(name, r)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if ratios:
        mean = math.exp(sum(math.log(x) for x in ratios) / len(ratios))
        print(f"\ngeometric mean of marrow/lua (wall) over the programs other than startup: {mean:.2f}")
    print(f"median of {args.repeat} interleaved runs; seconds are wall times; MB is peak resident memory")
    for line in all_problems:
        print(f"PROBLEM: {line}")
    return 1 if all_problems else 0


def scale_base(name, args, folder):
    """The N to start from: the program's own, doubled until one run takes MIN_SCALE_SECONDS."""
    base = args.size if args.size is not None else read_size(source_path(name, "mw"), "mw")
    if args.size is not None:
        return base
    for _ in range(6):
        path = sized_copy(name, "mw", base, folder)
        result = measure(command_for("mw", path, args.marrow), 1)
        if result.status != 0 or result.seconds(args.cpu) >= MIN_SCALE_SECONDS:
            break
        base *= 2
    return base


def scale(names, args):
    """Runs each Marrow program at a size N and at factor * N; prints the growth."""
    header = ("program", "N", "time N", f"time {args.factor}N", "growth", "")
    widths = (14, 10, 10, 10, 8, 13)
    print("".join(h.rjust(w) if i else h.ljust(w) for i, (h, w) in enumerate(zip(header, widths))))
    status = 0
    folder = tempfile.mkdtemp(prefix="marrow-scale-")
    try:
        empty = measure(command_for("mw", source_path("startup", "mw"), args.marrow), args.repeat)
        start = empty.seconds(args.cpu)
        for name in names:
            if name == "startup":
                continue
            base = scale_base(name, args, folder)
            times = [float("inf"), float("inf")]
            failed = False
            # A growth that looks superlinear is measured once more: a burst of load from
            # elsewhere on the machine during one of the two sizes looks just like it.
            for _ in range(2):
                for i, size in enumerate((base, base * args.factor)):
                    path = sized_copy(name, "mw", size, folder)
                    result = measure(command_for("mw", path, args.marrow), args.repeat)
                    if result.status != 0 or result.stderr.strip():
                        print(f"PROBLEM: {name}.mw at N={size} failed: {result.stderr.strip()[:200]!r}")
                        status = 1
                        failed = True
                    times[i] = min(times[i], result.seconds(args.cpu))
                # Growth of the work itself: the start-up time of an empty script is taken off.
                growth = (times[1] - start) / max(times[0] - start, 1e-9)
                if failed or growth <= args.factor * SUPERLINEAR_MARGIN:
                    break
            verdict = "superlinear" if growth > args.factor * SUPERLINEAR_MARGIN else ""
            growth_text = "-" if failed else f"{growth:.2f}"
            if failed:
                verdict = "failed"
            row = (name, str(base), seconds_text(times[0]), seconds_text(times[1]), growth_text, verdict)
            print("".join(c.rjust(w) if i else c.ljust(w) for i, (c, w) in enumerate(zip(row, widths))))
            sys.stdout.flush()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(
        f"\ngrowth = (time {args.factor}N - start-up) / (time N - start-up), start-up = "
        f"{seconds_text(start)} s; linear work gives {args.factor:.2f}; "
        f"N is doubled from the program's own until a run takes {MIN_SCALE_SECONDS} s"
    )
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="*", help=f"programs to run (default: all of {', '.join(PROGRAMS)})")
    parser.add_argument("--marrow", default=DEFAULT_MARROW, help="path of the marrow binary (or give it as an argument)")
    parser.add_argument("--repeat", type=int, default=5, help="runs per measurement: rounds of the comparison (medians), best of the scaling")
    parser.add_argument("--size", type=int, help="run the programs with N set to this value")
    parser.add_argument("--cpu", action="store_true", help="--scale: use CPU time (user + system) instead of wall time")
    parser.add_argument("--scale", action="store_true", help="run Marrow alone at N and factor * N")
    parser.add_argument("--factor", type=int, default=2, help="size factor of --scale (default 2)")
    args = parser.parse_intermixed_args()

    # A program argument that is a path names the marrow binary.
    for name in list(args.programs):
        if "/" in name:
            args.marrow = name
            args.programs.remove(name)
    unknown = [name for name in args.programs if name not in PROGRAMS]
    if unknown:
        sys.exit(f"unknown programs: {', '.join(unknown)}; known: {', '.join(PROGRAMS)}")
    if not os.access(args.marrow, os.X_OK):
        sys.exit(f"no marrow binary at {args.marrow}; build it or pass --marrow PATH")
    if shutil.which("lua5.4") is None and not args.scale:
        sys.exit("lua5.4 is not installed (apt-get install -y lua5.4)")
    args.marrow = os.path.abspath(args.marrow)
    names = args.programs or PROGRAMS
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    sys.exit(scale(names, args) if args.scale else compare(names, args))


if __name__ == "__main__":
    main()
