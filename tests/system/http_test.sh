#!/usr/bin/env bash
# The http. module against real peers on 127.0.0.1: scripts serving in the background, answered by
# raw sockets (exact bytes), curl and python3's http.client; the client functions against a small
# python3 server that records the raw requests. Driven by http_driver.py beside this file; every
# wait is bounded and every process is ended by its pid.
#
#   http_test.sh <marrow-binary>
set -u

here=$(dirname "$(realpath "$0")")
marrow=$(realpath "$1")
# The pyenv shim costs a start of its own; run the interpreter it points at.
python=$(python3 -c 'import sys; print(sys.executable)')
exec timeout 600 "$python" "$here/http_driver.py" "$marrow"
