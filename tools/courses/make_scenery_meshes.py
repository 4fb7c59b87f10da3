#!/usr/bin/env python3
"""Writes assets/models/scenery/scenery.glb: the low-polygon meshes that dress the courses.

One named mesh per scenery kind and colour (MeshColor colours a whole shared mesh, so two stone
colours need two meshes). Every mesh stands on its origin (y = 0 is the ground) and is written in
glTF's own frame (right-handed, counter-clockwise front faces); the game's loader mirrors it into
the game's frame. Most are flat shaded (three vertices per triangle) with UVs at the palette's
centre, replaced by MeshColor when the game loads; a few carry UVs of their own (the tall grass
cards) or smooth normals (the hoop's arch, the marker). Also the course pieces that are not
scenery: the hoop's arch, its direction arrow and active marker. Standard library only; the
shapes come from a fixed random seed, so the file is the same on every run.
"""
import json
import math
import os
import random
import struct


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def norm(a):
    length = math.sqrt(dot(a, a)) or 1.0
    return (a[0] / length, a[1] / length, a[2] / length)


class MeshBuilder:
    """Triangles with outward faces: each triangle is turned so that its normal points away from
    the `inside` point given with it (the centre of the solid it belongs to)."""

    def __init__(self, name):
        self.name = name
        self.triangles = []
        self.uvs = []  # per triangle, or None for the palette's centre

    def tri(self, a, b, c, inside, uv=None):
        n = cross(sub(b, a), sub(c, a))
        centroid = ((a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3)
        if dot(n, sub(centroid, inside)) < 0:
            b, c = c, b
            uv = (uv[0], uv[2], uv[1]) if uv else None
        self.triangles.append((a, b, c))
        self.uvs.append(uv)

    def solid(self, vertices, faces):
        cx = sum(v[0] for v in vertices) / len(vertices)
        cy = sum(v[1] for v in vertices) / len(vertices)
        cz = sum(v[2] for v in vertices) / len(vertices)
        for f in faces:
            for k in range(1, len(f) - 1):
                self.tri(vertices[f[0]], vertices[f[k]], vertices[f[k + 1]], (cx, cy, cz))

    def flat(self):
        """Three vertices per triangle: positions, face normals, UVs."""
        positions, normals, uvs = [], [], []
        for (a, b, c), uv in zip(self.triangles, self.uvs):
            n = norm(cross(sub(b, a), sub(c, a)))
            positions += [a, b, c]
            normals += [n, n, n]
            uvs += list(uv) if uv else [(0.5, 0.5)] * 3
        return positions, normals, uvs, list(range(len(positions)))


class SmoothMesh:
    """Shared vertices with their own normals (round shapes seen close: the hoop's wire)."""

    def __init__(self, name):
        self.name = name
        self.positions, self.normals, self.indices = [], [], []

    def vertex(self, p, n):
        self.positions.append(p)
        self.normals.append(norm(n))
        return len(self.positions) - 1

    def flat(self):
        return self.positions, self.normals, [(0.5, 0.5)] * len(self.positions), self.indices


def icosphere(subdivisions):
    t = (1 + math.sqrt(5)) / 2
    verts = [norm(v) for v in [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t),
                               (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6),
             (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10),
             (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        cache = {}

        def mid(i, j):
            key = (min(i, j), max(i, j))
            if key not in cache:
                a, b = verts[i], verts[j]
                verts.append(norm(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2)))
                cache[key] = len(verts) - 1
            return cache[key]

        new = []
        for a, b, c in faces:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            new += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = new
    return verts, faces


def lump(builder, rng, centre, radius, squash=1.0, roughness=0.18, subdivisions=1):
    """A rough ball: an icosphere with every vertex pushed in or out at random."""
    verts, faces = icosphere(subdivisions)
    moved = []
    for v in verts:
        r = radius * (1 + rng.uniform(-roughness, roughness))
        moved.append((centre[0] + v[0] * r, centre[1] + v[1] * r * squash, centre[2] + v[2] * r))
    builder.solid(moved, faces)


def prism(builder, bottom_centre, radius_bottom, radius_top, height, sides, lean=(0.0, 0.0), turn=0.0, apex=False):
    """A tapering prism (or a pyramid with apex=True) standing on bottom_centre, its top moved by `lean`."""
    x, y, z = bottom_centre
    bottom, top = [], []
    for k in range(sides):
        a = turn + 2 * math.pi * k / sides
        bottom.append((x + radius_bottom * math.cos(a), y, z + radius_bottom * math.sin(a)))
        top.append((x + lean[0] + radius_top * math.cos(a), y + height, z + lean[1] + radius_top * math.sin(a)))
    if apex:
        verts = bottom + [(x + lean[0], y + height, z + lean[1])]
        faces = [list(range(sides))] + [[k, (k + 1) % sides, sides] for k in range(sides)]
    else:
        verts = bottom + top
        faces = [list(range(sides)), list(range(sides, 2 * sides))]
        faces += [[k, (k + 1) % sides, sides + (k + 1) % sides, sides + k] for k in range(sides)]
    builder.solid(verts, faces)


def box(builder, centre, size):
    cx, cy, cz = centre
    hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
    verts = [(cx + sx * hx, cy + sy * hy, cz + sz * hz) for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    faces = [[0, 1, 3, 2], [4, 5, 7, 6], [0, 1, 5, 4], [2, 3, 7, 6], [0, 2, 6, 4], [1, 3, 7, 5]]
    builder.solid(verts, faces)


def grass_tuft(name, seed):
    rng = random.Random(seed)
    b = MeshBuilder(name)
    blades = 7
    for k in range(blades):
        a = 2 * math.pi * k / blades + rng.uniform(-0.3, 0.3)
        r = rng.uniform(0.005, 0.03)
        base = (r * math.cos(a), 0.0, r * math.sin(a))
        h = rng.uniform(0.09, 0.17)
        lean = rng.uniform(0.02, 0.06)
        prism(b, base, 0.009, 0.0, h, 3, lean=(lean * math.cos(a), lean * math.sin(a)), turn=rng.uniform(0, 3), apex=True)
    return b


def stone(name, seed, radius):
    rng = random.Random(seed)
    b = MeshBuilder(name)
    lump(b, rng, (0.0, radius * 0.25, 0.0), radius, squash=0.6, roughness=0.22)
    return b


def bush(name, seed):
    rng = random.Random(seed)
    b = MeshBuilder(name)
    for cx, cz, r in [(0.0, 0.0, 0.32), (0.22, 0.08, 0.22), (-0.2, 0.1, 0.24), (0.05, -0.2, 0.22)]:
        lump(b, rng, (cx, r * 0.85, cz), r, squash=0.9, roughness=0.15)
    return b


def flower_stem(name):
    b = MeshBuilder(name)
    prism(b, (0.0, 0.0, 0.0), 0.006, 0.003, 0.17, 4)
    # two leaves
    prism(b, (0.0, 0.04, 0.0), 0.006, 0.0, 0.06, 3, lean=(0.04, 0.0), apex=True)
    prism(b, (0.0, 0.07, 0.0), 0.006, 0.0, 0.05, 3, lean=(-0.035, 0.01), apex=True)
    return b


def flower_head(name):
    b = MeshBuilder(name)
    y = 0.17
    petals = 5
    for k in range(petals):
        a = 2 * math.pi * k / petals
        c = (0.022 * math.cos(a), y + 0.004, 0.022 * math.sin(a))
        verts = []
        for j in range(5):
            pa = a + 2 * math.pi * j / 5
            verts.append((c[0] + 0.016 * math.cos(pa), c[1] - 0.004, c[2] + 0.016 * math.sin(pa)))
        verts.append((c[0], c[1] + 0.006, c[2]))
        faces = [[0, 1, 2, 3, 4]] + [[j, (j + 1) % 5, 5] for j in range(5)]
        b.solid(verts, faces)
    return b


def tree_trunk(name):
    b = MeshBuilder(name)
    prism(b, (0.0, 0.0, 0.0), 0.13, 0.08, 1.5, 6)
    return b


def tree_crown(name, seed):
    rng = random.Random(seed)
    b = MeshBuilder(name)
    lump(b, rng, (0.0, 1.95, 0.0), 0.85, squash=0.95, roughness=0.12)
    lump(b, rng, (0.35, 2.45, 0.1), 0.5, roughness=0.12)
    lump(b, rng, (-0.3, 2.35, -0.2), 0.5, roughness=0.12)
    return b


def fence_post(name):
    b = MeshBuilder(name)
    prism(b, (0.0, 0.0, 0.0), 0.05, 0.05, 0.62, 4, turn=math.pi / 4)
    prism(b, (0.0, 0.62, 0.0), 0.05, 0.0, 0.07, 4, turn=math.pi / 4, apex=True)
    return b


def fence_rail(name):
    # 1 m long along z, centred: copies are scaled along z to the span between two posts.
    b = MeshBuilder(name)
    box(b, (0.0, 0.0, 0.0), (0.035, 0.07, 1.0))
    return b


def boulder(name, seed):
    rng = random.Random(seed)
    b = MeshBuilder(name)
    lump(b, rng, (0.0, 0.3, 0.0), 0.6, squash=0.75, roughness=0.2)
    return b


def hedge(name, seed):
    """A trimmed hedge, 1 m long along z: an eight-sided block, its corners cut round."""
    rng = random.Random(seed)
    b = MeshBuilder(name)
    w, h, length = 0.3, 0.36, 1.0
    ring = []
    for k in range(8):
        a = math.pi / 8 + 2 * math.pi * k / 8
        ring.append((w / 2 * math.cos(a) / math.cos(math.pi / 8), h / 2 + h / 2 * math.sin(a) / math.cos(math.pi / 8)))
    segments = 4
    layers = []
    for j in range(segments + 1):
        z = -length / 2 + length * j / segments
        jitter = 1.0 + rng.uniform(-0.04, 0.04)
        layers.append([(x * jitter, max(0.0, y) * jitter, z) for x, y in ring])
    for j in range(segments):
        for k in range(8):
            a, bb = layers[j][k], layers[j][(k + 1) % 8]
            c, d = layers[j + 1][(k + 1) % 8], layers[j + 1][k]
            inside = (0.0, h / 2, (a[2] + c[2]) / 2)
            b.tri(a, bb, c, inside)
            b.tri(a, c, d, inside)
    for layer, z in ((layers[0], -1), (layers[-1], 1)):
        centre = (0.0, h / 2, layer[0][2])
        for k in range(8):
            b.tri(centre, layer[k], layer[(k + 1) % 8], (0.0, h / 2, layer[0][2] - z * 0.1))
    return b


def tall_grass(name, seed):
    """Three crossed cards 0.5 m tall textured with cut-out blades (seen from both sides)."""
    rng = random.Random(seed)
    b = MeshBuilder(name)
    w, h = 0.5, 0.5
    for k in range(3):
        a = math.pi * k / 3 + rng.uniform(-0.2, 0.2)
        dx, dz = math.cos(a) * w / 2, math.sin(a) * w / 2
        p0, p1 = (-dx, 0.0, -dz), (dx, 0.0, dz)
        p2, p3 = (dx, h, dz), (-dx, h, -dz)
        normal = (-math.sin(a), 0.0, math.cos(a))
        for side in (1, -1):
            inside = (-normal[0] * side, h / 2, -normal[2] * side)
            b.tri(p0, p1, p2, inside, uv=((0, 0), (1, 0), (1, 1)))
            b.tri(p0, p2, p3, inside, uv=((0, 0), (1, 1), (0, 1)))
    return b


def reeds(name, seed, heads=False):
    """A clump of reeds (the stems), or the brown heads of the same clump."""
    rng = random.Random(seed)
    b = MeshBuilder(name)
    for _ in range(9):
        x, z = rng.uniform(-0.12, 0.12), rng.uniform(-0.12, 0.12)
        h = rng.uniform(0.7, 1.1)
        lean = (rng.uniform(-0.06, 0.06), rng.uniform(-0.06, 0.06))
        if heads:
            if rng.random() < 0.6:
                prism(b, (x + lean[0] * 0.8, h * 0.8, z + lean[1] * 0.8), 0.018, 0.018, 0.12, 5)
        else:
            prism(b, (x, 0.0, z), 0.007, 0.003, h, 3, lean=lean)
    return b


def mushroom(name, seed, cap=False):
    rng = random.Random(seed)
    b = MeshBuilder(name)
    for cx, cz, s in [(0.0, 0.0, 1.0), (0.09, 0.05, 0.7), (-0.06, 0.08, 0.55)]:
        h = 0.09 * s
        if cap:
            verts, faces = icosphere(1)
            moved = [(cx + v[0] * 0.06 * s, h + max(v[1], -0.2) * 0.035 * s, cz + v[2] * 0.06 * s) for v in verts]
            b.solid(moved, faces)
        else:
            prism(b, (cx, 0.0, cz), 0.016 * s, 0.012 * s, h, 6)
    return b


def hoop_arch(name):
    """A croquet hoop of round wire: two legs 0.3 m high, 0.194 m apart, joined by a half circle
    of wire 24 mm thick (the colliders of the hoop template stay boxes around the same lines)."""
    m = SmoothMesh(name)
    r, half = 0.012, 0.097
    leg, sides = 0.3 - half, 10
    path = [(-half, 0.0), (-half, leg * 0.5)]
    for k in range(13):
        a = math.pi - math.pi * k / 12
        path.append((half * math.cos(a), leg + half * math.sin(a)))
    path += [(half, leg * 0.5), (half, 0.0)]
    rings = []
    for i, (x, y) in enumerate(path):
        p_prev, p_next = path[max(0, i - 1)], path[min(len(path) - 1, i + 1)]
        tx, ty = p_next[0] - p_prev[0], p_next[1] - p_prev[1]
        length = math.hypot(tx, ty)
        tx, ty = tx / length, ty / length
        nx, ny = -ty, tx  # in the hoop's plane
        ring = []
        for k in range(sides):
            a = 2 * math.pi * k / sides
            n = (nx * math.cos(a), ny * math.cos(a), math.sin(a))
            ring.append(m.vertex((x + n[0] * r, y + n[1] * r, n[2] * r), n))
        rings.append(ring)
    for i in range(len(rings) - 1):
        for k in range(sides):
            a, b = rings[i][k], rings[i][(k + 1) % sides]
            c, d = rings[i + 1][(k + 1) % sides], rings[i + 1][k]
            m.indices += [a, c, b, a, d, c]
    return m


def direction_arrow(name):
    """A flat arrow 0.3 m long lying on the lawn, pointing along +z (its tip at z = 0.15)."""
    b = MeshBuilder(name)
    t = 0.012
    shaft = [(-0.03, 0, -0.15), (0.03, 0, -0.15), (0.03, 0, 0.02), (-0.03, 0, 0.02)]
    head = [(-0.08, 0, 0.02), (0.08, 0, 0.02), (0.0, 0, 0.15)]
    for outline in (shaft, head):
        n = len(outline)
        verts = [(x, 0.0, z) for x, _, z in outline] + [(x, t, z) for x, _, z in outline]
        faces = [list(range(n)), list(range(n, 2 * n))] + [[k, (k + 1) % n, n + (k + 1) % n, n + k] for k in range(n)]
        b.solid(verts, faces)
    return b


def active_marker(name):
    """A diamond pointing down at the hoop to play next, 0.1 m tall."""
    b = MeshBuilder(name)
    ring = [(0.035 * math.cos(2 * math.pi * k / 6), 0.0, 0.035 * math.sin(2 * math.pi * k / 6)) for k in range(6)]
    verts = [(0.0, -0.06, 0.0), (0.0, 0.04, 0.0)] + ring
    faces = [[0, 2 + (k + 1) % 6, 2 + k] for k in range(6)] + [[1, 2 + k, 2 + (k + 1) % 6] for k in range(6)]
    b.solid(verts, faces)
    return b


MESHES = [
    grass_tuft("GrassTuft", 1), grass_tuft("GrassTuftDark", 2), grass_tuft("GrassTuftLight", 3),
    stone("Stone", 4, 0.1), stone("StoneDark", 5, 0.14),
    bush("Bush", 6), bush("BushDark", 7),
    flower_stem("FlowerStem"), flower_head("FlowerRed"), flower_head("FlowerWhite"), flower_head("FlowerBeige"),
    tree_trunk("TreeTrunk"), tree_crown("TreeCrown", 8), tree_crown("TreeCrownLight", 9),
    fence_post("FencePost"), fence_rail("FenceRail"),
    boulder("Boulder", 10),
    hedge("Hedge", 11), tall_grass("TallGrass", 12), reeds("Reeds", 13), reeds("ReedHeads", 13, heads=True),
    mushroom("MushroomStem", 14), mushroom("MushroomCap", 14, cap=True),
    hoop_arch("HoopArch"), direction_arrow("DirectionArrow"), active_marker("ActiveMarker"),
]


def glb(meshes):
    blob = bytearray()
    views, accessors, gl_meshes = [], [], []

    def add_view(data, target):
        while len(blob) % 4:
            blob.append(0)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target})
        blob.extend(data)
        return len(views) - 1

    for m in meshes:
        positions, normals, uvs, indices = m.flat()
        count = len(positions)
        pos_data = b"".join(struct.pack("<3f", *p) for p in positions)
        nrm_data = b"".join(struct.pack("<3f", *n) for n in normals)
        uv_data = b"".join(struct.pack("<2f", *uv) for uv in uvs)
        idx_data = b"".join(struct.pack("<H", i) for i in indices)
        lo = [min(p[k] for p in positions) for k in range(3)]
        hi = [max(p[k] for p in positions) for k in range(3)]
        base = len(accessors)
        accessors.append({"bufferView": add_view(pos_data, 34962), "componentType": 5126, "count": count, "type": "VEC3",
                          "min": lo, "max": hi})
        accessors.append({"bufferView": add_view(nrm_data, 34962), "componentType": 5126, "count": count, "type": "VEC3"})
        accessors.append({"bufferView": add_view(uv_data, 34962), "componentType": 5126, "count": count, "type": "VEC2"})
        accessors.append({"bufferView": add_view(idx_data, 34963), "componentType": 5123, "count": len(indices), "type": "SCALAR"})
        gl_meshes.append({"name": m.name, "primitives": [
            {"attributes": {"POSITION": base, "NORMAL": base + 1, "TEXCOORD_0": base + 2}, "indices": base + 3}]})
    while len(blob) % 4:
        blob.append(0)
    doc = {"asset": {"version": "2.0", "generator": "make_scenery_meshes.py"},
           "scene": 0, "scenes": [{"nodes": list(range(len(meshes)))}],
           "nodes": [{"name": m.name, "mesh": i} for i, m in enumerate(meshes)],
           "meshes": gl_meshes, "accessors": accessors, "bufferViews": views,
           "buffers": [{"byteLength": len(blob)}]}
    text = json.dumps(doc, separators=(",", ":")).encode()
    while len(text) % 4:
        text += b" "
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(blob), 0x004E4942) + bytes(blob)
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


def main():
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "models", "scenery")
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "scenery.glb"), "wb") as f:
        f.write(glb(MESHES))


if __name__ == "__main__":
    main()
