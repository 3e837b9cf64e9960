#!/usr/bin/env bash
# The module commands from the outside, with real curl children: the example repository through a
# file:// base and through a python3 HTTP server on 127.0.0.1 that answers with a redirect first,
# the listing, refused names and listed paths that would leave the module folder, and install and
# upgrade failures that must leave the installed modules as they were. Every wait is bounded.
#
#   modules_test.sh <marrow-binary>
set -u
check_seconds=20
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
examples=$(realpath "$(dirname "$0")/../../examples/repository")
server_script=$(realpath "$(dirname "$0")/redirect_server.py")
work=$(mktemp -d)
outputs=$work
server_pid=""
shared=""
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
    [[ -n "$shared" ]] && rm -rf "$shared"
}
trap cleanup EXIT
# Deep enough that a listed "../../../../x" would still land inside the work folder, where the
# escape checks look.
project="$work/deep/er/project"
mkdir -p "$project" "$work/repo"
cp -r "$examples/modules" "$work/repo/"
cd "$project" || exit 1

# check <name> <status> <stdout> <stderr> <args...>: marrow run in the project folder.
check() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4
    shift 4
    check_command "$name" "$want_status" "$want_out" "$want_err" \
        env "${marrow_env[@]}" "$marrow" "$@"
}

marrow_env=() # settings for the next marrow only

# Every path below the work folder, to show that a command changed nothing.
tree() { (cd "$work" && find . -path ./repo -prune -o -path './.*' -prune -o -print | sort); }

progress() { # progress <label> <done|failed>
    local colour=$'\e[32m'
    [[ "$2" == failed ]] && colour=$'\e[31m'
    printf '\r\e[33m%s in progress\e[0m\r%s%s %s (Ts)\e[0m\n' "$1" "$colour" "$1" "$2"
}
meta_done=$(progress "Fetching module metadata..." done)$'\n'
meta_failed=$(progress "Fetching module metadata..." failed)$'\n'
files_done=$(progress "Downloading module files..." done)$'\n'
files_failed=$(progress "Downloading module files..." failed)$'\n'
upgrading=$'\r\e[33mUpgrading module... in progress\e[0m'
upgrade_failed=$'\r\e[31mUpgrading module... failed (Ts)\e[0m\n'
removed=$(progress "Removing module files..." done)$'\n'
installed() { # the whole output of a good install of $1
    printf '%s%s\n\e[2mImport it in your code with:\e[0m\n  use `%s`;\n' "$meta_done" "$files_done" "$1"
}
format=$(error_line "Module format must be 'author/module' or 'author.module'")$'\n'
none_yet=$'\e[2mNo modules installed yet.\e[0m\n'

export MARROW_REPOSITORY="file://$work/repo/"

check "no modules folder" 0 "$none_yet" "" modules

# The example repository as it is, through file://.
MARROW_REPOSITORY="file://$examples" check "install from the examples" 0 \
    "$(installed demo.greet)"$'\n' "" install demo/greet
expect "the files arrived as published" diff -r "$examples/modules/demo/greet" .marrow/modules/demo/greet
check "installing again" 1 "" "$(error_line "Module 'demo.greet' is already installed")"$'\n' \
    install demo.greet

# The same over HTTP, reached through a redirect.
py=$(python3 -c 'import sys; print(sys.executable)')
"$py" "$server_script" "$work/repo" "$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port=$(cat "$work/port" 2>/dev/null)
MARROW_REPOSITORY="http://127.0.0.1:$port/moved" check "install over HTTP after a redirect" 0 \
    "$(installed demo.math)"$'\n' "" install demo.math
expect "a module.yaml without files brings index.mw" diff -r "$examples/modules/demo/math" \
    .marrow/modules/demo/math
MARROW_REPOSITORY="http://127.0.0.1:$port/moved" check "a module the server does not have" 1 \
    "$meta_failed" "$(error_line "Module 'demo.nope' not found in repository")"$'\n' \
    install demo/nope
kill "$server_pid" && wait "$server_pid" 2>/dev/null
server_pid=""

