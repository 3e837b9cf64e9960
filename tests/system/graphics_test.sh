#!/usr/bin/env bash
# A real window under Xvfb: keys injected with xdotool, the title read back, the window closed
# as a window manager closes it (WM_DELETE_WINDOW), the frame cap measured, and Ctrl-C stopping a
# loop that never asks whether the window is open.
#
#   graphics_test.sh <marrow-binary>
set -u

marrow=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
marrow_pid=""
cleanup() {
    [[ -n "$marrow_pid" ]] && kill "$marrow_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
fail() {
    failed=$((failed + 1))
    echo "FAIL $1"
    [[ -f "$work/out" ]] && sed 's/^/    /' "$work/out" | head -20
    [[ -f "$work/err" ]] && sed 's/^/    err: /' "$work/err" | head -10
}

source "$(dirname "$0")/wait_for.sh"

# Xvfb picks a free display itself and writes its number.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
if ! wait_for 10 test -s "$work/display"; then
    echo "FAIL Xvfb did not start"
    exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_VIDEODRIVER=x11

# close_window <id>: the WM_DELETE_WINDOW message a window manager sends for the close button.
close_window() {
    python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(XEvent)]
display = x11.XOpenDisplay(None)
window = int(sys.argv[1])
event = XEvent()
event.message.type = 33  # ClientMessage
event.message.display = display
event.message.window = window
event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.message.format = 32
event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
PY
}

# ---- keys, title, close, frame cap ----
cd "$work" || exit 1
cp "$here/graphics/keys.mw" .
"$marrow" keys.mw >out 2>err &
marrow_pid=$!
if wait_for 15 grep -q ready out && window=$(timeout 10 xdotool search --sync --name '^keys$' | head -n 1) &&
    [[ -n "$window" ]]; then
    xdotool windowfocus "$window" 2>/dev/null
    sleep 0.3
    xdotool keydown a
    sleep 0.4 # several frames held
    xdotool keyup a
    sleep 0.3
    xdotool keydown F1
    sleep 0.3
    xdotool keyup F1
    sleep 0.3
    xdotool keydown space
    sleep 0.3
    xdotool keyup space
    wait_for 10 xdotool search --name '^renamed$' || echo "title not changed" >>err
    sleep 0.3
    close_window "$window"
    if ! timeout 10 tail --pid="$marrow_pid" -f /dev/null; then
        echo "still running after the close request" >>err
    fi
    marrow_pid=""
    expected='ready
frame: pressed a held a
frame: held a
frame: released a
frame:
frame: pressed f1 held f1
frame: held f1
frame: released f1
frame:
frame: pressed space held space
frame: held space
frame: released space
frame:
no frame shorter than the cap
frames average below twice the cap
closed'
    if [[ "$(cat out)" == "$expected" ]] &&
        ! grep -q "title not changed\|still running" err; then
        passed=$((passed + 1))
    else
        fail "keys, title, close and frame cap"
    fi
else
    fail "the window did not appear"
fi

# ---- Ctrl-C stops a loop that never asks is_window_open ----
rm -f out err
cp "$here/graphics/spin.mw" .
# A background job of a script starts with SIGINT ignored; the script gets it back as a terminal
# would give it.
env --default-signal=INT "$marrow" spin.mw >out 2>err &
marrow_pid=$!
if timeout 15 xdotool search --sync --name '^spin$' >/dev/null; then
    kill -INT "$marrow_pid"
    if timeout 10 tail --pid="$marrow_pid" -f /dev/null; then
        passed=$((passed + 1))
    else
        fail "Ctrl-C did not stop the script"
    fi
    marrow_pid=""
else
    fail "spin window did not appear"
fi

