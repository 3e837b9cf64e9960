#!/usr/bin/env bash
# Takes the screenshot of the snake game shown in the README: the game runs under Xvfb, a few
# keys steer it, and the window's pixels are written as a PNG.
#
#   examples/screenshot.sh <marrow-binary> [output.png]
set -u

marrow=$(realpath "$1")
output=$(realpath -m "${2:-$(dirname "$0")/snake.png}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
    [[ -n "$game_pid" ]] && kill "$game_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_VIDEODRIVER=x11
export SDL_RENDER_DRIVER=software

(cd "$here" && exec "$marrow" snake.mw >/dev/null) &
game_pid=$!
window=$(timeout 10 xdotool search --sync --name '^Snake' | head -n 1)
[[ -n "$window" ]] || { echo "the game's window did not appear" >&2; exit 1; }
xdotool windowfocus "$window" 2>/dev/null
sleep 1
for key in Down Right Up Right Down Right; do
    sleep 0.7
    xdotool key "$key"
done
sleep 0.4

python3 "$(dirname "$0")/window_png.py" "$window" "$output"
echo "wrote $output"
