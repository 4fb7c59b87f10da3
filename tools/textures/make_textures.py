#!/usr/bin/env python3
"""Makes the game's textures into assets/textures/: every one drawn here from a fixed seed, none
downloaded. Standard library only; run it again after changing it (about half a minute):

  palette.png, palette_<look>.png  the 4x4 colour palettes that MeshColor points meshes at, the
                                   plain one and one per course look (sunlit garden, midday
                                   meadow, evening lakeside, grotto)
  grass.png      lawn: fine blades over patches of lighter and darker green (tiles every metre)
  sand.png       grains and shallow ripples
  wood.png       planks with grain running along U
  paint.png      painted planks: cream paint with the grain showing through, a little worn
  stone.png      rock broken into cells with darker cracks
  bark.png       fibres and crevices running along V
  grass_blades.png  cut-out blades (alpha) for tall grass cards, drawn with alpha to coverage
  sparkle.png    a soft round glint with four faint rays, white in alpha (the hoop's sparkle)

Palette cell i (0..15) is read row by row from the top; its centre is at U = 0.125 + 0.25 * (i % 4),
V = 0.875 - 0.25 * (i // 4) with V = 0 at the bottom of the picture. Each cell is 16 pixels
square, so sampling a cell's centre never reaches a neighbour. Every other texture tiles.
"""
import colorsys
import json
import math
import os
import random
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "textures")

# In the order of MeshColor::eColor.
PALETTE = [
    ("Beige1", (245, 230, 196)), ("Beige2", (230, 209, 163)), ("Beige3", (204, 179, 133)), ("Brown1", (140, 97, 56)),
    ("Brown2", (97, 64, 36)), ("Green1", (158, 204, 89)), ("Green2", (107, 173, 69)), ("Green3", (66, 133, 51)),
    ("Green4", (41, 92, 38)), ("Grey1", (191, 191, 191)), ("Grey2", (128, 128, 133)), ("Metal", (158, 168, 184)),
    ("Red1", (217, 56, 46)), ("Red2", (153, 31, 31)), ("Black", (20, 20, 20)), ("White", (247, 247, 247)),
]
CELL = 16

# How each look shifts the palette: hue turn (degrees) and saturation and value factors, for the
# greens and for everything else.
LOOK_PALETTES = {
    "garden": {"green": (0, 1.05, 1.04), "other": (0, 1.0, 1.02)},
    "meadow": {"green": (-6, 1.12, 1.06), "other": (0, 1.08, 1.03)},
    "evening": {"green": (-14, 0.92, 0.94), "other": (-4, 1.05, 0.98)},
    "grotto": {"green": (10, 0.85, 0.86), "other": (12, 0.75, 0.9)},
}


