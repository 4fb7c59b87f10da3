#!/usr/bin/env python3
"""Writes assets/models/scenery/scenery.glb: the low-polygon meshes that dress the courses.

One named mesh per scenery kind and colour (MeshColor colours a whole shared mesh, so two stone
colours need two meshes). Every mesh stands on its origin (y = 0 is the ground), is flat shaded
(three vertices per triangle) and is written in glTF's own frame (right-handed, counter-clockwise
front faces); the game's loader mirrors it into the game's frame. UVs are written at the palette's
centre and replaced by MeshColor when the game loads. Standard library only; the shapes come from
a fixed random seed, so the file is the same on every run.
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

    def tri(self, a, b, c, inside):
        n = cross(sub(b, a), sub(c, a))
        centroid = ((a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3)
        if dot(n, sub(centroid, inside)) < 0:
            b, c = c, b
        self.triangles.append((a, b, c))

    def solid(self, vertices, faces):
        cx = sum(v[0] for v in vertices) / len(vertices)
        cy = sum(v[1] for v in vertices) / len(vertices)
        cz = sum(v[2] for v in vertices) / len(vertices)
        for f in faces:
            for k in range(1, len(f) - 1):
                self.tri(vertices[f[0]], vertices[f[k]], vertices[f[k + 1]], (cx, cy, cz))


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


MESHES = [
    grass_tuft("GrassTuft", 1), grass_tuft("GrassTuftDark", 2), grass_tuft("GrassTuftLight", 3),
    stone("Stone", 4, 0.1), stone("StoneDark", 5, 0.14),
    bush("Bush", 6), bush("BushDark", 7),
    flower_stem("FlowerStem"), flower_head("FlowerRed"), flower_head("FlowerWhite"), flower_head("FlowerBeige"),
    tree_trunk("TreeTrunk"), tree_crown("TreeCrown", 8), tree_crown("TreeCrownLight", 9),
    fence_post("FencePost"), fence_rail("FenceRail"),
    boulder("Boulder", 10),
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
        positions, normals = [], []
        for a, b, c in m.triangles:
            n = norm(cross(sub(b, a), sub(c, a)))
            positions += [a, b, c]
            normals += [n, n, n]
        count = len(positions)
        pos_data = b"".join(struct.pack("<3f", *p) for p in positions)
        nrm_data = b"".join(struct.pack("<3f", *n) for n in normals)
        uv_data = struct.pack("<2f", 0.5, 0.5) * count
        idx_data = b"".join(struct.pack("<H", i) for i in range(count))
        lo = [min(p[k] for p in positions) for k in range(3)]
        hi = [max(p[k] for p in positions) for k in range(3)]
        base = len(accessors)
        accessors.append({"bufferView": add_view(pos_data, 34962), "componentType": 5126, "count": count, "type": "VEC3",
                          "min": lo, "max": hi})
        accessors.append({"bufferView": add_view(nrm_data, 34962), "componentType": 5126, "count": count, "type": "VEC3"})
        accessors.append({"bufferView": add_view(uv_data, 34962), "componentType": 5126, "count": count, "type": "VEC2"})
        accessors.append({"bufferView": add_view(idx_data, 34963), "componentType": 5123, "count": count, "type": "SCALAR"})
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
