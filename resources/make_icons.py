#!/usr/bin/env python3
"""Draws the program's icons and writes them as .ico files.

Each picture is a few shapes on a 16 x 16 grid. Every icon file holds the
picture twice in 16 colours (16 x 16 and 32 x 32, the standard palette, hard
edges) and six times in 32-bit colour with soft edges (16, 20, 24, 32, 40 and
48 pixels), so the shell finds a sharp version at any scale and colour depth:
the notification area asks for 16 pixels at 100 %, 20 at 125 %, 24 at 150 %
and 40 at 250 %.

    make_icons.py OUTDIR [--preview sheet.png]
"""

import math
import struct
import sys
import zlib
from pathlib import Path

# The standard 16-colour palette, in its usual order.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# Each ink: its palette index in 16 colours, its colour in 32 bits.
INKS = {
    "ink":      (4, (28, 44, 96)),
    "paper":    (15, (250, 250, 246)),
    "fold":     (7, (214, 220, 232)),
    "white":    (15, (255, 255, 255)),
    "green":    (2, (38, 150, 62)),
    "red":      (9, (214, 38, 38)),
    "yellow":   (11, (255, 214, 36)),
    "amber":    (1, (170, 74, 0)),
    "paleyel":  (11, (255, 240, 150)),
    "grey":     (8, (120, 120, 120)),
    "silver":   (7, (196, 196, 196)),
    "dark":     (0, (72, 72, 72)),
    "blue":     (12, (40, 96, 200)),
    "navy":     (4, (22, 48, 120)),
}

SIZES_16_COLOURS = (16, 32)
# 20, 24 and 40 pixels: the notification area at 125 %, 150 % and 250 %.
SIZES_TRUE_COLOUR = (16, 20, 24, 32, 40, 48)
SCALE = 4


# --- shapes: each tells whether a point of the 16 x 16 grid lies inside ---

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def stroke(points, width):
    half = width / 2

    def near(x, y, a, b):
        (ax, ay), (bx, by) = a, b
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= half

    segments = list(zip(points, points[1:]))
    return lambda x, y: any(near(x, y, a, b) for a, b in segments)


def star(cx, cy, outer, inner, spikes):
    pts = []
    for i in range(spikes * 2):
        r = outer if i % 2 == 0 else inner
        a = math.pi * i / spikes - math.pi / 2
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


# --- pictures: lists of (ink, shape), painted in order ---

def envelope(top=3, bottom=13, left=1, right=15, edge="ink", body="paper", fold="fold"):
    return [
        (edge, rect(left, top, right, bottom)),
        (body, rect(left + 1, top + 1, right - 1, bottom - 1)),
        (fold, polygon([(left + 1, top + 1), (right - 1, top + 1), ((left + right) / 2, top + 5.5)])),
        (edge, stroke([(left + 1.5, top + 1.5), ((left + right) / 2, top + 6), (right - 1.5, top + 1.5)], 1)),
    ]


def badge(ink):
    return [("white", disc(11.5, 11.5, 4.5)), (ink, disc(11.5, 11.5, 3.6))]


def idle():
    return envelope()


def checking():
    shaft = rect(11, 8.6, 12, 11.2)
    head = polygon([(8.8, 11), (14.2, 11), (11.5, 13.7)])
    return envelope() + badge("green") + [("white", shaft), ("white", head)]


def blink():
    # The bright phase has to stand out against every other state.
    return envelope(top=2, bottom=14, left=0, right=16, edge="amber", body="yellow", fold="paleyel")


def failed():
    # Through the pixel centres, so that the 16-pixel cross stays whole.
    cross = stroke([(9.5, 9.5), (13.5, 13.5)], 1.1)
    cross2 = stroke([(13.5, 9.5), (9.5, 13.5)], 1.1)
    return envelope() + badge("red") + [("white", cross), ("white", cross2)]


def suspended():
    # A square badge: paused, not a warning.
    square = [("white", rounded(7, 7, 16, 16, 1.5)), ("dark", rounded(8, 8, 15, 15, 1))]
    bars = [("white", rect(9.4, 9.4, 11, 13.6)), ("white", rect(12, 9.4, 13.6, 13.6))]
    return envelope(edge="grey", body="silver", fold="silver") + square + bars


