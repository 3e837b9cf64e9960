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

python3 - "$window" "$output" <<'PY'
import ctypes, struct, sys, zlib

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

class Attributes(ctypes.Structure):  # the leading fields of XWindowAttributes
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("rest", ctypes.c_char * 256)]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                     ctypes.POINTER(Attributes)]

display = x11.XOpenDisplay(None)
window = int(sys.argv[1])
attributes = Attributes()
x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
w, h = attributes.width, attributes.height
image = x11.XGetImage(display, window, 0, 0, w, h, 0xFFFFFFFF, 2).contents  # ZPixmap
assert image.bits_per_pixel == 32
raw = bytearray()
for y in range(h):
    raw.append(0)  # no filter
    row = ctypes.string_at(ctypes.addressof(image.data.contents) + y * image.bytes_per_line, w * 4)
    for x in range(w):
        b, g, r = row[4 * x], row[4 * x + 1], row[4 * x + 2]
        raw += bytes((r, g, b))

def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

with open(sys.argv[2], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n")
    out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
    out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
    out.write(chunk(b"IEND", b""))
PY
echo "wrote $output"
