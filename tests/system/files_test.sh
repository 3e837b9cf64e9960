#!/usr/bin/env bash
# The files. operations where the outside matters: what the script printed is on its standard
# output before a started program runs, and reading files without end or huge files stops at the
# string size limit with an error value, never a crash. Every wait is bounded.
#
#   files_test.sh <marrow-binary>
set -u

marrow=$(realpath "$1")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0

# check <name> <script> <stdout> <stderr> [seconds]: runs the script with its output in files and
# compares the exact bytes of both streams and status 0. The interpreter gets descriptors 5 and 7
# open beside the standard three, as a parent may leave them.
check() {
    local name=$1 script=$2 want_out=$3 want_err=$4 seconds=${5:-20}
    printf '%s\n' "$script" >case.mw
    timeout "$seconds" "$marrow" case.mw >out.txt 2>err.txt </dev/null 5<case.mw 7>>case.mw
    local status=$?
    printf '%s' "$want_out" >.want_out
    printf '%s' "$want_err" >.want_err
    local problems=()
    ((status == 0)) || problems+=("exit status $status")
    cmp -s out.txt .want_out || problems+=("stdout: $(sed "s/\x1b/^[/g" out.txt | head -c 300)")
    cmp -s err.txt .want_err || problems+=("stderr: $(sed "s/\x1b/^[/g" err.txt | head -c 300)")
    if ((${#problems[@]} == 0)); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        printf '    %s\n' "${problems[@]}"
    fi
}

runtime_error() { printf '\e[31m[\e[91mERROR\e[31m]\e[0m %s\n' "$1"; }

# Standard output is a file here, so fully buffered: without the flush the program would find
# out.txt empty.
check "the script's output is flushed before the program starts" \
    'use files
print("before")
files.start("cp", "out.txt", "seen.txt")
print(files.read("seen.txt"))' \
    $'before\nbefore\n\n' ""

check "a started program gets no descriptor beyond the standard three" \
    'use files
files.start("sh", "-c", "for fd in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > fds.txt")
print(files.read("fds.txt"))' \
    $'\n' ""

# 2 GiB of zeros: about 10 s here. Under AddressSanitizer the same read takes minutes and 4 GiB,
# so the sanitized build leaves it to the unit test of the reader, which uses a small limit.
if ! ldd "$marrow" 2>/dev/null | grep -q libasan; then
    too_large="Failed to read file '/dev/zero': File too large"
    check "a file without end stops at the string size limit" \
        'use files
let endless = files.read("/dev/zero")
print("still running")' \
        $'still running\n' \
        "$(runtime_error "Error in let statement for 'endless': $too_large")"$'\n' 300
fi

truncate -s 3G huge.bin
check "a huge file fails before it is read" \
    'use files
let huge = files.read("huge.bin")
print(files.is_file("huge.bin"))' \
    $'true\n' \
    "$(runtime_error "Error in let statement for 'huge': Failed to read file 'huge.bin': File too large")"$'\n'
rm -f huge.bin

# A recursive delete whose path ends in "." or ".." (after its trailing slashes), or names a link
# to a folder, is refused before anything goes: run from parent/child, every folder around keeps
# its sentinel file, the running script included.
mkdir -p tree/parent/sibling tree/parent/child/sub/x tree/target
for folder in tree tree/parent tree/parent/sibling tree/parent/child tree/parent/child/sub \
    tree/parent/child/sub/x tree/target; do
    echo keep >"$folder/sentinel"
done
ln -s ../../target tree/parent/child/link
invalid="Invalid argument"
for entry in ".:$invalid" "./:$invalid" "..:$invalid" "../:$invalid" "sub/.:$invalid" \
    "sub/..:$invalid" "sub/x/../..:$invalid" "sub/x/..//:$invalid" \
    "link:Not a directory" "link/:Not a directory" "link//:Not a directory"; do
    path=${entry%%:*} reason=${entry#*:}
    printf 'use files\ntry { return files.delete_folder("%s", true) } catch e { print(e) }\n' \
        "$path" >tree/parent/child/case.mw
    got=$(cd tree/parent/child && timeout 20 "$marrow" case.mw 2>&1)
    want="Failed to delete folder '$path': $reason"
    missing=$(cd tree && for f in sentinel parent/sentinel parent/sibling/sentinel \
        parent/child/sentinel parent/child/sub/sentinel parent/child/sub/x/sentinel \
        target/sentinel parent/child/case.mw; do [[ -f $f ]] || echo "$f"; done)
    [[ -L tree/parent/child/link ]] || missing+=" parent/child/link"
    if [[ "$got" == "$want" && -z "$missing" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL a recursive delete of '$path' is refused"
        echo "    got [$got], expected [$want]; gone: $missing"
    fi
done
rm -rf tree

# The folder indexer of the examples prints what the README shows, its lines in any order.
mkdir example && cp "$examples/index_folder.mw" example/
(cd example && timeout 20 "$marrow" index_folder.mw >out.txt 2>err.txt)
want='
2024/spring/garden.txt: 3 lines, 20 characters
2024/trips.txt: 2 lines, 13 characters
Indexed 3 files into notes/INDEX.txt:
tar ended with status 0; archive present: true
todo.txt: 2 lines, 30 characters'
if [[ "$(LC_ALL=C sort example/out.txt)" == "$want" && ! -s example/err.txt ]] &&
    tar tzf example/notes.tar.gz notes/INDEX.txt >/dev/null; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL the folder indexer of the examples"
    sed 's/^/    /' example/out.txt example/err.txt
fi

echo "$passed passed, $failed failed"
((failed == 0))
