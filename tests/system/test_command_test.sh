#!/usr/bin/env bash
# marrow test through the real executable: the *_test.mw files below a folder, every test_
# function in a fresh interpreter, each failure with its place and values, the summary line and
# the exit status.
#
#   test_command_test.sh <marrow-binary>
set -u
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

mkdir -p suite/sub suite/.hidden
cat >suite/math_test.mw <<'MW'
def add(a, b) { return a + b }
let calls = 0

def test_add() {
    calls += 1
    assert_equal(add(1, 2), 3)
    assert_equal(calls, 1) # a fresh interpreter for each test
}

def test_wrong() {
    calls += 1
    assert_equal(add(1, 2), 4)
    assert(calls == 1, "fresh")
}
MW
cat >suite/sub/text_test.mw <<'MW'
def test_upper() { assert(upper("a") == "A", "upper") }
def test_undefined() { let x = nope + 1 }
def helper_not_run() { assert(false, "never") }
MW
printf 'def test_hidden() { assert(false, "hidden") }\n' >suite/.hidden/skip_test.mw
printf 'def test_not_a_test_file() { assert(false, "no") }\n' >suite/other.mw
cat >suite/sub/pass_test.mw <<'MW'
def assert(c, m) { return "own assert" } # the user's own function wins
def test_own() { assert(false, "ignored") }
def test_modules() {
    use files
    assert(files.is_folder("."), "the files module is there")
}
MW

located() { printf '\e[2m  at %s in %s\e[0m\n' "$1" "$2"; }
want_out="ok   suite/math_test.mw: test_add
FAIL suite/math_test.mw: test_wrong
ok   suite/sub/pass_test.mw: test_own
ok   suite/sub/pass_test.mw: test_modules
ok   suite/sub/text_test.mw: test_upper
FAIL suite/sub/text_test.mw: test_undefined
4 passed, 2 failed
"
want_err="$(runtime_error "Error in expression: Assertion failed: expected 4, got 3")
$(located suite/math_test.mw:12:5 test_wrong)
$(located "<test>:1:1" "<top level>")
$(runtime_error "Undefined variable 'nope'")
$(located suite/sub/text_test.mw:2:32 test_undefined)
$(located "<test>:1:1" "<top level>")
$(runtime_error "Error in let statement for 'x': Undefined variable 'nope'")
$(located suite/sub/text_test.mw:2:32 test_undefined)
$(located "<test>:1:1" "<top level>")
"
check "a folder of passing and failing tests" 1 "$want_out" "$want_err" "" test suite
cd suite || exit 1
check "the current folder by default" 1 "${want_out//suite\//}" "${want_err//suite\//}" "" test
cd .. || exit 1
check "a passing file alone" 0 \
    $'ok   suite/sub/pass_test.mw: test_own\nok   suite/sub/pass_test.mw: test_modules\n2 passed, 0 failed\n' \
    "" "" test suite/sub/pass_test.mw
mkdir empty
check "no test files" 1 "" $'No test files (*_test.mw) found\n' "" test empty
printf 'print("ran")\n' >test.mw
check "a script named test.mw runs" 0 $'ran\n' "" "" test.mw

report
