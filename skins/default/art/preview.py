#!/usr/bin/env python3
"""Renders a preview of the default skin for each of the five screens.

The parts are placed where the program's built-in layout, as Default.xml
changes it, puts them (layout.py); text areas, check boxes and the check list
are mocked up in the skin's colours. Writes docs/screenshots/skin-preview-<screen>.png.
"""
import os
import subprocess

from layout import read_skin, run

ART = os.path.dirname(os.path.abspath(__file__))
SKIN = os.path.dirname(ART)
REPO = os.path.dirname(os.path.dirname(SKIN))
OUT = os.path.join(REPO, "docs", "screenshots")
WORK = os.path.join(ART, ".out")
FONT = "DejaVu-Sans"
BOLD = "DejaVu-Sans-Bold"
MARGIN_X, MARGIN_Y = 40, 24

# What the mock-up writes into the text parts: text, font, size, alignment.
TEXTS = {
    "MobileLabel": ("Mobile Number:", FONT, 9, "w"), "Mobile": ("07700 900461", FONT, 10, "w"),
    "PasswordLabel": ("Password:", FONT, 9, "w"),
    "Password": ("\u2022\u2022\u2022\u2022\u2022\u2022", FONT, 10, "w"),
    "Time": ("10:42", BOLD, 10, "e"), "Recipients": ("Anna; 07700 900", FONT, 9, "w"),
    "MsgEntry": ("See you at the\nstation at six?", FONT, 9, "nw"),
    "CharCount": ("130", BOLD, 9, "e"), "PartCount": ("1", FONT, 9, "w"),
    "RecipientsLabel": ("Prev. Used", FONT, 9, "w"), "RecipientCount": ("2", FONT, 9, "w"),
}
CHECKS = {"SaveDetails": ("Save details", True), "AutoLogin": ("Auto-login", False)}
LIST_ITEMS = [("Anna Smith", True), ("07700 900123", True), ("Ben Okafor", False), ("Mum", False)]


def clip_frame(path, index):
    png = os.path.join(WORK, "frame.png")
    run("convert", os.path.join(SKIN, path), "-coalesce", "-delete", "0-%d" % (index - 1),
        "-delete", "1--1", png)
    return png


def text_ops(x, y, w, h, fg, bg, text, font, size, align):
    ops = ["-fill", bg, "-draw", "rectangle %d,%d %d,%d" % (x, y, x + w - 1, y + h - 1)]
    gravity = {"w": "NorthWest", "e": "NorthEast", "nw": "NorthWest"}[align]
    tx = x + 2 if align != "e" else (MARGIN_X * 2 + 165) - (x + w - 2)
    ty = y + (1 if align == "nw" else max(0, (h - size - 4) // 2))
    ops += ["-gravity", gravity, "-font", font, "-pointsize", str(size), "-fill", fg,
            "-annotate", "+%d+%d" % (tx, ty), text, "-gravity", "NorthWest"]
    return ops


def tick(x, y):
    return ["-fill", "white", "-stroke", "#c0c0c0", "-draw", "rectangle %d,%d %d,%d" % (x, y, x + 9, y + 9),
            "-stroke", "none"]


def mark(x, y):
    return ["-fill", "none", "-stroke", "black", "-strokewidth", "1.6",
            "-draw", "polyline %d,%d %d,%d %d,%d" % (x + 2, y + 5, x + 4, y + 7, x + 8, y + 2),
            "-stroke", "none", "-strokewidth", "1"]


def compose(screen, placed, images, colours, sending=False):
    canvas = os.path.join(WORK, "canvas.png")
    w, h = 165 + 2 * MARGIN_X, 320 + 2 * MARGIN_Y
    # desktop-like backdrop, the phone cut out along its key colour
    run("convert", "-size", "%dx%d" % (w, h), "gradient:#3b6e8f-#14283a", canvas)
    cut = os.path.join(WORK, "cut.png")
    run("convert", os.path.join(SKIN, "phone.png"), "-alpha", "set", "-fill", "none", "-fuzz", "0",
        "-draw", "color 0,0 floodfill", cut)
    args = ["convert", canvas, cut, "-geometry", "+%d+%d" % (MARGIN_X, MARGIN_Y), "-composite"]

    def layer(png, x, y):
        args.extend([png, "-geometry", "+%d+%d" % (x + MARGIN_X, y + MARGIN_Y), "-composite"])

    anims = []
    for key, val in placed.items():
        kind, name = key.split(" ", 1)
        x, y = val[0] + MARGIN_X, val[1] + MARGIN_Y
        if kind == "button":
            layer(os.path.join(SKIN, images[key]), *val)
        elif kind == "indicator":
            layer(os.path.join(SKIN, images[key]), val[0], val[1])
        elif kind == "animation":
            if name != "Sending" or sending:
                anims.append((key, val))
        elif kind == "area":
            fg, bg = colours.get(name, ("white", "black"))
            args.extend(text_ops(x, y, val[2], val[3], fg, bg, *TEXTS[name]))
        elif kind == "checkbox":
            fg, bg = colours.get(name, ("white", "black"))
            label, on = CHECKS[name]
            args.extend(["-fill", bg, "-draw", "rectangle %d,%d %d,%d" % (x, y, x + val[2] - 1, y + val[3] - 1)])
            args.extend(tick(x + 1, y + 2) + (mark(x + 1, y + 2) if on else []))
            args.extend(["-font", FONT, "-pointsize", "9", "-fill", fg, "-annotate", "+%d+%d" % (x + 14, y + 1), label])
        elif kind == "checklist":
            fg, bg = colours.get(name, ("white", "black"))
            args.extend(["-fill", bg, "-stroke", "#7a7a7a", "-draw",
                         "rectangle %d,%d %d,%d" % (x, y, x + val[2] - 1, y + val[3] - 1), "-stroke", "none"])
            for i, (label, on) in enumerate(LIST_ITEMS):
                iy = y + 3 + i * 16
                args.extend(tick(x + 3, iy) + (mark(x + 3, iy) if on else []))
                args.extend(["-font", FONT, "-pointsize", "9", "-fill", fg,
                             "-annotate", "+%d+%d" % (x + 16, iy - 1), label])
    for name, (ax, ay, aw, ah) in anims:
        frame = clip_frame(images[name], 5)
        fw, fh = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", frame], check=True,
                                                  capture_output=True, text=True).stdout.split())
        layer(frame, ax + (aw - fw) // 2, ay + (ah - fh) // 2)
    name = screen if not sending else screen + "-sending"
    args.append(os.path.join(OUT, "skin-preview-%s.png" % name))
    run(*args)


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(WORK, exist_ok=True)
    screens, images, colours = read_skin()
    for screen, placed in screens.items():
        compose(screen, placed, images, colours)
    compose("Message", screens["Message"], images, colours, sending=True)


if __name__ == "__main__":
    main()
