"""Building blocks of the course templates: lawn pieces, borders, hoops, sticks, zones, obstacles,
the grotto, scenery and the preview miniature, written as scene-file objects.

Frame: +x right, +y up, +z forward, metres; a heading is the compass angle of a direction in
degrees (0 is +z, 90 is +x). Every course starts at the origin and is first played along +z.
"""
import math
import random

import looks

LAWN_THICKNESS = 0.3
MEADOW_TOP = -0.02
MEADOW_MARGIN = 1.5
BORDER_THICKNESS = 0.08
BORDER_HEIGHT = 0.1  # above the lawn; a ball is 0.09 m across
BORDER_SINK = 0.05
GRID = 0.1  # lawn footprints lie on this grid
BALL_SPAWN_HEIGHT = 0.05

MAT = {
    "lawn": "materials/course/lawn.json",
    "meadow": "materials/course/meadow.json",
    "border": "materials/course/lawn_border.json",
    "cave_floor": "materials/course/cave_floor.json",
    "rock": "materials/course/rock.json",
    "rock_dark": "materials/course/rock_dark.json",
    "sand": "materials/course/sand.json",
    "boost": "materials/course/boost_strip.json",
    "arrow": "materials/course/boost_arrow.json",
    "jump": "materials/course/jump_pad.json",
    "jump_ring": "materials/course/jump_ring.json",
    "bumper": "materials/course/bumper.json",
    "bumper_top": "materials/course/bumper_top.json",
    "post": "materials/course/obstacle_wood.json",
    "wall": "materials/course/obstacle_stone.json",
    "log": "materials/course/log.json",
    "hoop": "materials/course/hoop_white.json",
    "stick_start": "materials/course/stick_start.json",
    "stick_end": "materials/course/stick_end.json",
    "pickup": "materials/course/pickup_gold.json",
}
CUSHION = "materials/course/physics/cushion.json"
BUMPER_BOUNCE = "materials/course/physics/bumper.json"


def sound(name):
    return {"template": "templates/sounds/%s.json" % name, "component": "Sound"}


# Sound pools of the course's surfaces. A ball rolling on the ground plays the ground's move sound
# (one copy however many lawn boxes it touches: they share the template); a ball hitting a border
# or an obstacle plays the more important of the two hit sounds, so wood (the ball's own knock,
# same priority) sounds like the ball and stone (the brighter tink, priority 150) like the stone.
# The ground has no hit sound: a ball crossing from one lawn box to the next would click.
GROUND_SOUNDS = {"type": "SoundPool", "MoveSound": sound("grass_rolling_sound")}
WOOD_SOUNDS = {"type": "SoundPool", "HitSound": sound("ball_hit_sound")}
STONE_SOUNDS = {"type": "SoundPool", "HitSound": sound("post_hit_sound")}

# Scenery kinds: template file name, palette colour, whether the kind casts shadows, and a material
# of its own for kinds not coloured from the palette (textured trunks, cut-out grass cards).
SCENERY = {
    "GrassTuft": ("grass_tuft", "Green2", False),
    "GrassTuftDark": ("grass_tuft_dark", "Green3", False),
    "GrassTuftLight": ("grass_tuft_light", "Green1", False),
    "Stone": ("stone", "Grey1", True),
    "StoneDark": ("stone_dark", "Grey2", True),
    "Bush": ("bush", "Green3", True),
    "BushDark": ("bush_dark", "Green4", True),
    "FlowerStem": ("flower_stem", "Green3", False),
    "FlowerRed": ("flower_red", "Red1", False),
    "FlowerWhite": ("flower_white", "White", False),
    "FlowerBeige": ("flower_beige", "Beige1", False),
    "TreeTrunk": ("tree_trunk", "Brown2", True, "materials/scenery/bark.json"),
    "TreeCrown": ("tree_crown", "Green4", True),
    "TreeCrownLight": ("tree_crown_light", "Green3", True),
    "FencePost": ("fence_post", "Brown1", True),
    "FenceRail": ("fence_rail", "Brown1", True),
    "Boulder": ("boulder", "Grey2", True),
    # Pieces of some looks only (looks.py).
    "Hedge": ("hedge", "Green4", True),
    "TallGrass": ("tall_grass", None, False, "materials/scenery/tall_grass.json"),
    "Reeds": ("reeds", "Green2", False),
    "ReedHeads": ("reed_heads", "Brown2", False),
    "MushroomStem": ("mushroom_stem", "Beige1", False),
    "MushroomCap": ("mushroom_cap", "Red1", False),
}


def r3(v):
    return [round(float(c), 4) for c in v]


def rnd(x):
    return round(float(x), 4)


def heading_vector(heading):
    a = math.radians(heading)
    return (math.sin(a), math.cos(a))


def mesh_object(name, mesh, material, position, scale, rotation=(0, 0, 0), shadows=True, layer=None):
    o = {"name": name, "position": r3(position), "scale": r3(scale),
         "components": [{"type": "MeshFilter", "Mesh": mesh},
                        {"type": "MeshRenderer", "Materials": [material], "CastShadows": shadows}]}
    if any(abs(c) > 1e-9 for c in rotation):
        o["rotation"] = r3(rotation)
    if layer:
        o["layer"] = layer
    return o


def same_wall(p, q):
    """Whether one border can run along both pieces: the same piece, or flat ones of one height and
    material. A border split where two flat lawn boxes meet leaves a seam a resting ball wedges
    into (it jitters on the two boxes' end faces and does not come to rest)."""
    return p is q or (not p.sloped and not q.sloped and p.y0 == q.y0 and p.material == q.material)


