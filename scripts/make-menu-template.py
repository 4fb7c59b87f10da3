#!/usr/bin/env python3
"""Writes the menu as template files under assets/templates/menu/:

  Menu.json            the menu root (UIHandler), its canvas with the nine panels and their widgets
                       and bindings, and the in-game display (Hud)
  RankEntry.json       one leaderboard row of the level details
  EquipmentEntry.json  one row of the equipment shop

The files are generated so that the nine panels share one look (backgrounds, buttons, sliders,
rows) and so that every binding names a widget by its place; edit this script and run it again
rather than the JSON. Canvas units: the canvas is 1600 x 1000 units of 1.5 mm (2.4 m x 1.5 m),
x to the right and y up from its centre. Standard library only.
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "templates", "menu")

WHITE = [1, 1, 1, 1]
MUTED = [0.72, 0.78, 0.88, 1]
GOLD = [1.0, 0.84, 0.36, 1]
BACKGROUND = [0.09, 0.13, 0.21, 1]
CARD = [0.15, 0.21, 0.32, 1]
ROW = [0.22, 0.29, 0.42, 1]
ACCENT = [0.17, 0.60, 0.52, 1]
SECONDARY = [0.29, 0.38, 0.53, 1]
DANGER = [0.72, 0.29, 0.27, 1]
INK = [0.08, 0.11, 0.18, 1]

CANVAS = (1600, 1000)


# ---- a small tree of objects that knows its paths ----

class Node:
    def __init__(self, name, rect=None, components=(), children=(), active=True, position=None, scale=None):
        self.name = name
        self.rect = rect
        self.components = list(components)
        self.children = []
        self.parent = None
        self.active = active
        self.position = position
        self.scale = scale
        for c in children:
            self.add(c)

    def add(self, child):
        child.parent = self
        self.children.append(child)
        return child

    def path(self):
        """The path from below the template's root ('.' for the root itself)."""
        names = []
        n = self
        while n.parent is not None:
            names.append(n.name)
            n = n.parent
        return "/".join(reversed(names)) if names else "."

    def to_json(self):
        j = {"name": self.name}
        if not self.active:
            j["active"] = False
        if self.position is not None:
            j["position"] = self.position
        if self.scale is not None:
            j["scale"] = self.scale
        comps = []
        if self.rect is not None:
            comps.append(self.rect)
        comps += [resolve(c) for c in self.components]
        if comps:
            j["components"] = comps
        if self.children:
            j["children"] = [c.to_json() for c in self.children]
        return j


class Ref:
    """A reference to a node's object, or to one of its components."""
    def __init__(self, node, component=None):
        self.node, self.component = node, component


def resolve(value):
    if isinstance(value, Ref):
        r = {"ref": value.node.path()}
        if value.component:
            r["component"] = value.component
        return r
    if isinstance(value, dict):
        return {k: resolve(v) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve(v) for v in value]
    return value


def rect(pos=(0, 0), size=(100, 100), anchor=(0.5, 0.5), anchor_max=None, pivot=(0.5, 0.5), clip=False):
    r = {"type": "RectTransform", "AnchorMin": list(anchor), "AnchorMax": list(anchor_max or anchor),
         "Pivot": list(pivot), "Position": list(pos), "Size": list(size)}
    if clip:
        r["ClipChildren"] = True
    return r


def fill(margin=0):
    return rect(size=(-2 * margin, -2 * margin), anchor=(0, 0), anchor_max=(1, 1))


def image(sprite=None, color=WHITE, border=None, scale=1.0, raycast=True, aspect=False):
    c = {"type": "UIImage", "Color": color, "RaycastTarget": raycast}
    if sprite:
        c["Sprite"] = "sprites/" + sprite
    if border:
        c["Border"] = [border] * 4
        c["BorderScale"] = scale
    if aspect:
        c["PreserveAspect"] = True
    return c


def text(value, size=40, color=WHITE, align="Center", valign="Middle", wrap=False, spacing=None):
    c = {"type": "UIText", "Text": value, "FontSize": size, "Color": color, "Alignment": align,
         "VerticalAlignment": valign}
    if wrap:
        c["WordWrap"] = True
    if spacing:
        c["LineSpacing"] = spacing
    return c


def label(name, value, pos, box, active=True, **kw):
    return Node(name, rect(pos, box), [text(value, **kw)], active=active)


# A button rests at this share of its colour and lights up to the whole of it under a ray, so
# that the hover reads at a glance; pressed, it darkens.
HOVER = {"NormalColor": [0.78, 0.78, 0.78, 1], "HighlightedColor": [1, 1, 1, 1], "PressedColor": [0.6, 0.6, 0.6, 1]}


def button(name, caption, pos, size=(520, 96), color=ACCENT, font=44, active=True):
    """A rounded button with its caption; a pointer trigger gives the controllers' feedback."""
    lit = [min(1.0, c / HOVER["NormalColor"][0]) for c in color[:3]] + [color[3]]
    b = {"type": "Button"}
    b.update(HOVER)
    n = Node(name, rect(pos, size), [image("button.png", lit, border=24, scale=1.0), b, {"type": "PointerEventTrigger"}],
             active=active)
    n.add(label("Caption", caption, (0, 0), (0, 0), size=font))
    n.children[-1].rect = fill()
    return n


