#!/usr/bin/env bash
# The editor tools on large scripts: `marrow fmt` and `marrow check` on a generated 10 MB script
# (bench/frontend/generate.py), best of five wall-clock runs each; then the language server's
# answers on a 5,000-line script (lsp_completion.py).
#
#   bench/tools/run.sh [marrow-binary] [--mb N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
marrow=$(realpath "${1:-$here/../../build/release/marrow}")
mb=10
[[ "${2:-}" == "--mb" ]] && mb=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/../frontend/generate.py" "$mb" "$work/big.mw" "$work/big.lua" >/dev/null
size=$(stat -c %s "$work/big.mw")

# best <label> <command...>: the shortest of five runs.
best() {
    local label=$1 shortest=""
    shift
    for _ in 1 2 3 4 5; do
        local start=$EPOCHREALTIME
        "$@" >/dev/null 2>&1 || true
        local took
        took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
        if [[ -z "$shortest" ]] || awk -v t="$took" -v s="$shortest" 'BEGIN { exit !(t < s) }'; then
            shortest=$took
        fi
    done
    printf '%-40s %6.3f s\n' "$label" "$shortest"
}

echo "script: $size bytes"
cp "$work/big.mw" "$work/copy.mw"
"$marrow" fmt "$work/copy.mw" # the layout once, so the timed runs below compare like with like
best "fmt --check (already formatted)" "$marrow" fmt --check "$work/copy.mw"
best "fmt --check (needs formatting)" "$marrow" fmt --check "$work/big.mw"
best "fmt (rewrites the file)" sh -c "cp '$work/big.mw' '$work/w.mw' && '$marrow' fmt '$work/w.mw'"
best "check" "$marrow" check "$work/big.mw"
python3 "$here/lsp_completion.py" "$marrow"
