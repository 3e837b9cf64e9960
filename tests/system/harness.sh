# Shared by the system tests: `check` runs marrow in the current folder and compares the exact
# bytes of both streams and the exit status; set `check_seconds` to change its time limit.
passed=0
failed=0
check_seconds=${check_seconds:-10}

# check <name> <status> <stdout> <stderr> <stdin> <args...>
check() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4 input=$5
    shift 5
    printf '%s' "$input" | timeout "$check_seconds" "$marrow" "$@" >.out 2>.err
    local status=$?
    local problems=()
    [[ "$status" == "$want_status" ]] || problems+=("exit status $status, expected $want_status")
    printf '%s' "$want_out" >.want_out
    printf '%s' "$want_err" >.want_err
    cmp -s .out .want_out || problems+=("stdout: $(sed "s/\x1b/^[/g" .out | head -c 300)")
    cmp -s .err .want_err || problems+=("stderr: $(sed "s/\x1b/^[/g" .err | head -c 300)")
    if ((${#problems[@]} == 0)); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        printf '    %s\n' "${problems[@]}"
    fi
}