def title(value, y=410, size=64):
    return label("Title", value, (0, y), (1400, 100), size=size)


class Bindings:
    """The bindings of one panel: one Bindable on the panel's own object, which is active whenever
    the panel is shown, so that it subscribes at the panel's first showing."""
    def __init__(self, panel_node, panel_type):
        self.panel, self.type, self.list = panel_node, panel_type, []

    def bind(self, kind, node, component, var):
        self.list.append({"BindingType": kind, "Component": Ref(node, component), "VarName": var})

    def text(self, node, var):
        self.bind("Text", node, "UIText", var)

    def button(self, node, var):
        self.bind("Button", node, "Button", var)

    def image(self, node, var):
        self.bind("Image", node, "UIImage", var)

    def slider(self, node, var):
        self.bind("Slider", node, "Slider", var)

    def shown(self, node, var, negate=False):
        self.bind("SceneObjectStateNegate" if negate else "SceneObjectState", node, "RectTransform", var)

    def component(self):
        return {"type": "Bindable", "Panel": Ref(self.panel, self.type), "Bindings": self.list}


def panel(id_, type_, fields=None):
    """A panel filling the canvas, hidden until the menu shows it, with its background."""
    comp = {"type": type_, "ID": id_}
    comp.update(fields or {})
    n = Node(id_, fill(), [comp])
    n.add(Node("Background", fill(), [image("panel.png", BACKGROUND, border=24, scale=1.5)]))
    return n


def card(name, pos, size):
    return Node(name, rect(pos, size), [image("panel.png", CARD, border=24, scale=1.0, raycast=False)])


def slider_widget(name, pos, size=(700, 40), interactable=True, handle="slider_handle.png", handle_size=(60, 60),
                  fill_color=ACCENT, track_color=INK, whole=False, max_value=100):
    n = Node(name, rect(pos, size))
    track = n.add(Node("Track", fill(), [image("button.png", track_color, border=18, scale=0.6,
                                                     raycast=interactable)]))
    fill_node = n.add(Node("Fill", rect(size=(0, 0), anchor=(0, 0), anchor_max=(0.5, 1)),
                           [image("button.png", fill_color, border=18, scale=0.6, raycast=False)])) if fill_color else None
    handle_node = n.add(Node("Handle", rect(size=handle_size, anchor=(0.5, 0.5)),
                             [image(handle, WHITE, raycast=interactable, aspect=True)])) if handle else None
    s = {"type": "Slider", "MinValue": 0, "MaxValue": max_value, "Value": 0, "WholeNumbers": whole,
         "Interactable": interactable}
    if not interactable:
        s["DisabledColor"] = WHITE  # a display, not a control: no greyed-out look
    if fill_node:
        s["FillRect"] = Ref(fill_node, "RectTransform")
    if handle_node:
        s["HandleRect"] = Ref(handle_node, "RectTransform")
        s["TargetGraphic"] = Ref(handle_node, "UIImage")
    else:
        s["TargetGraphic"] = Ref(track, "UIImage")
    n.components.append(s)
    if interactable:
        n.components.append({"type": "PointerEventTrigger"})
    return n


def scroll_list(name, pos, size, row_spacing=10):
    """A scroll view: a clipped viewport with a content list and a vertical scroll bar on the right."""
    n = Node(name, rect(pos, size))
    # An invisible raycast target: the ray over a gap between rows is still over the list.
    viewport = n.add(Node("Viewport", rect((-20, 0), (-40, 0), anchor=(0, 0), anchor_max=(1, 1), clip=True),
                          [image(None, [0, 0, 0, 0], raycast=True), {"type": "PointerEventTrigger"}]))
    content = viewport.add(Node("Content", rect((0, 0), (0, 0), anchor=(0, 1), anchor_max=(1, 1), pivot=(0.5, 1)),
                                [{"type": "VerticalLayout", "Spacing": row_spacing, "PaddingTop": 4, "FitHeight": True}]))
    bar = n.add(Node("Scrollbar", rect((-10, 0), (20, 0), anchor=(1, 0), anchor_max=(1, 1), pivot=(1, 0.5)),
                     [image("button.png", INK, border=10, scale=0.5)]))
    handle = bar.add(Node("Handle", rect(size=(0, 0), anchor=(0, 0.6), anchor_max=(1, 1)),
                          [image("button.png", MUTED, border=10, scale=0.5)]))
    bar.components += [{"type": "Scrollbar", "HandleRect": Ref(handle, "RectTransform"), "Value": 1,
                        "TargetGraphic": Ref(handle, "UIImage")}, {"type": "PointerEventTrigger"}]
    n.components.append({"type": "ScrollView", "Content": Ref(content, "RectTransform"),
                         "Viewport": Ref(viewport, "RectTransform"), "VerticalScrollbar": Ref(bar, "Scrollbar")})
    return n, content