class Piece:
    """A lawn box seen from above as x0..x1 by z0..z1, its top flat at y0, or rising from y0 to y1
    along `axis` ("x" or "z")."""

    def __init__(self, x0, x1, z0, z1, y0=0.0, y1=None, axis=None, material="lawn"):
        self.x0, self.x1, self.z0, self.z1 = x0, x1, z0, z1
        self.y0 = y0
        self.y1 = y0 if y1 is None else y1
        self.axis = axis if self.y1 != self.y0 else None
        self.material = material

    @property
    def sloped(self):
        return self.axis is not None

    def slope_degrees(self):
        if not self.sloped:
            return 0.0
        run = (self.x1 - self.x0) if self.axis == "x" else (self.z1 - self.z0)
        return math.degrees(math.atan2(abs(self.y1 - self.y0), run))

    def contains(self, x, z, eps=1e-6):
        return self.x0 - eps <= x <= self.x1 + eps and self.z0 - eps <= z <= self.z1 + eps

    def height(self, x, z):
        if self.axis == "x":
            t = (x - self.x0) / (self.x1 - self.x0)
        elif self.axis == "z":
            t = (z - self.z0) / (self.z1 - self.z0)
        else:
            return self.y0
        t = min(1.0, max(0.0, t))
        return self.y0 + (self.y1 - self.y0) * t

    def box(self):
        """Position, rotation and scale of the builtin box whose top face is this piece."""
        cx, cz = (self.x0 + self.x1) / 2, (self.z0 + self.z1) / 2
        top_y = (self.y0 + self.y1) / 2
        w, l = self.x1 - self.x0, self.z1 - self.z0
        dy = self.y1 - self.y0
        if self.axis == "z":
            theta = math.atan2(dy, l)
            up = (0.0, math.cos(theta), -math.sin(theta))
            size = (w, LAWN_THICKNESS, math.hypot(l, dy))
            rot = (-math.degrees(theta), 0, 0)
        elif self.axis == "x":
            theta = math.atan2(dy, w)
            up = (-math.sin(theta), math.cos(theta), 0.0)
            size = (math.hypot(w, dy), LAWN_THICKNESS, l)
            rot = (0, 0, math.degrees(theta))
        else:
            up = (0.0, 1.0, 0.0)
            size = (w, LAWN_THICKNESS, l)
            rot = (0, 0, 0)
        h = LAWN_THICKNESS / 2
        centre = (cx - up[0] * h, top_y - up[1] * h, cz - up[2] * h)
        return centre, rot, size


