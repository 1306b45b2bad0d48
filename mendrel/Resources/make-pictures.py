#!/usr/bin/env python3
"""Draws the program's pictures (window icons and status pictures) as PNG files.

Run in this folder; the PNG files are checked in, so the build does not need it.
"""
import math
import struct
import zlib


class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def blend(self, x, y, colour, coverage):
        if not (0 <= x < self.size and 0 <= y < self.size) or coverage <= 0:
            return
        r, g, b, a = colour
        a = a * min(coverage, 1.0) / 255.0
        dr, dg, db, da = self.pixels[y][x]
        da /= 255.0
        out = a + da * (1 - a)
        if out == 0:
            return
        mix = lambda s, d: (s * a + d * da * (1 - a)) / out
        self.pixels[y][x] = (round(mix(r, dr)), round(mix(g, dg)), round(mix(b, db)),
                             round(out * 255))

    def fill(self, inside, colour, samples=4):
        """inside(x, y) -> bool in unit coordinates; supersampled edges."""
        n = self.size
        for y in range(n):
            for x in range(n):
                hits = sum(inside((x + (i + 0.5) / samples) / n, (y + (j + 0.5) / samples) / n)
                           for i in range(samples) for j in range(samples))
                self.blend(x, y, colour, hits / samples ** 2)

    def save(self, path):
        raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in self.pixels)
        chunk = lambda kind, data: (struct.pack('>I', len(data)) + kind + data
                                    + struct.pack('>I', zlib.crc32(kind + data)))
        with open(path, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n')
            f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', self.size, self.size, 8, 6, 0, 0, 0)))
            f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
            f.write(chunk(b'IEND', b''))


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0, min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (w / 2) ** 2
    return inside


INK = (38, 58, 92, 255)
CROW = (28, 32, 44, 255)
PAPER = (250, 250, 246, 255)
ACCENT = (214, 120, 40, 255)
GREEN = (54, 150, 84, 255)


def icon(size):
    # A dark bird's head on a warm disc: the product's crow.
    c = Canvas(size)
    c.fill(circle(0.5, 0.5, 0.47), ACCENT)
    c.fill(circle(0.46, 0.48, 0.26), CROW)
    c.fill(lambda x, y: 0.62 <= x <= 0.9 and abs(y - 0.5) <= (0.9 - x) * 0.35, CROW)
    c.fill(circle(0.52, 0.42, 0.05), PAPER)
    return c


def preparing():
    # A page with a gear: the report being prepared.
    c = Canvas(96)
    c.fill(rect(0.2, 0.1, 0.72, 0.9), PAPER)
    c.fill(lambda x, y: rect(0.2, 0.1, 0.72, 0.9)(x, y) and not rect(0.23, 0.13, 0.69, 0.87)(x, y), INK)
    for i in range(5):
        c.fill(rect(0.3, 0.22 + i * 0.1, 0.62, 0.25 + i * 0.1), INK)
    for k in range(8):
        a = k * math.pi / 4
        c.fill(segment(0.72, 0.72, 0.72 + 0.17 * math.cos(a), 0.72 + 0.17 * math.sin(a), 0.07), ACCENT)
    c.fill(circle(0.72, 0.72, 0.13), ACCENT)
    c.fill(circle(0.72, 0.72, 0.05), PAPER)
    return c


def envelope(c):
    c.fill(rect(0.1, 0.25, 0.9, 0.78), PAPER)
    c.fill(lambda x, y: rect(0.1, 0.25, 0.9, 0.78)(x, y) and not rect(0.13, 0.28, 0.87, 0.75)(x, y), INK)
    c.fill(segment(0.12, 0.27, 0.5, 0.56, 0.035), INK)
    c.fill(segment(0.88, 0.27, 0.5, 0.56, 0.035), INK)


def composing():
    # An envelope with a pen: the report being composed.
    c = Canvas(96)
    envelope(c)
    c.fill(segment(0.55, 0.9, 0.92, 0.45, 0.09), ACCENT)
    c.fill(segment(0.5, 0.95, 0.56, 0.88, 0.05), INK)
    return c


def ready():
    # An envelope with a tick: the report is ready.
    c = Canvas(96)
    envelope(c)
    c.fill(circle(0.74, 0.74, 0.2), GREEN)
    c.fill(segment(0.64, 0.74, 0.71, 0.82, 0.06), PAPER)
    c.fill(segment(0.71, 0.82, 0.85, 0.65, 0.06), PAPER)
    return c


if __name__ == '__main__':
    for size in (16, 32, 64):
        icon(size).save(f'Corvane-{size}.png')
    preparing().save('preparing_crash_report96.png')
    composing().save('composing_email96.png')
    ready().save('email_report_ready_to_send96.png')
