#!/usr/bin/env bash
# The example game played under Xvfb: the menu, a click to start, the ship steered by the mouse
# and the keys, sound mixed through SDL's disk driver, the window closed. The screenshot it takes
# is the one in the README (with UPDATE_SCREENSHOT=1 it replaces examples/star_catcher.png).
#
#   game_test.sh <marrow-binary>
set -u

marrow=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
    [[ -n "$game_pid" ]] && kill "$game_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL $1"
    [[ -f "$work/out" ]] && sed 's/^/    /' "$work/out" | head -20
    [[ -f "$work/err" ]] && sed 's/^/    err: /' "$work/err" | head -10
    exit 1
}

source "$(dirname "$0")/wait_for.sh"

Xvfb -displayfd 3 -screen 0 640x520x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
# Under the sanitizers the game runs without the leak check: the X11 window's GL and D-Bus
# libraries, loaded and unloaded by SDL, leave leaks the suppressions cannot name (the unit
# tests keep those libraries loaded and check for leaks; the memory checks still run here).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

(cd "$examples" && exec "$marrow" star_catcher.mw >"$work/out" 2>"$work/err") &
game_pid=$!
window=$(timeout 15 xdotool search --sync --name '^Star Catcher$' | head -n 1)
[[ -n "$window" ]] || fail "the game's window did not appear"
xdotool windowfocus "$window" 2>/dev/null
sleep 1
python3 "$here/../../examples/window_png.py" "$window" "$work/menu.png"
xdotool mousemove --window "$window" 240 300 click 1
# Steer: the mouse sweeps, then the keys.
for x in 120 200 300 380 260 160; do
    sleep 0.4
    xdotool mousemove --window "$window" "$x" 400
done
xdotool keydown Left
sleep 0.5
xdotool keyup Left keydown d
sleep 0.5
xdotool keyup d
sleep 1.2
python3 "$here/../../examples/window_png.py" "$window" "$work/play.png"
xdotool key Escape
timeout 20 tail --pid="$game_pid" -f /dev/null || fail "the game did not end on Escape"
game_pid=""

grep -q '^best score [0-9]*$' "$work/out" || fail "no final score"
# SDL's disk driver announces itself on standard error; nothing else may appear there.
! grep -v "SDL disk i/o audio driver\|Writing to file" "$work/err" | grep -q . || fail "the game wrote errors"
[[ -s "$work/audio.raw" ]] || fail "no audio was mixed"
# The frames are the game's: many colours (sprites, text, stars), and the menu differs from play.
python3 - "$work/menu.png" "$work/play.png" <<'PY' || fail "the screenshots do not show the game"
import struct, sys, zlib
def pixels(path):
    data = open(path, "rb").read()
    w, h = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw = zlib.decompress(idat)
    return {raw[y * (w * 3 + 1) + 1 + x * 3:y * (w * 3 + 1) + 4 + x * 3] for y in range(h) for x in range(w)}, raw
menu, menu_raw = pixels(sys.argv[1])
play, play_raw = pixels(sys.argv[2])
sys.exit(0 if len(menu) > 40 and len(play) > 40 and menu_raw != play_raw else 1)
PY
if [[ "${UPDATE_SCREENSHOT:-}" == 1 ]]; then
    cp "$work/play.png" "$examples/star_catcher.png"
    echo "wrote $examples/star_catcher.png"
fi
echo "1 passed, 0 failed"
