#!/usr/bin/env bash
# A running script against a hostile outside: a reader that goes away, a full disk, Ctrl-C while
# the output waits in the buffer, and memory that runs out. Every wait is bounded.
#
#   robustness_test.sh <marrow-binary>
set -u

marrow=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

passed=0
failed=0

# expect <name> <condition...>: the condition is a command; its failure is reported with the
# streams of the last run.
expect() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        echo "    stdout: $(sed "s/\x1b/^[/g" .out 2>/dev/null | head -c 300)"
        echo "    stderr: $(sed "s/\x1b/^[/g" .err 2>/dev/null | head -c 300)"
    fi
}

same() { [[ "$1" == "$2" ]] || { echo "    got [$1], expected [$2]"; return 1; }; }

# wait_for <file> <text>: waits up to 10 s until the file holds the text.
wait_for() {
    for _ in $(seq 100); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

error_line() { printf '\e[31mError: %s\e[0m\n' "$1"; }
runtime_error() { printf '\e[31m[\e[91mERROR\e[31m]\e[0m %s\n' "$1"; }

# A reader that goes away ends the writer at once and quietly, as it ends `yes`: status 141.
printf 'while true { print("y") }\n' >yes.mw
timeout 10 "$marrow" yes.mw 2>.err | head -1 >.out
statuses=("${PIPESTATUS[@]}")
expect "a script writing into a closed pipe" same "${statuses[0]} $(cat .out) $(cat .err)" "141 y "
printf 'while true { print("y") }\n' | timeout 10 "$marrow" 2>.err | head -1 >.out
statuses=("${PIPESTATUS[@]}")
expect "the REPL writing into a closed pipe" \
    same "${statuses[1]} $(cat .out) $(cat .err)" "141 Welcome to Marrow Interactive REPL! "

# Any other failure to write is one red line and status 1, also when only the flush at exit
# finds it.
full_error=$(error_line "Cannot write standard output: No space left on device")
printf 'print("lost")\n' >short.mw
for args in "short.mw" "yes.mw" "-v"; do
    timeout 10 "$marrow" $args >/dev/full 2>.err
    status=$?
    expect "marrow $args > /dev/full" same "$status $(cat .err)" "1 $full_error"
done

# Ctrl-C: the script stops, what it printed is written out, and the status is 130. The error
# line flushes the first numbers; the next ones wait in the buffer, and a file written after them
# tells that the script has reached its endless loop. `timeout` runs in the foreground: otherwise
# it passes the signal on twice (to the script, then to its process group), and a second Ctrl-C
# ends the script at once, as it is meant to.
cat >spin.mw <<'SCRIPT'
use files
for i in 0..3 { print(i) }
let ready = missing
for i in 3..6 { print(i) }
files.write("spinning", "yes")
while true { }
SCRIPT
mkfifo pipe
for reader in pipe file; do
    rm -f .out .err spinning
    if [[ $reader == pipe ]]; then
        timeout 20 cat pipe >.out &
        pids+=($!)
        timeout --foreground 20 "$marrow" spin.mw >pipe 2>.err &
    else
        timeout --foreground 20 "$marrow" spin.mw >.out 2>.err &
    fi
    pid=$!
    pids+=("$pid")
    wait_for spinning "yes"
    kill -INT "$pid"
    wait "$pid"
    status=$?
    wait
    expect "Ctrl-C on a script writing into a $reader" \
        same "$status $(tr '\n' ' ' <.out)" "130 0 1 2 3 4 5 "
done

# Ctrl-C while a write waits on a full pipe: the output stays a whole prefix of what the script
# printed, with nothing cut from its middle.
printf 'let i = 0\nwhile i < 3000000 { print(i) i = i + 1 }\n' >many.mw
rm -f .out .err
timeout --foreground 20 "$marrow" many.mw >pipe 2>.err &
pid=$!
pids+=("$pid")
exec 3<pipe # the reader is there but reads nothing yet, so the writes soon wait
sleep 1
kill -INT "$pid"
timeout 20 cat <&3 >.out
exec 3<&-
wait "$pid"
status=$?
in_order() { awk '$0 != NR - 1 { bad = 1; exit } END { exit bad || NR < 1000 }' .out; }
expect "Ctrl-C while the output waits on a full pipe" same "$status $(in_order && echo whole)" "130 whole"

# Ctrl-C also ends a script that waits for its standard input.
printf 'print("before")\nlet name = input("? ")\nprint("after")\n' >ask.mw
rm -f .out .err
sleep 20 >pipe & # holds the input open
sleeper=$!
pids+=("$sleeper")
timeout --foreground 20 "$marrow" ask.mw <pipe >.out 2>.err &
pid=$!
pids+=("$pid")
wait_for .out "?"
kill -INT "$pid"
wait "$pid"
status=$?
expect "Ctrl-C on a script waiting in input()" same "$status $(tr '\n' ' ' <.out)" "130 before ? "
kill "$sleeper"
wait "$sleeper" 2>/dev/null

# Memory that runs out is an error value like any other; the script goes on with it released.
# The sanitizers reserve more address space than the limit allows, so they skip this.
if grep -qa __asan_init "$marrow"; then
    echo "skipped: memory exhaustion under a sanitizer build"
else
    cat >memory.mw <<'SCRIPT'
let s = "0123456789abcdef"
while len(s) < 100000000000 { s = s + s }
let numbers = 0..30000000
let part = 0..12000000
let copies = concat(part, part)
part = 0
let small = 0..1000000
print(len(small))
SCRIPT
    (ulimit -v 400000 && timeout 60 "$marrow" memory.mw >.out 2>.err)
    status=$?
    want_err=$(
        runtime_error "Out of memory"
        runtime_error "Error in assignment to 's': Out of memory"
        runtime_error "Error in while condition: Out of memory"
        runtime_error "Out of memory"
        runtime_error "Error in let statement for 'numbers': Out of memory"
        runtime_error "Out of memory"
        runtime_error "Error in let statement for 'copies': Out of memory"
    )
    expect "memory exhaustion becomes an error value" \
        same "$status $(cat .out) $(cat .err)" "0 1000000 $want_err"
fi

# An endless line on standard input stops growing at the string size limit and is an error value,
# never an empty string as at the end of input; under a tight memory limit it runs out first.
# 2 GiB of zeros: seconds here, minutes under the sanitizers, which skip it.
printf 'try { return input("") } catch e { print(e) }\nprint("still running")\n' >endless_line.mw
if ! grep -qa __asan_init "$marrow"; then
    # Under a 6 GB address-space limit all the same, so that a reader without bound cannot take
    # the machine's memory.
    (ulimit -v 6000000 && /usr/bin/time -o .rss -f %M timeout 120 "$marrow" endless_line.mw \
        </dev/zero >.out 2>.err)
    status=$?
    expect "an endless line is too long" same "$status $(tr '\n' ' ' <.out)$(cat .err)" \
        "0 Line too long still running "
    expect "and holds no more than the limit" test "$(tail -n 1 .rss)" -lt 2400000
    (ulimit -v 400000 && timeout 60 "$marrow" endless_line.mw </dev/zero >.out 2>.err)
    status=$?
    expect "an endless line under a memory limit" same "$status $(tr '\n' ' ' <.out)$(cat .err)" \
        "0 Out of memory still running "
    # The REPL reading its entries from such a line says so and ends, never as if the input had
    # ended.
    (ulimit -v 6000000 && /usr/bin/time -o .rss -f %M timeout 120 "$marrow" </dev/zero >.out 2>.err)
    status=$?
    expect "an endless line to the REPL" same "$status $(cat .err)" "1 $(error_line "Line too long")"
    expect "holds no more than the limit" test "$(tail -n 1 .rss)" -lt 2400000
    (ulimit -v 400000 && timeout 60 "$marrow" </dev/zero >.out 2>.err)
    status=$?
    expect "and under a memory limit" same "$status $(cat .err)" "1 $(error_line "Out of memory")"
fi

# Under an address-space limit too small for the usual stack, deep recursion still runs on a
# stack of its own, as deep as the limit allows, and ends with the usual error, never a crash.
cat >deep.mw <<'SCRIPT'
def down(n) {
    if n % 1000 == 0 {
        print(n)
    }
    return 1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + down(n + 1))))))))
}
down(1)
print("after")
SCRIPT
depth_error="$(runtime_error "Maximum call depth exceeded")
$(runtime_error "Error in expression: Maximum call depth exceeded")"
# The depths are those of the optimised build: the sanitizers and the debug build (both built
# with debug information) have larger frames.
if ! grep -qa -e __asan_init -e '\.debug_info' "$marrow"; then
    (ulimit -v 2000000 && timeout 60 "$marrow" deep.mw >.out 2>.err)
    status=$?
    expect "full depth under a 2 GB address-space limit" \
        same "$status $(tail -n 2 .out | tr '\n' ' ')$(cat .err)" "0 200000 after $depth_error"
    (ulimit -v 100000 && timeout 60 "$marrow" deep.mw >.out 2>.err)
    status=$?
    expect "the usual error under a 100 MB limit" \
        same "$status $(tail -n 1 .out) $(cat .err)" "0 after $depth_error"
    expect "at a depth worth having" test "$(tail -n 2 .out | head -n 1)" -ge 10000
fi

# Splitting a text into characters costs a Value each: 33 MB of text in 33.5 million pieces
# stays well under 1 GB (a payload per piece took 2.7 GB). Sanitizers change the figure; they
# skip it.
cat >split.mw <<'SCRIPT'
let s = "abcdefghijklmnopqrstuvwxyz01234é"
while len(s) < 33554432 {
    s = s + s
}
let parts = split(s, "")
print(len(parts), parts[1], parts[31], parts[32], parts[len(parts) - 2])
SCRIPT
if ! grep -qa __asan_init "$marrow"; then
    /usr/bin/time -o .rss -f %M timeout 60 "$marrow" split.mw >.out 2>.err
    status=$?
    expect "a text split into characters" same "$status $(tr '\n' ' ' <.out)$(cat .err)" \
        "0 33554434 a 4 é é "
    expect "costs a Value a character" test "$(tail -n 1 .rss)" -lt 1000000
fi

echo "$passed passed, $failed failed"
((failed == 0))
