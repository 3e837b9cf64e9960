#!/usr/bin/env python3
"""Times Marrow's lexer and parser against the Lua 5.4 compiler front end.

    bench/frontend/run.sh [MARROW_PATH] [--mb M] [--repeat K] [--keep DIR]

Generates a Marrow script of about M megabytes (default 10) and the same code in Lua
(generate.py), then the same at twice the size. Marrow runs each script with -d, which
reports "Tokenization completed in Xms" and "Parsing completed in Yms" on standard error;
the script only defines functions, so the rest of the run is short. Lua is timed as the
wall time of `luac5.4 -p` (lex, parse and compile, no output). The best of K runs is kept.
Prints both rates in MB/s and the growth from 1x to 2x, which must stay at or below 2.2.
The wall time of `marrow check` on the same script (lexing with positions, parsing with its
diagnostics collected, reading the file and starting the process included) is shown beside them.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ folder in the source tree
import generate  # noqa: E402

REPO_DIR = os.path.dirname(os.path.dirname(HERE))
DEFAULT_MARROW = os.path.join(REPO_DIR, "build", "release", "marrow")
ANSI = re.compile(r"\x1b\[[0-9;]*m")
TOKENS = re.compile(r"Tokenization completed in ([0-9.]+)ms \((\d+) tokens\)")
STATEMENTS = re.compile(r"Parsing completed in ([0-9.]+)ms \((\d+) statements\)")
MAX_GROWTH = 2.2
EXTRA_ROUNDS = 2
SEED = 2024


class FrontEnd:
    """Best timings of one script: Marrow lexing and parsing, luac on the Lua twin."""

    def __init__(self, megabytes, functions):
        self.megabytes = megabytes
        self.mw_path = ""
        self.lua_path = ""
        self.functions = functions
        self.mw_bytes = 0
        self.lua_bytes = 0
        self.lex_ms = float("inf")
        self.parse_ms = float("inf")
        self.front_ms = float("inf")
        self.tokens = 0
        self.luac_ms = float("inf")
        self.marrow_cpu_ms = float("inf")  # the whole -d run: read, lex, parse, execute, exit
        self.luac_cpu_ms = float("inf")
        self.check_ms = float("inf")  # wall time of the whole `marrow check` process

    def marrow_rate(self):
        return self.mw_bytes / 1e6 / (self.front_ms / 1000)

    def lua_rate(self):
        return self.lua_bytes / 1e6 / (self.luac_ms / 1000)


def run(command):
    """Runs command to completion; returns (wall ms, CPU ms, status, stderr text)."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall_ms = (time.perf_counter() - start) * 1000
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        cpu_ms = (usage.ru_utime + usage.ru_stime) * 1000
        return wall_ms, cpu_ms, child.returncode, err.read().decode("utf-8", "replace")


def time_marrow(marrow, result):
    _, cpu_ms, status, err = run([marrow, result.mw_path, "-d"])
    err = ANSI.sub("", err)
    tokens = TOKENS.search(err)
    statements = STATEMENTS.search(err)
    if status != 0 or not tokens or not statements:
        sys.exit(f"marrow -d on {result.mw_path} gave no timings (status {status}):\n{err[:2000]}")
    if int(statements.group(2)) != result.functions:
        sys.exit(f"{result.mw_path}: parsed {statements.group(2)} statements, generated {result.functions} functions")
    lex_ms, parse_ms = float(tokens.group(1)), float(statements.group(1))
    if lex_ms + parse_ms < result.front_ms:
        result.lex_ms, result.parse_ms, result.front_ms = lex_ms, parse_ms, lex_ms + parse_ms
    result.tokens = int(tokens.group(2))
    result.marrow_cpu_ms = min(result.marrow_cpu_ms, cpu_ms)


def time_check(marrow, result):
    wall_ms, _, status, err = run([marrow, "check", result.mw_path])
    if status != 0:
        sys.exit(f"marrow check {result.mw_path} found problems (status {status}):\n{err[:2000]}")
    result.check_ms = min(result.check_ms, wall_ms)


def time_luac(result):
    wall_ms, cpu_ms, status, err = run(["luac5.4", "-p", result.lua_path])
    if status != 0:
        sys.exit(f"luac5.4 -p {result.lua_path} failed:\n{err[:2000]}")
    result.luac_ms = min(result.luac_ms, wall_ms)
    result.luac_cpu_ms = min(result.luac_cpu_ms, cpu_ms)


