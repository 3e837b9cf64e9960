#!/usr/bin/env bash
# marrow fmt through the real executable: files rewritten in place only when they change,
# --check lists without writing and fails, a file that does not parse cleanly is left untouched
# with the reason, and the file keeps its permissions.
#
#   fmt_test.sh <marrow-binary>
set -u
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fmt_check() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4
    shift 4
    check_command "$name" "$want_status" "$want_out" "$want_err" "$marrow" "$@"
}

printf 'def f(a){return a+1}   # add one\nprint( f(2) )\n' >messy.mw
chmod 640 messy.mw
printf 'let x = 1\n' >tidy.mw
printf 'if x print(x)\n' >broken.mw
cp broken.mw broken.orig
formatted=$'def f(a) {\n    return a + 1\n} # add one\nprint(f(2))\n'

fmt_check "--check lists what would change and fails" 1 $'messy.mw\n' \
    "$(error_line "1 of 2 files would be reformatted")"$'\n' fmt --check messy.mw tidy.mw
expect "--check writes nothing" grep -q 'a+1' messy.mw
fmt_check "fmt rewrites in place" 0 "" "" fmt messy.mw tidy.mw
expect "the new layout" test "$(cat messy.mw; echo .)" == "$formatted."
expect "the permissions stay" test "$(stat -c %a messy.mw)" == 640
expect "no file is left beside it" test "$(ls | sort | tr '\n' ' ')" == "broken.mw broken.orig messy.mw tidy.mw "
fmt_check "a formatted file passes --check" 0 "" "" fmt --check messy.mw
fmt_check "a file that does not parse is left with the reason" 1 "" \
    "broken.mw: not formatted: 1:6: expected '{' after the condition of 'if', found a name; the statement is dropped
$(error_line "1 of 2 files could not be formatted")"$'\n' fmt broken.mw tidy.mw
expect "and is untouched" cmp -s broken.mw broken.orig
fmt_check "fmt without a file" 1 "" "$(error_line "fmt requires a file path")"$'\n' fmt
printf 'print("ran")\n' >fmt.mw
fmt_check "a script named fmt.mw runs" 0 $'ran\n' "" fmt.mw

report
