#!/usr/bin/env bash
# The memory budget through the real executable: a script that grows without bound gets "Out of
# memory" error values at the budget and goes on, its peak resident size stays near the budget
# (read from /proc by peak_run.py), and the budget is set by MARROW_MEMORY_LIMIT or
# --memory-limit.
#
#   memory_budget_test.sh <marrow-binary>
set -u
check_seconds=60
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

runtime_error() { printf '\e[31m[\e[91mERROR\e[31m]\e[0m %s\n' "$1"; }
# The sanitizers keep freed memory in quarantine and add shadow memory: they check the
# messages, not the resident size.
sanitized=false
grep -qa __asan_init "$marrow" && sanitized=true

# grows <name> <budget> <most KB> <stdout> <stderr> <args...>: marrow run under
# MARROW_MEMORY_LIMIT=<budget>; the streams, a status of 0 and a peak of at most <most KB>.
grows() {
    local name=$1 budget=$2 most=$3 want_out=$4 want_err=$5
    shift 5
    local result status peak
    result=$(MARROW_MEMORY_LIMIT=$budget python3 "$here/memory/peak_run.py" .out .err \
        "$marrow" "$@")
    read -r status peak <<<"$result"
    compare "$name" "$status" 0 "$want_out" "$want_err"
    if ! $sanitized && ((peak > most)); then
        fail "$name: peak resident size" "${peak} KB, expected at most ${most} KB"
    fi
}

# Doubling a string: the copy that would pass 64 MB fails; the loop's condition then meets the
# error value and the script goes on.
cat >double.mw <<'SCRIPT'
let s = "0123456789abcdef"
while len(s) < 100000000000 { s = s + s }
print("after")
let small = 0..1000
print(len(small))
SCRIPT
grows "doubling a string stops at the budget" 64M 100000 $'after\n1000\n' \
    "$(runtime_error "Out of memory"
        runtime_error "Error in assignment to 's': Out of memory"
        runtime_error "Error in while condition: Out of memory")"$'\n' double.mw

# An array of arrays grown one element at a time.
cat >nested.mw <<'SCRIPT'
let rows = []
let i = 0
while len(rows) < 100000000 {
    rows = push(rows, [i, i * 2, "row"])
    i += 1
}
print("after")
rows = 0
let small = 0..1000
print(len(small))
SCRIPT
grows "an array of arrays stops at the budget" 64M 100000 $'after\n1000\n' \
    "$(runtime_error "Out of memory"
        runtime_error "Error in assignment to 'rows': Out of memory"
        runtime_error "Error in while condition: Out of memory")"$'\n' nested.mw

# Small arrays, each a few blocks of the payload memory, until the budget is full of them: the
# refusal still becomes the error value and its reports, and the script goes on.
cat >small.mw <<'SCRIPT'
let keep = []
let i = 0
while len(keep) < 100000000 {
    keep = push(keep, [i])
    i += 1
}
print("after")
SCRIPT
grows "small arrays stop at the budget" 64M 100000 $'after\n' \
    "$(runtime_error "Out of memory"
        runtime_error "Error in assignment to 'keep': Out of memory"
        runtime_error "Error in while condition: Out of memory")"$'\n' small.mw

# Splitting into characters: each piece costs far more than its byte, so the result is counted
# whole, not just the text.
cat >split.mw <<'SCRIPT'
let s = "abcdefgh"
for i in 0..20 { s = s + s }
let pieces = split(s, "")
print(len(s))
print(pieces)
SCRIPT
grows "split into characters stops at the budget" 64M 100000 $'8388608\n' \
    "$(runtime_error "Out of memory"
        runtime_error "Error in let statement for 'pieces': Out of memory"
        runtime_error "Error in expression: Out of memory")"$'\n' split.mw

# A garbled script found by fuzzing: its loop doubles a string 500 times. Under a budget it runs
# to its end with "Out of memory" errors among its others.
result=$(MARROW_MEMORY_LIMIT=16M python3 "$here/memory/peak_run.py" .out .err \
    "$marrow" "$here/memory/oom_doubling.mw")
read -r status peak <<<"$result"
problems=()
((status == 0)) || problems+=("exit status $status, expected 0")
grep -q "Out of memory" .err || problems+=("no \"Out of memory\" line")
grep -q "Error: Out of memory" .err && problems+=("the process ended for lack of memory")
[[ "$(tail -n 1 .out)" == "or" ]] || problems+=("stdout ends with: $(tail -n 1 .out)")
! $sanitized && ((peak > 60000)) && problems+=("peak resident size ${peak} KB")
if ((${#problems[@]} == 0)); then passed=$((passed + 1)); else fail "fuzz input doubling a string" "${problems[@]}"; fi

# Setting the budget: the option wins over the variable; a size that is not one is refused
# before anything runs.
printf 'let s = "0123456789abcdef"\nwhile len(s) < 10000000000 { s = s + s }\nprint("on")\n' >grow.mw
want=$(runtime_error "Out of memory"
    runtime_error "Error in assignment to 's': Out of memory"
    runtime_error "Error in while condition: Out of memory")$'\n'
MARROW_MEMORY_LIMIT=1G check "--memory-limit wins over MARROW_MEMORY_LIMIT" 0 $'on\n' "$want" "" \
    grow.mw --memory-limit=8M
MARROW_MEMORY_LIMIT=8m check "MARROW_MEMORY_LIMIT alone" 0 $'on\n' "$want" "" grow.mw
invalid() { printf '\e[31mError: Invalid memory limit '"'%s'"': use a size such as 512M\e[0m\n' "$1"; }
printf 'print("never")\n' >thirty.mw
for size in 12X 0 "" -5M 99999999999999999999G; do
    check "--memory-limit=$size is refused" 1 "" "$(invalid "$size")"$'\n' "" --memory-limit="$size" thirty.mw
done
MARROW_MEMORY_LIMIT=lots check "MARROW_MEMORY_LIMIT=lots is refused" 1 "" "$(invalid lots)"$'\n' "" thirty.mw
# Even the script's text counts: reading it takes its share.
MARROW_MEMORY_LIMIT=2K check "a budget too small to read the script" 1 "" \
    $'\e[31mError: Failed to read the file: Cannot allocate memory\e[0m\n' "" thirty.mw

echo "$passed passed, $failed failed"
((failed == 0))
