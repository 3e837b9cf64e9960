# Shared by the system tests. `check` runs marrow with some input, `check_command` any program
# with none; both compare the exact bytes of both streams and the exit status. Set
# `check_seconds` to change their time limit and `outputs` to keep the captured streams out of
# the current folder.
passed=0
failed=0
check_seconds=${check_seconds:-10}
outputs=${outputs:-.}

# fail <name> <problems...>
fail() {
    failed=$((failed + 1))
    echo "FAIL $1"
    shift
    printf '    %s\n' "$@"
}

# compare <name> <status> <want status> <want stdout> <want stderr>: the captured streams and the
# status against what was wanted.
compare() {
    local name=$1 status=$2 want_status=$3 want_out=$4 want_err=$5
    local out="$outputs/.out" err="$outputs/.err"
    printf '%s' "$want_out" >"$out.want"
    printf '%s' "$want_err" >"$err.want"
    local problems=()
    [[ "$status" == "$want_status" ]] || problems+=("exit status $status, expected $want_status")
    cmp -s "$out" "$out.want" || problems+=("stdout: $(sed "s/\x1b/^[/g" "$out" | head -c 400)")
    cmp -s "$err" "$err.want" || problems+=("stderr: $(sed "s/\x1b/^[/g" "$err" | head -c 600)")
    if ((${#problems[@]} == 0)); then
        passed=$((passed + 1))
    else
        fail "$name" "${problems[@]}"
    fi
}

# check <name> <status> <stdout> <stderr> <stdin> <args...>: marrow run in the current folder.
check() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4 input=$5
    shift 5
    printf '%s' "$input" | timeout "$check_seconds" "$marrow" "$@" >"$outputs/.out" 2>"$outputs/.err"
    compare "$name" $? "$want_status" "$want_out" "$want_err"
}

# check_command <name> <status> <stdout> <stderr> <program> <args...>: any program, no input; the
# durations of progress lines ("done (0.12s)") are shown as T.
check_command() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4
    shift 4
    timeout "$check_seconds" "$@" </dev/null >"$outputs/.out" 2>"$outputs/.err"
    local status=$?
    sed -i -E 's/\(([0-9]+)\.[0-9]{2}s\)/(Ts)/g' "$outputs/.out"
    compare "$name" "$status" "$want_status" "$want_out" "$want_err"
}

# expect <name> <command...>: one more condition that must hold.
expect() {
    local name=$1
    shift
    if "$@" >/dev/null 2>&1; then
        passed=$((passed + 1))
    else
        fail "$name" "not true: $*"
    fi
}

# The red lines marrow writes to standard error: a failure of the process or the command line,
# and an error a running script reports.
error_line() { printf '\e[31mError: %s\e[0m\n' "$1"; }
runtime_error() { printf '\e[31m[\e[91mERROR\e[31m]\e[0m %s\n' "$1"; }

# The last line of a test: the counts, and its status.
report() {
    echo "$passed passed, $failed failed"
    ((failed == 0))
}