printf 'use demo.greet\nuse demo.greet.words\nuse demo.math { cube }\n' >uses.mw
printf 'print(greet.hello("Ada"))\nprint(words.all())\nprint(cube(3))\n' >>uses.mw
check "use finds the installed modules" 0 $'Hello, Ada!\n[Hello, Hallo, Bonjour, Hola]\n27\n' "" \
    uses.mw

check "a module the repository lacks" 1 "$meta_failed" \
    "$(error_line "Module 'demo.x' not found in repository")"$'\n' install demo/x
cp -r "$work/repo/modules/demo/math" "$work/repo/modules/demo/reachable"
marrow_env=(PATH=)
check "without curl" 1 "$meta_failed" \
    "$(error_line "Module 'demo.reachable' not found in repository")"$'\n' install demo/reachable
marrow_env=()

# The listing: byte order, branch marks, and only real folders with Unicode names.
mkdir -p .marrow/modules/Zed/zz .marrow/modules/Zed/a\ b .marrow/modules/empty
mkdir -p .marrow/modules/$'\xff'/hidden .marrow/modules/Zed/$'\xfe'
mkdir -p .marrow/modules/Zed/$'\e[2Jx' # shown escaped, never cleaning the screen
ln -s demo .marrow/modules/linked
ln -s ../demo/math .marrow/modules/Zed/link
: >.marrow/modules/notes.txt
: >.marrow/modules/Zed/file.mw
check "the listing" 0 "Installed modules:

  "$'\e[33mZed\e[0m\n    ├─ \e[32m\\x1b[2Jx\e[0m\n    ├─ \e[32ma b\e[0m\n    └─ \e[32mzz\e[0m\n\n'"  "$'\e[33mdemo\e[0m
    ├─ \e[32mgreet\e[0m\n    └─ \e[32mmath\e[0m\n\n\e[2mTotal: 5 module(s)\e[0m\n' "" list

# Names and listed paths that would leave their folder are refused; nothing changes. The files
# they point at exist, so only the refusal stops them.
printf 'print("escaped")\n' | tee "$work/escaped.mw" "$work/repo/escaped.mw" >"$work/abs.mw"
before=$(tree)
for name in ../x a/.. a/. ./demo demo/./math 'demo\..\x' a/ /x plain '' '%2e%2e/x' 'demo/%2E%2E'; do
    for command in install upgrade uninstall; do
        check "$command '$name'" 1 "" "$format" "$command" "$name"
    done
done
mkdir -p "$work/repo/modules/evil"
for bad in '../../../../escaped.mw' '..\..\escaped.mw' "$work/abs.mw" './index.mw' 'lib//x.mw' \
    '%2e%2e/%2e%2e/%2E%2E/%2e%2e/escaped.mw' '..%2f..%2F..%2f..%2fescaped.mw' '%2e%2e%5cescaped.mw'; do
    n=$((${n:-0} + 1))
    mkdir -p "$work/repo/modules/evil/m$n"
    printf 'files:\n  - index.mw\n  - "%s"\n' "$bad" >"$work/repo/modules/evil/m$n/module.yaml"
    : >"$work/repo/modules/evil/m$n/index.mw"
    check "a listed path '$bad'" 1 "$meta_done$files_failed" \
        "$(error_line "Failed to download file '$bad'")"$'\n' install "evil/m$n"
done
expect "nothing was written outside the module folders" test "$(tree)" == "$before"
# A listed path is shown with its control characters escaped: it sets no title, clears nothing.
mkdir -p "$work/repo/modules/evil/title"
printf 'files:\n  - "\e]0;pwned\a\e[2J\e[31mx.mw"\n' >"$work/repo/modules/evil/title/module.yaml"
check "a listed path with control characters" 1 "$meta_done$files_failed" \
    "$(error_line "Failed to download file '\\x1b]0;pwned\\x07\\x1b[2J\\x1b[31mx.mw'")"$'\n' \
    install evil/title

# A failed install leaves nothing behind, so installing again is possible.
mkdir -p "$work/repo/modules/demo/parts"
printf 'files:\n  - index.mw\n  - missing.mw\n' >"$work/repo/modules/demo/parts/module.yaml"
printf 'def version() {\n    return 1\n}\n' >"$work/repo/modules/demo/parts/index.mw"
check "a listed file the repository lacks" 1 "$meta_done$files_failed" \
    "$(error_line "Failed to download file 'missing.mw'")"$'\n' install demo/parts
expect "leaves no module folder" test ! -e .marrow/modules/demo/parts
expect "and no temporary folder" test "$(ls -A .marrow)" == modules
printf 'print("missing no more")\n' >"$work/repo/modules/demo/parts/missing.mw"
check "installing again works" 0 "$(installed demo.parts)"$'\n' "" install demo.parts
cp -r .marrow/modules/demo/parts "$work/parts-v1"

# Downloads are bounded: a listed file without end stops at 64 MB, a server that never answers at
# the time limit (lowered here), memory that runs out ends the install like any failure; none
# leaves a temporary folder behind.
mkdir -p "$work/repo/modules/evil/endless"
printf 'files:\n  - index.mw\n  - endless.mw\n' >"$work/repo/modules/evil/endless/module.yaml"
: >"$work/repo/modules/evil/endless/index.mw"
ln -s /dev/zero "$work/repo/modules/evil/endless/endless.mw"
check "a listed file without end" 1 "$meta_done$files_failed" \
    "$(error_line "Failed to download file 'endless.mw': larger than 64 MB")"$'\n' install evil/endless
expect "leaves no temporary folder" test "$(ls -A .marrow)" == modules
if ! ldd "$marrow" 2>/dev/null | grep -q libasan; then # the sanitizers need more address space
    check_command "memory that runs out during a download" 1 "$meta_done$files_failed" \
        "$(error_line "Out of memory")"$'\n' bash -c 'ulimit -v 150000 && exec "$0" install evil/endless' "$marrow"
    expect "leaves no temporary folder" test "$(ls -A .marrow)" == modules
fi
"$py" -c '
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
held = []
while True:
    held.append(server.accept()[0])  # accepted, never answered
' "$work/silent_port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/silent_port" ]] && break; sleep 0.1; done
marrow_env=(MARROW_FETCH_TIMEOUT=1 "MARROW_REPOSITORY=http://127.0.0.1:$(cat "$work/silent_port")")
check "a server that never answers" 1 "$meta_failed" \
    "$(error_line "Failed to download file 'module.yaml': timed out after 1 seconds")"$'\n' \
    install demo/silent
marrow_env=()
kill "$server_pid" && wait "$server_pid" 2>/dev/null
server_pid=""
expect "leaves no temporary folder" test "$(ls -A .marrow)" == modules

# Ctrl-C during a download: the server sends module.yaml and then holds the file's request. The
# temporary folder goes, and the process ends as SIGINT ends it.
"$py" -c '
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
held = []
while True:
    peer = server.accept()[0]
    if b"module.yaml" in peer.recv(4096):
        peer.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nfiles:\n- x")
        peer.close()
    else:
        held.append(peer)  # never answered
' "$work/holding_port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/holding_port" ]] && break; sleep 0.1; done
(trap - INT && exec env "MARROW_REPOSITORY=http://127.0.0.1:$(cat "$work/holding_port")" \
    timeout 20 "$marrow" install demo/held >"$work/.out" 2>"$work/.err") &
pid=$!
for _ in $(seq 100); do compgen -G ".marrow/incoming-*" >/dev/null && break; sleep 0.1; done
sleep 0.3
kill -INT "$pid"
wait "$pid"
status=$?
kill "$server_pid" && wait "$server_pid" 2>/dev/null
server_pid=""
expect "Ctrl-C during a download ends the install as SIGINT does" test "$status" == 130
expect "and leaves no temporary folder" test "$(ls -A .marrow)" == modules

# Upgrades: a complete new copy replaces the old one; a failed one changes nothing.
rm "$work/repo/modules/demo/parts/missing.mw"
printf 'def version() {\n    return 2\n}\n' >"$work/repo/modules/demo/parts/index.mw"
check "a failed upgrade" 1 "$upgrading$meta_done$files_failed$upgrade_failed" \
    "$(error_line "Upgrade failed: Failed to download file 'missing.mw'")"$'\n' upgrade demo/parts
expect "keeps the installed copy" diff -r "$work/parts-v1" .marrow/modules/demo/parts
expect "and leaves no temporary folder" test "$(ls -A .marrow)" == modules
printf 'print("back")\n' >"$work/repo/modules/demo/parts/missing.mw"
check "an upgrade" 0 "$upgrading$(installed demo.parts)"$'\n'$'\r\e[32mUpgrading module \'demo.parts\' done (Ts)\e[0m\n' \
    "" upgrade demo.parts
expect "brings the new files" diff -r "$work/repo/modules/demo/parts" .marrow/modules/demo/parts
expect "and leaves no temporary folder" test "$(ls -A .marrow)" == modules
check "upgrading a module that is not installed" 1 "" \
    "$(error_line "Module 'demo.nope' is not installed")"$'\n' upgrade demo.nope

# Uninstalling keeps the author's folder, which the listing then skips.
check "uninstall" 0 "$removed" "" uninstall demo.parts
check "uninstalling again" 1 "" "$(error_line "Module 'demo.parts' is not installed")"$'\n' \
    uninstall demo/parts
rm -rf .marrow/modules/Zed .marrow/modules/linked .marrow/modules/notes.txt .marrow/modules/$'\xff'
for module in demo.greet demo/math; do
    check "uninstall $module" 0 "$removed" "" uninstall "$module"
done
expect "the author's folder stays" test -d .marrow/modules/demo
check "a listing without modules" 0 $'Installed modules:\n\n\e[2mTotal: 0 module(s)\e[0m\n' "" \
    list-modules
rm -rf .marrow/modules/*
check "an empty modules folder" 0 "$none_yet" "" modules

# The module's folders and files are made with the process umask, as any other file is: other
# accounts (a web server's) can read them.
saved_umask=$(umask)
umask 027
MARROW_REPOSITORY="file://$examples" check "install under umask 027" 0 \
    "$(installed demo.greet)"$'\n' "" install demo/greet
umask "$saved_umask"
expect "the module folders follow the umask" test "$(stat -c %a .marrow/modules/demo/greet \
    .marrow/modules/demo/greet/words | tr '\n' ' ')" == "750 750 "
expect "and so do its files" test "$(stat -c %a .marrow/modules/demo/greet/module.yaml \
    .marrow/modules/demo/greet/words/index.mw | tr '\n' ' ')" == "640 640 "
rm -rf .marrow/modules/*

# A modules folder on another file system (a link to a shared disk): a rename cannot cross over,
# so the module is copied there, and a failed upgrade still keeps the installed copy.
shared=$(mktemp -d -p /dev/shm 2>/dev/null)
if [[ -n "$shared" && "$(stat -c %d "$shared")" != "$(stat -c %d .marrow)" ]]; then
    rmdir .marrow/modules && ln -s "$shared" .marrow/modules
    check "install across file systems" 0 "$(installed demo.parts)"$'\n' "" install demo/parts
    expect "brings every file" diff -r "$work/repo/modules/demo/parts" "$shared/demo/parts"
    rm "$work/repo/modules/demo/parts/missing.mw"
    check "a failed upgrade across file systems" 1 \
        "$upgrading$meta_done$files_failed$upgrade_failed" \
        "$(error_line "Upgrade failed: Failed to download file 'missing.mw'")"$'\n' upgrade demo/parts
    printf 'print("third")\n' >"$work/repo/modules/demo/parts/missing.mw"
    check "an upgrade across file systems" 0 \
        "$upgrading$(installed demo.parts)"$'\n'$'\r\e[32mUpgrading module \'demo.parts\' done (Ts)\e[0m\n' \
        "" upgrade demo.parts
    expect "brings the new files" diff -r "$work/repo/modules/demo/parts" "$shared/demo/parts"
    expect "and leaves no temporary folder" test "$(ls -A .marrow)" == modules
fi

report
