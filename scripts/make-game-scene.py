#!/usr/bin/env python3
"""Writes the game scene (assets/scenes/Game.json) and the loading scene (assets/scenes/Loading.json).

The game scene holds the managers, the player's rig, the menu with the catalogue, the sounds and
the cave ambience zone, the fading plane, the sun, the lawn around the courses with trees and a
few props the player can pick up. Edit this script rather than the JSON."""
import json
import math
import random
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCENES = ROOT / "assets" / "scenes"
MENU = ROOT / "assets" / "templates" / "menu" / "Menu.json"


def sound(name):
    return {"template": f"templates/sounds/{name}.json", "component": "Sound"}


def comp(type_, **fields):
    d = {"type": type_}
    d.update(fields)
    return d


COURSES = [f"course{n:02d}" for n in range(1, 14)]

# id, kind, number, stars, coins, pre-unlocked/equipped, template, the shop's name and line (how it
# plays: the figures of docs/tuning.md)
CATALOGUE = [
    ("racket_standard", "Racket", 1, 0, 0, True, "templates/rackets/racket_standard.json",
     "Standard racket", "0.95 m, a 23 cm head of 1.3 kg: the all-rounder"),
    ("racket_long", "Racket", 2, 6, 150, False, "templates/rackets/racket_long.json",
     "Long racket", "1.00 m, the biggest head (26 cm, 1.5 kg): the ball is easy to meet"),
    ("racket_short", "Racket", 3, 15, 400, False, "templates/rackets/racket_short.json",
     "Short racket", "0.90 m, a small 20 cm head of 1.1 kg: light and exact"),
    ("ball_wood", "Ball", 1, 0, 0, True, "templates/balls/ball_wood.json",
     "Wooden ball", "0.43 kg, bounce 0.6: the steady one"),
    ("ball_composite", "Ball", 2, 3, 80, False, "templates/balls/ball_composite.json",
     "Composite ball", "0.45 kg, bounce 0.7: rolls a tenth further than wood"),
    ("ball_rubber", "Ball", 3, 8, 200, False, "templates/balls/ball_rubber.json",
     "Rubber ball", "0.40 kg, bounce 0.85: lively off posts, stops a fifth sooner"),
    ("ball_stone", "Ball", 4, 14, 350, False, "templates/balls/ball_stone.json",
     "Stone ball", "0.45 kg, bounce 0.4: dull off posts, rolls the furthest"),
    ("ball_champion", "Ball", 5, 24, 900, False, "templates/balls/ball_champion.json",
     "Champion ball", "0.45 kg, bounce 0.7: the composite's roll, in gold"),
]


def catalogue_objects():
    items = []
    for id_, kind, number, stars, coins, pre, template, name, line in CATALOGUE:
        items.append({
            "name": id_,
            "components": [comp(
                "Equipment", ID=id_, Number=number, RequiredStars=stars, RequiredCoins=coins,
                PreUnlocked=pre, PreEquipped=pre,
                Template={"template": template, "component": kind},
                PreviewSprite=f"sprites/equipment/{id_}.png", Type=kind, DisplayName=name, Description=line)]})
    return items


def lobby_scenery():
    """Trees, bushes and stones around the lawn, beyond the courses, drawn instanced."""
    rng = random.Random(2026)
    objects = []

    def place(kind, x, z, yaw, scale):
        objects.append({"name": f"lobby.{kind}", "template": f"templates/scenery/{kind_files[kind]}.json",
                        "position": [round(x, 3), 0, round(z, 3)], "rotation": [0, round(yaw, 2), 0],
                        "scale": round(scale, 3)})

    kind_files = {"TreeTrunk": "tree_trunk", "TreeCrown": "tree_crown", "TreeCrownLight": "tree_crown_light",
                  "Bush": "bush", "BushDark": "bush_dark", "Boulder": "boulder", "Stone": "stone"}
    for i in range(44):
        angle = i / 44 * 2 * math.pi + rng.uniform(-0.05, 0.05)
        radius = rng.uniform(30, 42)
        x, z = math.cos(angle) * radius, 8 + math.sin(angle) * radius
        scale = rng.uniform(1.6, 2.6)
        yaw = rng.uniform(0, 360)
        place("TreeTrunk", x, z, yaw, scale)
        place("TreeCrown" if i % 3 else "TreeCrownLight", x, z, yaw, scale)
    for i in range(40):
        angle = rng.uniform(0, 2 * math.pi)
        radius = rng.uniform(22, 30)
        place("Bush" if i % 2 else "BushDark", math.cos(angle) * radius, 8 + math.sin(angle) * radius,
              rng.uniform(0, 360), rng.uniform(1.2, 2.0))
    for i in range(24):
        angle = rng.uniform(0, 2 * math.pi)
        radius = rng.uniform(20, 34)
        place("Boulder" if i % 3 == 0 else "Stone", math.cos(angle) * radius, 8 + math.sin(angle) * radius,
              rng.uniform(0, 360), rng.uniform(1.0, 2.5))
    return objects


