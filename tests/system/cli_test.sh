#!/usr/bin/env bash
# The real executable from the outside: help and version bytes, refused and unreadable script
# files, command-line errors, exit statuses, and the REPL through a pipe.
#
#   cli_test.sh <marrow-binary>
set -u
check_seconds=10
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

help='Marrow - A performant programming language

USAGE:
    marrow [COMMAND] [OPTIONS] [FILE]

COMMANDS:
    build <FILE> [OUTPUT]        Bundle a .mw file into a binary
    install <MODULE>             Install a module from the registry
    uninstall <MODULE>           Uninstall an installed module
    modules                      List installed modules

OPTIONS:
    -h                           Print this help message
    -v                           Print the version
    -d                           Enable debug output during execution
    -D                           Enable extra debug output during runtime

ARGS:
    FILE                         Path to a .mw file to execute

EXAMPLES:
    marrow                       Start the interactive REPL
    marrow script.mw             Run a Marrow script
    marrow script.mw -d          Run with debug output
    marrow build game.mw         Create a standalone binary (game)
    marrow build game.mw myapp   Create a binary named '"'myapp'"'
    marrow install math          Install the math module
    marrow modules               List all installed modules
'

check "-h prints the help" 0 "$help" "" "" -h
check "-h after a file wins" 0 "$help" "" "" missing.mw -h
check "-v prints the version" 0 $'Marrow version 1.1.1\n' "" "" -v

# Script files: the extension rule is checked before the file is read.
refused=$(error_line "Only .mw files are allowed.")$'\n'
for name in x.MW .mw x.mw.txt x.mw/.. .. dir/ noextension x.; do
    check "refuses '$name'" 1 "" "$refused" "" "$name"
done
: >a.b.mw
check "accepts a.b.mw" 0 "" "" "" a.b.mw
check "accepts a path through folders" 0 "" "" "" ./../"${work##*/}"/a.b.mw

check "a missing file" 1 "" "$(error_line "Failed to read the file: No such file or directory")"$'\n' \
    "" missing.mw
mkdir folder.mw
check "a folder" 1 "" "$(error_line "Failed to read the file: Is a directory")"$'\n' "" folder.mw
printf 'print("ok")\n\xff\n' >invalid.mw
check "a file that is not UTF-8" 1 "" \
    "$(error_line "Failed to read the file: stream did not contain valid UTF-8")"$'\n' "" invalid.mw

check "build without a file" 1 "" "$(error_line "build requires a file path")"$'\n' "" build
for word in install upgrade uninstall; do
    check "$word without a name" 1 "" "$(error_line "$word requires a module name")"$'\n' "" "$word"
done

# Script errors are reported, never change the exit status, and keep their place among the
# script's own output (standard output is flushed before every error line).
printf 'print("before")\nx;\nprint("after")\n' >errors.mw
check "a script with errors ends with status 0" 0 $'before\nafter\n' \
    "$(runtime_error "Undefined variable 'x'")"$'\n'"$(runtime_error "Error in expression: Undefined variable 'x'")"$'\n' \
    "" errors.mw
{
    echo before
    runtime_error "Undefined variable 'x'"
    runtime_error "Error in expression: Undefined variable 'x'"
    echo after
} >merged.want
timeout 10 "$marrow" errors.mw >merged.txt 2>&1
if cmp -s merged.txt merged.want; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL 2>&1 keeps the order of output and error lines"
    sed "s/\x1b/^[/g" merged.txt | sed 's/^/    /'
fi

# The REPL through a pipe.
welcome=$'Welcome to Marrow Interactive REPL!\nType \'exit\' to quit.\n\n'
check "no arguments start the REPL" 0 "$welcome>>> " "" ""
check "an unknown option alone starts the REPL" 0 "$welcome>>> " "" "" --help
check "-d alone starts the REPL without debug lines" 0 "$welcome>>> " "" "" -d
check "variables live from one entry to the next" 0 "$welcome>>> >>> 2"$'\n'">>> Goodbye!"$'\n' "" \
    $'let x = 2\nprint(x)\nexit\n'
check "an open brace continues the entry" 0 \
    "$welcome>>> ... ... >>> in f"$'\n'">>> " "" $'def f() {\nprint("in f")\n}\nf()\n'
check "blank lines count nothing" 0 "$welcome>>> >>> >>> 1"$'\n'">>> " "" $'\n   \nprint(1)\n'
check "a brace inside a string opens an entry" 0 "$welcome>>> ... {"$'\n'">>> " "" \
    $'print("{")\n}\n'
check "a negative count runs the next entry at zero" 0 "$welcome>>> ... 1"$'\n'">>> " "" \
    $')\nprint(1\n'
check "quit with Unicode spaces around it" 0 "$welcome>>> Goodbye!"$'\n' "" \
    $'\u00a0 quit\u3000\n'
check "exit drops an open entry" 0 "$welcome>>> ... Goodbye!"$'\n' "" $'print(1,\nexit\nprint(2)\n'
check "the last line needs no line feed" 0 "$welcome>>> 3"$'\n'">>> " "" 'print(3)'

report
