#!/usr/bin/env bash
# The library from the outside: `use` finds a module beside the running script from any folder,
# Ctrl-C stops sleep() and a program files.run waits for, and a built executable hands args()
# every argument. Every wait is bounded.
#
#   library_test.sh <marrow-binary>
set -u
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

mkdir -p app elsewhere
printf 'let greeting = "hi";\ndef greet(name) { return greeting + " " + name; }\n' >app/helpers.mw
printf 'use helpers;\nprint(helpers.greet("there"));\n' >app/main.mw
check "use finds a module in the running script's folder" 0 $'hi there\n' "" "" app/main.mw
(cd elsewhere && timeout 10 "$marrow" ../app/main.mw >../.out 2>../.err)
compare "and from another folder" $? 0 $'hi there\n' ""
printf 'def greet(name) { return "local " + name; }\n' >helpers.mw
check "the current folder still comes first" 0 $'local there\n' "" "" app/main.mw
rm helpers.mw

# interrupted <name> <script> <file that appears once the wait began>: Ctrl-C (SIGINT) stops the
# script with status 130 well before the wait would end.
interrupted() {
    local name=$1 script=$2 ready=$3
    rm -f "$ready"
    # Not under timeout, which would pass the signal on to the whole process group as well.
    "$marrow" "$script" >.out 2>.err &
    local pid=$!
    for _ in $(seq 100); do
        [[ -s "$ready" ]] && break
        sleep 0.05
    done
    sleep 0.2
    kill -INT "$pid"
    local waited=0
    while kill -0 "$pid" 2>/dev/null && ((waited < 60)); do
        sleep 0.05
        waited=$((waited + 1))
    done
    expect "$name: at once" test "$waited" -lt 60
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    expect "$name: status 130" test "$status" -eq 130
}

printf 'use files;\nfiles.write("sleeping", "yes");\nsleep(30);\nprint("not reached");\n' >sleeper.mw
interrupted "Ctrl-C stops sleep" sleeper.mw sleeping
expect "nothing after the sleep ran" test ! -s .out

cat >runner.mw <<'MW'
use files;
let r = files.run("sh", "-c", "echo $$ > child.pid; exec sleep 30");
print("not reached");
MW
interrupted "Ctrl-C stops files.run" runner.mw child.pid
expect "the program files.run started is gone" bash -c '! kill -0 "$(cat child.pid)" 2>/dev/null'
expect "nothing after files.run ran" test ! -s .out

printf 'for a in args() { print("[" + a + "]"); }\nexit(4);\n' >tool.mw
check "args() holds what follows --, exit() its status" 4 $'[in.csv]\n[-n]\n[a b]\n' "" "" \
    tool.mw -- in.csv -n "a b"
"$marrow" build tool.mw >/dev/null
check_command "a built executable hands args() every argument" 4 $'[-d]\n[--]\n[a b]\n' "" \
    .marrow/build/tool.exe -d -- "a b"

report
