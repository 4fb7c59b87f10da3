"""The four looks of the courses: each its own sky and light (an Environment in
templates/looks/<look>.json), palette (materials/looks/palette_<look>.json over
textures/palette_<look>.png, with every scenery template copied to templates/scenery/<look>/ to use
it), ground and border materials, and a few scenery pieces of its own. A course names its look in
make_courses.py; its template then holds a "Look" object made from the look's template, and the
game's renderer draws the course's sky and light while the course is loaded.
"""
import json
import os

# Environment fields (colours as picked, sRGB). SunAngles as an object's rotation: the sunlight
# travels along its +z, so the first angle is the sun's height above the horizon.
LOOKS = {
    "garden": {
        "Name": "Morning garden",
        "SkyZenith": "#5b97dc", "SkyHorizon": "#d3e4ef", "GroundColor": "#55803e",
        "SunAngles": [32, -58, 0], "SunColor": "#fff1dc", "SunIntensity": 2.5, "SunSize": 1.6, "SunGlow": 0.35,
        "AmbientSky": "#9fbbe0", "AmbientGround": "#6d6a4c", "AmbientIntensity": 1.0,
        "HazeDistance": 320, "Exposure": 1.0,
    },
    "meadow": {
        "Name": "Midday meadow",
        "SkyZenith": "#2f72d2", "SkyHorizon": "#c3dcf2", "GroundColor": "#5b8a3c",
        "SunAngles": [64, 24, 0], "SunColor": "#fffaf0", "SunIntensity": 2.8, "SunSize": 1.5, "SunGlow": 0.25,
        "AmbientSky": "#9ab8e6", "AmbientGround": "#74784c", "AmbientIntensity": 0.95,
        "HazeDistance": 420, "Exposure": 1.0,
    },
    "evening": {
        "Name": "Evening lakeside",
        "SkyZenith": "#40548f", "SkyHorizon": "#f3b585", "GroundColor": "#55604a",
        "SunAngles": [13, 118, 0], "SunColor": "#ffb572", "SunIntensity": 2.4, "SunSize": 2.0, "SunGlow": 0.85,
        "AmbientSky": "#8c8fbd", "AmbientGround": "#6c5140", "AmbientIntensity": 1.05,
        "HazeDistance": 220, "Exposure": 1.05,
    },
    "grotto": {
        "Name": "The grotto",
        "SkyZenith": "#6f8591", "SkyHorizon": "#cdd6d2", "GroundColor": "#56584a",
        "SunAngles": [48, -24, 0], "SunColor": "#eef0e6", "SunIntensity": 1.7, "SunSize": 1.2, "SunGlow": 0.15,
        "AmbientSky": "#b0bdbe", "AmbientGround": "#5d5e4c", "AmbientIntensity": 1.15,
        "HazeDistance": 110, "Exposure": 1.0,
    },
}

# Materials a look puts in place of the course's own (by asset path).
MATERIALS = {
    "garden": {"materials/course/lawn_border.json": "materials/course/lawn_border_painted.json"},
    "meadow": {},
    "evening": {"materials/course/lawn_border.json": "materials/course/lawn_border_dark.json",
                "materials/course/meadow.json": "materials/course/meadow_evening.json"},
    "grotto": {"materials/course/meadow.json": "materials/course/meadow_moss.json",
               "materials/course/lawn_border.json": "materials/course/lawn_border_dark.json"},
}


def look_template(look):
    env = dict(LOOKS[look])
    env["type"] = "Environment"
    return {"object": {"name": "Look", "components": [env]}}


def palette_material(look, shadows):
    m = {"shader": "Lit", "texture": "textures/palette_%s.png" % look}
    if not shadows:
        m["passes"] = {"ShadowCaster": False}
    return m


def write_looks(assets, scenery_template):
    """Writes the look templates, the looks' palette materials and their copies of the scenery
    templates. `scenery_template(material)` gives a scenery kind's template per palette material."""
    for look in LOOKS:
        for sub in ("templates/looks", "materials/looks", "templates/scenery/%s" % look):
            os.makedirs(os.path.join(assets, sub), exist_ok=True)
        with open(os.path.join(assets, "templates", "looks", look + ".json"), "w") as f:
            f.write(json.dumps(look_template(look), indent=1) + "\n")
        for shadows in (True, False):
            name = "palette_%s%s.json" % (look, "" if shadows else "_no_shadow")
            with open(os.path.join(assets, "materials", "looks", name), "w") as f:
                f.write(json.dumps(palette_material(look, shadows)) + "\n")
        for file, template in scenery_template(lambda shadows: "materials/looks/palette_%s%s.json" % (
                look, "" if shadows else "_no_shadow")):
            with open(os.path.join(assets, "templates", "scenery", look, file + ".json"), "w") as f:
                f.write(json.dumps(template, indent=1) + "\n")


def restyle(node, look):
    """The course's objects in the look: its materials, and the scenery templates of its palette."""
    if isinstance(node, dict):
        return {k: restyle(v, look) for k, v in node.items()}
    if isinstance(node, list):
        return [restyle(v, look) for v in node]
    if isinstance(node, str):
        if node in MATERIALS[look]:
            return MATERIALS[look][node]
        if node.startswith("templates/scenery/"):
            return "templates/scenery/%s/%s" % (look, node[len("templates/scenery/"):])
    return node
