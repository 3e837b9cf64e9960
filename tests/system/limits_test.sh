#!/usr/bin/env bash
# Long and deep scripts through the real executable: chains of operators have no limit but
# memory, nesting of blocks and brackets has one, and text past it is refused with one red line
# (the script, the REPL entry or the module does not run), never dropped in silence.
#
#   limits_test.sh <marrow-binary>
set -u
check_seconds=60
source "$(dirname "$0")/harness.sh"

marrow=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1


# repeat <text> <n>
repeat() { printf "%.0s$1" $(seq 1 "$2"); }
too_deep() { printf '\e[31mError: Nesting too deep at line %s, column %s\e[0m\n' "$1" "$2"; }

# Operator chains: every term counts, whatever the length.
{ printf 'let s = 1'; repeat ' + 1' 299; printf '\nprint(s)\nprint("next")\n'; } >sum300.mw
check "a sum of 300 terms" 0 $'300\nnext\n' "" "" sum300.mw
{ printf 'print(true'; repeat ' and true' 299; printf ' and false)\n'; } >and300.mw
check "300 ands ending in false" 0 $'false\n' "" "" and300.mw
{ printf 'print(1'; repeat ' + 1' 99999; printf ')\n'; } >sum100k.mw
check "a sum of 100000 terms" 0 $'100000\n' "" "" sum100k.mw
{ printf 'let s = 0'; repeat ' + 2 * 3 - 1' 20000; printf '\nprint(s)\n'; } >mixed.mw
check "a chain mixing precedence levels" 0 $'100000\n' "" "" mixed.mw
{ printf 'print(1'; repeat ' + 1' 99999; printf ' + x)\nprint("on")\n'; } >error_end.mw
check "an error at the end of a long chain is reported once" 0 $'on\n' \
    "$(printf '\e[31m[\e[91mERROR\e[31m]\e[0m %s\n' "Undefined variable 'x'" \
        "Error in expression: Undefined variable 'x'")"$'\n' "" error_end.mw

# Nesting: 256 and 1000 levels of blocks run whole.
for n in 256 1000; do
    { repeat 'if true { ' "$n"; printf 'print("deep %s")' "$n"; repeat ' }' "$n"; printf '\n'; } \
        >ifs$n.mw
    check "$n nested ifs" 0 "deep $n"$'\n' "" "" ifs$n.mw
done
{ printf 'print('; repeat '(' 1000; printf '7'; repeat ')' 1000; printf ')\n'; } >parens.mw
check "1000 nested brackets" 0 $'7\n' "" "" parens.mw

# Past the limit: one red line at the first token past it; nothing runs (not even what comes
# before), at every debug level.
{ printf 'print("before")\n'; repeat 'if true { ' 1100; printf 'print("deep")'; repeat ' }' 1100
  printf '\nprint("after")\n'; } >ifs1100.mw
check "1100 nested ifs are refused" 1 "" "$(too_deep 2 10241)"$'\n' "" ifs1100.mw
{ printf 'let x = '; repeat '[' 1100; printf '\n'; } >brackets.mw
check "1100 open brackets are refused" 1 "" "$(too_deep 1 1034)"$'\n' "" brackets.mw
{ printf 'print('; repeat '-' 1100; printf '1)\n'; } >minus.mw
check "1100 minus signs are refused" 1 "" "$(too_deep 1 1030)"$'\n' "" minus.mw
timeout 60 "$marrow" ifs1100.mw -D >/dev/null 2>.err
status=$?
if [[ $status == 1 ]] && grep -q 'Nesting too deep at line 2' .err && ! grep -q 'Starting execution' .err; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL -D does not run a script nested too deep (status $status)"
fi

# A module nested too deep is not loaded (neither by the declaration pass nor by the statement);
# the script goes on.
cp brackets.mw deep.mw
printf 'use deep\nprint("still here")\n' >user.mw
failed_use=(
    "Failed to load module 'deep': Nesting too deep at line 1, column 1034 in deep.mw"
    "Failed to import module 'deep'"
)
check "a module nested too deep" 0 $'still here\n' \
    "$(printf '\e[31m[\e[91mERROR\e[31m]\e[0m %s\n' "${failed_use[@]}" "${failed_use[@]}")"$'\n' \
    "" user.mw

# The REPL refuses such an entry and keeps the session.
welcome=$'Welcome to Marrow Interactive REPL!\nType \'exit\' to quit.\n\n'
entry="$(printf 'print('; repeat '-' 1100; printf '1)')"
check "the REPL refuses an entry nested too deep" 0 "$welcome>>> >>> 2"$'\n'">>> " \
    "$(too_deep 1 1030)"$'\n' "$entry"$'\nprint(1 + 1)\n'

report
