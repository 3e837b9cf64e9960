#!/usr/bin/env bash
# The web server (routes, static folders, HTTP/1.1 connections and their limits) against real
# clients on 127.0.0.1: raw sockets for exact bytes, curl, python3's http.client. Driven by
# web_driver.py beside this file; every wait is bounded and every process is ended by its pid.
#
#   web_test.sh <marrow-binary>
set -u

here=$(dirname "$(realpath "$0")")
marrow=$(realpath "$1")
python=$(python3 -c 'import sys; print(sys.executable)')
exec timeout 600 "$python" "$here/web_driver.py" "$marrow"
