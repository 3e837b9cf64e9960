#!/usr/bin/env python3
"""Runs a program and prints its exit status and its peak resident size in KB.

    peak_run.py <stdout-file> <stderr-file> <program> [args...]

The peak is the child's VmHWM, read from /proc while it runs (the last reading before it
exits) and checked against what the kernel reports at its end, whichever is larger.
"""

import os
import subprocess
import sys
import time


def high_water_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    out_path, err_path, *command = sys.argv[1:]
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        peak = 0
        deadline = time.monotonic() + 120
        while True:
            peak = max(peak, high_water_kb(child.pid))
            # Reaps nothing until it has ended, so /proc/PID stays the child's.
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                child.kill()
            time.sleep(0.005)
        peak = max(peak, usage.ru_maxrss)
        code = os.waitstatus_to_exitcode(status)
    print(code, peak)


main()
