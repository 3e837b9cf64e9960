#!/bin/sh
# Runs bench/run.py with the real CPython binary (a version-manager shim on PATH would
# add its own start-up time to every measurement). Arguments go to run.py: see its --help.
set -e
here=$(dirname "$0")
python=${PYTHON:-$(python3 -c 'import sys; print(sys.executable)')}
exec "$python" "$here/run.py" "$@"