def prepare(folder, megabytes):
    """Writes the Marrow and Lua scripts of one size; returns their empty timings."""
    mw, lua, functions = generate.generate(megabytes, SEED)
    result = FrontEnd(megabytes, functions)
    result.mw_path = os.path.join(folder, f"frontend_{megabytes:g}mb.mw")
    result.lua_path = os.path.join(folder, f"frontend_{megabytes:g}mb.lua")
    with open(result.mw_path, "w", encoding="utf-8") as f:
        f.write(mw)
    with open(result.lua_path, "w", encoding="utf-8") as f:
        f.write(lua)
    result.mw_bytes, result.lua_bytes = len(mw.encode()), len(lua.encode())
    return result


def measure(marrow, results, rounds):
    """Runs every script once per round, the sizes in turn, so that both sizes meet the
    same changes of load on a shared machine."""
    for _ in range(rounds):
        for result in results:
            time_marrow(marrow, result)
            time_check(marrow, result)
            time_luac(result)


def print_table(results):
    header = (
        "size",
        "marrow MB",
        "tokens",
        "lex ms",
        "parse ms",
        "marrow MB/s",
        "lua MB",
        "luac ms",
        "luac MB/s",
        "marrow cpu",
        "luac cpu",
        "check ms",
    )
    widths = (6, 10, 10, 9, 10, 12, 8, 9, 10, 11, 10, 10)
    print("".join(h.rjust(w) for h, w in zip(header, widths)))
    for label, r in zip(("1x", "2x"), results):
        row = (
            label,
            f"{r.mw_bytes / 1e6:.2f}",
            str(r.tokens),
            f"{r.lex_ms:.1f}",
            f"{r.parse_ms:.1f}",
            f"{r.marrow_rate():.1f}",
            f"{r.lua_bytes / 1e6:.2f}",
            f"{r.luac_ms:.1f}",
            f"{r.lua_rate():.1f}",
            f"{r.marrow_cpu_ms:.0f}",
            f"{r.luac_cpu_ms:.0f}",
            f"{r.check_ms:.0f}",
        )
        print("".join(c.rjust(w) for c, w in zip(row, widths)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("marrow", nargs="?", default=DEFAULT_MARROW, help="path of the marrow binary")
    parser.add_argument("--mb", type=float, default=10, help="size of the smaller script in megabytes")
    parser.add_argument("--repeat", type=int, default=3, help="runs per measurement; the best is kept")
    parser.add_argument("--keep", help="write the generated scripts into this folder and keep them")
    args = parser.parse_args()
    if not os.access(args.marrow, os.X_OK):
        sys.exit(f"no marrow binary at {args.marrow}; build it or pass its path")
    if shutil.which("luac5.4") is None:
        sys.exit("luac5.4 is not installed (apt-get install -y lua5.4)")
    marrow = os.path.abspath(args.marrow)

    folder = args.keep or tempfile.mkdtemp(prefix="marrow-frontend-")
    os.makedirs(folder, exist_ok=True)
    try:
        results = [prepare(folder, m) for m in (args.mb, 2 * args.mb)]
        small, large = results
        measure(marrow, results, args.repeat)
        # A growth over the limit is measured again before it is reported: a burst of
        # load elsewhere during the larger runs looks just like it.
        for _ in range(EXTRA_ROUNDS):
            if large.front_ms / small.front_ms <= MAX_GROWTH:
                break
            measure(marrow, results, args.repeat)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)

    print_table(results)
    marrow_growth = large.front_ms / small.front_ms
    luac_growth = large.luac_ms / small.luac_ms
    print(f"\ngrowth 1x -> 2x: marrow {marrow_growth:.2f} (lex {large.lex_ms / small.lex_ms:.2f}, "
          f"parse {large.parse_ms / small.parse_ms:.2f}), luac {luac_growth:.2f}; limit {MAX_GROWTH}")
    print(f"growth of the CPU time: marrow {large.marrow_cpu_ms / small.marrow_cpu_ms:.2f}, "
          f"luac {large.luac_cpu_ms / small.luac_cpu_ms:.2f}")
    print(f"marrow lex+parse is {small.marrow_rate() / small.lua_rate():.2f} x the rate of luac -p; "
          f"best of {args.repeat} or more, {small.functions} and {large.functions} functions")
    print("lex ms and parse ms are Marrow's own -d timings; luac ms is the wall time of luac5.4 -p;\n"
          "the cpu columns are user + system ms of the whole processes (Marrow's includes running the script);\n"
          "check ms is the wall time of the whole `marrow check` process")
    if marrow_growth > MAX_GROWTH:
        print(f"PROBLEM: Marrow front-end time grows {marrow_growth:.2f}x for 2x input (limit {MAX_GROWTH})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
