# Draws the assets of star_catcher.mw: sprites.png, a sheet of four 32 by 32 cells (ship, star,
# rock, heart) on a transparent ground, and two short sounds, catch.wav and hit.wav. Plain
# Python (zlib, struct, wave), no other package. The files it writes are CC0 (public domain).
#
#   python3 examples/assets/make_assets.py
import math
import os
import random
import struct
import wave
import zlib

here = os.path.dirname(os.path.abspath(__file__))
CELL = 32
SAMPLES = 4  # supersampling per axis, for soft edges


def inside_polygon(x, y, points):
    hit = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def ship(x, y):
    if math.hypot(x - 16, y - 15) < 4:
        return (120, 210, 255)
    if inside_polygon(x, y, [(16, 2), (28, 28), (16, 22), (4, 28)]):
        return (230, 235, 245) if y < 20 else (200, 90, 70)
    return None


def star(x, y):
    angle = math.atan2(y - 16, x - 16)
    radius = math.hypot(x - 16, y - 16)
    edge = 8 + 6 * math.cos(5 * angle) ** 8 + 7 * max(0.0, math.cos(5 * angle))
    if radius < edge * 0.95:
        return (255, 220, 60) if radius > 4 else (255, 250, 200)
    return None


random.seed(7)
bumps = [random.uniform(-2.5, 2.5) for _ in range(9)]


def rock(x, y):
    angle = math.atan2(y - 16, x - 16)
    radius = math.hypot(x - 16, y - 16)
    k = (angle + math.pi) / (2 * math.pi) * 9
    i = int(k) % 9
    t = k - int(k)
    edge = 12 + bumps[i] * (1 - t) + bumps[(i + 1) % 9] * t
    if radius < edge:
        shade = 120 - int(radius * 3)
        if math.hypot(x - 12, y - 12) < 3 or math.hypot(x - 20, y - 19) < 2.5:
            shade -= 35
        return (shade + 20, shade, shade - 15)
    return None


def heart(x, y):
    u, v = (x - 16) / 11, -(y - 17) / 11
    if (u * u + v * v - 1) ** 3 - u * u * v * v * v < 0:
        return (235, 60, 80)
    return None


def sheet():
    painters = [ship, star, rock, heart]
    width, height = CELL * len(painters), CELL
    rows = []
    for py in range(height):
        row = bytearray([0])  # no filter
        for px in range(width):
            paint = painters[px // CELL]
            cx = px % CELL
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = paint(cx + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if colour is not None:
                        covered += 1
                        for c in range(3):
                            total[c] += max(0, min(255, colour[c]))
            if covered:
                row += bytes(total[c] // covered for c in range(3))
                row.append(covered * 255 // (SAMPLES * SAMPLES))
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(os.path.join(here, "sprites.png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 9)))
        out.write(chunk(b"IEND", b""))


def sound(name, seconds, tone):
    rate = 22050
    frames = bytearray()
    count = int(rate * seconds)
    for i in range(count):
        t = i / rate
        envelope = (1 - i / count) ** 2
        frames += struct.pack("<h", int(12000 * envelope * tone(t)))
    with wave.open(os.path.join(here, name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


sheet()
# a rising chirp for a caught star
sound("catch.wav", 0.18, lambda t: math.sin(2 * math.pi * (880 + 2400 * t) * t))
# a low buzz for a rock
sound("hit.wav", 0.3, lambda t: math.copysign(1.0, math.sin(2 * math.pi * 110 * t)) * 0.6)
