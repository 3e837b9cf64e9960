#!/usr/bin/env bash
# --locations through the real executable: each error line is followed by where the error arose
# and the active calls above it, in scripts, script modules and the REPL; without the option the
# lines are as they always were.
#
#   locations_test.sh <marrow-binary>
set -u
check_seconds=20
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

error() { printf '\e[31m[\e[91mERROR\e[31m]\e[0m %s\n' "$1"; }
at() { printf '\e[2m  at %s\e[0m\n' "$1"; }

printf 'print("start")\nlet x = 1 +\n    nope\nprint(1 / 0)\n' >top.mw
check "errors at the top level" 0 $'start\n' "$(
    error "Undefined variable 'nope'"
    at "top.mw:3:5 in <top level>"
    error "Error in let statement for 'x': Undefined variable 'nope'"
    at "top.mw:3:5 in <top level>"
    error "Division by zero"
    at "top.mw:4:9 in <top level>"
    error "Error in expression: Division by zero"
    at "top.mw:4:9 in <top level>"
)"$'\n' "" top.mw --locations

check "without the option nothing changes" 0 $'start\n' "$(
    error "Undefined variable 'nope'"
    error "Error in let statement for 'x': Undefined variable 'nope'"
    error "Division by zero"
    error "Error in expression: Division by zero"
)"$'\n' "" top.mw

printf 'def inner(x) {\n    return x[5]\n}\ndef outer(y) {\n    let r = inner(y)\n    return r\n}\nouter([1])\n' >calls.mw
check "inside nested calls, innermost first" 0 "" "$(
    error "Array index out of bounds: 5 (length: 1)"
    at "calls.mw:2:13 in inner"
    at "calls.mw:5:13 in outer"
    at "calls.mw:8:1 in <top level>"
    error "Error in let statement for 'r': Array index out of bounds: 5 (length: 1)"
    at "calls.mw:5:13 in outer"
    at "calls.mw:8:1 in <top level>"
    error "Error in expression: Array index out of bounds: 5 (length: 1)"
    at "calls.mw:8:1 in <top level>"
)"$'\n' "" --locations calls.mw

printf 'def down(n) {\n    if n == 0 {\n        return nope\n    }\n    return down(n - 1)\n}\ndown(25)\n' >deep.mw
timeout 20 "$marrow" deep.mw --locations >/dev/null 2>.err
if [[ $(grep -c 'at deep.mw' .err) -ge 20 ]] && grep -q $'^\e\[2m  \.\.\. and 7 more\e\[0m$' .err; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL at most 20 places, then a count of the rest"
    sed "s/\x1b/^[/g" .err | head -n 25 | sed 's/^/    /'
fi

printf 'def half(n) {\n    return n / 0\n}\n' >mathx.mw
printf 'use mathx\nprint(mathx.half(4))\n' >user.mw
check "in a script module" 0 "" "$(
    error "Division by zero"
    at "mathx.mw:2:14 in half"
    at "user.mw:2:7 in <top level>"
    error "Error in expression: Division by zero"
    at "user.mw:2:7 in <top level>"
)"$'\n' "" user.mw --locations

# Where each kind of failing operation is placed: one line of the script per case, each giving
# its error line and, for an expression, the statement's line after it, both at the same place.
# A case: the statement | the error | its context line (empty: none) | the column.
places=(
    'print(-s)|Cannot negate string|Error in expression|7'
    'let a = [1, 2][3]|Array index out of bounds: 3 (length: 2)|Error in let statement for '"'a'"'|15'
    'nothing(1)|Function '"'nothing'"' does not exist|Error in expression|1'
    'f(1)|Function '"'f'"' expects 0 arguments but got 1|Error in expression|1'
    'let r = 1.."b"|Range start and end must be numbers|Error in let statement for '"'r'"'|10'
    'for x in 5 { }|Cannot iterate over number in for loop. Expected an array.||10'
    's -= 1|Cannot apply Minus to string and number||1'
    'let t = 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + "x" - 1|Cannot apply Plus to number and string|Error in let statement for '"'t'"'|75'
    'm.g()|Module '"'m'"' is not imported. Use '"'use m;'"' to import it|Error in expression|1'
    'let d = {"a": 1}["b"]|Dictionary key '"'b'"' not found|Error in let statement for '"'d'"'|17'
    'if nope { }|Undefined variable '"'nope'"'|Error in if condition|4'
)
printf 'def f() { }\nlet s = "a"\n' >places.mw
want=""
line=3
for case in "${places[@]}"; do
    IFS='|' read -r statement message context column <<<"$case"
    printf '%s\n' "$statement" >>places.mw
    want+="$(error "$message")"$'\n'"$(at "places.mw:$line:$column in <top level>")"$'\n'
    if [[ -n "$context" ]]; then
        want+="$(error "$context: $message")"$'\n'"$(at "places.mw:$line:$column in <top level>")"$'\n'
    fi
    line=$((line + 1))
done
check "each kind of failing operation at its place" 0 "" "$want" "" places.mw --locations

printf 'def fail() {\n    return [][0]\n}\ndef main() {\n    fail()\n}\n' >main.mw
check "under main, the outermost place is in main" 0 "" "$(
    error "Array index out of bounds: 0 (length: 0)"
    at "main.mw:2:14 in fail"
    at "main.mw:5:5 in main"
    error "Error in expression: Array index out of bounds: 0 (length: 0)"
    at "main.mw:5:5 in main"
)"$'\n' "" main.mw --locations

welcome=$'Welcome to Marrow Interactive REPL!\nType \'exit\' to quit.\n\n'
check "in the REPL, entries named by number (their lines trimmed)" 0 "$welcome>>> ... ... >>> >>> " "$(
    error "Cannot negate string"
    at "<repl 1>:2:8 in f"
    at "<repl 2>:1:1 in <top level>"
    error "Error in expression: Cannot negate string"
    at "<repl 2>:1:1 in <top level>"
)"$'\n' $'def f(s) {\n    return -s\n}\nf("a")\n' --locations

report
