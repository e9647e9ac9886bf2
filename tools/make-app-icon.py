#!/usr/bin/env python3
"""Draws the program's icon: resources/sferalo-convert.svg and the PNGs of the
usual hicolor sizes in resources/icons/ (run once; the files are committed).

A globe seen as a disk in front of the map it becomes. The SVG and the PNGs
come from the same list of shapes, in a 256 x 256 box."""
import math, os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.join(HERE, '..', 'resources')
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
SS = 4  # supersampling per axis

# The map: a 2:1 rectangle with its graticule, behind the globe.
MAP = (88, 136, 160, 80)           # x, y, width, height
MAP_FILL = (46, 139, 87)
MAP_EDGE = (24, 84, 52)
# The globe: a disk with a meridian ellipse and the equator.
GLOBE = (96, 122, 82)              # cx, cy, r
GLOBE_FILL = (42, 111, 184)
GLOBE_EDGE = (20, 60, 110)
LINE = (235, 244, 255)
EDGE_W = 6
LINE_W = 5


def shapes():
    """(kind, parameters, colour, opacity) in drawing order."""
    x, y, w, h = MAP
    cx, cy, r = GLOBE
    out = [('rect', (x, y, w, h), MAP_FILL, 1.0)]
    for i in (1, 2, 3):
        out.append(('vline', (x + w * i / 4, y, y + h, LINE_W), LINE, 0.55))
    out.append(('hline', (x, x + w, y + h / 2, LINE_W), LINE, 0.55))
    out.append(('rectedge', (x, y, w, h, EDGE_W), MAP_EDGE, 1.0))
    out.append(('disk', (cx, cy, r), GLOBE_FILL, 1.0))
    out.append(('ellipse', (cx, cy, r * 0.45, r, LINE_W), LINE, 0.8))
    out.append(('hline', (cx - r, cx + r, cy, LINE_W), LINE, 0.8))
    out.append(('ring', (cx, cy, r, EDGE_W), GLOBE_EDGE, 1.0))
    return out


def inside(kind, p, x, y):
    if kind == 'rect':
        return p[0] <= x <= p[0] + p[2] and p[1] <= y <= p[1] + p[3]
    if kind == 'rectedge':
        rx, ry, w, h, t = p
        inner = rx + t / 2 <= x <= rx + w - t / 2 and ry + t / 2 <= y <= ry + h - t / 2
        outer = rx - t / 2 <= x <= rx + w + t / 2 and ry - t / 2 <= y <= ry + h + t / 2
        return outer and not inner
    if kind == 'vline':
        return abs(x - p[0]) <= p[3] / 2 and p[1] <= y <= p[2]
    if kind == 'hline':
        return abs(y - p[2]) <= p[3] / 2 and p[0] <= x <= p[1]
    if kind == 'disk':
        return (x - p[0]) ** 2 + (y - p[1]) ** 2 <= p[2] ** 2
    if kind == 'ring':
        d = math.hypot(x - p[0], y - p[1])
        return abs(d - p[2]) <= p[3] / 2
    if kind == 'ellipse':
        cx, cy, a, b, t = p
        # distance to the outline, to first order
        u, v = (x - cx) / a, (y - cy) / b
        f = u * u + v * v - 1
        g = 2 * math.hypot(u / a, v / b)
        return g > 0 and abs(f) / g <= t / 2
    raise ValueError(kind)


def render(n):
    scale = 256 / n
    px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(n)] for _ in range(n)]
    for kind, p, rgb, opacity in shapes():
        for j in range(n):
            for i in range(n):
                hits = 0
                for b in range(SS):
                    for a in range(SS):
                        if inside(kind, p, (i + (a + .5) / SS) * scale, (j + (b + .5) / SS) * scale):
                            hits += 1
                if not hits:
                    continue
                alpha = opacity * hits / (SS * SS)
                r0, g0, b0, a0 = px[j][i]
                a1 = alpha + a0 * (1 - alpha)
                mix = lambda c, c0: (c * alpha + c0 * a0 * (1 - alpha)) / a1
                px[j][i] = (mix(rgb[0], r0), mix(rgb[1], g0), mix(rgb[2], b0), a1)
    return [[tuple(round(c) for c in (r, g, b)) + (round(a * 255),) for r, g, b, a in row] for row in px]


def png(path, pixels):
    n = len(pixels)
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def svg():
    def colour(rgb):
        return '#%02x%02x%02x' % rgb
    parts = []
    for kind, p, rgb, opacity in shapes():
        o = '' if opacity == 1.0 else ' opacity="%g"' % opacity
        c = colour(rgb)
        if kind == 'rect':
            parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"%s/>' % (p + (c, o)))
        elif kind == 'rectedge':
            parts.append('<rect x="%g" y="%g" width="%g" height="%g" fill="none" stroke="%s" stroke-width="%g"%s/>'
                         % (p[0], p[1], p[2], p[3], c, p[4], o))
        elif kind == 'vline':
            parts.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g"%s/>'
                         % (p[0], p[1], p[0], p[2], c, p[3], o))
        elif kind == 'hline':
            parts.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g"%s/>'
                         % (p[0], p[2], p[1], p[2], c, p[3], o))
        elif kind == 'disk':
            parts.append('<circle cx="%g" cy="%g" r="%g" fill="%s"%s/>' % (p + (c, o)))
        elif kind == 'ring':
            parts.append('<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-width="%g"%s/>'
                         % (p[0], p[1], p[2], c, p[3], o))
        elif kind == 'ellipse':
            parts.append('<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="none" stroke="%s" stroke-width="%g"%s/>'
                         % (p[0], p[1], p[2], p[3], c, p[4], o))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
            '<title>sferalo-convert</title>\n  ' + '\n  '.join(parts) + '\n</svg>\n')


def main():
    with open(os.path.join(RES, 'sferalo-convert.svg'), 'w') as f:
        f.write(svg())
    for n in SIZES:
        folder = os.path.join(RES, 'icons', '%dx%d' % (n, n))
        os.makedirs(folder, exist_ok=True)
        png(os.path.join(folder, 'sferalo-convert.png'), render(n))


if __name__ == '__main__':
    main()
