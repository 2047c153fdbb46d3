#!/usr/bin/python3
"""Draws the library tab bar's icons: songs.png (two beamed notes), arrangements.png (section blocks in
play order), events.png (a playlist: a play mark beside its lines) and settings.png (a gear). Each is a
white shape on transparency that the tab button tints; its edges are anti-aliased by averaging a grid of
samples per pixel. Only the standard library is used, so the icons are the same wherever they are built.

usage: make_tab_icons.py <output folder>
"""
import math
import os
import struct
import sys
import zlib

SIZE = 28          # pixels; the tab button centres the icon above its label
SAMPLES = 4        # samples per pixel along each axis


def rounded_rect(x1, y1, x2, y2, radius):
    def inside(x, y):
        if not (x1 <= x <= x2 and y1 <= y <= y2):
            return False
        cx = min(max(x, x1 + radius), x2 - radius)
        cy = min(max(y, y1 + radius), y2 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def ellipse(cx, cy, rx, ry, degrees):
    angle = math.radians(degrees)
    cos, sin = math.cos(angle), math.sin(angle)

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * cos + dy * sin, -dx * sin + dy * cos
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0
    return inside


def polygon(points):
    def inside(x, y):
        crossings = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                crossings = not crossings
        return crossings
    return inside


def circle(cx, cy, radius):
    return ellipse(cx, cy, radius, radius, 0)


def gear(cx, cy, body, tip, hole, teeth):
    def inside(x, y):
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy)
        if r <= hole:
            return False
        if r <= body:
            return True
        # Each tooth takes the middle 45 % of its share of the turn.
        share = (math.atan2(dy, dx) / (2 * math.pi) * teeth + 0.5) % 1.0
        return r <= tip and abs(share - 0.5) < 0.225
    return inside


def union(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


def difference(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


ICONS = {
    "songs.png": union(
        ellipse(7.5, 21.5, 4.2, 3.0, -25), ellipse(20.5, 18.5, 4.2, 3.0, -25),
        rounded_rect(9.8, 5.5, 12.0, 21.0, 0.5), rounded_rect(22.8, 2.5, 25.0, 18.0, 0.5),
        polygon([(9.8, 5.5), (25.0, 2.0), (25.0, 6.5), (9.8, 10.0)])),
    "arrangements.png": union(
        rounded_rect(2, 3, 16, 9, 2), rounded_rect(8, 11, 26, 17, 2), rounded_rect(4, 19, 20, 25, 2),
        polygon([(19, 3.5), (25, 6), (19, 8.5)])),
    "events.png": union(
        polygon([(2, 4), (11, 9.5), (2, 15)]),
        rounded_rect(14, 5, 26, 8, 1.5), rounded_rect(14, 11, 26, 14, 1.5),
        rounded_rect(2, 18, 26, 21, 1.5), rounded_rect(2, 24, 20, 27, 1.5)),
    "settings.png": difference(gear(14, 14, 9.0, 12.5, 4.0, 8), circle(14, 14, 4.0)),
}


def render(shape):
    rows = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            hits = sum(shape(px + (i + 0.5) * step, py + (j + 0.5) * step)
                       for i in range(SAMPLES) for j in range(SAMPLES))
            row += bytes((255, 255, 255, round(255 * hits / SAMPLES ** 2)))
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)   # 8-bit RGBA
    pixels = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) +
            chunk(b"IEND", b""))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, shape in ICONS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(render(shape)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
