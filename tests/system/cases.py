"""The case runner of the Python drivers of the system tests.

`@case("name")` runs the function at once: a failed check or a broken peer fails that case, with
"FAIL name (line L): reason", not the run. `expect` is the check; `finish` prints "N passed, M
failed", removes the driver's work folder and exits 1 when a case failed.
"""

import shutil
import sys
import traceback

passed = 0
failed = 0


def case(name):
    def run(fn):
        global passed, failed
        try:
            fn()
            passed += 1
        except Exception as error:  # a failed check or a broken peer: the case fails, not the run
            failed += 1
            where = ",".join(str(f.lineno) for f in traceback.extract_tb(error.__traceback__)[1:])
            print(f"FAIL {name} (line {where}): {error!r}"[:2000])
        return fn

    return run


def expect(what, got, want):
    if got != want:
        raise AssertionError(f"{what}: got {got!r}, want {want!r}")


def finish(work):
    print(f"{passed} passed, {failed} failed")
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)
