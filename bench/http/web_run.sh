#!/usr/bin/env bash
# The HTTP bench: Marrow, Node's http (one process) and python3 on the same JSON route, Marrow and
# nginx (one worker) on a 1 KB and a 1 MB static file, all with keep-alive (wrk); then Marrow's
# memory over 1,000,000 requests (ab -k). Run by hand; see bench/README.md.
#
#   bench/http/web_run.sh [marrow-binary] [--seconds N] [--requests N]
set -u
here=$(dirname "$(realpath "$0")")
marrow=$(realpath "${1:-$here/../../build/release/marrow}")
shift $(($# > 0 ? 1 : 0))
python=$(python3 -c 'import sys; print(sys.executable)')
exec "$python" "$here/web_run.py" "$marrow" "$@"