def new_mail():
    return envelope(top=5, bottom=15) + [
        ("amber", star(11.5, 4.5, 4.5, 2.2, 8)),
        ("yellow", star(11.5, 4.5, 3.4, 1.5, 8)),
    ]


def program():
    return [("navy", rounded(0, 0, 16, 16, 3)), ("blue", rounded(1, 1, 15, 15, 2))] + envelope(
        top=4, bottom=12, left=2, right=14)


ICONS = {
    "pelvar.ico": program,           # 103
    "newmail.ico": new_mail,         # 107
    "tray_idle.ico": idle,           # 109
    "tray_blink.ico": blink,         # 110
    "tray_failed.ico": failed,       # 111
    "tray_suspended.ico": suspended,  # 112
    "tray_checking.ico": checking,   # 116
}


# --- rendering ---

def topmost(picture, x, y):
    ink = None
    for name, inside in picture:
        if inside(x, y):
            ink = name
    return ink


def render_16_colours(picture, size):
    """Palette indices, None where transparent; one sample per pixel centre."""
    unit = size / 16
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            ink = topmost(picture, (px + 0.5) / unit, (py + 0.5) / unit)
            row.append(None if ink is None else INKS[ink][0])
        rows.append(row)
    return rows


def render_true_colour(picture, size, samples=4):
    """RGBA pixels, each averaged over samples x samples points."""
    unit = size / 16
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    ink = topmost(picture, (px + (sx + 0.5) / samples) / unit,
                                  (py + (sy + 0.5) / samples) / unit)
                    if ink is not None:
                        cr, cg, cb = INKS[ink][1]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            if a:
                row.append((r // a, g // a, b // a, a * 255 // (samples * samples)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def and_mask(rows, transparent):
    out = b""
    for row in reversed(rows):
        bits = 0
        line = bytearray()
        for i, p in enumerate(row):
            bits = bits << 1 | (1 if transparent(p) else 0)
            if i % 8 == 7:
                line.append(bits)
                bits = 0
        if len(row) % 8:
            line.append(bits << (8 - len(row) % 8))
        out += padded(bytes(line))
    return out


def dib_16_colours(rows):
    size = len(rows)
    pixels = b""
    for row in reversed(rows):
        line = bytearray()
        for i in range(0, size, 2):
            hi, lo = row[i] or 0, row[i + 1] or 0
            line.append(hi << 4 | lo)
        pixels += padded(bytes(line))
    mask = and_mask(rows, lambda p: p is None)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(pixels) + len(mask), 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA)
    return header + palette + pixels + mask


def dib_true_colour(rows):
    size = len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask = and_mask(rows, lambda p: p[3] == 0)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def icon_file(picture):
    images = [(s, 16, 4, dib_16_colours(render_16_colours(picture, s))) for s in SIZES_16_COLOURS]
    images += [(s, 0, 32, dib_true_colour(render_true_colour(picture, s))) for s in SIZES_TRUE_COLOUR]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for *_, data in images)


def preview(path):
    """A PNG sheet: one icon a row, each size in 16 colours then in 32 bits."""
    cells = [("16", s) for s in SIZES_16_COLOURS] + [("32", s) for s in SIZES_TRUE_COLOUR]
    scale, gap = SCALE, 8
    width = sum(s * scale + gap for _, s in cells) + gap
    row_height = max(s for _, s in cells) * scale + gap
    height = row_height * len(ICONS) + gap
    canvas = [[(236, 233, 216)] * width for _ in range(height)]
    for n, draw in enumerate(ICONS.values()):
        picture = draw()
        x = gap
        for kind, s in cells:
            if kind == "16":
                px = [[None if i is None else VGA[i] + (255,) for i in row]
                      for row in render_16_colours(picture, s)]
            else:
                px = render_true_colour(picture, s)
            for yy in range(s * scale):
                for xx in range(s * scale):
                    p = px[yy // scale][xx // scale]
                    if p is not None and p[3]:
                        bg = canvas[gap + n * row_height + yy][x + xx]
                        a = p[3] / 255
                        canvas[gap + n * row_height + yy][x + xx] = tuple(
                            int(p[c] * a + bg[c] * (1 - a)) for c in range(3))
            x += s * scale + gap
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in canvas)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--preview"):
        sys.stderr.write(__doc__)
        return 2
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, draw in ICONS.items():
        (out / name).write_bytes(icon_file(draw()))
    if len(argv) == 4:
        preview(argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
