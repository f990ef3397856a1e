#!/usr/bin/env python3
"""Renders a preview of the default skin for each of the five screens.

The parts are placed where the program's built-in layout puts them (a
built-in rectangle is one pixel narrower and shorter than its nominal size);
text areas, check boxes and the check list are mocked up in their catalogue
colours. Writes docs/screenshots/skin-preview-<screen>.png.
"""
import os
import subprocess

ART = os.path.dirname(os.path.abspath(__file__))
SKIN = os.path.dirname(ART)
REPO = os.path.dirname(os.path.dirname(SKIN))
OUT = os.path.join(REPO, "docs", "screenshots")
WORK = os.path.join(ART, ".out")
FONT = "DejaVu-Sans"
BOLD = "DejaVu-Sans-Bold"
MARGIN_X, MARGIN_Y = 40, 24

# (button file stem, x, y) per screen; the four window keys sit at their
# default places on every screen that does not place them.
DEFAULTS = [("close", 114, 72), ("minimise", 100, 63), ("contexthelp", 128, 81), ("findhelp", 105, 282)]
SCREENS = {
    "Initial": dict(buttons=[], anim=("login", 22, 185, 115, 75)),
    "Login": dict(buttons=[("login", 40, 263), ("resend", 65, 263), ("register", 53, 50)]),
    "Main": dict(buttons=[("editmsg", 22, 153), ("viewmsgs", 46, 153), ("addrbook", 70, 153),
                          ("options", 118, 153), ("logout", 60, 282), ("exit", 82, 282)],
                 indicator=(38, 282), anim=("idle", 22, 185, 115, 75)),
    "Message": dict(buttons=[("addrbook", 26, 238), ("cancel", 23, 209), ("send", 110, 208),
                             ("recentrecips", 121, 132), ("bookrecips", 115, 238)],
                    indicator=(38, 282)),
    "Recipient": dict(buttons=[("recipsok", 40, 258), ("recipscancel", 70, 258), ("recipsclose", 121, 132)]),
}

# Mocked text areas: (x, y, w, h, text colour, background, text, font, size, align)
AREAS = {
    "Login": [
        (25, 132, 108, 15, "white", "black", "Mobile Number:", FONT, 9, "w"),
        (25, 150, 108, 21, "black", "white", "07700 900461", FONT, 10, "w"),
        (25, 173, 108, 15, "white", "black", "Password:", FONT, 9, "w"),
        (25, 191, 108, 21, "black", "white", "\u2022\u2022\u2022\u2022\u2022\u2022", FONT, 10, "w"),
    ],
    "Main": [(78, 133, 60, 18, "white", "black", "10:42", FONT, 10, "e")],
    "Message": [
        (23, 132, 97, 18, "black", "white", "Anna; 07700 900", FONT, 9, "w"),
        (23, 151, 117, 55, "black", "white", "See you at the\nstation at six?", FONT, 9, "nw"),
        (60, 220, 30, 18, "white", "black", "130", BOLD, 9, "e"),
        (91, 220, 30, 18, "white", "black", "1", FONT, 9, "w"),
    ],
    "Recipient": [
        (23, 132, 97, 18, "black", "white", "Anna; 07700 900", FONT, 9, "w"),
        (23, 150, 117, 15, "white", "black", "Prev. Used", FONT, 9, "w"),
    ],
}
CHECKS = {"Login": [(25, 218, 108, 15, "Save details", True), (25, 239, 108, 15, "Auto-login", False)]}
CHECKLIST = {"Recipient": (23, 165, 117, 88, [("Anna Smith", True), ("07700 900123", True),
                                               ("Ben Okafor", False), ("Mum", False)])}


def run(*args):
    subprocess.run(args, check=True)


def clip_frame(stem, index):
    png = os.path.join(WORK, "frame_%s.png" % stem)
    run("convert", os.path.join(SKIN, "anim", stem + ".gif"), "-coalesce", "-delete", "0-%d" % (index - 1),
        "-delete", "1--1", png)
    return png


