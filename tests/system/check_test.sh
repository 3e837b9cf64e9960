#!/usr/bin/env bash
# marrow check through the real executable: nothing runs, every recovery of the front end is one
# diagnostic on standard error, and the exit status says whether there was any.
#
#   check_test.sh <marrow-binary>
set -u
check_seconds=20
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# check <name> <status> <stdout> <stderr> <args...>: marrow run with no input.
check() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4
    shift 4
    check_command "$name" "$want_status" "$want_out" "$want_err" "$marrow" "$@"
}

printf 'let x = 0\nwhile x < 3 {\n    print(x)\n    x += 1\n}\n' >clean.mw
check "a clean script: no output, status 0, nothing runs" 0 "" "" check clean.mw

printf 'let x = 0\nif x print(x)\narr[1] = 5\nlet y = a && b\n' >broken.mw
broken_report="broken.mw:2:6: expected '{' after the condition of 'if', found a name; the statement is dropped
if x print(x)
     ^
broken.mw:3:8: unexpected '=': only a plain name can be assigned to; skipped
arr[1] = 5
       ^
broken.mw:4:11: unexpected characters '&&' (dropped)
let y = a && b
          ^
"
check "a broken script: every place, in order, status 1" 1 "" "$broken_report" check broken.mw
check "several files: each reported under its name" 1 "" "$broken_report" check clean.mw broken.mw
check "a missing file" 1 "" "missing.mw: Failed to read the file: No such file or directory
" check missing.mw clean.mw
check "check without a file" 1 "" $'\e[31mError: check requires a file path\e[0m\n' check

# Only the first argument is a command word: a script named check.mw, or check after a file, runs.
printf 'print("ran")\n' >check.mw
check "a script named check.mw runs" 0 $'ran\n' "" check.mw
check "the word check after a file is ignored" 0 $'ran\n' "" check.mw check

report
