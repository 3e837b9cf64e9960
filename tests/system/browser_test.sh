#!/usr/bin/env bash
# The web example in a real browser: headless Chromium, driven through chromedriver's WebDriver
# protocol, loads the page, reads the list its script fills from the JSON API, posts the form and
# follows a link to a route with a parameter. With MARROW_SCREENSHOT=<file.png> it keeps a
# screenshot (the README's).
#
#   browser_test.sh <marrow-binary>
set -u

here=$(dirname "$(realpath "$0")")
marrow=$(realpath "$1")
python=$(python3 -c 'import sys; print(sys.executable)')
exec timeout 300 "$python" "$here/browser_driver.py" "$marrow" "$here/../../examples/web"
