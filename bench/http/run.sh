#!/usr/bin/env bash
# Requests per second of http.serve, python3 -m http.server and a one-worker nginx on the same
# 1 KB page, with ab. See bench/README.md.
here=$(dirname "$(realpath "$0")")
python=$(python3 -c 'import sys; print(sys.executable)')
exec "$python" "$here/run.py" "$@"