# ---- the panels ----

def main_menu():
    p = panel("MainMenu", "MainMenu")
    b = Bindings(p, "MainMenu")
    p.add(title("Croquet", 330, 110))
    p.add(label("Subtitle", "Hoops, rackets and a steady hand", (0, 240), (1200, 60), size=38, color=MUTED))
    for i, (name, caption, var, color) in enumerate([
            ("Play", "Play", "GoToLevels", ACCENT), ("Equipment", "Equipment", "GoToEquipment", SECONDARY),
            ("Options", "Options", "GoToOptions", SECONDARY), ("Credits", "Credits", "GoToCredits", SECONDARY),
            ("Quit", "Quit", "ExitGame", DANGER)]):
        b.button(p.add(button(name, caption, (0, 110 - 118 * i), color=color)), var)
    p.components.append(b.component())
    return p


def levels_panel():
    p = panel("Levels", "Levels", {"Stars0_Image": "sprites/stars_0.png", "Stars1_Image": "sprites/stars_1.png",
                                   "Stars2_Image": "sprites/stars_2.png", "Stars3_Image": "sprites/stars_3.png"})
    b = Bindings(p, "Levels")
    p.add(title("Choose a course"))
    total = p.add(Node("MyStars", rect((560, 410), (260, 80))))
    total.add(Node("Star", rect((-90, 0), (64, 64)), [image("star.png", raycast=False)]))
    b.text(total.add(label("Count", "00", (40, 0), (160, 80), size=52, color=GOLD, align="Left")), "MyStars")
    grid = p.add(Node("Grid", rect((0, 20), (1400, 680))))
    for i in range(13):
        n = i + 1
        col, row = i % 5, i // 5
        tile = grid.add(button("Level%02d" % n, "", (-548 + 274 * col, 224 - 228 * row), (250, 204), color=CARD))
        tile.children = []  # no caption: a number and the star rating instead
        tile.add(label("Number", "Tutorial" if n == 1 else str(n), (0, 28), (240, 110),
                       size=44 if n == 1 else 84))
        if n == 1:
            # The tutorial earns no stars: its tile says whether it is passed.
            b.shown(tile.add(label("Hint", "Start here", (0, -60), (240, 56), size=32, color=GOLD)), "TutorialPassed",
                    negate=True)
            passed = tile.add(Node("Passed", rect((0, -60), (240, 56))))
            passed.add(Node("Check", rect((-70, 0), (44, 44)), [image("check.png", raycast=False)]))
            passed.add(label("Text", "Passed", (24, 0), (150, 56), size=34, color=[0.55, 0.9, 0.6, 1], align="Left"))
            b.shown(passed, "TutorialPassed")
        else:
            stars = tile.add(Node("Stars", rect((0, -60), (168, 56)), [image("stars_0.png", raycast=False)]))
            b.image(stars, "Level%02d_StarsImage" % n)
            b.shown(stars, "Level%02d_IsAvailable" % n)
        # A locked tile keeps its number and says what opens it.
        locked = tile.add(Node("Locked", fill(), [image("button.png", [0.03, 0.05, 0.09, 0.45], border=24, raycast=False)]))
        locked.add(Node("Lock", rect((88, 70), (44, 44)), [image("lock.png", raycast=False)]))
        b.text(locked.add(label("Needs", "", (0, -60), (240, 50), size=30, color=[1.0, 0.72, 0.45, 1])), "Level%02d_Needs" % n)
        b.button(tile, "Level%02d_Clicked" % n)
        b.shown(locked, "Level%02d_IsAvailable" % n, negate=True)
    b.text(p.add(label("Message", "", (150, -410), (1000, 60), size=34, color=[1.0, 0.72, 0.45, 1], align="Left")), "Message")
    b.button(p.add(button("Back", "Back", (-560, -410), (300, 88), SECONDARY, 40)), "GoBack")
    p.components.append(b.component())
    return p


