#!/usr/bin/env bash
# Runs a fuzz target with the files and http modules switched on, where what a fuzzed script does
# cannot reach anything else: as the unprivileged user nobody, in a new folder of its own (its
# working folder, the only place it can write besides the world-writable ones), in a network
# namespace of its own that has only the loopback interface. Needs root to set that up.
#
#   fuzz/run_sandboxed.sh TARGET OUTPUT_FOLDER [libFuzzer options ...]
#
# The corpus and any crash files are kept in OUTPUT_FOLDER/corpus and OUTPUT_FOLDER/artifacts;
# the scripts' own files are left in OUTPUT_FOLDER/sandbox.
set -euo pipefail
if (($# < 2)); then
    echo "usage: $0 TARGET OUTPUT_FOLDER [libFuzzer options ...]" >&2
    exit 2
fi
if ((EUID != 0)); then
    echo "$0: needs root to make the sandbox (a network namespace and the user nobody)" >&2
    exit 2
fi
target=$(realpath "$1")
output=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$target")
seeds=$here/seeds
[[ -d "$here/${name}_seeds" ]] && seeds=$here/${name}_seeds

mkdir -p "$output/corpus" "$output/artifacts" "$output/sandbox"
output=$(realpath "$output")
chown -R nobody:nogroup "$output"
chmod 0755 "$output"

exec unshare --net -- sh -c '
    ip link set lo up
    cd "$1/sandbox"
    shift
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
        env MARROW_FUZZ_MODULES=1 HOME="$PWD" "$@"
' sandbox "$output" "$target" -artifact_prefix="$output/artifacts/" "$@" "$output/corpus" "$seeds"
