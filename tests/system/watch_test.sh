#!/usr/bin/env bash
# marrow SCRIPT --watch through the real executable: a file rewritten under a running script (the
# script itself and a module it uses), a server that binds its port again at once, a window
# under Xvfb that stays the same window across the restart, and Ctrl-C ending the watch.
#
#   watch_test.sh <marrow-binary>
set -u
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

source "$(dirname "$0")/wait_for.sh"
# A rewrite shows as a change even within the file system's time resolution: the size differs.
rewrite() { sleep 0.3; printf '%s' "$2" >"$1.new" && mv "$1.new" "$1"; }

# The script and a module it uses, each rewritten while the script runs. Starting a program
# flushes what the script printed, so the test sees it at once.
spin='while true { files.start("sleep", "0.05") }'
printf 'def greet(x) { return "hello " + x }\n' >helper.mw
printf 'use files\nuse helper\nprint(helper.greet("v1"))\n%s\n' "$spin" >main.mw
"$marrow" main.mw --watch >out 2>err &
pid=$!
pids+=("$pid")
wait_for 5 grep -q "hello v1" out
rewrite main.mw "$(printf 'use files\nuse helper\nprint(helper.greet("v2"))\n%s\n' "$spin")"
wait_for 5 grep -q "hello v2" out
rewrite helper.mw $'def greet(x) { return "bye " + x }\n'
wait_for 5 grep -q "bye v2" out
kill -INT "$pid"
wait "$pid"
status=$?
if [[ "$(cat out)" == $'hello v1\nhello v2\nbye v2' && $status == 130 ]] &&
    grep -q "main.mw changed" err && grep -q "helper.mw changed" err; then
    passed=$((passed + 1))
else
    fail "a rewritten script and module run again, Ctrl-C ends the watch" \
        "status $status" "out: $(cat out)" "err: $(cat err)"
fi

# A server on a fixed port: after a request (which leaves a connection in TIME_WAIT) the rerun
# binds the same port again.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'use http\nhttp.page("/", "one")\nhttp.serve(%s)\n' "$port" >server.mw
"$marrow" server.mw --watch >sout 2>serr &
pid=$!
pids+=("$pid")
wait_for 5 curl -sf "http://127.0.0.1:$port/"
first=$(curl -s "http://127.0.0.1:$port/")
rewrite server.mw "$(printf 'use http\nhttp.page("/", "two")\nhttp.serve(%s)\n' "$port")"
wait_for 5 sh -c "curl -s http://127.0.0.1:$port/ | grep -q two"
second=$(curl -s "http://127.0.0.1:$port/")
kill -INT "$pid"
wait "$pid"
if [[ "$first" == one && "$second" == two ]] && ! grep -qi "in use" serr; then
    passed=$((passed + 1))
else
    fail "a server binds its port again" "got '$first' then '$second'" "err: $(cat serr)"
fi

# A window under Xvfb stays the same window across the restart.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>display 2>/dev/null &
    pids+=($!)
    if wait_for 10 test -s display; then
        export DISPLAY=":$(head -n 1 display)"
        export SDL_VIDEODRIVER=x11
        printf 'use sdl2\nsdl2.create_window("watched", 100, 100)\nprint("one")\nwhile true { sdl2.render_present() }\n' >game.mw
        "$marrow" game.mw --watch >gout 2>gerr &
        pid=$!
        pids+=("$pid")
        before=$(timeout 10 xdotool search --sync --name '^watched$' | head -n 1)
        rewrite game.mw $'use sdl2\nsdl2.create_window("watched", 100, 100)\nprint("two")\nwhile true { sdl2.render_present() }\n'
        wait_for 5 grep -q two gout
        after=$(xdotool search --name '^watched$' | tr '\n' ' ')
        kill -INT "$pid"
        wait "$pid"
        if [[ -n "$before" && "$after" == "$before " ]]; then
            passed=$((passed + 1))
        else
            fail "the window stays open across the restart" "before '$before' after '$after'" \
                "out: $(cat gout)" "err: $(cat gerr)"
        fi
    else
        fail "Xvfb did not start"
    fi
fi

report