def level_panel():
    p = panel("Level", "UI.Panels.Level")
    b = Bindings(p, "UI.Panels.Level")
    b.text(p.add(title("Level 1")), "LevelName")
    hint = p.add(label("TutorialHint", "Learn the strokes: the tutorial needs no stars.", (0, 350), (1200, 50),
                       size=34, color=MUTED))
    b.shown(hint, "IsTutorialLevel")

    left = p.add(card("Targets", (-390, 0), (700, 600)))
    left.add(label("Header", "Time targets", (0, 250), (640, 60), size=42, color=MUTED))
    for i, (cup, var) in enumerate([("cup_gold.png", "InfoGold"), ("cup_silver.png", "InfoSilver"),
                                    ("cup_bronze.png", "InfoBronze")]):
        row = left.add(Node(var, rect((0, 150 - 100 * i), (640, 90))))
        row.add(Node("Cup", rect((-270, 0), (80, 80)), [image(cup, raycast=False, aspect=True)]))
        b.text(row.add(label("Text", "00:00   +0% Bonus", (50, 0), (520, 80), size=40, align="Left")), var)
    left.add(label("EquipmentHeader", "Your equipment", (0, -140), (640, 50), size=36, color=MUTED))
    for x, caption, var in ((-150, "Racket", "RacketPreviewImage"), (150, "Ball", "BallPreviewImage")):
        slot = left.add(Node(caption, rect((x, -225), (240, 110))))
        slot.add(Node("Frame", fill(), [image("row.png", ROW, border=12, raycast=False)]))
        b.image(slot.add(Node("Preview", rect((-55, 0), (96, 96)), [image(None, WHITE, raycast=False, aspect=True)])), var)
        slot.add(label("Caption", caption, (50, 0), (120, 60), size=32, align="Left"))

    right = p.add(card("Leaderboard", (390, 0), (700, 600)))
    right.add(label("Header", "Leaderboard", (0, 250), (640, 60), size=42, color=MUTED))
    scroll, content = scroll_list("Scores", (0, -40), (660, 500), row_spacing=8)
    right.add(scroll)
    # Said in the empty list, and empty itself once a row is there.
    b.text(right.add(label("Note", "", (0, 150), (640, 50), size=32, color=MUTED)), "LeaderboardNote")
    p.components[0]["Content"] = Ref(content)
    p.components[0]["RankEntryTemplate"] = {"template": "templates/menu/RankEntry.json", "component": "RankEntry"}

    # A ghost to play against (the player's own best round, or an entry's that keeps one), and
    # what the online service said of the last round sent.
    ghost = p.add(button("Ghost", "Ghost: off", (-20, -410), (560, 88), SECONDARY, 34))
    b.button(ghost, "NextGhost")
    b.text(ghost.children[-1], "Ghost")
    b.text(p.add(label("RoundStatus", "", (390, -335), (700, 44), size=26, color=MUTED)), "RoundStatus")

    b.button(p.add(button("Back", "Back", (-560, -410), (300, 88), SECONDARY, 40)), "GoBack")
    b.button(p.add(button("Start", "Start", (540, -410), (340, 96), ACCENT, 48)), "StartLevel")
    p.components.append(b.component())
    return p


def level_completed_panel():
    p = panel("LevelCompleted", "LevelCompleted")
    b = Bindings(p, "LevelCompleted")
    p.add(title("Course completed!", 420))
    fields = {"CupDisabled_Image": "sprites/cup_disabled.png", "CupBronze_Image": "sprites/cup_bronze.png",
              "CupSilver_Image": "sprites/cup_silver.png", "CupGold_Image": "sprites/cup_gold.png",
              "CountingCurve": [[0, 0, 0, 0], [1, 1, 0, 0]]}
    stars = p.add(Node("Stars", rect((0, 285), (560, 150))))
    for i in range(3):
        slot = stars.add(Node("Star%d" % (i + 1), rect((-180 + 180 * i, -10 if i != 1 else 10), (140, 140)),
                              [image("star_dark.png", raycast=False)]))
        lit = slot.add(Node("Lit", fill(), [image("star.png", raycast=False)]))
        slot.components.append({"type": "Animator", "Effects": [
            {"Parameter": "StarEnabled", "Kind": "ScaleInWhileTrue", "Target": Ref(lit), "Duration": 0.35}]})
        fields["Star%d_Animator" % (i + 1)] = Ref(slot, "Animator")
    points = p.add(Node("Points", rect((0, 150), (800, 100))))
    b.text(points.add(label("Value", "0", (0, 0), (600, 100), size=88, color=GOLD)), "Points")
    bar_size = (1000, 40)
    bar = p.add(slider_widget("Bar", (0, 60), bar_size, interactable=False, handle=None, fill_color=GOLD,
                              max_value=1))
    fields["SliderBar"] = Ref(bar, "Slider")
    for k in (1, 2, 3):
        marker = p.add(slider_widget("Marker%d" % k, (0, 60), bar_size, interactable=False, handle="star.png",
                                     handle_size=(44, 44), fill_color=None, track_color=[0, 0, 0, 0], max_value=1))
        marker.children[0].components[0]["Color"] = [0, 0, 0, 0]
        fields["Slider%dStar" % k] = Ref(marker, "Slider")

    stats = p.add(card("Stats", (0, -150), (1000, 300)))
    for i, (caption, var) in enumerate([("Time", "Time"), ("Bonus points", "BonusPoints"), ("Strokes", "Hits")]):
        y = 95 - 95 * i
        stats.add(label(var + "Caption", caption, (-250, y), (420, 80), size=44, color=MUTED, align="Left"))
        b.text(stats.add(label(var, "0", (170, y), (300, 80), size=52, align="Right")), var)
    cup = stats.add(Node("Cup", rect((400, 95), (110, 110)), [image("cup_disabled.png", raycast=False, aspect=True)]))
    b.image(cup, "Cup_Image")
    coins = p.add(Node("Coins", rect((600, 285), (300, 120))))
    coins.components.append({"type": "Animator", "Effects": [
        {"Parameter": "CoinsEnabled", "Kind": "ScaleInWhileTrue", "Duration": 0.4}]})
    coins.add(Node("Coin", rect((-90, 0), (96, 96)), [image("coin.png", raycast=False)]))
    b.text(coins.add(label("Value", "0000", (50, 0), (180, 90), size=56, color=GOLD, align="Left")), "Coins")
    fields["Coins_Animator"] = Ref(coins, "Animator")

    cont = p.add(button("Continue", "Continue", (0, -400), (420, 96), ACCENT, 48, active=False))
    b.button(cont, "GoToLevels")
    fields["Continue_Button"] = Ref(cont)
    p.components[0].update(fields)
    p.components.append(b.component())
    return p


