#!/bin/sh
# Runs bench/frontend/run.py with the real CPython binary. Arguments go to run.py.
set -e
here=$(dirname "$0")
python=${PYTHON:-$(python3 -c 'import sys; print(sys.executable)')}
exec "$python" "$here/run.py" "$@"
