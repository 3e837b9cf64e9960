#!/usr/bin/env bash
# Standalone executables from the outside: build's output, files and errors, built programs run
# with any arguments, and hand-made trailers that must leave the plain interpreter.
#
#   build_test.sh <marrow-binary>
set -u
check_seconds=20
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

label="Building standalone binary..."
started=$'\r\e[33m'"$label in progress"$'\e[0m'
built() { printf '%s\r\e[32m%s done (Ts)\e[0m\nLocation: %s\n' "$started" "$label" "$1"; }
broke() { printf '%s\r\e[31m%s failed (Ts)\e[0m\n' "$started" "$label"; }

# Eight bytes, little-endian.
le64() {
    local n=$1 i
    for ((i = 0; i < 8; i++)); do
        printf "\\$(printf '%03o' $(((n >> (8 * i)) & 255)))"
    done
}

printf 'print("game on")\nprint(6 * 7)\n' >game.mw
check_command "build names the output after the script" 0 "$(built .marrow/build/game.exe)"$'\n' "" \
    "$marrow" build game.mw
expect "the temporary folder is gone" test ! -e .marrow/build/tmp
expect "the built file is executable" test -x .marrow/build/game.exe
game_out=$'game on\n42\n'
for args in "" "-v" "-h" "build game.mw" "other.mw -d" "install a/b" "-D game.mw"; do
    # shellcheck disable=SC2086
    check_command "the built program ignores arguments '$args'" 0 "$game_out" "" .marrow/build/game.exe $args
done
mkdir elsewhere
check_command "the built program runs from another folder" 0 "$game_out" "" \
    env -C elsewhere ../.marrow/build/game.exe
cp .marrow/build/game.exe copied-game
check_command "a copy of the built program runs the same" 0 "$game_out" "" ./copied-game

check_command "an output name" 0 "$(built .marrow/build/myapp.exe)"$'\n' "" "$marrow" build game.mw myapp
mkdir dir
printf 'print("from dir")\n' >dir/game.old.mw
check_command "an output in a folder gets its folder" 0 "$(built .marrow/build/dir/game.exe)"$'\n' "" \
    "$marrow" build dir/game.old.mw
check_command "and runs" 0 $'from dir\n' "" .marrow/build/dir/game.exe
check_command "./game.mw gives an empty output name" 0 "$(built .marrow/build/.exe)"$'\n' "" \
    "$marrow" build ./game.mw
check_command "an output under tmp/ survives the clean-up" 0 "$(built .marrow/build/tmp/kept.exe)"$'\n' "" \
    "$marrow" build game.mw tmp/kept
check_command "a rebuild still finds it" 0 "$(built .marrow/build/game.exe)"$'\n' "" "$marrow" build game.mw
expect "the output under tmp/ is still there" test -x .marrow/build/tmp/kept.exe

: >empty.mw
check_command "an empty script builds" 0 "$(built .marrow/build/empty.exe)"$'\n' "" "$marrow" build empty.mw
check_command "and runs nothing" 0 "" "" .marrow/build/empty.exe -v

check_command "a script that is not .mw" 1 "" $'Error: Only .mw files are allowed.\n' \
    "$marrow" build game.txt
check_command "a missing script" 1 "" $'Error: Failed to read the file: No such file or directory\n' \
    "$marrow" build missing.mw
printf '\xff\n' >bad.mw
check_command "a script that is not UTF-8" 1 "" \
    $'Error: Failed to read the file: stream did not contain valid UTF-8\n' "$marrow" build bad.mw

# One byte over what a start-up accepts: refused, not built and then ignored.
head -c 100000001 /dev/zero | tr '\0' ' ' >big.mw
check_command "a script over the limit" 1 "$(broke)"$'\n' $'Error: Failed to embed script: File too large\n' \
    "$marrow" build big.mw
expect "nothing is built for it" test ! -e .marrow/build/big.exe
rm -f big.mw

mkdir -p blocked/.marrow && : >blocked/.marrow/build
check_command "no room for the temporary folder" 1 "$(broke)"$'\n' \
    $'Error: Failed to create temp directory: Not a directory\n' \
    env -C blocked "$marrow" build ../game.mw x
mkdir -p blocked2/.marrow/build && : >blocked2/.marrow/build/sub
check_command "no room for the output's folder" 1 "$(broke)"$'\n' \
    $'Error: Failed to create build directory: Not a directory\n' \
    env -C blocked2 "$marrow" build ../game.mw sub/x

# Trailers made by hand on a copy of the interpreter.
plain=$'Marrow version 1.1.1\n'
trailer() { # trailer <file> <script bytes (printf format)> <length>
    cp "$marrow" "$1"
    { printf "$2"; le64 "$3"; printf 'MARROW_SCRIPT'; } >>"$1"
}
trailer hand-ok 'print("by hand")\n' 17
check_command "a hand-made trailer runs its script" 0 $'by hand\n' "" ./hand-ok -v
trailer over-limit 'print(1)\n' 100000001
check_command "a length over the limit" 0 "$plain" "" ./over-limit -v
trailer not-utf8 'print(1)\xff' 9
check_command "script bytes that are not UTF-8" 0 "$plain" "" ./not-utf8 -v
cp "$marrow" before-start
size=$(stat -c %s before-start)
{ le64 $((size + 1)); printf 'MARROW_SCRIPT'; } >>before-start
check_command "a length reaching before the file's start" 0 "$plain" "" ./before-start -v
cp "$marrow" damaged && printf 'print(1)\n\x09\0\0\0\0\0\0\0MARROW_SCRIPt' >>damaged
check_command "a damaged marker" 0 "$plain" "" ./damaged -v

report