def level_paused_panel():
    p = panel("LevelPaused", "LevelPaused")
    b = Bindings(p, "LevelPaused")
    p.add(title("Paused"))
    info = p.add(card("Info", (0, 250), (900, 170)))
    for x, caption, var in ((-220, "Time", "Time"), (220, "Strokes", "Hits")):
        info.add(label(var + "Caption", caption, (x, 40), (380, 60), size=36, color=MUTED))
        b.text(info.add(label(var, "00", (x, -30), (380, 90), size=72, color=GOLD)), var)
    hint = p.add(label("TutorialHint", "Tutorial", (0, 125), (900, 50), size=34, color=MUTED))
    b.shown(hint, "IsTutorialLevel")
    # Stacked: a hidden button (Restart in the tutorial) leaves no gap.
    column = p.add(Node("Buttons", rect((0, -170), (520, 500)), [{"type": "VerticalLayout", "Spacing": 22}]))
    rows = [("Resume", "Resume", "Resume", ACCENT), ("Restart", "Restart", "Restart", SECONDARY),
            ("Options", "Options", "GoToOptions", SECONDARY), ("Abort", "Back to courses", "Abort", DANGER)]
    for i, (name, caption, var, color) in enumerate(rows):
        node = column.add(button(name, caption, (0, 180 - 118 * i), color=color))
        b.button(node, var)
        if name == "Restart":
            b.shown(node, "IsTutorialLevel", negate=True)
    p.components.append(b.component())
    return p


def options_panel():
    p = panel("Options", "Options")
    b = Bindings(p, "Options")
    p.add(title("Options"))
    rows = [("Master volume", "MasterVolume", 100), ("Music", "MusicVolume", 100), ("Effects", "EffectsVolume", 100),
            ("Height offset", "TrackingOffset", 0.5)]
    for i, (caption, var, top) in enumerate(rows):
        y = 250 - 120 * i
        p.add(label(var + "Caption", caption, (-420, y), (520, 80), size=44, align="Left"))
        s = p.add(slider_widget(var, (260, y), (700, 40), max_value=top))
        b.slider(s, var)
    # The aim line is a help of the desktop's; the row shows there only.
    aim = p.add(Node("AimLine", rect((0, -230), (1400, 90))))
    aim.add(label("Caption", "Aim line", (-420, 0), (520, 80), size=44, align="Left"))
    toggle = aim.add(button("Toggle", "On", (-20, 0), (220, 80), SECONDARY, 40))
    toggle.rect = rect((-20, 0), (220, 80))
    b.button(toggle, "ToggleAimLine")
    b.text(toggle.children[0], "AimLineText")
    aim.add(label("Hint", "a dashed line on the lawn while you line up", (340, 0), (520, 60), size=30, color=MUTED,
                  align="Left"))
    b.shown(aim, "IsDesktop")
    p.add(label("Hint", "Height offset raises or lowers you by up to a quarter of a metre.", (0, -330), (1300, 50), size=32,
                color=MUTED))
    b.button(p.add(button("Back", "Back", (-560, -410), (300, 88), SECONDARY, 40)), "GoBack")
    p.components.append(b.component())
    return p


def equipment_panel():
    p = panel("Equipment", "UI.Panels.Equipment")
    b = Bindings(p, "UI.Panels.Equipment")
    p.add(title("Equipment"))
    wallet = p.add(Node("Wallet", rect((470, 410), (520, 80))))
    wallet.add(Node("Star", rect((-220, 0), (60, 60)), [image("star.png", raycast=False)]))
    b.text(wallet.add(label("Stars", "00", (-130, 0), (120, 80), size=48, color=GOLD, align="Left")), "MyStars")
    wallet.add(Node("Coin", rect((20, 0), (60, 60)), [image("coin.png", raycast=False)]))
    b.text(wallet.add(label("Coins", "0000", (165, 0), (200, 80), size=48, color=GOLD, align="Left")), "MyCoins")

    tabs = p.add(Node("Tabs", rect((-300, 300), (700, 90))))
    tab_nodes = {}
    for x, name, caption, var in ((-175, "Rackets", "Rackets", "ShowRackets"), (175, "Balls", "Balls", "ShowBalls")):
        tab = tabs.add(Node(name, rect((x, 0), (330, 90)), [image("tab_active.png", WHITE, border=20, scale=1.0),
                                                             {"type": "Button"}, {"type": "PointerEventTrigger"}]))
        cap = tab.add(label("Caption", caption, (0, -4), (300, 80), size=44, color=INK))
        tab_nodes[name] = (tab, cap)
        b.button(tab, var)
    scroll, content = scroll_list("List", (0, -70), (1400, 630), row_spacing=12)
    p.add(scroll)
    p.components[0].update({
        "Content": Ref(content),
        "EquipmentEntryTemplate": {"template": "templates/menu/EquipmentEntry.json", "component": "EquipmentEntry"},
        "TabBackgroundSprite": "sprites/tab_active.png", "TabInactiveBackgroundSprite": "sprites/tab_inactive.png",
        "TabRacketsImage": Ref(tab_nodes["Rackets"][0], "UIImage"), "TabBallsImage": Ref(tab_nodes["Balls"][0], "UIImage"),
        "TextRackets": Ref(tab_nodes["Rackets"][1], "UIText"), "TextBalls": Ref(tab_nodes["Balls"][1], "UIText"),
        "ActiveTextColor": INK, "InactiveTextColor": [0.93, 0.95, 1.0, 1]})
    b.button(p.add(button("Back", "Back", (-560, -430), (300, 80), SECONDARY, 40)), "GoBack")
    p.components.append(b.component())
    return p


