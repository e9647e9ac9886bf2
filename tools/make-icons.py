#!/usr/bin/env python3
"""Draws the six 16 x 16 button icons into resources/ (run once; the PNGs are committed)."""
import os, struct, zlib

N = 16
SS = 4  # supersampling per axis, for smooth edges


def png(path, pixels):
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def render(inside, rgb):
    rows = []
    for y in range(N):
        row = []
        for x in range(N):
            hits = sum(inside(x + (i + .5) / SS, y + (j + .5) / SS) for i in range(SS) for j in range(SS))
            row.append(rgb + (round(255 * hits / SS / SS),))
        rows.append(row)
    return rows


def arrow_up(x, y):
    # a triangle head on a short shaft
    head = y >= 2 and y <= 9 and abs(x - 8) <= (y - 2) * 6.5 / 7
    shaft = 9 <= y <= 14 and 5.5 <= x <= 10.5
    return head or shaft


def turn(f, k):
    # rotate the drawing by k quarter turns clockwise
    def g(x, y):
        for _ in range(k):
            x, y = y, N - x
        return f(x, y)
    return g


def ring(x, y):
    d = ((x - 8) ** 2 + (y - 8) ** 2) ** .5
    return 5.6 <= d <= 7.4


def large(x, y):
    bar = (abs(x - 8) <= 1.2 and abs(y - 8) <= 3.8) or (abs(y - 8) <= 1.2 and abs(x - 8) <= 3.8)
    return ring(x, y) or bar


def small(x, y):
    return ring(x, y) or (abs(y - 8) <= 1.2 and abs(x - 8) <= 3.8)


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources')
blue, green = (32, 86, 170), (30, 130, 60)
png(os.path.join(here, 'up.png'), render(arrow_up, blue))
png(os.path.join(here, 'right.png'), render(turn(arrow_up, 1), blue))
png(os.path.join(here, 'down.png'), render(turn(arrow_up, 2), blue))
png(os.path.join(here, 'left.png'), render(turn(arrow_up, 3), blue))
png(os.path.join(here, 'large.png'), render(large, green))
png(os.path.join(here, 'small.png'), render(small, green))
