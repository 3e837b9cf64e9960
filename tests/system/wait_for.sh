# wait_for <seconds> <command...>: retries the command every 0.1 s until it succeeds; status 1
# when the time runs out. Sourced by the system tests that wait for a window, a server or a file.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS >= deadline)) && return 1
        sleep 0.1
    done
}
