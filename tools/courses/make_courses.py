#!/usr/bin/env python3
"""Writes the thirteen course templates (assets/templates/courses/courseNN.json) and the scenery
templates they use (assets/templates/scenery/*.json) from the layouts below.

Each course is laid out on the lawn grid of 0.1 m (see course_kit.py for the frame and the
pieces). Borders, the meadow, the preview miniature and the scenery are derived from the layout;
the scenery is scattered from a fixed seed per course, so a run writes the same files again.
Run it after changing a layout, then `scripts/check-courses.sh` to validate and picture them.
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from course_kit import SCENERY, Course  # noqa: E402
import looks  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")


def standard_start(c):
    """Ball 0.3 m behind the start stick, which stands just left of the ball's line so that a
    straight first stroke grazes it and rolls on; the player stands behind and to the left,
    facing along +z."""
    c.ball = (0.0, -0.3)
    c.start = (-0.06, 0.0)
    c.player = (-0.65, -0.95, 0.0)


def gate(c, hoop_index, half_width=0.2, distance=0.28, radius=0.045):
    """Two posts in front of a hoop, on its approach side: only a ball lined up passes them."""
    _, x, z, heading = c.hoops[hoop_index]
    fx, fz = math.sin(math.radians(heading)), math.cos(math.radians(heading))
    rx, rz = fz, -fx
    cx, cz = x - fx * distance, z - fz * distance
    c.post(cx + rx * half_width, cz + rz * half_width, radius=radius, height=0.32)
    c.post(cx - rx * half_width, cz - rz * half_width, radius=radius, height=0.32)


def spring_before(c, x, z, face, heading, width, clearance):
    """A jump pad in front of a step or a log whose face is `face` metres along `heading` from
    (x, z). The pad throws the ball 0.47 m up (1.3 N s on a 0.45 kg ball); its front edge lies
    `clearance` + one ball radius before the face, which lets balls from 0.65 to 2.8 m/s clear a
    0.12 m step (clearance 0.25) or a log 0.12 m thick (clearance 0.14)."""
    fx, fz = math.sin(math.radians(heading)), math.cos(math.radians(heading))
    length = 0.2
    centre = face - clearance + 0.046 + length / 2
    c.zone("Jump", x + fx * centre, z + fz * centre, width, length, heading, force=1.3, force_type="Add")


def log_with_springs(c, x, z0, z1):
    """A log across a lane that runs along +x, with a pad on each side: the ball jumps it either
    way (each pad is one-way), so a ball that jumped it beside a hoop can come back."""
    radius = 0.06
    c.log_z(x, z0, z1, radius)
    # The pads keep 0.6 m from the borders: a ball thrown up beside a border could fly over it.
    zc, width = (z0 + z1) / 2, (z1 - z0) - 1.2
    spring_before(c, 0.0, zc, x - radius, 90, width, 0.14)
    spring_before(c, 2 * x, zc, x - radius, 270, width, 0.14)


def course01():
    c = Course(1, "First Lawn")
    c.features = "tutorial: flat straight lawn"
    c.lawn(-1.2, 1.2, -1.6, 7.2)
    standard_start(c)
    c.hoop(0.0, 2.4, 0)
    c.hoop(0.0, 4.8, 0)
    c.end = (0.0, 6.3)
    c.pickup(0.45, 3.6)
    c.level = {"min_stars": 0, "coins": 1.0, "gold": 35, "silver": 60, "bronze": 90}
    return c


def course02():
    c = Course(2, "Three in a Row")
    c.features = "flat, hoops off the centre line"
    c.lawn(-1.5, 1.5, -1.6, 10.6)
    standard_start(c)
    c.hoop(0.35, 2.6, 9)
    c.hoop(-0.35, 5.3, 346)
    c.hoop(0.1, 8.0, 9)
    c.end = (0.1, 9.5)
    c.pickup(-0.9, 4.0)
    c.pickup(0.8, 6.8)
    c.level = {"min_stars": 0, "coins": 1.0, "gold": 45, "silver": 75, "bronze": 110}
    return c


def course03():
    c = Course(3, "Garden Corner")
    c.features = "flat, one bend to the right"
    c.lawn(-1.2, 1.2, -1.6, 7.6)
    c.lawn(1.2, 9.0, 5.2, 7.6)
    standard_start(c)
    c.hoop(0.0, 2.8, 0)
    c.hoop(0.9, 6.2, 45)
    c.hoop(4.6, 6.4, 90)
    c.end = (7.6, 6.4)
    c.pickup(3.0, 7.1)
    c.pickup(-0.8, 7.0)
    c.level = {"min_stars": 2, "coins": 1.0, "gold": 55, "silver": 90, "bronze": 130}
    return c


def course04():
    c = Course(4, "Zigzag")
    c.features = "flat, S-bends"
    c.lawn(-1.2, 1.2, -1.6, 5.6)
    c.lawn(1.2, 6.4, 2.8, 5.6)
    c.lawn(3.6, 6.4, 5.6, 9.8)
    c.lawn(-1.2, 6.4, 9.8, 12.6)
    standard_start(c)
    c.hoop(0.0, 2.2, 0)
    c.hoop(2.8, 4.0, 60)
    c.hoop(5.0, 8.2, 0)
    c.hoop(2.0, 11.4, 270)
    c.end = (-0.2, 11.4)
    c.pickup(4.6, 3.6)
    c.pickup(5.8, 10.8)
    c.pickup(-0.7, 12.0)
    c.level = {"min_stars": 3, "coins": 1.1, "gold": 70, "silver": 110, "bronze": 170}
    return c


def course05():
    c = Course(5, "Gentle Hill")
    c.features = "slopes of 4 degrees (TerrainBallFriction), up and back down"
    c.lawn(-1.3, 1.3, -1.6, 2.5)
    c.ramp(-1.3, 1.3, 2.5, 6.5, 0.0, 0.28, "z")
    c.lawn(-1.3, 5.3, 6.5, 9.7, 0.28)
    c.ramp(2.7, 5.3, 2.5, 6.5, 0.0, 0.28, "z")
    c.lawn(2.7, 5.3, -1.6, 2.5)
    standard_start(c)
    c.hoop(0.0, 1.5, 0)
    c.hoop(0.0, 7.6, 0)
    c.hoop(2.0, 8.6, 90)
    c.hoop(4.0, 1.2, 180)
    c.end = (4.0, -0.6)
    c.pickup(-0.8, 4.5)
    c.pickup(4.6, 4.0)
    c.pickup(3.2, 9.2)
    c.level = {"min_stars": 5, "coins": 1.1, "gold": 80, "silver": 130, "bronze": 190}
    return c


def course06():
    c = Course(6, "Terraces")
    c.features = "two ramps of 8 degrees onto terraces 0.12 m and 0.24 m up"
    c.lawn(-1.5, 1.5, -1.6, 4.0)
    c.ramp(-1.5, 1.5, 4.0, 4.9, 0.0, 0.12, "z")
    c.lawn(-1.5, 1.5, 4.9, 10.2, 0.12)
    c.ramp(1.5, 2.4, 7.6, 10.2, 0.12, 0.24, "x")
    c.lawn(2.4, 5.6, 3.0, 10.2, 0.24)
    standard_start(c)
    c.hoop(0.0, 2.0, 0)
    c.hoop(0.0, 6.6, 0)
    c.hoop(0.6, 8.9, 90)
    c.hoop(3.6, 8.9, 90)
    c.end = (4.0, 4.2)
    c.pickup(1.0, 6.0)
    c.pickup(5.0, 6.0)
    c.level = {"min_stars": 7, "coins": 1.2, "gold": 75, "silver": 120, "bronze": 180}
    return c


def course07():
    c = Course(7, "Speed Strips")
    c.features = "boost strips (one-way): a push down the long lane, a lift up a 8.5 degree ramp, a straightener"
    c.lawn(-1.3, 1.3, -1.6, 8.5)
    c.ramp(-1.3, 1.3, 8.5, 10.5, 0.0, 0.3, "z")
    c.lawn(-1.3, 5.4, 10.5, 14.0, 0.3)
    standard_start(c)
    c.hoop(0.0, 2.0, 0)
    c.zone("Boost", 0.0, 4.2, 0.7, 1.2, 0, force=0.6, force_type="Add")
    c.hoop(0.0, 7.2, 0)
    c.zone("Boost", 0.0, 9.4, 0.8, 1.6, 0, force=0.9, force_type="Add", pitch=-math.degrees(math.atan2(0.3, 2.0)))
    c.hoop(0.0, 11.6, 0)
    c.hoop(2.2, 12.9, 90)
    c.zone("Boost", 3.25, 12.9, 0.6, 0.4, 90, force=1.2, force_type="Multiply")
    c.hoop(4.3, 12.9, 90)
    c.end = (4.6, 11.2)
    c.pickup(0.5, 5.6)
    c.pickup(-0.8, 12.6)
    c.pickup(4.8, 13.5)
    c.level = {"min_stars": 9, "coins": 1.2, "gold": 80, "silver": 130, "bronze": 190}
    return c


def course08():
    c = Course(8, "Sand Traps")
    c.features = "sand patches (slow zones) beside the lines, a bunker across the last lane"
    c.lawn(-1.5, 1.5, -1.6, 8.2)
    c.lawn(1.5, 7.5, 5.4, 8.2)
    c.lawn(4.5, 7.5, -1.6, 5.4)
    standard_start(c)
    c.hoop(0.0, 2.0, 0)
    c.zone("Slow", -0.8, 3.6, 1.3, 0.8, 0, force=1.5, force_type="Add", one_way=False)
    c.hoop(0.0, 6.0, 0)
    c.hoop(3.0, 6.8, 90)
    c.zone("Slow", 3.0, 5.85, 1.2, 0.6, 90, force=1.5, force_type="Add", one_way=False)
    c.zone("Slow", 3.0, 7.8, 0.8, 0.7, 90, force=1.5, force_type="Add", one_way=False)
    c.hoop(6.0, 4.6, 180)
    c.zone("Slow", 6.0, 2.6, 3.0, 0.7, 0, force=1.0, force_type="Add", one_way=False)
    c.hoop(6.0, 0.8, 180)
    c.end = (6.0, -0.8)
    c.pickup(-1.0, 3.6)
    c.pickup(1.0, 7.6)
    c.pickup(7.0, 2.6)
    c.level = {"min_stars": 11, "coins": 1.2, "gold": 85, "silver": 135, "bronze": 200}
    return c


def course09():
    c = Course(9, "Springboards")
    c.features = "jump pads (one-way) onto two 0.12 m steps and over a log"
    c.lawn(-1.3, 1.3, -1.6, 4.0)
    c.lawn(-1.3, 1.3, 4.0, 9.0, 0.12)
    c.lawn(-1.3, 6.8, 9.0, 12.0, 0.24)
    standard_start(c)
    c.hoop(0.0, 2.0, 0)
    spring_before(c, 0.0, 0.0, 4.0, 0, 1.0, 0.25)
    c.hoop(0.0, 6.2, 0)
    spring_before(c, 0.0, 0.0, 9.0, 0, 1.0, 0.25)
    c.hoop(0.0, 10.4, 0)
    c.hoop(2.2, 10.9, 90)
    log_with_springs(c, 3.8, 9.0, 12.0)
    c.hoop(5.4, 10.9, 90)
    c.end = (6.2, 9.8)
    c.pickup(0.9, 6.8)
    c.pickup(4.6, 11.6)
    c.pickup(-0.9, 11.4)
    c.level = {"min_stars": 13, "coins": 1.3, "gold": 80, "silver": 130, "bronze": 190}
    return c


def course10():
    c = Course(10, "The Grotto")
    c.features = "a rock tunnel with a hoop inside (cave ambience zone)"
    c.lawn(-1.2, 1.2, -1.6, 4.6)
    c.lawn(-7.8, -1.2, 2.2, 4.6)
    c.lawn(-7.8, -4.4, 4.6, 8.5)
    c.lawn(-7.8, -5.2, 8.5, 11.5, material="cave_floor")
    c.lawn(-7.8, 0.4, 11.5, 14.2)
    c.grotto()
    standard_start(c)
    c.hoop(0.0, 1.4, 0)
    c.hoop(-3.0, 3.4, 270)
    c.hoop(-6.5, 6.6, 0)
    c.hoop(-6.5, 10.0, 0)
    c.hoop(-4.2, 13.2, 60)
    c.end = (-1.0, 13.4)
    c.pickup(-4.9, 3.0)
    c.pickup(-6.5, 9.0)
    c.pickup(-2.0, 14.0)
    c.level = {"min_stars": 15, "coins": 1.3, "gold": 85, "silver": 135, "bronze": 200}
    return c


def course11():
    c = Course(11, "Narrow Gates")
    c.features = "hoops turned against the lane, gate posts in front of them"
    c.lawn(-2.0, 2.0, -1.6, 9.0)
    c.lawn(-2.0, 7.2, 9.0, 13.2)
    standard_start(c)
    c.hoop(0.0, 2.4, 0)
    gate(c, 0)
    c.hoop(-1.0, 5.0, 315)
    gate(c, 1)
    c.hoop(0.9, 7.4, 45)
    gate(c, 2)
    c.hoop(1.2, 10.8, 45)
    gate(c, 3)
    c.hoop(3.8, 11.9, 90)
    gate(c, 4)
    c.hoop(5.9, 10.6, 135)
    gate(c, 5)
    c.end = (6.4, 9.6)
    c.pickup(1.5, 4.2)
    c.pickup(-1.4, 8.2)
    c.pickup(3.0, 12.7)
    c.level = {"min_stars": 17, "coins": 1.4, "gold": 95, "silver": 150, "bronze": 220}
    return c


def course12():
    c = Course(12, "Bumper Park")
    c.features = "obstacles: low walls, posts and springy bumpers"
    c.lawn(-1.8, 1.8, -1.6, 6.2)
    c.lawn(-1.8, 6.4, 6.2, 9.8)
    c.lawn(2.8, 6.4, 9.8, 16.4)
    standard_start(c)
    c.hoop(0.0, 2.2, 0)
    c.wall(-1.8, 3.6, -0.55, 3.6)
    c.wall(0.55, 4.5, 1.8, 4.5)
    c.hoop(0.0, 5.6, 0)
    c.bumper(1.2, 6.6)
    c.bumper(-1.0, 8.8)
    c.hoop(2.4, 8.0, 90)
    c.post(3.4, 7.2)
    c.post(3.4, 8.8)
    c.bumper(6.0, 6.6)
    c.hoop(4.6, 10.6, 20)
    c.wall(2.8, 12.4, 3.9, 12.4)
    c.wall(5.3, 12.4, 6.4, 12.4)
    c.bumper(3.5, 11.2)
    c.hoop(4.6, 13.6, 0)
    c.bumper(3.4, 14.8)
    c.bumper(5.8, 14.8)
    c.hoop(4.6, 15.3, 0)
    c.end = (3.5, 16.0)
    c.pickup(-1.2, 5.0)
    c.pickup(5.9, 8.9)
    c.pickup(6.0, 11.6)
    c.level = {"min_stars": 19, "coins": 1.4, "gold": 100, "silver": 160, "bronze": 240}
    return c


def course13():
    c = Course(13, "Grand Tour")
    c.features = "a hill (TerrainBallFriction) with a boost strip, sand, the grotto, a bumper, a jump over a log"
    c.lawn(-1.3, 1.3, -1.6, 2.5)
    c.ramp(-1.3, 1.3, 2.5, 5.5, 0.0, 0.2, "z")
    c.lawn(-1.3, 1.3, 5.5, 7.8, 0.2)
    c.ramp(-3.6, -1.3, 5.5, 7.8, 0.0, 0.2, "x")
    c.lawn(-7.8, -3.6, 5.5, 7.8)
    c.lawn(-7.8, -5.2, 7.8, 8.5)
    c.lawn(-7.8, -5.2, 8.5, 11.5, material="cave_floor")
    c.lawn(-7.8, 3.0, 11.5, 13.9)
    c.lawn(3.0, 5.6, 8.0, 13.9)
    c.grotto()
    standard_start(c)
    c.hoop(0.0, 1.6, 0)
    c.zone("Boost", 0.0, 4.0, 0.8, 2.6, 0, force=0.4, force_type="Add", pitch=-math.degrees(math.atan2(0.2, 3.0)))
    c.hoop(0.0, 6.6, 0)
    c.hoop(-4.8, 6.65, 270)
    c.zone("Slow", -4.1, 7.35, 0.8, 0.7, 270, force=1.5, force_type="Add", one_way=False)
    c.hoop(-6.5, 10.0, 0)
    c.hoop(-3.6, 12.4, 90)
    c.bumper(-1.6, 13.4)
    c.hoop(0.4, 12.4, 90)
    log_with_springs(c, 1.8, 11.5, 13.9)
    c.hoop(4.3, 10.4, 180)
    c.end = (4.3, 8.9)
    c.pickup(0.8, 4.0)
    c.pickup(-6.0, 6.2)
    c.pickup(-5.8, 12.9)
    c.pickup(4.9, 12.9)
    c.level = {"min_stars": 21, "coins": 1.5, "gold": 125, "silver": 200, "bronze": 300}
    return c


COURSES = [course01, course02, course03, course04, course05, course06, course07, course08, course09, course10,
           course11, course12, course13]

# The look of each course (looks.py), by number.
LOOK_OF = {1: "garden", 2: "garden", 3: "garden", 4: "meadow", 5: "meadow", 6: "meadow", 7: "meadow", 8: "evening",
           9: "evening", 10: "grotto", 11: "garden", 12: "evening", 13: "grotto"}


def dump_object(o, indent):
    """Objects with children are spread over lines; leaves stay on one line."""
    pad = " " * indent
    if "children" not in o:
        return pad + json.dumps(o, separators=(", ", ": "))
    head = {k: v for k, v in o.items() if k != "children"}
    inner = json.dumps(head, separators=(", ", ": "))[:-1]
    lines = [pad + inner + (", " if head else "") + '"children": [']
    kids = [dump_object(k, indent + 2) for k in o["children"]]
    lines.append(",\n".join(kids))
    lines.append(pad + "]}")
    return "\n".join(lines)


def scenery_templates(palette):
    """(file name, template) of every scenery kind; `palette(shadows)` names the palette material."""
    for mesh, (file, colour, shadows, *own) in SCENERY.items():
        material = own[0] if own else palette(shadows)
        components = [{"type": "MeshFilter", "Mesh": "models/scenery/scenery.glb#" + mesh},
                      {"type": "MeshRenderer", "Materials": [material], "CastShadows": shadows}]
        if colour and not own:
            components.append({"type": "MeshColor", "Color": colour})
        components.append({"type": "Instancing"})
        yield file, {"object": {"name": mesh, "layer": "Props", "components": components}}


def write_scenery_templates():
    out = os.path.join(ASSETS, "templates", "scenery")
    os.makedirs(out, exist_ok=True)
    for file, t in scenery_templates(lambda shadows: "materials/palette.json" if shadows else "materials/scenery/palette_no_shadow.json"):
        with open(os.path.join(out, file + ".json"), "w") as f:
            f.write(json.dumps(t, indent=1) + "\n")
    looks.write_looks(ASSETS, scenery_templates)


def main():
    write_scenery_templates()
    out = os.path.join(ASSETS, "templates", "courses")
    table = []
    for make in COURSES:
        c = make()
        c.look = LOOK_OF[c.number]
        t = c.template()
        path = os.path.join(out, "course%s.json" % c.id)
        with open(path, "w") as f:
            f.write('{"object":\n' + dump_object(t["object"], 1) + "\n}\n")
        table.append((c.id, c.title, c.path_length(), len(c.hoops), c.features, c.level, c.cave))
    for row in table:
        cid, title, length, hoops, features, level, cave = row
        print("%s %-16s %5.1f m %d hoops min %2d gold %3d silver %3d bronze %3d coins %.1f  %s%s" % (
            cid, title, length, hoops, level["min_stars"], level["gold"], level["silver"], level["bronze"],
            level["coins"], features, "  cave %s" % (cave["box"],) if cave else ""))


if __name__ == "__main__":
    main()
