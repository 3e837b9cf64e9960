#!/usr/bin/env bash
# Runs the script cases: tests/scripts/<area>/<case>.mw, each in a fresh temporary folder, and
# compares standard output, standard error and the exit status with the expectations beside it.
#
#   run_scripts.sh <marrow-binary> [case-filter]
#
# The filter is a substring of "<area>/<case>". See README.md for the file conventions.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)

normalise() { # stage timings vary from run to run
    LC_ALL=C sed -E 's/[0-9]+\.[0-9]{3}ms/#ms/g' "$1"
}

visible() { sed 's/\x1b/^[/g' "$1"; } # escape bytes as ^[, UTF-8 left alone

# Shows a few lines of the difference.
show_diff() {
    diff <(visible "$1") <(visible "$2") | head -n 12 | sed 's/^/    /'
}

# run_case <marrow> <case.mw> <result-file>: writes nothing on success, the failure text otherwise.
run_case() {
    local marrow=$1 script=$2 result=$3
    local dir=${script%/*} base=${script##*/}
    local name=${base%.mw} id="${dir##*/}/${base%.mw}"
    local stem="$dir/$name"
    local work
    work=$(mktemp -d) || exit 1
    [[ -d "$stem.files" ]] && cp -R "$stem.files/." "$work/"
    cp "$script" "$work/$base"
    local args=()
    [[ -f "$stem.args" ]] && mapfile -t args <"$stem.args"
    local input=/dev/null
    [[ -f "$stem.in" ]] && input="$stem.in"

    local status=0
    # Generous: a sanitizer build on a busy machine needs ~10 s for the deepest recursion case;
    # the limit is only there to catch a hang.
    (cd "$work" && exec timeout 60 "$marrow" "$base" "${args[@]}" <"$input" \
        >"$work/.stdout" 2>"$work/.stderr") || status=$?

    local expected_status=0
    [[ -f "$stem.status" ]] && expected_status=$(tr -d '[:space:]' <"$stem.status")
    {
        if ((status == 124)); then
            echo "FAIL $id: timed out after 60s"
        elif [[ "$status" != "$expected_status" ]]; then
            echo "FAIL $id: exit status $status, expected $expected_status"
        fi
        local stream file
        for stream in out err; do
            file="$stem.$stream"
            if [[ -f "$file" ]]; then normalise "$file"; fi >"$work/.expected"
            normalise "$work/.std$stream" >"$work/.actual"
            if ! cmp -s "$work/.expected" "$work/.actual"; then
                echo "FAIL $id: std$stream differs (< expected, > actual)"
                show_diff "$work/.expected" "$work/.actual"
            fi
        done
    } >"$result"
    rm -rf "$work"
}

if [[ "${1:-}" == "--case" ]]; then # one case, as run by the workers below
    run_case "$2" "$3" "$4"
    exit 0
fi

if (($# < 1)); then
    echo "usage: $0 <marrow-binary> [case-filter]" >&2
    exit 2
fi
marrow=$(realpath "$1")
filter=${2:-}

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

cases=()
while IFS= read -r script; do
    id=${script#"$here"/}
    id=${id%.mw}
    [[ -z "$filter" || "$id" == *"$filter"* ]] && cases+=("$script")
done < <(find "$here" -mindepth 2 -maxdepth 2 -name '*.mw' | LC_ALL=C sort)

i=0
for script in "${cases[@]}"; do
    printf '%s\0%s\0' "$script" "$results/$i"
    i=$((i + 1))
done | xargs -0 -n 2 -P 2 "$0" --case "$marrow"

passed=0
failed=0
for ((i = 0; i < ${#cases[@]}; i++)); do
    if [[ -s "$results/$i" ]]; then
        cat "$results/$i"
        failed=$((failed + 1))
    elif [[ -f "$results/$i" ]]; then
        passed=$((passed + 1))
    else
        echo "FAIL ${cases[$i]#"$here"/}: the case did not run"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
((failed == 0))
