#!/usr/bin/env bash
# What reviewers would otherwise check by eye: the formatting of every C++ file, and that the
# layers include only the layers before them (support; the front end: lexer, parser; the runtime:
# interpreter with its builtins; the modules; the tools: driver and REPL). The build links each
# layer as its own library, so a call against the order fails to link as well.
#
#   tests/lint.sh     (from anywhere; prints each problem and ends with status 1 if there is one)
set -u
cd "$(dirname "$0")/.." || exit 1

status=0
problem() {
    echo "$1"
    status=1
}

format=$(command -v clang-format-14 || command -v clang-format)
if [[ -z "$format" ]]; then
    problem "clang-format not found"
else
    find src tests fuzz bench \( -name '*.cpp' -o -name '*.hpp' \) -print0 |
        xargs -0 "$format" --dry-run --Werror || problem "files above are not formatted: run $format -i on them"
fi

# forbid <folders> <included folders> <why>
forbid() {
    local found
    found=$(grep -rnE "#include \"($2)/" $1)
    [[ -z "$found" ]] || problem "$3:
$found"
}
forbid "src/support" "lexer|parser|interpreter|modules|driver|repl|lsp" "support includes a layer above it"
forbid "src/lexer" "parser|interpreter|modules|driver|repl|lsp" "the lexer includes a later layer"
forbid "src/parser" "interpreter|modules|driver|repl|lsp" "the parser includes a later layer"
forbid "src/interpreter" "modules|driver|repl|lsp" "the runtime includes a module, the driver or the REPL"
forbid "src/modules" "driver|repl|lsp" "a module includes the driver or the REPL"
forbid "src/modules/files src/modules/http" "modules/sdl2" "files or http includes the graphics module"

# The modules see of the runtime only values, limits and what builtins share.
found=$(grep -rnE '#include "interpreter/' src/modules | grep -vE '"interpreter/(value|limits|builtins/(arguments|builtin_context|builtin_table))\.hpp"')
[[ -z "$found" ]] || problem "a module includes the runtime beyond values, limits and interpreter/builtins/{arguments,builtin_context,builtin_table}.hpp:
$found"

# Every folder of src/ is built into one layer library (marrow_layer in CMakeLists.txt), which
# links only the layers below it.
for folder in src/*/; do
    folder=$(basename "$folder")
    grep -qE "^marrow_layer\(marrow_[a-z]+( [a-z_]+)* $folder( |\))" CMakeLists.txt ||
        problem "src/$folder is in no layer: add it to a marrow_layer line in CMakeLists.txt"
done

exit $status