def prop(name, mesh, scale, position, collider, material, mass):
    return {
        "name": name, "layer": "Props", "position": position,
        "components": [
            comp("Rigidbody", Mass=mass),
            collider,
            comp("Interactable"),
        ],
        "children": [{"name": "Model", "scale": scale, "components": [
            comp("MeshFilter", Mesh=mesh), comp("MeshRenderer", Materials=[material])]}]}


def menu_event_triggers():
    """Every pointer event trigger of the menu template, as references from this scene (where the
    template's copy is named "Menu"): the controllers give hover and click feedback on these; rows
    the panels make later join in code. Run scripts/make-menu-template.py first when the menu
    changes."""
    refs = []

    def walk(node, path):
        if any(c.get("type") == "PointerEventTrigger" for c in node.get("components", [])):
            refs.append({"ref": path, "component": "PointerEventTrigger"})
        for child in node.get("children", []):
            walk(child, f"{path}/{child['name']}")

    walk(json.loads(MENU.read_text())["object"], "Menu")
    return refs


def game_scene():
    camera = {"ref": "Rig/CameraOffset/Main Camera"}
    objects = [
        {"name": "Sun", "rotation": [50, 150, 0],
         "components": [comp("Light", Intensity=1.0, Shadows=True, ShadowStrength=0.7)]},
        # The lobby's sky and light (a course brings its own while it is loaded).
        {"name": "Look", "template": "templates/looks/garden.json"},
        {"name": "Field", "position": [0, -0.03, 8], "scale": 12,
         "components": [
             comp("MeshFilter", Mesh="builtin/plane"),
             comp("MeshRenderer", Materials=["materials/course/meadow.json"], CastShadows=False),
             comp("BoxCollider", Center=[0, -0.01, 0], Size=[10, 0.02, 10]),
             comp("TeleportationArea")]},
        {"name": "Scenery", "children": lobby_scenery()},
        {"name": "Table", "position": [1.3, 0, -3.2],
         "children": [
             {"name": "Top", "position": [0, 0.72, 0], "scale": [0.9, 0.05, 0.5],
              "components": [comp("MeshFilter", Mesh="builtin/box"),
                             comp("MeshRenderer", Materials=["materials/racket_wood.json"]),
                             comp("BoxCollider")]},
             {"name": "Leg", "position": [0, 0.35, 0], "scale": [0.08, 0.35, 0.08],
              "components": [comp("MeshFilter", Mesh="builtin/cylinder"),
                             comp("MeshRenderer", Materials=["materials/racket_dark_wood.json"]),
                             comp("CapsuleCollider", Radius=0.5, Height=2)]}]},
        prop("ToyBall", "builtin/sphere", 0.12, [1.05, 0.82, -3.2], comp("SphereCollider", Radius=0.06),
             "materials/ball_rubber.json", 0.2),
        prop("Block", "builtin/box", 0.1, [1.3, 0.80, -3.15], comp("BoxCollider", Size=[0.1, 0.1, 0.1]),
             "materials/racket_wood.json", 0.3),
        prop("Cone", "builtin/cone", 0.12, [1.55, 0.81, -3.25], comp("BoxCollider", Size=[0.1, 0.12, 0.1]),
             "materials/ball_champion.json", 0.15),
        {"name": "GameManager",
         "components": [comp(
             "GameManager",
             FadingPlane={"ref": "FadingPlane", "component": "MeshRenderer"},
             FadingSpeed=1,
             GoalPointsCurve=[[0, 1.2], [1, 1], [2, 0.8], [3, 0.55], [4, 0.45], [5, 0.35], [6, 0.3], [7, 0.25], [8, 0.2]],
             Levels=[{"template": f"templates/courses/{c}.json", "component": "Level"} for c in COURSES],
             Equipment=[{"ref": f"Menu/Catalogue/{item[0]}", "component": "Equipment"} for item in CATALOGUE],
             CameraOffset={"ref": "Rig/CameraOffset"})]},
        {"name": "Rig", "template": "templates/player/XRRig.json", "position": [0, 0, -3.6],
         "set": {"ControllerSystem": {"EventTriggers": menu_event_triggers()}}},
        {"name": "Menu", "template": "templates/menu/Menu.json",
         "set": {"UIHandler": {"AttachTransform": camera},
                 "Canvas/Equipment:UI.Panels.Equipment": {"controllerSystem": {"ref": "Rig", "component": "ControllerSystem"}}},
         "children": [{"name": "Catalogue", "children": catalogue_objects()}]},
        {"name": "Sounds",
         "components": [comp(
             "SoundManager", VRCamera=camera, CaveAmbienceZone={"ref": "CaveZone"},
             MusicSound=sound("music"), BirdsSound=sound("ambience_birds"), CaveSound=sound("ambience_cave_drips"),
             AmbienceSounds=[sound("ambience_birds"), sound("ambience_wind"), sound("music")],
             CaveAmbienceSounds=[sound("ambience_cave_drips")],
             GoalSound=sound("goal_sound"), TeleportSound=sound("teleport_sound"),
             LevelCompletedSound=sound("level_completed_sound"), HoverSound=sound("hover_sound"),
             ClickSound=sound("click_sound"), SpawnRacketSound=sound("spawn_racket_sound"),
             Star1Sound=sound("star1_sound"), Star2Sound=sound("star2_sound"), Star3Sound=sound("star3_sound"),
             SuccessFanfair=sound("success_fanfare"), CountingSound=sound("counting_sound"),
             CoinSmashSound=sound("coin_smash_sound"), BonusPointsSound=sound("bonus_points_sound"),
             PerfectShotSound=sound("perfect_shot_sound"))]},
        # The grotto of courses 10 and 13: inside it the cave ambience plays instead of the meadow's.
        {"name": "CaveZone", "layer": "Ignore Raycast",
         "components": [comp("BoxCollider", IsTrigger=True, Center=[-6.5, 1.2, 10.0], Size=[2.6, 2.4, 3.0])]},
        # Covers the view at start-up and fades away once the headset is ready; it stays just in
        # front of the head.
        {"name": "FadingPlane", "scale": 3,
         "components": [
             comp("MeshFilter", Mesh="builtin/quad"),
             comp("MeshRenderer", Materials=["materials/fading_plane.json"], CastShadows=False),
             comp("Facing", FaceMainCamera=True, FollowTarget=True, Distance=0.12)]},
        # The ghost of a round the player chose to play against: a see-through ball and racket.
        {"name": "Ghost", "components": [comp("Ghost")]},
    ]
    return {"settings": {"fixedTimestep": 1 / 90}, "objects": objects}


def loading_scene():
    return {"objects": [
        # The first frame of the run draws at half the eye-texture resolution, every later one at
        # full resolution.
        {"name": "Camera", "tag": "MainCamera", "position": [0, 1.6, 0],
         "components": [comp("Camera", FieldOfView=70, ClearColor="#101820"), comp("AAFix")]},
        {"name": "Label", "position": [0, 1.6, 2],
         "components": [comp("TextLabel", Text="Loading... 0%", FontSize=0.12, Color="#e8eef4", Alignment="Center"),
                        comp("LoadingGameScene")]},
    ]}


def write(path, doc):
    path.write_text(json.dumps(doc, indent=1) + "\n")


if __name__ == "__main__":
    write(SCENES / "Game.json", game_scene())
    write(SCENES / "Loading.json", loading_scene())