CREDITS = """A croquet game for a headset and two hand controllers.

Design, programming, pictures and sounds: the croquet team.

Text: DejaVu Sans, under the Bitstream Vera font licence.
Physics: Bullet. Drawing: OpenGL. Sound: OpenAL Soft.

Thank you for playing!"""


def credits_panel():
    p = panel("Credits", "Credits")
    b = Bindings(p, "Credits")
    p.add(title("Credits"))
    p.add(label("Text", CREDITS, (0, 20), (1200, 640), size=40, wrap=True, spacing=1.15))
    b.button(p.add(button("Back", "Back", (-560, -410), (300, 88), SECONDARY, 40)), "GoBack")
    p.components.append(b.component())
    return p


# The pages: page property, picture, heading, the text on a headset, the text on a desktop ("" when
# it is the same). {Name} stands for the words of a control (player/ControlWords.cpp): the game
# names the keys on a desktop and the buttons of the controller in use on a headset.
TUTORIAL = [
    ("ShowPart1", "level.png", "The course",
     "Play the ball from the blue start stick through every hoop in order to the red end stick. "
     "The fewer strokes you need between two hoops, the more points they bring.", ""),
    ("ShowPart2", "racket.png", "The racket",
     "Hold {TakeRacket} to take the racket in that hand and swing it through the ball. "
     "Let go to put the racket away; {TurnRacket} turns it while you hold it.",
     "Hold {LineUp} to stand behind your ball with the racket; {Aim} turns the dashed aim line. "
     "Then hold {Swing}, pull the mouse back for power (the meter fills) and let go to swing. "
     "{Controls} lists every key."),
    ("ShowPart3", "teleport.png", "Moving around",
     "Push {Teleport} to aim a teleport at the lawn. "
     "The way you push turns you as you land; let the stick go to jump there.",
     "Hold {LineUp} again to stand behind your ball wherever it lies. To move yourself: {Walk} "
     "walks, {Turn} turn you, {Look} held looks around, {Teleport} aim a teleport."),
    ("ShowPart4", "bonus.png", "Bonus stars",
     "Stars over the course are bonus points: play the ball through them to collect them. "
     "Passing a hoop cleanly, without touching it, is a perfect shot worth even more.", ""),
    ("ShowPart5", "pausemenu.png", "The pause menu",
     "Press {Menu} at any time to pause. From the pause menu you can resume, restart, "
     "change the options or go back to the courses.",
     "Press {Menu} at any time to pause: resume, restart, options or back to the courses. "
     "In the menus, point with {Point}, click with {Press}, scroll lists with {Scroll}."),
    ("ShowPart6", "finish.png", "Well done!",
     "You have passed the tutorial. Finish courses quickly and in few strokes to earn stars, "
     "cups and coins, and spend them on new rackets and balls.", ""),
    ("ShowPart7", "ballreset.png", "Taking a stroke back",
     "Ball in a bad spot? Press {TakeBack} to take your last stroke back. "
     "It costs two extra strokes, so use it wisely.", ""),
]


def tutorial_panel():
    p = panel("Tutorial", "Tutorial", {"HeadsetTexts": [page[3] for page in TUTORIAL],
                                       "DesktopTexts": [page[4] for page in TUTORIAL]})
    b = Bindings(p, "Tutorial")
    p.add(title("Tutorial"))
    pages = p.add(Node("Pages", fill()))
    for i, (var, picture, heading, body, _) in enumerate(TUTORIAL):
        page = pages.add(Node("Page%d" % (i + 1), fill()))
        page.add(Node("Picture", rect((-390, 10), (620, 434)), [image("tutorial/" + picture, raycast=False, aspect=True)]))
        page.add(label("Heading", heading, (350, 200), (640, 80), size=52, color=GOLD, align="Left"))
        text = page.add(label("Text", body, (350, -30), (640, 380), size=34, align="Left", valign="Top", wrap=True,
                              spacing=1.1))
        b.text(text, "Part%dText" % (i + 1))
        b.shown(page, var)
    b.button(p.add(button("OK", "OK", (540, -410), (340, 96), ACCENT, 48)), "OK")
    p.components.append(b.component())
    return p