# ---- mouse, more keys, typed text ----
rm -f out err
cp "$here/graphics/input.mw" .
"$marrow" input.mw >out 2>err &
marrow_pid=$!
if wait_for 15 grep -q ready out && window=$(timeout 10 xdotool search --sync --name '^input$' | head -n 1) &&
    [[ -n "$window" ]]; then
    xdotool windowfocus "$window" 2>/dev/null
    sleep 0.3
    xdotool mousemove --window "$window" 50 60
    sleep 0.3
    xdotool mousedown 1
    sleep 0.3
    xdotool mouseup 1
    sleep 0.3
    xdotool mousemove --window "$window" 70 80
    sleep 0.3
    xdotool mousedown 3
    sleep 0.3
    xdotool mouseup 3
    sleep 0.3
    xdotool click 4
    sleep 0.3
    xdotool click 5
    sleep 0.3
    for key in F12 KP_Enter minus period backslash; do
        xdotool keydown "$key"
        sleep 0.2
        xdotool keyup "$key"
        sleep 0.2
    done
    xdotool type --delay 150 "Hi5"
    sleep 0.3
    close_window "$window"
    if ! timeout 10 tail --pid="$marrow_pid" -f /dev/null; then
        echo "still running after the close request" >>err
    fi
    marrow_pid=""
    # Held lines repeat once a frame: each distinct line once, in order.
    got=$(awk '!seen[$0]++' out)
    expected='ready
frame: pressed left at 50,60 held left
frame: held left
frame: released left
frame: pressed right at 70,80 held right
frame: held right
frame: released right
frame: wheel 1
frame: wheel -1
frame: key f12
frame: key kp_enter
frame: key minus
frame: key period
frame: key backslash
typed: -.\Hi5'
    if [[ "$got" == "$expected" ]] && ! grep -q "still running" err; then
        passed=$((passed + 1))
    else
        fail "mouse, keys and typed text"
    fi
else
    fail "the input window did not appear"
fi

# ---- sound through SDL's disk audio driver: the output file holds what was mixed ----
rm -f out err
cp "$here/graphics/sound.mw" .
python3 - <<'PY'
import math, struct, wave
with wave.open("beep.wav", "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(i * 0.2))) for i in range(4410)))
PY
# nonzero_bytes <file>: how many bytes of the file are not zero.
nonzero_bytes() { python3 -c 'import sys; print(sum(1 for b in open(sys.argv[1], "rb").read() if b))' "$1"; }
sound_ok=1
# Under the sanitizers: SDL's audio start leaks inside SDL, and only the full unwinder sees SDL's
# frames under the allocation, so that the suppressions name it (no effect on other builds).
sound_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
for volume in 1.0 0.0; do
    rm -f audio.raw
    sed "s/VOLUME/$volume/" sound.mw >played.mw
    ASAN_OPTIONS=$sound_asan SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE=audio.raw timeout 20 "$marrow" played.mw >out 2>err
    if [[ "$(cat out)" != $'{sound: 1}\ntrue\ndone' ]] || [[ ! -s audio.raw ]]; then
        sound_ok=0
    elif [[ "$volume" == 1.0 ]] && (($(nonzero_bytes audio.raw) < 1000)); then
        sound_ok=0 # nothing mixed
    elif [[ "$volume" == 0.0 ]] && (($(nonzero_bytes audio.raw) != 0)); then
        sound_ok=0 # a silent sound was heard
    fi
done
# The music stream, with no window, through the same driver.
cp "$here/graphics/music.mw" .
rm -f audio.raw
ASAN_OPTIONS=$sound_asan SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw \
    timeout 20 "$marrow" music.mw >out 2>err
if [[ "$(cat out)" != $'true\ntrue\ntrue\ntrue' ]] || ! grep -q "missing.ogg" err ||
    (($(nonzero_bytes audio.raw) < 1000)); then
    sound_ok=0
fi
# Without an audio device the same script runs and answers as with one.
sed "s/VOLUME/1.0/" sound.mw >played.mw
ASAN_OPTIONS=$sound_asan SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none-such \
    timeout 20 "$marrow" played.mw >out 2>err
[[ "$(cat out)" == $'{sound: 1}\ntrue\ndone' && ! -s err ]] || sound_ok=0
if ((sound_ok)); then
    passed=$((passed + 1))
else
    fail "sound mixed through the disk driver, silent without a device"
fi

# ---- Ctrl-C still stops a script after the gamepad started SDL's events, with no window ----
rm -f out err
cp "$here/graphics/pad_spin.mw" .
env --default-signal=INT "$marrow" pad_spin.mw >out 2>err &
marrow_pid=$!
sleep 1.5 # standard output is a file: "false" shows once the script ends
kill -INT "$marrow_pid"
if timeout 10 tail --pid="$marrow_pid" -f /dev/null && grep -q '^false$' out; then
    passed=$((passed + 1))
else
    fail "Ctrl-C did not stop the script after the gamepad query"
fi
marrow_pid=""

echo "$passed passed, $failed failed"
((failed == 0))
