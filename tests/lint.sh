#!/usr/bin/env bash
# What reviewers would otherwise check by eye: the formatting of every C++ file, and that the
# layers include only the layers before them (lexer, parser, interpreter with its builtins and
# the modules, then driver and REPL; support below them all).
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
forbid "src/interpreter src/modules" "driver|repl|lsp" "the interpreter or a module includes the driver, the REPL or the language server"
forbid "src/modules/files src/modules/http" "modules/sdl2" "files or http includes the graphics module"

exit $status