def hud():
    """The in-game display: two 3D texts 1.5 m ahead of the head, a little below the view's centre."""
    h = Node("Hud", components=[
        {"type": "Facing", "FaceMainCamera": True, "FollowTarget": True, "Distance": 1.5,
         "InterpolationSpeed": 4, "FollowInterpolationSpeed": 3}])
    view = h.add(Node("InGameView", active=False, position=[0, -0.42, 0]))
    back = view.add(Node("Backdrop", components=[{"type": "Canvas", "Size": [420, 130], "MetresPerUnit": 0.001}]))
    back.add(Node("Panel", fill(), [image("panel.png", [0.06, 0.09, 0.15, 0.7], border=24, scale=1.0, raycast=False)]))
    for x, caption, name in ((-0.1, "Strokes", "Hits"), (0.1, "Time", "Time")):
        view.add(Node(name + "Caption", position=[x, 0.035, -0.002], components=[
            {"type": "TextLabel", "Text": caption, "FontSize": 0.028, "Color": MUTED, "Alignment": "Center"}]))
        view.add(Node(name, position=[x, -0.018, -0.002], components=[
            {"type": "TextLabel", "Text": "00" if name == "Hits" else "00:00", "FontSize": 0.055,
             "Color": GOLD, "Alignment": "Center"}]))
    h.components.append({"type": "Hud", "TextHits": Ref(view.children[2], "TextLabel"),
                         "TextTime": Ref(view.children[4], "TextLabel"), "InGameView": Ref(view)})
    return h


def menu():
    root = Node("Menu")
    canvas = root.add(Node("Canvas", components=[{"type": "Canvas", "Size": list(CANVAS), "MetresPerUnit": 0.0015}]))
    panels = [main_menu(), levels_panel(), level_panel(), level_completed_panel(), level_paused_panel(),
              options_panel(), equipment_panel(), credits_panel(), tutorial_panel()]
    for p in panels:
        p.active = False
        canvas.add(p)
    root.add(hud())
    root.components.append({
        "type": "UIHandler", "DistanceToAttach": 4, "DistanceToFloor": 2, "RotationOffset": 45, "RotationSpeed": 5,
        "Floor": ["Default", "Course", "PortableTarget"], "Canvas": Ref(canvas), "ActivePanel": Ref(panels[0], "MainMenu")})
    return root


# ---- rows ----

def digit_row(parent, name, count, pos, digit_size=(30, 48), gap=2):
    row = parent.add(Node(name, rect(pos, (count * (digit_size[0] + gap), digit_size[1]))))
    out = []
    for i in range(count):
        x = -((count - 1) * (digit_size[0] + gap)) / 2 + i * (digit_size[0] + gap)
        out.append(row.add(Node("Digit%d" % (i + 1), rect((x, 0), digit_size), [image("digit_0.png", raycast=False)])))
    return out


def rank_entry():
    r = Node("RankEntry", rect((0, 0), (0, 64), anchor=(0, 1), anchor_max=(1, 1), pivot=(0.5, 1)))
    bg = r.add(Node("Background", fill(), [image("row.png", ROW, border=12, raycast=True)]))
    digits = digit_row(r, "Rank", 4, (-240, 0), (26, 42))
    name = r.add(label("Name", "Player", (0, 0), (300, 60), size=34, align="Left"))
    name.rect = rect((-110, 0), (300, 60), anchor=(0.5, 0.5), pivot=(0, 0.5))
    score = r.add(label("Score", "0", (0, 0), (200, 60), size=34, color=GOLD, align="Right"))
    score.rect = rect((-24, 0), (200, 60), anchor=(1, 0.5), pivot=(1, 0.5))
    r.components.append({
        "type": "RankEntry", "BackgroundSprite": "sprites/row.png", "HighlightedBackgroundSprite": "sprites/row_highlighted.png",
        "Background": Ref(bg, "UIImage"), "NumberSprites": ["sprites/digit_%d.png" % d for d in range(10)],
        "NumbersRank": [Ref(d, "UIImage") for d in digits], "LabelPlayername": Ref(name, "UIText"),
        "LabelScore": Ref(score, "UIText")})
    return r


