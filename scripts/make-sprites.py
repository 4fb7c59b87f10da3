#!/usr/bin/env python3
"""Writes the menu pictures under assets/sprites/: panel and button backgrounds, tabs, rows,
stars and star ratings, cups, digits, check marks, coins, the tutorial pictures and the preview
pictures of the sample equipment. Shapes are drawn from signed distances (one sample per pixel,
anti-aliased over one pixel), so the pictures stay small and crisp. Standard library only.

Most pictures are white or grey: the menu template tints them.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "sprites")


# ---- pictures ----

class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def fill(self, sdf, colour, bounds=None):
        """Composites `colour` (r, g, b, a in 0..1, or a function of (x, y) giving one) over the
        picture where sdf(x, y) < 0; x right, y up, in pixels from the bottom-left corner."""
        x0, y0, x1, y1 = bounds if bounds else (0, 0, self.w, self.h)
        for py in range(max(0, int(y0) - 1), min(self.h, int(y1) + 2)):
            y = py + 0.5
            row = (self.h - 1 - py) * self.w
            for px in range(max(0, int(x0) - 1), min(self.w, int(x1) + 2)):
                x = px + 0.5
                d = sdf(x, y)
                cov = min(1.0, max(0.0, 0.5 - d))
                if cov <= 0.0:
                    continue
                c = colour(x, y) if callable(colour) else colour
                a = c[3] * cov
                dst = self.px[row + px]
                out_a = a + dst[3] * (1.0 - a)
                if out_a <= 0.0:
                    continue
                for i in range(3):
                    dst[i] = (c[i] * a + dst[i] * dst[3] * (1.0 - a)) / out_a
                dst[3] = out_a

    def save(self, name):
        rows = []
        for py in range(self.h):
            row = bytearray(b"\x00")
            for px in range(self.w):
                r, g, b, a = self.px[py * self.w + px]
                row += bytes(int(round(max(0.0, min(1.0, v)) * 255)) for v in (r, g, b, a))
            rows.append(bytes(row))
        path = os.path.join(OUT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(self.w, self.h, rows))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
            chunk(b"IEND", b""))


# ---- signed distances (negative inside) ----

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def round_box(cx, cy, hw, hh, r):
    def d(x, y):
        qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / l2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def strokes(lines, width):
    """Polylines (lists of points) drawn with round ends."""
    segs = [(a, b) for line in lines for a, b in zip(line, line[1:])]
    return lambda x, y: min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segs) - width / 2


def polygon(points):
    n = len(points)

    def d(x, y):
        best = min(segment_distance(x, y, *points[i], *points[(i + 1) % n]) for i in range(n))
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -best if inside else best
    return d


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def expand(f, by):
    return lambda x, y: f(x, y) - by


def arc(cx, cy, rx, ry, a0, a1, steps=24):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def star_points(cx, cy, outer, inner, n=5, turn=90):
    pts = []
    for i in range(2 * n):
        r = outer if i % 2 == 0 else inner
        a = math.radians(turn + i * 180 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def vertical(top, bottom, h):
    """A colour that goes from `top` at the top row to `bottom` at the bottom."""
    return lambda x, y: tuple(bottom[i] + (top[i] - bottom[i]) * (y / h) for i in range(4))


WHITE = (1, 1, 1, 1)
GOLD = (1.0, 0.80, 0.18, 1)
GOLD_DARK = (0.78, 0.55, 0.08, 1)
SILVER = (0.86, 0.88, 0.92, 1)
SILVER_DARK = (0.58, 0.61, 0.67, 1)
BRONZE = (0.86, 0.55, 0.30, 1)
BRONZE_DARK = (0.58, 0.33, 0.16, 1)
GREY = (0.45, 0.47, 0.52, 1)
GREY_DARK = (0.27, 0.29, 0.33, 1)
GREEN = (0.30, 0.78, 0.42, 1)
INK = (0.12, 0.16, 0.24, 1)


# ---- backgrounds ----

def rounded(name, size, radius, colour=WHITE):
    p = Picture(size, size)
    p.fill(round_box(size / 2, size / 2, size / 2, size / 2, radius), colour)
    p.save(name)


def backgrounds():
    rounded("panel.png", 64, 24)
    p = Picture(64, 64)
    p.fill(round_box(32, 32, 32, 32, 16), vertical((1, 1, 1, 1), (0.80, 0.83, 0.88, 1), 64))
    p.save("button.png")
    rounded("row.png", 48, 12, (1, 1, 1, 1))
    p = Picture(48, 48)
    p.fill(round_box(24, 24, 24, 24, 12), (1, 0.86, 0.35, 1))
    p.fill(round_box(24, 24, 20, 20, 9), (1, 1, 1, 1))
    p.save("row_highlighted.png")
    for name, colour in (("tab_active.png", (1, 1, 1, 1)), ("tab_inactive.png", (0.55, 0.60, 0.68, 1))):
        p = Picture(64, 64)
        # Rounded at the top only: a tall rounded box cut off below the picture.
        p.fill(round_box(32, 16, 32, 48, 18), colour)
        p.save(name)
    p = Picture(48, 48)
    p.fill(circle(24, 24, 22), WHITE)
    p.fill(circle(24, 24, 15), (0.86, 0.90, 0.95, 1))
    p.save("slider_handle.png")


# ---- stars, cups, coins, marks ----

def star(p, cx, cy, outer, lit):
    pts = star_points(cx, cy, outer, outer * 0.47)
    if lit:
        p.fill(expand(polygon(pts), outer * 0.06), GOLD_DARK)
        p.fill(polygon(pts), vertical(GOLD, (1.0, 0.62, 0.10, 1), cy * 2))
    else:
        p.fill(expand(polygon(pts), outer * 0.06), GREY_DARK)
        p.fill(polygon(pts), GREY)


def stars():
    for lit, name in ((True, "star.png"), (False, "star_dark.png")):
        p = Picture(128, 128)
        star(p, 64, 60, 60, lit)
        p.save(name)
    for n in range(4):
        p = Picture(192, 64)
        for i in range(3):
            star(p, 32 + 64 * i, 30, 28, i < n)
        p.save("stars_%d.png" % n)


def cup(name, body, rim, dim=False):
    p = Picture(128, 128)
    shape = union(
        polygon([(30, 112), (98, 112), (88, 70), (76, 58), (52, 58), (40, 70)]),  # bowl
        strokes([arc(30, 92, 16, 14, 90, 270, 16)], 8),  # handles
        strokes([arc(98, 92, 16, 14, -90, 90, 16)], 8),
        round_box(64, 46, 7, 14, 3),  # stem
        round_box(64, 24, 28, 9, 4),  # base
    )
    p.fill(expand(shape, 3), rim)
    p.fill(shape, vertical(body, rim, 128))
    if not dim:
        p.fill(polygon(star_points(64, 88, 13, 6)), (1, 1, 1, 0.85))
    p.save(name)


def cups():
    cup("cup_gold.png", GOLD, GOLD_DARK)
    cup("cup_silver.png", SILVER, SILVER_DARK)
    cup("cup_bronze.png", BRONZE, BRONZE_DARK)
    cup("cup_disabled.png", (0.42, 0.44, 0.49, 0.7), (0.30, 0.32, 0.36, 0.7), dim=True)


def marks():
    p = Picture(64, 64)
    p.fill(circle(32, 32, 30), GREEN)
    p.fill(strokes([[(17, 33), (28, 22), (47, 43)]], 7), WHITE)
    p.save("check.png")
    p = Picture(64, 64)
    p.fill(ring(32, 32, 26, 5), (0.75, 0.78, 0.84, 1))
    p.save("uncheck.png")
    p = Picture(64, 64)
    p.fill(circle(32, 32, 30), GOLD_DARK)
    p.fill(circle(32, 32, 26), vertical(GOLD, (1.0, 0.64, 0.12, 1), 64))
    p.fill(strokes([arc(32, 32, 12, 13, 40, 320)], 6), GOLD_DARK)
    p.save("coin.png")
    p = Picture(64, 64)
    p.fill(strokes([arc(32, 36, 12, 14, 0, 180)], 6), (0.82, 0.85, 0.90, 1))
    p.fill(round_box(32, 24, 18, 14, 4), (0.82, 0.85, 0.90, 1))
    p.fill(circle(32, 26, 4), GREY_DARK)
    p.save("lock.png")
    # The marker over the player's ball: a pin pointing down, white in a dark rim (tinted in use).
    p = Picture(64, 80)
    pin = union(circle(32, 52, 22), polygon([(13, 46), (51, 46), (32, 6)]))
    p.fill(expand(pin, 3), INK)
    p.fill(pin, WHITE)
    p.fill(circle(32, 52, 9), INK)
    p.save("marker.png")


# ---- digits: a rounded stroke font on a 0..1 x 0..1.6 grid ----

DIGITS = {
    "0": [arc(0.5, 0.8, 0.38, 0.72, 0, 360, 32)],
    "1": [[(0.28, 1.28), (0.55, 1.52), (0.55, 0.08)], [(0.28, 0.08), (0.8, 0.08)]],
    "2": [arc(0.5, 1.14, 0.36, 0.36, 165, -30, 16) + [(0.14, 0.08), (0.88, 0.08)]],
    "3": [arc(0.48, 1.16, 0.33, 0.34, 150, -90, 16), arc(0.48, 0.44, 0.38, 0.38, 90, -150, 16)],
    "4": [[(0.68, 0.08), (0.68, 1.52), (0.1, 0.5), (0.9, 0.5)]],
    "5": [[(0.82, 1.52), (0.24, 1.52), (0.18, 0.86)] + arc(0.48, 0.5, 0.38, 0.42, 135, -150, 16)],
    "6": [arc(0.5, 0.48, 0.36, 0.4, 0, 360, 28), arc(0.9, 0.5, 0.76, 1.02, 180, 90, 16)[:-4]],
    "7": [[(0.12, 1.52), (0.88, 1.52), (0.4, 0.08)]],
    "8": [arc(0.5, 1.18, 0.3, 0.32, 0, 360, 24), arc(0.5, 0.46, 0.38, 0.38, 0, 360, 28)],
    "9": [arc(0.5, 1.12, 0.36, 0.4, 0, 360, 28), arc(0.1, 1.1, 0.76, 1.02, 0, -90, 16)[:-4]],
}


def digits():
    w, h = 40, 64
    for style, colour, outline in (("", WHITE, None), ("locked_", (1.0, 0.83, 0.45, 1), None)):
        for d, lines in DIGITS.items():
            p = Picture(w, h)
            scaled = [[(6 + x * (w - 12), 4 + y * (h - 8) / 1.6) for x, y in line] for line in lines]
            p.fill(strokes(scaled, 6.5), colour)
            p.save("digit_%s%s.png" % (style, d))


# ---- tutorial pictures (200 x 140) ----

def tutorial():
    W, H = 200, 140
    grass = vertical((0.40, 0.72, 0.36, 1), (0.26, 0.55, 0.27, 1), H)

    def base():
        p = Picture(W, H)
        p.fill(round_box(W / 2, H / 2, W / 2, H / 2, 16), (0.16, 0.22, 0.33, 1))
        return p

    def hoop(p, cx, y, s=1.0):
        p.fill(strokes([[(cx - 12 * s, y), (cx - 12 * s, y + 22 * s)] + arc(cx, y + 22 * s, 12 * s, 10 * s, 180, 0, 10) +
                        [(cx + 12 * s, y)]], 4 * s), WHITE)

    def ball(p, cx, cy, r=8, colour=(0.95, 0.3, 0.25, 1)):
        p.fill(circle(cx, cy, r), colour)
        p.fill(circle(cx - r * 0.3, cy + r * 0.3, r * 0.3), (1, 1, 1, 0.5))

    def lawn(p):
        p.fill(polygon([(16, 14), (184, 14), (160, 70), (40, 70)]), grass)

    # Level: the course from the start stick through the hoops to the end stick.
    p = base()
    lawn(p)
    p.fill(round_box(40, 40, 3, 18, 2), (0.2, 0.4, 0.9, 1))
    hoop(p, 80, 28)
    hoop(p, 120, 40, 0.8)
    p.fill(round_box(158, 48, 3, 16, 2), (0.9, 0.25, 0.2, 1))
    p.fill(strokes([[(48, 24), (80, 34), (120, 44), (150, 52)]], 2), (1, 1, 1, 0.5))
    ball(p, 52, 24)
    p.fill(polygon(star_points(100, 108, 12, 5)), GOLD)
    p.save("tutorial/level.png")

    # Racket: a mallet over the ball.
    p = base()
    lawn(p)
    p.fill(strokes([[(70, 120), (112, 52)]], 7), (0.62, 0.42, 0.24, 1))
    p.fill(polygon([(96, 38), (138, 64), (128, 80), (86, 54)]), (0.75, 0.22, 0.18, 1))
    ball(p, 146, 32)
    p.fill(strokes([[(150, 46), (170, 60)], [(156, 30), (180, 34)]], 3), (1, 1, 1, 0.8))
    p.save("tutorial/racket.png")

    # Teleport: an arc from the controller to a landing ring.
    p = base()
    lawn(p)
    p.fill(strokes([arc(100, 30, 64, 80, 170, 10, 24)[:14]], 3), (0.45, 0.8, 1.0, 1))
    p.fill(ring(150, 34, 14, 4), (0.45, 0.8, 1.0, 1))
    p.fill(round_box(40, 44, 8, 14, 4), (0.85, 0.88, 0.95, 1))
    p.save("tutorial/teleport.png")

    # Ball reset: the ball going back along a curved arrow.
    p = base()
    lawn(p)
    p.fill(strokes([arc(100, 56, 46, 36, 20, 160, 20)], 5), WHITE)
    p.fill(polygon([(46, 70), (62, 54), (42, 50)]), WHITE)
    ball(p, 146, 40)
    ball(p, 54, 40, colour=(0.95, 0.3, 0.25, 0.45))
    p.save("tutorial/ballreset.png")

    # Bonus: a pickup star above the lawn.
    p = base()
    lawn(p)
    p.fill(polygon(star_points(100, 80, 34, 15)), GOLD)
    p.fill(strokes([[(60, 80), (48, 80)], [(140, 80), (152, 80)], [(100, 122), (100, 132)]], 4), (1, 1, 1, 0.7))
    ball(p, 100, 26)
    p.save("tutorial/bonus.png")

    # Pause menu: a controller with its menu button lit and a pause sign.
    p = base()
    p.fill(round_box(72, 62, 30, 44, 16), (0.85, 0.88, 0.95, 1))
    p.fill(circle(72, 80, 9), (0.35, 0.38, 0.45, 1))
    p.fill(circle(62, 52, 6), GOLD)
    p.fill(round_box(136, 70, 7, 22, 3), WHITE)
    p.fill(round_box(160, 70, 7, 22, 3), WHITE)
    p.save("tutorial/pausemenu.png")

    # Finish: the end stick with a flag and a cup.
    p = base()
    lawn(p)
    p.fill(round_box(70, 66, 3, 46, 2), (0.9, 0.9, 0.9, 1))
    p.fill(polygon([(73, 110), (116, 98), (73, 86)]), (0.9, 0.25, 0.2, 1))
    p.fill(polygon([(126, 100), (166, 100), (160, 76), (132, 76)]), GOLD)
    p.fill(round_box(146, 66, 4, 10, 2), GOLD_DARK)
    p.fill(round_box(146, 52, 14, 5, 2), GOLD_DARK)
    p.save("tutorial/finish.png")


# ---- sample equipment previews (128 x 128) ----

def equipment():
    for name, head in (("racket_classic.png", (0.75, 0.22, 0.18, 1)), ("racket_royal.png", (0.25, 0.35, 0.85, 1)),
                       ("racket_golden.png", GOLD)):
        p = Picture(128, 128)
        p.fill(strokes([[(26, 112), (76, 44)]], 9), (0.62, 0.42, 0.24, 1))
        p.fill(polygon([(58, 26), (108, 62), (96, 80), (46, 44)]), head)
        p.fill(strokes([[(60, 32), (102, 62)]], 3), (1, 1, 1, 0.35))
        p.save("equipment/" + name)
    for name, colour in (("ball_red.png", (0.92, 0.25, 0.22, 1)), ("ball_blue.png", (0.22, 0.45, 0.95, 1)),
                         ("ball_striped.png", (0.98, 0.85, 0.3, 1))):
        p = Picture(128, 128)
        p.fill(circle(64, 64, 52), colour)
        if "striped" in name:
            p.fill(lambda x, y: max(abs(y - 64) - 12, math.hypot(x - 64, y - 64) - 52), (0.92, 0.25, 0.22, 1))
        p.fill(circle(46, 84, 14), (1, 1, 1, 0.45))
        p.save("equipment/" + name)


def main():
    os.makedirs(OUT, exist_ok=True)
    backgrounds()
    stars()
    cups()
    marks()
    digits()
    tutorial()
    equipment()


if __name__ == "__main__":
    main()