class Course:
    def __init__(self, number, title, hoops_expected=None):
        self.number = number
        self.id = "%02d" % number
        self.title = title
        self.pieces = []
        self.hoops = []       # (name, x, z, heading)
        self.start = None     # (x, z)
        self.end = None
        self.ball = None      # (x, z)
        self.player = None    # (x, z, heading)
        self.pickups = []     # (x, z, points)
        self.zones = []       # dicts
        self.obstacles = []   # scene objects
        self.preview_parts = []
        self.extra_walls = []
        self.no_scenery = []  # rectangles (x0, x1, z0, z1) kept free of scenery
        self.cave = None
        self.level = {}
        self.features = ""
        self.rng = random.Random(1000 + number)
        self.look = "garden"
        self.scenery = []
        self.objects_below_scenery = []

    # -- authoring -------------------------------------------------------------------------
    def lawn(self, x0, x1, z0, z1, y=0.0, material="lawn"):
        self.pieces.append(Piece(x0, x1, z0, z1, y, material=material))

    def ramp(self, x0, x1, z0, z1, y0, y1, axis):
        self.pieces.append(Piece(x0, x1, z0, z1, y0, y1, axis))

    def ground_height(self, x, z):
        best = None
        for p in self.pieces:
            if p.contains(x, z):
                h = p.height(x, z)
                best = h if best is None else max(best, h)
        return best

    def is_lawn(self, x, z):
        return any(p.contains(x, z, eps=-1e-6) for p in self.pieces)

    def piece_at(self, x, z):
        found = None
        for p in self.pieces:
            if p.contains(x, z, eps=-1e-6):
                if found is None or p.height(x, z) > found.height(x, z):
                    found = p
        return found

    def hoop(self, x, z, heading):
        self.hoops.append(("Hoop%d" % (len(self.hoops) + 1), x, z, heading))

    def pickup(self, x, z, points=250):
        self.pickups.append((x, z, points))

    def zone(self, kind, x, z, width, length, heading, force, force_type, direction="Forward", one_way=True, pitch=0.0):
        self.zones.append({"kind": kind, "x": x, "z": z, "w": width, "l": length, "heading": heading, "force": force,
                           "force_type": force_type, "direction": direction, "one_way": one_way, "pitch": pitch})

    def post(self, x, z, radius=0.06, height=0.45):
        y = self.ground_height(x, z) or 0.0
        n = "Post%d" % (len(self.obstacles) + 1)
        self.obstacles.append({
            "name": n, "layer": "Course", "position": r3((x, y, z)),
            "components": [{"type": "CapsuleCollider", "Center": [0, rnd(height / 2), 0], "Radius": rnd(radius),
                            "Height": rnd(max(height, 2 * radius)), "Material": CUSHION}, WOOD_SOUNDS],
            "children": [mesh_object("Model", "builtin/cylinder", MAT["post"], (0, height / 2, 0),
                                     (2 * radius, height / 2, 2 * radius))]})
        self.preview_parts.append(("cyl", (x, y, z), (2 * radius, height, 2 * radius), 0.0, MAT["post"]))

    def bumper(self, x, z, radius=0.13):
        y = self.ground_height(x, z) or 0.0
        n = "Bumper%d" % (len(self.obstacles) + 1)
        height = 0.18
        self.obstacles.append({
            "name": n, "layer": "Course", "position": r3((x, y, z)),
            "components": [{"type": "CapsuleCollider", "Center": [0, 0.2, 0], "Radius": rnd(radius), "Height": 0.6,
                            "Material": BUMPER_BOUNCE}, WOOD_SOUNDS],
            "children": [mesh_object("Ring", "builtin/cylinder", MAT["bumper"], (0, height / 2, 0),
                                     (2 * radius, height / 2, 2 * radius)),
                         mesh_object("Cap", "builtin/cylinder", MAT["bumper_top"], (0, height + 0.01, 0),
                                     (2 * radius * 0.8, 0.01, 2 * radius * 0.8))]})
        self.preview_parts.append(("cyl", (x, y, z), (2 * radius, height, 2 * radius), 0.0, MAT["bumper"]))

    def wall(self, x0, z0, x1, z1, height=0.2, thickness=0.12, material="wall"):
        """A low wall standing on the lawn from (x0, z0) to (x1, z1)."""
        cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
        y = self.ground_height(cx, cz) or 0.0
        length = math.hypot(x1 - x0, z1 - z0)
        heading = math.degrees(math.atan2(x1 - x0, z1 - z0))
        n = "Wall%d" % (len(self.obstacles) + 1)
        self.obstacles.append({
            "name": n, "layer": "Course", "position": r3((cx, y, cz)), "rotation": [0, rnd(heading), 0],
            "components": [{"type": "BoxCollider", "Center": [0, rnd(height / 2 - 0.02), 0],
                            "Size": r3((thickness, height + 0.04, length)), "Material": CUSHION},
                           STONE_SOUNDS if material == "wall" else WOOD_SOUNDS],
            "children": [mesh_object("Model", "builtin/box", MAT[material], (0, height / 2 - 0.02, 0),
                                     (thickness, height + 0.04, length))]})
        self.preview_parts.append(("box", (cx, y + height / 2, cz), (thickness, height, length), heading, MAT[material]))

    def log_z(self, x, z0, z1, radius=0.06):
        """A log lying across a lane that runs along x: from (x, z0) to (x, z1)."""
        cz = (z0 + z1) / 2
        y = self.ground_height(x, cz) or 0.0
        length = z1 - z0
        n = "Log%d" % (len(self.obstacles) + 1)
        self.obstacles.append({
            "name": n, "layer": "Course", "position": r3((x, y + radius, cz)),
            "components": [{"type": "CapsuleCollider", "Radius": rnd(radius), "Height": rnd(length + 2 * radius),
                            "Direction": "Z", "Material": CUSHION}, WOOD_SOUNDS],
            "children": [mesh_object("Model", "builtin/cylinder", MAT["log"], (0, 0, 0),
                                     (2 * radius, length / 2, 2 * radius), rotation=(90, 0, 0))]})
        self.preview_parts.append(("box", (x, y + radius, cz), (2 * radius, 2 * radius, length), 0.0, MAT["log"]))

    def grotto(self):
        """The one cave of the game: a rock tunnel along +z that the lawn runs through. It stands at
        the same place in every course that has it, so that one cave ambience zone in the game
        scene serves them all."""
        x0, x1, z0, z1 = -7.8, -5.2, 8.5, 11.5
        roof = 2.4
        wall_t = 0.7
        self.cave = {"box": (x0, x1, 0.0, roof, z0, z1)}
        rock = []

        def rock_box(name, centre, size, material="rock", rotation=(0, 0, 0)):
            o = {"name": name, "layer": "Course", "position": r3(centre),
                 "components": [{"type": "BoxCollider", "Size": r3(size), "Material": CUSHION}, STONE_SOUNDS],
                 "children": [mesh_object("Model", "builtin/box", MAT[material], (0, 0, 0), size)]}
            if any(rotation):
                o["rotation"] = r3(rotation)
            rock.append(o)

        h = roof + 0.6
        # 3 mm clear of the lawn's edge, where the borders of the lanes outside end.
        # The walls run on 0.2 m past the south mouth over the ends of the borders there; at the
        # north mouth the lawn widens, so they end with the floor.
        wz0, wz1 = z0 - 0.2, z1
        rock_box("WestWall", (x0 - 0.003 - wall_t / 2, h / 2 - 0.1, (wz0 + wz1) / 2), (wall_t, h + 0.2, wz1 - wz0))
        rock_box("EastWall", (x1 + 0.003 + wall_t / 2, h / 2 - 0.1, (wz0 + wz1) / 2), (wall_t, h + 0.2, wz1 - wz0))
        rock_box("Roof", ((x0 + x1) / 2, roof + 0.3, (z0 + z1) / 2), (x1 - x0 + 2 * wall_t, 0.6, z1 - z0 + 0.4),
                 material="rock_dark")
        rock_box("Crest", ((x0 + x1) / 2 - 0.2, roof + 0.75, (z0 + z1) / 2 + 0.2), (2.6, 0.6, 2.4), rotation=(4, 18, 3))
        # The entrance arches: overhanging lintels make the mouths read as a cave from afar.
        rock_box("SouthLintel", ((x0 + x1) / 2, roof - 0.15, z0 - 0.05), (x1 - x0 + 2 * wall_t, 0.5, 0.5),
                 material="rock_dark")
        rock_box("NorthLintel", ((x0 + x1) / 2, roof - 0.15, z1 + 0.05), (x1 - x0 + 2 * wall_t, 0.5, 0.5),
                 material="rock_dark")
        self.cave["objects"] = rock
        self.cave["footprint"] = (x0 - wall_t, x1 + wall_t, z0 - 0.2, z1 + 0.2)
        self.no_scenery.append((x0 - wall_t - 0.1, x1 + wall_t + 0.1, z0 - 0.5, z1 + 0.5))
        for sx, sz in [(-8.9, 8.4), (-8.8, 11.0), (-4.1, 8.6), (-4.2, 11.3), (-8.7, 9.8), (-4.0, 10.0)]:
            self.scenery.append(("Boulder", sx, sz, self.rng.uniform(0, 360), self.rng.uniform(0.8, 1.3)))
        self.preview_parts.append(("box", (x0 - wall_t / 2, h / 2, (z0 + z1) / 2), (wall_t, h, z1 - z0), 0.0, MAT["rock"]))
        self.preview_parts.append(("box", (x1 + wall_t / 2, h / 2, (z0 + z1) / 2), (wall_t, h, z1 - z0), 0.0, MAT["rock"]))
        self.preview_parts.append(("box", ((x0 + x1) / 2, roof + 0.3, (z0 + z1) / 2), (x1 - x0 + 2 * wall_t, 0.6, z1 - z0),
                                   0.0, MAT["rock_dark"]))

    # -- derived geometry ------------------------------------------------------------------
    def bounds(self):
        x0 = min(p.x0 for p in self.pieces)
        x1 = max(p.x1 for p in self.pieces)
        z0 = min(p.z0 for p in self.pieces)
        z1 = max(p.z1 for p in self.pieces)
        if self.cave:
            fx0, fx1, fz0, fz1 = self.cave["footprint"]
            x0, x1, z0, z1 = min(x0, fx0), max(x1, fx1), min(z0, fz0), max(z1, fz1)
        return x0, x1, z0, z1

    def border_edges(self):
        """The outline of the lawn as merged straight edges: (start, end, outward normal, piece)."""
        x0, x1, z0, z1 = self.bounds()
        nx = int(round((x1 - x0) / GRID)) + 2
        nz = int(round((z1 - z0) / GRID)) + 2
        ox, oz = x0 - GRID, z0 - GRID

        def centre(i, k):
            return ox + (i + 0.5) * GRID, oz + (k + 0.5) * GRID

        cells = {}
        for i in range(nx + 1):
            for k in range(nz + 1):
                cx, cz = centre(i, k)
                p = self.piece_at(cx, cz)
                if p is not None:
                    cells[(i, k)] = p
        edges = []
        # Runs along z (cells whose east or west neighbour is not lawn), then along x.
        for normal in [(1, 0), (-1, 0), (0, 1), (0, -1)]:
            runs = {}
            for (i, k), p in cells.items():
                if (i + normal[0], k + normal[1]) in cells:
                    continue
                if normal[0] != 0:
                    line = ox + (i + (1 if normal[0] > 0 else 0)) * GRID
                    runs.setdefault(round(line, 4), []).append((k, p))
                else:
                    line = oz + (k + (1 if normal[1] > 0 else 0)) * GRID
                    runs.setdefault(round(line, 4), []).append((i, p))
            for line, items in runs.items():
                items.sort(key=lambda t: t[0])
                start = 0
                for j in range(1, len(items) + 1):
                    if j == len(items) or items[j][0] != items[j - 1][0] + 1 or not same_wall(items[j][1], items[start][1]):
                        a, b = items[start][0], items[j - 1][0] + 1
                        if normal[0] != 0:
                            p0, p1 = (line, oz + a * GRID), (line, oz + b * GRID)
                        else:
                            p0, p1 = (ox + a * GRID, line), (ox + b * GRID, line)
                        edges.append((p0, p1, normal, items[start][1]))
                        start = j
        return edges

    def border_objects(self):
        objs = []
        t = BORDER_THICKNESS
        for n, (p0, p1, normal, piece) in enumerate(self.border_edges()):
            if piece.material == "cave_floor":
                continue  # the grotto's rock walls are the border there
            along = (p1[0] - p0[0], p1[1] - p0[1])
            length = math.hypot(*along)
            d = (along[0] / length, along[1] / length)
            # Convex corners: the wall runs on by its thickness to close the corner.
            ext0 = ext1 = 0.0
            probe = GRID / 2
            if not self.is_lawn(p0[0] - d[0] * probe - normal[0] * probe, p0[1] - d[1] * probe - normal[1] * probe):
                ext0 = t
            if not self.is_lawn(p1[0] + d[0] * probe - normal[0] * probe, p1[1] + d[1] * probe - normal[1] * probe):
                ext1 = t
            inside0 = (p0[0] - normal[0] * 0.01, p0[1] - normal[1] * 0.01)
            inside1 = (p1[0] - normal[0] * 0.01, p1[1] - normal[1] * 0.01)
            h0, h1 = piece.height(*inside0), piece.height(*inside1)
            a = (p0[0] - d[0] * ext0, p0[1] - d[1] * ext0)
            b = (p1[0] + d[0] * ext1, p1[1] + d[1] * ext1)
            slope = (h1 - h0) / length
            ha, hb = h0 - slope * ext0, h1 + slope * ext1
            full = math.hypot(b[0] - a[0], b[1] - a[1])
            height = BORDER_HEIGHT + BORDER_SINK
            off = (normal[0] * t / 2, normal[1] * t / 2)
            theta = math.atan2(hb - ha, full)
            if normal[0] != 0:   # the wall runs along z
                size = (t, height, math.hypot(full, hb - ha))
                rot = (-math.degrees(theta) * (1 if d[1] > 0 else -1), 0, 0)
                up = (0.0, math.cos(theta), -math.sin(theta) * (1 if d[1] > 0 else -1))
            else:                # along x
                size = (math.hypot(full, hb - ha), height, t)
                rot = (0, 0, math.degrees(theta) * (1 if d[0] > 0 else -1))
                up = (-math.sin(theta) * (1 if d[0] > 0 else -1), math.cos(theta), 0.0)
            mid = ((a[0] + b[0]) / 2 + off[0], (ha + hb) / 2 - BORDER_SINK, (a[1] + b[1]) / 2 + off[1])
            c = (mid[0] + up[0] * height / 2, mid[1] + up[1] * height / 2, mid[2] + up[2] * height / 2)
            o = {"name": "Border%d" % (n + 1), "layer": "Course", "position": r3(c), "scale": r3(size),
                 "components": [{"type": "MeshFilter", "Mesh": "builtin/box"},
                                {"type": "MeshRenderer", "Materials": [MAT["border"]]},
                                {"type": "BoxCollider", "Material": CUSHION}, WOOD_SOUNDS]}
            if any(abs(v) > 1e-9 for v in rot):
                o["rotation"] = r3(rot)
            objs.append(o)
            self.preview_parts.append(("wallbox", c, size, rot, MAT["border"]))
        return objs

    # -- scene objects ---------------------------------------------------------------------
    def ground_objects(self):
        objs = []
        for n, p in enumerate(self.pieces):
            centre, rot, size = p.box()
            comps = [{"type": "MeshFilter", "Mesh": "builtin/box"},
                     {"type": "MeshRenderer", "Materials": [MAT[p.material]]},
                     {"type": "BoxCollider"}, GROUND_SOUNDS]
            if p.sloped:
                comps.append({"type": "TerrainBallFriction"})
            o = {"name": ("Slope%d" if p.sloped else "Lawn%d") % (n + 1), "layer": "PortableTarget",
                 "position": r3(centre), "scale": r3(size), "components": comps}
            if any(abs(v) > 1e-9 for v in rot):
                o["rotation"] = r3(rot)
            objs.append(o)
            self.preview_parts.append(("wallbox", centre, size, rot, MAT[p.material]))
        x0, x1, z0, z1 = self.bounds()
        m = MEADOW_MARGIN
        mx0, mx1, mz0, mz1 = x0 - m, x1 + m, z0 - m, z1 + m
        self.meadow = (mx0, mx1, mz0, mz1)
        objs.append({"name": "Meadow", "layer": "PortableTarget",
                     "position": r3(((mx0 + mx1) / 2, MEADOW_TOP - LAWN_THICKNESS / 2, (mz0 + mz1) / 2)),
                     "scale": r3((mx1 - mx0, LAWN_THICKNESS, mz1 - mz0)),
                     "components": [{"type": "MeshFilter", "Mesh": "builtin/box"},
                                    {"type": "MeshRenderer", "Materials": [MAT["meadow"]]},
                                    {"type": "BoxCollider"}, GROUND_SOUNDS]})
        return objs

    def zone_objects(self):
        objs = []
        names = {"Boost": "Boost", "Slow": "Sand", "Jump": "Spring"}
        counts = {}
        for z in self.zones:
            kind = z["kind"]
            counts[kind] = counts.get(kind, 0) + 1
            y = self.ground_height(z["x"], z["z"]) or 0.0
            w, l = z["w"], z["l"]
            effect = {"type": "AreaEffect", "EffectType": kind, "ForceType": z["force_type"], "Direction": z["direction"],
                      "Force": z["force"], "OneWay": z["one_way"]}
            children = []
            if kind == "Boost":
                children.append(mesh_object("Strip", "builtin/box", MAT["boost"], (0, 0.003, 0), (w, 0.004, l), shadows=False))
                count = max(1, int(l / 0.45))
                for k in range(count):
                    zz = -l / 2 + (k + 0.5) * l / count
                    children.append(mesh_object("Arrow%d" % (k + 1), "builtin/cone", MAT["arrow"], (0, 0.007, zz),
                                                (w * 0.6, min(0.3, l / count * 0.7), 0.002), rotation=(90, 0, 0),
                                                shadows=False))
            elif kind == "Slow":
                children.append(mesh_object("Sand", "builtin/box", MAT["sand"], (0, 0.003, 0), (w, 0.006, l), shadows=False))
            else:
                children.append(mesh_object("Pad", "builtin/cylinder", MAT["jump"], (0, 0.004, 0), (w, 0.004, l), shadows=False))
                children.append(mesh_object("Ring", "builtin/cylinder", MAT["jump_ring"], (0, 0.006, 0),
                                            (w * 0.55, 0.004, l * 0.55), shadows=False))
            o = {"name": "%s%d" % (names[kind], counts[kind]), "position": r3((z["x"], y, z["z"])),
                 "rotation": r3((z["pitch"], z["heading"], 0)),
                 "components": [effect, {"type": "BoxCollider", "IsTrigger": True, "Center": [0, 0.12, 0],
                                         "Size": r3((w, 0.24, l))}],
                 "children": children}
            objs.append(o)
            mat = {"Boost": MAT["boost"], "Slow": MAT["sand"], "Jump": MAT["jump"]}[kind]
            self.preview_parts.append(("box", (z["x"], y + 0.01, z["z"]), (w, 0.02, l), z["heading"], mat))
        return objs

    def path_objects(self):
        objs = []
        sx, sz = self.start
        objs.append({"name": "Start", "template": "templates/course/start_stick.json",
                     "position": r3((sx, self.ground_height(sx, sz), sz))})
        for name, x, z, heading in self.hoops:
            objs.append({"name": name, "template": "templates/course/hoop.json",
                         "position": r3((x, self.ground_height(x, z), z)), "rotation": [0, rnd((heading + 180) % 360), 0]})
        ex, ez = self.end
        objs.append({"name": "End", "template": "templates/course/end_stick.json",
                     "position": r3((ex, self.ground_height(ex, ez), ez))})
        for n, (x, z, points) in enumerate(self.pickups):
            o = {"name": "Pickup%d" % (n + 1), "template": "templates/course/pickup.json",
                 "position": r3((x, self.ground_height(x, z), z))}
            if points != 250:
                o["set"] = {"BonusPoints": {"Points": points}}
            objs.append(o)
        bx, bz = self.ball
        objs.append({"name": "BallSpawn", "position": r3((bx, self.ground_height(bx, bz) + BALL_SPAWN_HEIGHT, bz))})
        px, pz, ph = self.player
        objs.append({"name": "PlayerSpawn", "position": r3((px, self.ground_height(px, pz) or 0.0, pz)),
                     "rotation": [0, rnd(ph), 0]})
        objs.append({"name": "Path", "components": [{
            "type": "Level_Path",
            "StartStick": {"ref": "Start", "component": "Stick"},
            "EndStick": {"ref": "End", "component": "Stick"},
            "Goals": [{"ref": h[0], "component": "Goal"} for h in self.hoops]}]})
        return objs

    # -- scenery -----------------------------------------------------------------------------
    def near_lawn(self, x, z, margin):
        for p in self.pieces:
            if p.x0 - margin <= x <= p.x1 + margin and p.z0 - margin <= z <= p.z1 + margin:
                return True
        return False

    def scenery_free(self, x, z, margin):
        if self.near_lawn(x, z, margin):
            return False
        # Big scenery keeps out of the player's first view of the course.
        if margin >= 0.7 and self.player and math.hypot(x - self.player[0], z - self.player[1]) < 2.6:
            return False
        for (a, b, c, d) in self.no_scenery:
            if a <= x <= b and c <= z <= d:
                return False
        return True

    def place_scenery(self, grass=260, flowers=14, stones=26, bushes=18, trees=10):
        rng = self.rng
        mx0, mx1, mz0, mz1 = self.meadow
        inner = (mx0 + 0.25, mx1 - 0.25, mz0 + 0.25, mz1 - 0.25)

        def sample(margin, near=None, tries=400):
            for _ in range(tries):
                if near:
                    x = near[0] + rng.uniform(-near[2], near[2])
                    z = near[1] + rng.uniform(-near[2], near[2])
                else:
                    x = rng.uniform(inner[0], inner[1])
                    z = rng.uniform(inner[2], inner[3])
                if inner[0] <= x <= inner[1] and inner[2] <= z <= inner[3] and self.scenery_free(x, z, margin):
                    return x, z
            return None

        edges = self.border_edges()
        # Grass along the borders (just outside them) and scattered over the meadow.
        for k in range(grass):
            if k % 5 < 3 and edges:
                p0, p1, normal, _ = edges[rng.randrange(len(edges))]
                t = rng.random()
                off = BORDER_THICKNESS + rng.uniform(0.04, 0.5)
                x = p0[0] + (p1[0] - p0[0]) * t + normal[0] * off
                z = p0[1] + (p1[1] - p0[1]) * t + normal[1] * off
                if not (inner[0] <= x <= inner[1] and inner[2] <= z <= inner[3]) or not self.scenery_free(x, z, BORDER_THICKNESS + 0.03):
                    continue
            else:
                s = sample(0.15)
                if not s:
                    continue
                x, z = s
            kind = rng.choice(["GrassTuft", "GrassTuft", "GrassTuftDark", "GrassTuftLight"])
            self.scenery.append((kind, x, z, rng.uniform(0, 360), rng.uniform(0.8, 1.35)))
        # Flowers in small patches.
        for _ in range(flowers):
            centre = sample(0.4)
            if not centre:
                continue
            colour = rng.choice(["FlowerRed", "FlowerWhite", "FlowerBeige", "FlowerRed"])
            for _ in range(rng.randint(4, 8)):
                s = sample(0.2, near=(centre[0], centre[1], 0.35), tries=20)
                if not s:
                    continue
                yaw, scale = rng.uniform(0, 360), rng.uniform(0.85, 1.2)
                self.scenery.append(("FlowerStem", s[0], s[1], yaw, scale))
                self.scenery.append((colour, s[0], s[1], yaw, scale))
        for _ in range(stones):
            s = sample(0.2)
            if s:
                self.scenery.append((rng.choice(["Stone", "Stone", "StoneDark"]), s[0], s[1], rng.uniform(0, 360),
                                     rng.uniform(0.6, 1.5)))
        # Bushes and trees keep clear of the lawn, so they never hide the ball.
        for _ in range(bushes):
            s = sample(0.7)
            if s:
                self.scenery.append((rng.choice(["Bush", "BushDark"]), s[0], s[1], rng.uniform(0, 360), rng.uniform(0.7, 1.2)))
        placed = 0
        for _ in range(trees * 10):
            if placed >= trees:
                break
            # Trees stand near the fence, around the course.
            side = rng.randrange(4)
            if side == 0:
                x, z = rng.uniform(mx0 + 0.6, mx1 - 0.6), mz1 - rng.uniform(0.6, 1.0)
            elif side == 1:
                x, z = rng.uniform(mx0 + 0.6, mx1 - 0.6), mz0 + rng.uniform(0.6, 1.0)
            elif side == 2:
                x, z = mx0 + rng.uniform(0.6, 1.0), rng.uniform(mz0 + 0.6, mz1 - 0.6)
            else:
                x, z = mx1 - rng.uniform(0.6, 1.0), rng.uniform(mz0 + 0.6, mz1 - 0.6)
            if not self.scenery_free(x, z, 1.0):
                continue
            if any(k.startswith("TreeTrunk") and math.hypot(x - sx, z - sz) < 2.2 for k, sx, sz, _, _ in self.scenery):
                continue
            yaw, scale = rng.uniform(0, 360), rng.uniform(0.8, 1.25)
            self.scenery.append(("TreeTrunk", x, z, yaw, scale))
            self.scenery.append((rng.choice(["TreeCrown", "TreeCrownLight"]), x, z, yaw, scale))
            placed += 1
        # A fence around the meadow.
        fence = []
        corners = [(mx0 + 0.1, mz0 + 0.1), (mx1 - 0.1, mz0 + 0.1), (mx1 - 0.1, mz1 - 0.1), (mx0 + 0.1, mz1 - 0.1)]
        for c in range(4):
            a, b = corners[c], corners[(c + 1) % 4]
            length = math.hypot(b[0] - a[0], b[1] - a[1])
            spans = max(1, int(round(length / 1.6)))
            heading = math.degrees(math.atan2(b[0] - a[0], b[1] - a[1]))
            for s in range(spans):
                t0, t1 = s / spans, (s + 1) / spans
                p = (a[0] + (b[0] - a[0]) * t0, a[1] + (b[1] - a[1]) * t0)
                q = (a[0] + (b[0] - a[0]) * t1, a[1] + (b[1] - a[1]) * t1)
                fence.append(("FencePost", p[0], p[1], heading, 1.0))
                mid = ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
                fence.append(("FenceRail", mid[0], mid[1], heading, (1.0, 1.0, length / spans), 0.5))
                fence.append(("FenceRail", mid[0], mid[1], heading, (1.0, 1.0, length / spans), 0.27))
        self.scenery.extend(fence)

    def place_look_scenery(self):
        """The look's own pieces, from a seed of their own (the rest of the scenery stays put)."""
        rng = random.Random(5000 + self.number)
        mx0, mx1, mz0, mz1 = self.meadow
        inner = (mx0 + 0.3, mx1 - 0.3, mz0 + 0.3, mz1 - 0.3)

        def spot(margin, tries=300):
            for _ in range(tries):
                x, z = rng.uniform(inner[0], inner[1]), rng.uniform(inner[2], inner[3])
                if self.scenery_free(x, z, margin):
                    return x, z
            return None

        if self.look == "garden":
            # Trimmed hedges along the fence, with a gap here and there.
            for side in range(4):
                along = (mx0, mx1) if side < 2 else (mz0, mz1)
                t = along[0] + 1.2
                while t < along[1] - 1.2:
                    if rng.random() < 0.75:
                        if side < 2:
                            x, z, heading = t, (mz0 + 0.35) if side == 0 else (mz1 - 0.35), 90
                        else:
                            x, z, heading = (mx0 + 0.35) if side == 2 else (mx1 - 0.35), t, 0
                        if self.scenery_free(x, z, 0.55):
                            self.scenery.append(("Hedge", x, z, heading, rng.uniform(0.9, 1.1)))
                    t += 1.05
            for _ in range(10):
                s = spot(0.3)
                if s:
                    self.scenery.append((rng.choice(["FlowerRed", "FlowerWhite"]), s[0], s[1], rng.uniform(0, 360), 1.1))
                    self.scenery.append(("FlowerStem", s[0], s[1], rng.uniform(0, 360), 1.1))
        elif self.look == "meadow":
            for _ in range(45):
                s = spot(0.35)
                if s:
                    self.scenery.append(("TallGrass", s[0], s[1], rng.uniform(0, 360), rng.uniform(0.7, 1.3)))
            for _ in range(30):
                s = spot(0.15)
                if s:
                    yaw = rng.uniform(0, 360)
                    self.scenery.append(("FlowerStem", s[0], s[1], yaw, 1.0))
                    self.scenery.append((rng.choice(["FlowerWhite", "FlowerBeige"]), s[0], s[1], yaw, 1.0))
        elif self.look == "evening":
            # Reeds along the shore of the lake beyond the fence on the right.
            z = mz0 + 0.8
            while z < mz1 - 0.8:
                x = mx1 - rng.uniform(0.3, 0.6)
                if self.scenery_free(x, z, 0.4):
                    yaw, scale = rng.uniform(0, 360), rng.uniform(0.8, 1.2)
                    self.scenery.append(("Reeds", x, z, yaw, scale))
                    self.scenery.append(("ReedHeads", x, z, yaw, scale))
                z += rng.uniform(0.7, 1.6)
        elif self.look == "grotto":
            for _ in range(14):
                s = spot(0.25)
                if s:
                    yaw, scale = rng.uniform(0, 360), rng.uniform(0.8, 1.5)
                    self.scenery.append(("MushroomStem", s[0], s[1], yaw, scale))
                    self.scenery.append(("MushroomCap", s[0], s[1], yaw, scale))
            for _ in range(8):
                s = spot(0.8)
                if s:
                    self.scenery.append(("Boulder", s[0], s[1], rng.uniform(0, 360), rng.uniform(0.5, 0.9)))

    def look_objects(self):
        objs = [{"name": "Look", "template": "templates/looks/%s.json" % self.look}]
        if self.look == "evening":
            mx0, mx1, mz0, mz1 = self.meadow
            # Its top 1.5 cm over the lobby's field, which the game scene lays under every course.
            objs.append(mesh_object("Lake", "builtin/box", "materials/course/water.json",
                                    (mx1 + 12.0, -0.035, (mz0 + mz1) / 2), (24.0, 0.04, (mz1 - mz0) + 30.0),
                                    shadows=False))
        return objs

    def scenery_objects(self):
        objs = []
        for item in self.scenery:
            kind, x, z, yaw, scale = item[:5]
            lift = item[5] if len(item) > 5 else 0.0
            y = MEADOW_TOP + lift
            o = {"name": "c%s.%s" % (self.id, kind), "template": "templates/scenery/%s.json" % SCENERY[kind][0],
                 "position": r3((x, y, z)), "rotation": [0, rnd(yaw % 360), 0]}
            o["scale"] = r3(scale) if isinstance(scale, tuple) else rnd(scale)
            objs.append(o)
        return objs

    # -- the preview miniature -----------------------------------------------------------
    def preview_object(self):
        x0, x1, z0, z1 = self.meadow
        cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
        extent = max(x1 - x0, z1 - z0)
        k = min(0.07, 0.9 / extent)
        children = [mesh_object("Base", "builtin/box", MAT["meadow"], (0, -0.012, 0), ((x1 - x0) * k, 0.02, (z1 - z0) * k),
                                shadows=False)]
        for n, (shape, c, size, rot, mat) in enumerate(self.preview_parts):
            pos = ((c[0] - cx) * k, c[1] * k, (c[2] - cz) * k)
            sz = (size[0] * k, size[1] * k, size[2] * k)
            if shape == "wallbox":
                children.append(mesh_object("Part%d" % (n + 1), "builtin/box", mat, pos, sz, rotation=rot, shadows=False))
            elif shape == "box":
                children.append(mesh_object("Part%d" % (n + 1), "builtin/box", mat, pos, sz, rotation=(0, rot, 0), shadows=False))
            else:
                children.append(mesh_object("Part%d" % (n + 1), "builtin/cylinder", mat, (pos[0], pos[1] + sz[1] / 2, pos[2]),
                                            (sz[0], sz[1] / 2, sz[2]), shadows=False))
        hk = 2.5 * k  # hoops and sticks drawn larger than scale, or they vanish
        for name, x, z, heading in self.hoops:
            y = self.ground_height(x, z)
            children.append({"name": "Mini" + name, "template": "templates/course/hoop_model.json",
                             "position": r3(((x - cx) * k, y * k, (z - cz) * k)), "rotation": [0, rnd((heading + 180) % 360), 0],
                             "scale": rnd(hk)})
        for name, (x, z), mat in [("MiniStart", self.start, MAT["stick_start"]), ("MiniEnd", self.end, MAT["stick_end"])]:
            y = self.ground_height(x, z)
            children.append(mesh_object(name, "builtin/cylinder", mat, ((x - cx) * k, y * k + 0.25 * hk, (z - cz) * k),
                                        (0.044 * hk * 1.5, 0.25 * hk, 0.044 * hk * 1.5), shadows=False))
        for n, (x, z, _) in enumerate(self.pickups):
            y = self.ground_height(x, z)
            children.append(mesh_object("MiniPickup%d" % (n + 1), "builtin/sphere", MAT["pickup"],
                                        ((x - cx) * k, y * k + 0.1 * hk, (z - cz) * k), (0.15 * hk,) * 3, shadows=False))
        return {"name": "Preview", "position": [0, 1.4, 1.6],
                "components": [{"type": "Preview", "Speed": 10}], "children": children}

    # -- the whole template --------------------------------------------------------------
    def template(self):
        ground = self.ground_objects()
        borders = self.border_objects() + self.extra_walls
        zones = self.zone_objects()
        path = self.path_objects()
        self.place_scenery(**self.level.pop("scenery", {}))
        self.place_look_scenery()
        # The player teleports onto any lawn or meadow of the course.
        children = [{"name": "Ground", "components": [{"type": "TeleportationArea"}], "children": ground},
                    {"name": "Borders", "children": borders}]
        if self.obstacles:
            children.append({"name": "Obstacles", "children": self.obstacles})
        if zones:
            children.append({"name": "Zones", "children": zones})
        if self.cave:
            bx0, bx1, by0, by1, bz0, bz1 = self.cave["box"]
            children.append({"name": "Grotto", "children": self.cave["objects"]})
            # Marks the cave ambience zone (position: centre, scale: size); it carries nothing.
            children.append({"name": "CaveZone", "position": r3(((bx0 + bx1) / 2, (by0 + by1) / 2, (bz0 + bz1) / 2)),
                             "scale": r3((bx1 - bx0, by1 - by0, bz1 - bz0))})
        children += path
        children.append(self.preview_object())
        children.append({"name": "Scenery", "layer": "Props", "children": self.scenery_objects()})
        children += self.look_objects()
        level = {"type": "Level", "ID": self.id, "CoinMultiplier": self.level["coins"], "MinStars": self.level["min_stars"],
                 "TimeForGold": self.level["gold"], "TimeForSilver": self.level["silver"], "TimeForBronze": self.level["bronze"],
                 "LevelPath": {"ref": "Path"}, "LevelPreview": {"ref": "Preview"},
                 "BallSpawn": {"ref": "BallSpawn"}, "SpawnTransform": {"ref": "PlayerSpawn"},
                 "BonusPoints": [{"ref": "Pickup%d" % (n + 1)} for n in range(len(self.pickups))]}
        return {"object": {"name": "Course%s" % self.id, "components": [level], "children": looks.restyle(children, self.look)}}

    def path_length(self):
        pts = [self.ball, self.start] + [(h[1], h[2]) for h in self.hoops] + [self.end]
        return sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(pts, pts[1:]))
