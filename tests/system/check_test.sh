#!/usr/bin/env bash
# marrow check through the real executable: nothing runs, every recovery of the front end is one
# diagnostic on standard error, and the exit status says whether there was any.
#
#   check_test.sh <marrow-binary>
set -u
check_seconds=20
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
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
broken.mw:3:1: warning: 'arr' is never defined
arr[1] = 5
^
broken.mw:3:8: unexpected '=': only a plain name can be assigned to; skipped
arr[1] = 5
       ^
broken.mw:4:9: warning: 'a' is never defined
let y = a && b
        ^
broken.mw:4:11: unexpected characters '&&' (dropped)
let y = a && b
          ^
broken.mw:4:14: warning: 'b' is never defined
let y = a && b
             ^
"
check "a broken script: every place, in order, status 1" 1 "" "$broken_report" check broken.mw
check "several files: each reported under its name" 1 "" "$broken_report" check clean.mw broken.mw
check "a missing file" 1 "" "missing.mw: Failed to read the file: No such file or directory
" check missing.mw clean.mw
check "check without a file" 1 "" $'\e[31mError: check requires a file path\e[0m\n' check

# Warnings alone keep status 0 unless --strict; an error in any file makes it 1.
printf 'let total = 1\nprint(totl)\n' >warned.mw
warned_report="warned.mw:2:7: warning: 'totl' is never defined; did you mean 'total'?
print(totl)
      ^
"
check "warnings alone: reported, status 0" 0 "" "$warned_report" check warned.mw
check "--strict: warnings fail the check" 1 "" "$warned_report" check --strict warned.mw
check "--strict after the files" 1 "" "$warned_report" check warned.mw --strict

# A module used by the script defines names for it, looked for beside the script first.
mkdir -p lib
printf 'def helper() { return 1 }\n' >lib/tools.mw
printf 'use tools\nprint(helper(), tools.helper())\n' >lib/main.mw
check "a used module's definitions are known" 0 "" "" check lib/main.mw

# No finding in a script of the repository that runs cleanly. Left out: fixtures that read
# undefined names or break the syntax on purpose (they expect an error), and a module function
# that reads its caller's variable (scope is dynamic).
dirty=""
while IFS= read -r script; do
    [[ -s "${script%.mw}.err" ]] && continue
    case "$script" in
    */use_script.files/math.mw | */helpers_and_constants.files/shapes.mw | */ranges_and_literals.mw) continue ;;
    esac
    out=$(cd "$(dirname "$script")" && timeout "$check_seconds" "$marrow" check "$(basename "$script")" 2>&1)
    [[ -z "$out" ]] || dirty+="$script: $out"$'\n'
done < <(find "$repo/examples" "$repo/tests/scripts" "$repo/bench" -name '*.mw' | sort)
if [[ -z "$dirty" ]]; then
    passed=$((passed + 1))
else
    fail "clean scripts of the repository have no finding" "$dirty"
fi

# Only the first argument is a command word: a script named check.mw, or check after a file, runs.
printf 'print("ran")\n' >check.mw
check "a script named check.mw runs" 0 $'ran\n' "" check.mw
check "the word check after a file is ignored" 0 $'ran\n' "" check.mw check

report