def text_ops(x, y, w, h, fg, bg, text, font, size, align):
    ops = ["-fill", bg, "-draw", "rectangle %d,%d %d,%d" % (x, y, x + w - 2, y + h - 2)]
    gravity = {"w": "NorthWest", "e": "NorthEast", "nw": "NorthWest"}[align]
    tx = x + 2 if align != "e" else (MARGIN_X * 2 + 165) - (x + w - 3)
    ty = y + (1 if align == "nw" else max(0, (h - 1 - size - 3) // 2))
    ops += ["-gravity", gravity, "-font", font, "-pointsize", str(size), "-fill", fg,
            "-annotate", "+%d+%d" % (tx, ty), text, "-gravity", "NorthWest"]
    return ops


def compose(screen, spec, extra_anim=None):
    canvas = os.path.join(WORK, "canvas_%s.png" % screen)
    w, h = 165 + 2 * MARGIN_X, 320 + 2 * MARGIN_Y
    # desktop-like backdrop, the phone cut out along its key colour
    run("convert", "-size", "%dx%d" % (w, h), "gradient:#3b6e8f-#14283a", canvas)
    cut = os.path.join(WORK, "cut.png")
    run("convert", os.path.join(SKIN, "phone.png"), "-alpha", "set", "-fill", "none", "-fuzz", "0",
        "-draw", "color 0,0 floodfill", cut)
    layers = [(cut, 0, 0)]
    for stem, x, y in spec["buttons"] + [d for d in DEFAULTS]:
        layers.append((os.path.join(SKIN, "buttons", stem + "_up.png"), x, y))
    if "indicator" in spec:
        layers.append((os.path.join(SKIN, "indicator", "connected.png"),) + spec["indicator"])
    for anim in [spec.get("anim"), extra_anim]:
        if anim:
            stem, ax, ay, aw, ah = anim
            layers.append((clip_frame(stem, 5), ax, ay))
    args = ["convert", canvas]
    for png, x, y in layers:
        args += [png, "-geometry", "+%d+%d" % (x + MARGIN_X, y + MARGIN_Y), "-composite"]
    for a in AREAS.get(screen, []):
        x, y = a[0] + MARGIN_X, a[1] + MARGIN_Y
        args += text_ops(x, y, *a[2:])
    for x, y, cw, ch, label, on in CHECKS.get(screen, []):
        x, y = x + MARGIN_X, y + MARGIN_Y
        args += ["-fill", "black", "-draw", "rectangle %d,%d %d,%d" % (x, y, x + cw - 2, y + ch - 2),
                 "-fill", "white", "-stroke", "#c0c0c0", "-draw", "rectangle %d,%d %d,%d" % (x + 1, y + 2, x + 10, y + 11),
                 "-stroke", "none"]
        if on:
            args += ["-fill", "none", "-stroke", "black", "-strokewidth", "1.6",
                     "-draw", "polyline %d,%d %d,%d %d,%d" % (x + 3, y + 7, x + 5, y + 9, x + 9, y + 4),
                     "-stroke", "none", "-strokewidth", "1"]
        args += ["-font", FONT, "-pointsize", "9", "-fill", "white", "-annotate", "+%d+%d" % (x + 14, y + 1), label]
    if screen in CHECKLIST:
        x, y, cw, ch, items = CHECKLIST[screen]
        x, y = x + MARGIN_X, y + MARGIN_Y
        args += ["-fill", "black", "-stroke", "#7a7a7a", "-draw", "rectangle %d,%d %d,%d" % (x, y, x + cw - 2, y + ch - 2),
                 "-stroke", "none"]
        for i, (label, on) in enumerate(items):
            iy = y + 3 + i * 16
            args += ["-fill", "white", "-stroke", "#c0c0c0", "-draw", "rectangle %d,%d %d,%d" % (x + 3, iy, x + 12, iy + 9),
                     "-stroke", "none"]
            if on:
                args += ["-fill", "none", "-stroke", "black", "-strokewidth", "1.6",
                         "-draw", "polyline %d,%d %d,%d %d,%d" % (x + 5, iy + 5, x + 7, iy + 7, x + 11, iy + 2),
                         "-stroke", "none", "-strokewidth", "1"]
            args += ["-font", FONT, "-pointsize", "9", "-fill", "white", "-annotate", "+%d+%d" % (x + 16, iy - 1), label]
    name = screen if not extra_anim else screen + "-sending"
    args.append(os.path.join(OUT, "skin-preview-%s.png" % name))
    run(*args)


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(WORK, exist_ok=True)
    for screen, spec in SCREENS.items():
        compose(screen, spec)
    compose("Message", SCREENS["Message"], ("sending", 57, 157, 48, 45))


if __name__ == "__main__":
    main()