def equipment_entry():
    """A shop row: the preview, the item's name and its line on how it plays; on the right the equip
    button (or "Equipped") once bought, else the price, the reason it cannot be bought yet and the
    buy button (greyed, with the padlock beside the price, while it cannot)."""
    r = Node("EquipmentEntry", rect((0, 0), (0, 124), anchor=(0, 1), anchor_max=(1, 1), pivot=(0.5, 1)))
    r.add(Node("Background", fill(), [image("row.png", ROW, border=12, raycast=True), {"type": "PointerEventTrigger"}]))
    preview_slot = r.add(Node("PreviewSlot", rect((80, 0), (110, 110), anchor=(0, 0.5))))
    preview = preview_slot.add(Node("Preview", fill(), [image(None, WHITE, raycast=False, aspect=True)]))
    name = r.add(label("Name", "Racket", (0, 0), (0, 0), size=40, align="Left"))
    name.rect = rect((160, 24), (560, 54), anchor=(0, 0.5), pivot=(0, 0.5))
    line = r.add(label("Line", "", (0, 0), (0, 0), size=26, color=MUTED, align="Left", valign="Top", wrap=True))
    line.rect = rect((160, -4), (580, 58), anchor=(0, 0.5), pivot=(0, 1))

    active = r.add(Node("Unlocked", fill()))
    active_digits = digit_row(active, "Number", 2, (0, 0), (22, 34))
    active.children[0].rect = rect((-420, 0), (48, 34), anchor=(1, 0.5))
    active.children[0].active = False  # the catalogue number: the name says more
    checked = active.add(Node("Check", rect((-300, 0), (64, 64), anchor=(1, 0.5)), [image("uncheck.png", raycast=False)]))
    equip = active.add(button("Equip", "Equip", (-140, 0), (220, 80), ACCENT, 40))
    equip.rect = rect((-140, 0), (220, 80), anchor=(1, 0.5))
    mark = active.add(label("Equipped", "Equipped", (0, 0), (0, 0), size=38, color=[0.55, 0.9, 0.6, 1], active=False))
    mark.rect = rect((-140, 0), (220, 80), anchor=(1, 0.5))

    locked = r.add(Node("Locked", fill()))
    locked_digits = digit_row(locked, "Number", 2, (0, 0), (22, 34))
    locked.children[0].rect = rect((-420, 0), (48, 34), anchor=(1, 0.5))
    locked.children[0].active = False
    price = locked.add(Node("Price", rect((-440, 20), (330, 56), anchor=(1, 0.5))))
    padlock = price.add(Node("Lock", rect((-140, 0), (44, 44)), [image("lock.png", raycast=False)]))
    price.add(Node("Star", rect((-88, 0), (42, 42)), [image("star.png", raycast=False)]))
    star_digits = digit_row(price, "Stars", 2, (-34, 0), (26, 40))
    price.add(Node("Coin", rect((24, 0), (42, 42)), [image("coin.png", raycast=False)]))
    coin_digits = digit_row(price, "Coins", 4, (104, 0), (26, 40))
    needs = locked.add(label("Needs", "", (0, 0), (0, 0), size=22, color=[1.0, 0.62, 0.45, 1]))
    needs.rect = rect((-440, -30), (330, 40), anchor=(1, 0.5))
    buy = locked.add(button("Buy", "Buy", (-140, 0), (220, 80), GOLD, 40))
    buy.rect = rect((-140, 0), (220, 80), anchor=(1, 0.5))
    buy.children[0].components[0]["Color"] = INK
    # Greyed while the stars or the coins fall short (the reason stands beside it).
    buy.components[1]["DisabledColor"] = [0.42, 0.45, 0.5, 0.55]

    r.components.append({
        "type": "EquipmentEntry", "ActivePlane": Ref(active), "InactivePlane": Ref(locked),
        "ActiveNumbers": [Ref(d, "UIImage") for d in active_digits],
        "InactiveNumbers": [Ref(d, "UIImage") for d in locked_digits],
        "NumberSprites": ["sprites/digit_%d.png" % d for d in range(10)] + ["sprites/digit_locked_%d.png" % d for d in range(10)],
        "Previews": [Ref(preview, "UIImage")], "NumbersStars": [Ref(d, "UIImage") for d in star_digits],
        "NumbersCoins": [Ref(d, "UIImage") for d in coin_digits], "Checked": Ref(checked, "UIImage"),
        "CheckSprite": "sprites/check.png", "UncheckSprite": "sprites/uncheck.png",
        "UnlockButton": Ref(buy, "Button"), "EquipButton": Ref(equip, "Button"),
        "NameText": Ref(name, "UIText"), "DescriptionText": Ref(line, "UIText"), "NeedsText": Ref(needs, "UIText"),
        "LockMark": Ref(padlock), "EquippedMark": Ref(mark)})
    return r


def dumps(value, indent=0, width=150):
    """JSON with anything that fits on one line kept on one line."""
    flat = json.dumps(value, separators=(", ", ": "))
    if len(flat) + indent <= width or not isinstance(value, (dict, list)) or not value:
        return flat
    pad = " " * (indent + 1)
    if isinstance(value, dict):
        items = [pad + json.dumps(k) + ": " + dumps(v, indent + 1, width).lstrip() for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "}"
    return "[\n" + ",\n".join(pad + dumps(v, indent + 1, width).lstrip() for v in value) + "]"


def write(name, root):
    os.makedirs(ROOT, exist_ok=True)
    with open(os.path.join(ROOT, name), "w") as f:
        f.write(dumps({"object": root.to_json()}))
        f.write("\n")


def main():
    write("Menu.json", menu())
    write("RankEntry.json", rank_entry())
    write("EquipmentEntry.json", equipment_entry())


if __name__ == "__main__":
    main()
