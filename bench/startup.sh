#!/bin/sh
# Runs bench/startup.py with the real CPython binary: see its docstring.
set -e
here=$(dirname "$0")
python=${PYTHON:-$(python3 -c 'import sys; print(sys.executable)')}
exec "$python" "$here/startup.py" "$@"