def png(width, height, pixels, alpha=False):
    """pixels: rows top first, each a bytes object of RGB or RGBA."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write(name, size, colour_at, alpha=False, sampling=None):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            c = colour_at(x, y)
            row += bytes(max(0, min(255, int(round(v)))) for v in c[:4 if alpha else 3])
        rows.append(bytes(row))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png(size, size, rows, alpha))
    if sampling:
        with open(os.path.join(OUT, name + ".json"), "w") as f:
            f.write(json.dumps(sampling, sort_keys=True) + "\n")


class Noise:
    """Value noise on a lattice that wraps every `period` cells, so that what it draws tiles."""
    def __init__(self, seed, period):
        rng = random.Random(seed)
        self.period = period
        self.values = [rng.random() for _ in range(period * period)]

    def at(self, x, y):
        p = self.period
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = x - x0, y - y0
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        v = self.values
        a, b = v[(y0 % p) * p + x0 % p], v[(y0 % p) * p + (x0 + 1) % p]
        c, d = v[((y0 + 1) % p) * p + x0 % p], v[((y0 + 1) % p) * p + (x0 + 1) % p]
        return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy


def fractal(seed, size, base, octaves):
    """A function of pixel (x, y) to 0..1: octaves of noise, the first with `base` cells across."""
    layers = [Noise(seed + i, base << i) for i in range(octaves)]

    def at(x, y):
        total, weight, amp = 0.0, 0.0, 1.0
        for i, n in enumerate(layers):
            s = (base << i) / size
            total += n.at(x * s, y * s) * amp
            weight += amp
            amp *= 0.5
        return total / weight
    return at


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def strokes(size, count, seed, length, brightness):
    """Short strokes of brightness change in random directions, wrapped at the edges (blades of
    mown grass seen from above)."""
    rng = random.Random(seed)
    field = [0.0] * (size * size)
    for _ in range(count):
        x, y = rng.uniform(0, size), rng.uniform(0, size)
        a = rng.uniform(0, math.pi)
        n = rng.randint(length[0], length[1])
        b = rng.uniform(-brightness, brightness)
        for k in range(n):
            px, py = int(x + math.cos(a) * k) % size, int(y + math.sin(a) * k) % size
            field[py * size + px] += b * (1 - k / (n + 1))
    return field


def grass():
    size = 512
    patches = fractal(11, size, 4, 4)
    fine = fractal(12, size, 64, 2)
    blades = strokes(size, 26000, 13, (3, 7), 0.22)
    light, dark = (112, 178, 70), (64, 132, 44)
    def at(x, y):
        t = patches(x, y)
        c = mix(dark, light, min(1.0, max(0.0, 0.5 + (t - 0.5) * 1.1)))
        # Yellower where the grass is lighter.
        k = 1.0 + blades[y * size + x] + (fine(x, y) - 0.5) * 0.25
        return (c[0] * k * 1.02, c[1] * k, c[2] * k * 0.95)
    write("grass.png", size, at)


def sand():
    size = 256
    rng = random.Random(21)
    grain = [rng.uniform(-1, 1) for _ in range(size * size)]
    warp = fractal(22, size, 4, 3)
    patches = fractal(23, size, 8, 3)
    base = (226, 204, 150)
    def at(x, y):
        ripple = math.sin((y / size * 10 + warp(x, y) * 3.0) * 2 * math.pi) * 0.04
        k = 1.0 + grain[y * size + x] * 0.07 + ripple + (patches(x, y) - 0.5) * 0.12
        return tuple(c * k for c in base)
    write("sand.png", size, at)


def plank_grain(size, seed):
    """Grain along U: rings bent by noise, a seam between planks every quarter of V."""
    bend = fractal(seed, size, 4, 3)
    fibre = fractal(seed + 1, size, 32, 2)
    rng = random.Random(seed + 2)
    knots = [(rng.uniform(0, size), rng.uniform(0, size), rng.uniform(4, 9)) for _ in range(3)]
    def at(x, y):
        v = y + bend(x, y) * 18
        for kx, ky, r in knots:
            dx = min(abs(x - kx), size - abs(x - kx)) / 3.0
            dy = min(abs(y - ky), size - abs(y - ky))
            d = math.hypot(dx, dy)
            if d < r * 3:
                v += (r * 3 - d) * 0.8
        ring = 0.5 + 0.5 * math.sin(v / size * 2 * math.pi * 14)
        seam = 1.0 if (y % (size // 4)) > 1 else 0.0
        return ring, fibre(x, y), seam
    return at


def wood():
    size = 256
    grain = plank_grain(size, 31)
    light, dark = (168, 124, 80), (112, 76, 44)
    def at(x, y):
        ring, fibre, seam = grain(x, y)
        c = mix(dark, light, ring * 0.7 + fibre * 0.3)
        return tuple(v * (0.55 + 0.45 * seam) for v in c)
    write("wood.png", size, at)


def paint():
    size = 256
    grain = plank_grain(size, 41)
    wear = fractal(42, size, 8, 4)
    paint_colour, wood_colour = (240, 232, 214), (150, 112, 76)
    def at(x, y):
        ring, fibre, seam = grain(x, y)
        worn = max(0.0, (wear(x, y) - 0.72) * 5.0)
        c = mix(paint_colour, wood_colour, min(1.0, worn))
        k = 0.94 + 0.06 * ring + 0.03 * fibre
        return tuple(v * k * (0.6 + 0.4 * seam) for v in c)
    write("paint.png", size, at)


def stone():
    size = 256
    rng = random.Random(51)
    cells = 8
    points = [[(i + rng.random(), j + rng.random()) for i in range(cells)] for j in range(cells)]
    shade = [[rng.uniform(0.85, 1.1) for _ in range(cells)] for _ in range(cells)]
    rough = fractal(52, size, 16, 3)
    def at(x, y):
        u, v = x / size * cells, y / size * cells
        ci, cj = int(u), int(v)
        best, second, own = 9.0, 9.0, 1.0
        for dj in (-1, 0, 1):
            for di in (-1, 0, 1):
                i, j = ci + di, cj + dj
                px, py = points[j % cells][i % cells]
                px += i - i % cells
                py += j - j % cells
                d = math.hypot(u - px, v - py)
                if d < best:
                    second, best, own = best, d, shade[j % cells][i % cells]
                elif d < second:
                    second = d
        crack = min(1.0, (second - best) * 9.0)
        k = own * (0.8 + 0.35 * rough(x, y)) * (0.55 + 0.45 * crack)
        return (150 * k, 147 * k, 140 * k)
    write("stone.png", size, at)


def bark():
    size = 256
    long = fractal(61, size, 8, 3)
    fibres = Noise(62, 64)
    def at(x, y):
        f = fibres.at(x / size * 64, y / size * 4)
        ridge = abs(f - 0.5) * 2
        k = 0.55 + 0.45 * ridge * (0.7 + 0.6 * long(x, y))
        return (112 * k, 82 * k, 58 * k)
    write("bark.png", size, at)


def grass_blades():
    size = 256
    rng = random.Random(71)
    pix = [(0, 0, 0, 0)] * (size * size)
    blades = []
    for _ in range(46):
        root = rng.uniform(8, size - 8)
        height = rng.uniform(0.45, 0.97) * size
        lean = rng.uniform(-0.35, 0.35)
        width = rng.uniform(3.0, 6.0)
        tint = rng.uniform(0.8, 1.15)
        blades.append((root, height, lean, width, tint))
    for root, height, lean, width, tint in blades:
        for yy in range(int(height)):
            t = yy / height
            cx = root + lean * yy + lean * yy * t * 0.6
            half = width * (1 - t) * 0.5 + 0.35
            colour = mix((44, 96, 32), (128, 186, 74), t)
            for xx in range(int(cx - half - 1), int(cx + half + 2)):
                if 0 <= xx < size:
                    cover = max(0.0, min(1.0, half - abs(xx + 0.5 - cx) + 0.5))
                    if cover > 0:
                        y = size - 1 - yy
                        old = pix[y * size + xx]
                        a = max(old[3], cover * 255)
                        pix[y * size + xx] = (colour[0] * tint, colour[1] * tint, colour[2] * tint, a)
    # Colour bleeds into the clear texels so that filtering at the edges stays green.
    for y in range(size):
        for x in range(size):
            p = pix[y * size + x]
            if p[3] == 0:
                pix[y * size + x] = (70, 130, 48, 0)
    write("grass_blades.png", size, lambda x, y: pix[y * size + x], alpha=True, sampling={"wrap": "clamp"})


def sparkle():
    size = 64
    c = (size - 1) / 2
    def at(x, y):
        dx, dy = (x - c) / c, (y - c) / c
        r = math.hypot(dx, dy)
        glow = max(0.0, 1.0 - r) ** 2.2
        core = math.exp(-(r / 0.18) ** 2)
        rays = max(0.0, 1.0 - r) ** 3 * (math.exp(-(dx / 0.05) ** 2) + math.exp(-(dy / 0.05) ** 2)) * 0.5
        a = min(1.0, glow * 0.8 + core + rays)
        return (255, 255, 255, a * 255)
    write("sparkle.png", size, at, alpha=True, sampling={"wrap": "clamp"})


def shifted(rgb, hue, sat, val):
    h, s, v = colorsys.rgb_to_hsv(*(c / 255 for c in rgb))
    h = (h + hue / 360.0) % 1.0
    return tuple(c * 255 for c in colorsys.hsv_to_rgb(h, min(1.0, s * sat), min(1.0, v * val)))


def palettes():
    size = CELL * 4
    def sheet(colours):
        return lambda x, y: colours[(y // CELL) * 4 + x // CELL]
    base = [c for _, c in PALETTE]
    write("palette.png", size, sheet(base), sampling={"filter": "point", "mipmaps": False, "wrap": "clamp"})
    for look, shift in LOOK_PALETTES.items():
        colours = [shifted(c, *shift["green" if name.startswith("Green") else "other"]) for name, c in PALETTE]
        write("palette_%s.png" % look, size, sheet(colours), sampling={"filter": "point", "mipmaps": False, "wrap": "clamp"})


def main():
    os.makedirs(OUT, exist_ok=True)
    for make in (palettes, grass, sand, wood, paint, stone, bark, grass_blades, sparkle):
        make()
        print("made", make.__name__)


if __name__ == "__main__":
    main()
