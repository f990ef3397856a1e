#!/usr/bin/env python3
"""Draws the pictures of the Norvane default skin.

All of them go straight into the skin's folder (the build copies only that
folder's own files): phone.png, icon.png, button_<key>_<state>.png,
indicator_<state>.png and anim_<clip>.gif, and beside every picture but the
clips its twice-size companion <name>@2x.png for screens with a device pixel
ratio of 2; the program's built-in pictures go to
src/resources/images/<number>.png (and the built-in clip 186.gif); the
program's icon as SVG and PNGs of 16 to 256 pixels goes to packaging/icons/.

"make_art.py --graphite FOLDER" draws the Graphite variant into FOLDER from
the same sources: the phone recoloured with its screen kept black, the keys
recoloured with their own transparency (so that they sit on any body).

Every picture is written as SVG and rendered with rsvg-convert; ImageMagick
puts the key pictures on the part of the phone they sit on and assembles the
GIF clips. Run through build.sh, which also says where the results go.

Layout of this file: glyphs (24 x 24 drawings), key styles, the table of
buttons, the indicator, the clips, the icon, then main().
"""
import glob
import math
import os
import shutil
import subprocess
import sys

from layout import places, run
import pngfilter

ART = os.path.dirname(os.path.abspath(__file__))
SKIN = os.path.dirname(ART)
REPO = os.path.dirname(os.path.dirname(SKIN))
WORK = os.path.join(ART, ".out")
BUILTIN = os.path.join(REPO, "src", "resources", "images")
ICONS = os.path.join(REPO, "packaging", "icons")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SCALES = (1, 2)             # normal pictures and their @2x companions
KEY = "#FF00FF"          # background of the phone picture, cut away by the engine
FONT = "DejaVu Sans"

STATES = ("up", "over", "down", "focus", "disabled")


def svg_doc(w, h, body, defs=""):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
            'viewBox="0 0 %d %d"><defs>%s</defs>%s</svg>' % (w, h, w, h, defs, body))


def at(path, scale):
    """The file name of a picture at a scale: name.png or name@2x.png."""
    return path if scale == 1 else "%s@%dx%s" % (path[:-4], scale, path[-4:])


def render(svg, png, scale=1):
    src = png[:-4] + ".svg"
    with open(src, "w") as f:
        f.write(svg)
    run("rsvg-convert", "-z", str(scale), src, "-o", png)


# ---------------------------------------------------------------- glyphs
# Each glyph draws in a 24 x 24 box; f is the glyph colour, b the colour of
# the face it sits on (used for cut-outs).

def gear_path(cx, cy, r_out, r_in, teeth):
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4) - math.pi / 2
        r = r_out if (i % 4) in (0, 1) else r_in
        pts.append("%.2f,%.2f" % (cx + r * math.cos(a), cy + r * math.sin(a)))
    return "M" + " L".join(pts) + " Z"


def person(cx, top, scale, fill):
    s = scale
    return ('<circle cx="%.2f" cy="%.2f" r="%.2f" fill="%s"/>'
            '<path d="M%.2f,%.2f a%.2f,%.2f 0 0 1 %.2f,0 v%.2f h%.2f z" fill="%s"/>'
            % (cx, top + 3.2 * s, 3.2 * s, fill,
               cx - 6 * s, top + 14.5 * s, 6 * s, 5.2 * s, 12 * s, 1.2 * s, -12 * s, fill))


def g_envelope(f, b):
    return ('<rect x="2.5" y="5.5" width="19" height="13.5" rx="1.6" fill="%s"/>'
            '<path d="M3.5,7 L12,13.6 L20.5,7" fill="none" stroke="%s" stroke-width="1.8" '
            'stroke-linejoin="round"/>' % (f, b))


def g_write(f, b):
    return ('<rect x="2" y="6" width="16" height="12" rx="1.5" fill="%s"/>'
            '<path d="M3,7.4 L10,12.6 L17,7.4" fill="none" stroke="%s" stroke-width="1.6"/>'
            '<path d="M11.5,21 L12.6,16.6 L20.2,9 L23.4,12.2 L15.8,19.8 Z" fill="%s" stroke="%s" '
            'stroke-width="1.3" stroke-linejoin="round"/>'
            '<path d="M18.6,10.6 L21.8,13.8" stroke="%s" stroke-width="1.1"/>' % (f, b, f, b, b))


def g_sent(f, b):
    return ('<path d="M2.5,13 H8 L9.8,16 H14.2 L16,13 H21.5 V20.5 H2.5 Z" fill="%s"/>'
            '<rect x="6" y="3" width="12" height="8.6" rx="1" fill="%s"/>'
            '<path d="M6.8,4 L12,8 L17.2,4" fill="none" stroke="%s" stroke-width="1.3"/>' % (f, f, b))


def g_book(f, b):
    return ('<rect x="4.5" y="2.5" width="15.5" height="19" rx="1.8" fill="%s"/>'
            '<rect x="6.6" y="2.5" width="1.5" height="19" fill="%s" opacity="0.6"/>'
            + person(14.2, 6.2, 0.62, b) +
            '<path d="M3,6 h3 M3,10 h3 M3,14 h3 M3,18 h3" stroke="%s" stroke-width="1.4" '
            'stroke-linecap="round"/>') % (f, b, f)


def g_gear(f, b):
    return ('<path d="%s" fill="%s"/><circle cx="12" cy="12" r="3.3" fill="%s"/>'
            % (gear_path(12, 12, 10, 7.2, 8), f, b))


def g_cross(f, b, w=3.4):
    return ('<path d="M6,6 L18,18 M18,6 L6,18" stroke="%s" stroke-width="%.1f" '
            'stroke-linecap="round"/>' % (f, w))


def g_plane(f, b):
    return ('<path d="M1.8,11.2 L22.2,3.2 L16,20.8 L11.4,14.6 Z" fill="%s" stroke-linejoin="round"/>'
            '<path d="M11.4,14.6 L22.2,3.2" stroke="%s" stroke-width="1.3"/>'
            '<path d="M11.4,14.6 L11,20.5 L13.8,17.6" fill="%s"/>' % (f, b, f))


def g_group(f, b):
    return (person(16, 4, 0.72, f) +
            '<circle cx="9" cy="8.2" r="4.1" fill="%s" stroke="%s" stroke-width="1.2"/>'
            '<path d="M1.6,21 a7.4,6.2 0 0 1 14.8,0 z" fill="%s" stroke="%s" stroke-width="1.2"/>'
            % (f, b, f, b))


def g_clock(f, b):
    return ('<circle cx="12" cy="12" r="9.5" fill="%s"/>'
            '<path d="M12,6.2 V12.4 L16.2,14.6" fill="none" stroke="%s" stroke-width="2.2" '
            'stroke-linecap="round" stroke-linejoin="round"/>' % (f, b))


def g_login(f, b):
    return ('<path d="M13,3.5 H19.5 a1.5,1.5 0 0 1 1.5,1.5 V19 a1.5,1.5 0 0 1 -1.5,1.5 H13" '
            'fill="none" stroke="%s" stroke-width="2.6" stroke-linejoin="round"/>'
            '<path d="M2.5,12 H13.5" stroke="%s" stroke-width="3" stroke-linecap="round"/>'
            '<path d="M10,6.8 L15.6,12 L10,17.2 Z" fill="%s" stroke="%s" stroke-width="1" '
            'stroke-linejoin="round"/>' % (f, f, f, f))


def g_logout(f, b):
    return ('<path d="M11,3.5 H4.5 a1.5,1.5 0 0 0 -1.5,1.5 V19 a1.5,1.5 0 0 0 1.5,1.5 H11" '
            'fill="none" stroke="%s" stroke-width="2.6" stroke-linejoin="round"/>'
            '<path d="M8.5,12 H18" stroke="%s" stroke-width="3" stroke-linecap="round"/>'
            '<path d="M16,6.8 L21.8,12 L16,17.2 Z" fill="%s" stroke="%s" stroke-width="1" '
            'stroke-linejoin="round"/>' % (f, f, f, f))


def g_resend(f, b):
    return ('<path d="M19.6,9.4 A8.2,8.2 0 1 0 19.4,15.6" fill="none" stroke="%s" stroke-width="3.4" '
            'stroke-linecap="round"/>'
            '<path d="M22.8,3.4 L22.4,12.2 L14.2,9.4 Z" fill="%s" stroke="%s" stroke-width="0.8" '
            'stroke-linejoin="round"/>'
            '<circle cx="11.4" cy="12.4" r="2.3" fill="%s"/>' % (f, f, f, f))


def g_menu(f, b):
    return ('<path d="M4,6 H20 M4,12 H20 M4,18 H20" stroke="%s" stroke-width="3.2" '
            'stroke-linecap="round"/>' % f)


def g_check(f, b):
    return ('<path d="M4,12.6 L9.6,18 L20.4,6.4" fill="none" stroke="%s" stroke-width="3.8" '
            'stroke-linecap="round" stroke-linejoin="round"/>' % f)


def g_power(f, b):
    return ('<path d="M7.2,6.6 A8,8 0 1 0 16.8,6.6" fill="none" stroke="%s" stroke-width="3" '
            'stroke-linecap="round"/><path d="M12,2.8 V11.6" stroke="%s" stroke-width="3" '
            'stroke-linecap="round"/>' % (f, f))


def g_question(f, b):
    return ('<path d="M7.4,8.6 A4.7,4.6 0 1 1 14.4,12.6 C12.6,13.6 12,14.4 12,16" fill="none" '
            'stroke="%s" stroke-width="3.2" stroke-linecap="round"/>'
            '<circle cx="12" cy="20.4" r="2" fill="%s"/>' % (f, f))


def g_whatsthis(f, b):
    return ('<path d="M3,2.5 V19 L7,15.4 L9.8,21.4 L12.4,20.2 L9.7,14.4 L15,14.2 Z" fill="%s"/>'
            '<path d="M15.2,6.4 A3.3,3.2 0 1 1 20.2,9.2 C19,9.9 18.6,10.5 18.6,11.7" fill="none" '
            'stroke="%s" stroke-width="2.3" stroke-linecap="round"/>'
            '<circle cx="18.6" cy="15" r="1.5" fill="%s"/>' % (f, f, f))


def g_minus(f, b):
    return '<path d="M6,14.5 H18" stroke="%s" stroke-width="3.6" stroke-linecap="round"/>' % f


def g_register(f, b):
    return (person(9.5, 3, 0.9, f) +
            '<path d="M19,6 V15 M14.5,10.5 H23.5" stroke="%s" stroke-width="2.6" '
            'stroke-linecap="round"/>' % f)


def g_file(f, b):
    return ('<path d="M5,2.5 H14 L19.5,8 V21.5 H5 Z" fill="%s"/>'
            '<path d="M14,2.5 V8 H19.5" fill="%s" opacity="0.55"/>'
            '<path d="M8,12 H16 M8,15.5 H16 M8,19 H13" stroke="%s" stroke-width="1.4"/>' % (f, b, b))


def g_bolt(f, b):
    return '<path d="M14,1.5 L4.5,13.5 H11 L9.5,22.5 L19.5,10 H13 Z" fill="%s"/>' % f


def g_wrench(f, b):
    return ('<path d="M20.6,6.8 A6,6 0 0 1 12.8,13.6 L6.4,20.6 A2.3,2.3 0 0 1 3.2,17.4 '
            'L10.2,11 A6,6 0 0 1 17,3.2 L13.6,6.6 L14.4,9.4 L17.2,10.2 Z" fill="%s"/>' % f)


def g_helpbook(f, b):
    return ('<rect x="4" y="2.5" width="16" height="19" rx="1.8" fill="%s"/>'
            '<path d="M9.2,8.6 A2.9,2.8 0 1 1 13.4,11 C12.4,11.6 12,12.2 12,13.4" fill="none" '
            'stroke="%s" stroke-width="2" stroke-linecap="round"/>'
            '<circle cx="12" cy="16.8" r="1.3" fill="%s"/>' % (f, b, b))


def glyph(fn, f, b, x, y, size, dy=0.0):
    """Places a 24 x 24 glyph into a box of `size` at (x, y)."""
    s = size / 24.0
    return '<g transform="translate(%.2f,%.2f) scale(%.4f)">%s</g>' % (x, y + dy, s, fn(f, b))


# ---------------------------------------------------------------- styles

def mix(c1, c2, t):
    a = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c2[i:i + 2], 16) for i in (1, 3, 5)]
    return "#%02x%02x%02x" % tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def grey(c):
    r, g, b = (int(c[i:i + 2], 16) for i in (1, 3, 5))
    v = round(0.3 * r + 0.59 * g + 0.11 * b)
    v = round(70 + v * 0.35)
    return "#%02x%02x%02x" % (v, v, v + 4)


FOCUS = "#ffc83d"
HOVER = "#a8dcff"


def style_tile(w, h, state, gl, hue):
    """A glossy coloured tile on the black display."""
    top, bot = mix(hue, "#ffffff", 0.35), mix(hue, "#000000", 0.35)
    fg, dy = "#ffffff", 0.0
    if state == "over":
        top, bot = mix(hue, "#ffffff", 0.55), mix(hue, "#000000", 0.1)
    elif state == "down":
        top, bot = mix(hue, "#000000", 0.45), mix(hue, "#000000", 0.1)
        dy = 1.0
    elif state == "disabled":
        top, bot = grey(mix(hue, "#ffffff", 0.2)), grey(mix(hue, "#000000", 0.5))
        fg = "#b5b9be"
    defs = ('<linearGradient id="t" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>'
            '<linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff" '
            'stop-opacity="0.55"/><stop offset="1" stop-color="#fff" stop-opacity="0.05"/>'
            '</linearGradient>' % (top, bot))
    r = min(w, h) * 0.26
    body = ('<rect x="1.5" y="1.5" width="%.1f" height="%.1f" rx="%.1f" fill="url(#t)" '
            'stroke="%s" stroke-width="1"/>' % (w - 3, h - 3, r, mix(bot, "#000000", 0.4)))
    if state != "down":
        body += ('<path d="M2.5,%.1f V%.1f a%.1f,%.1f 0 0 1 %.1f,-%.1f H%.1f a%.1f,%.1f 0 0 1 %.1f,%.1f V%.1f '
                 'Q%.1f,%.1f 2.5,%.1f Z" fill="url(#s)"/>'
                 % (h * 0.5, 2.5 + r, r - 1, r - 1, r - 1, r - 1, w - 2.5 - r, r - 1, r - 1, r - 1, r - 1,
                    h * 0.42, w / 2, h * 0.30, h * 0.5))
    size = min(h - 7, w - 7)
    body += glyph(gl, "#000000", "#000000", (w - size) / 2 + 0.6, (h - size) / 2 + 0.8, size, dy) \
        .replace("#000000", mix(bot, "#000000", 0.5)).replace("<g ", '<g opacity="0.45" ', 1)
    body += glyph(gl, fg, mix(top, bot, 0.5), (w - size) / 2, (h - size) / 2, size, dy)
    if state == "over":
        body += ('<rect x="0.5" y="0.5" width="%d" height="%d" rx="%.1f" fill="none" stroke="%s" '
                 'stroke-width="1"/>' % (w - 1, h - 1, r + 1, HOVER))
    if state == "focus":
        body += ('<rect x="0.5" y="0.5" width="%d" height="%d" rx="%.1f" fill="none" stroke="%s" '
                 'stroke-width="1"/>' % (w - 1, h - 1, r + 1, FOCUS))
    return svg_doc(w, h, body, defs)


def style_soft(w, h, state, gl, hue):
    """A lit soft key on the black glass under the display."""
    top, bot, fg, dy, rim = "#3a444f", "#11161c", hue, 0.0, "#6f7c8a"
    if state == "over":
        top, bot, fg, rim = "#4b5866", "#1a2129", mix(hue, "#ffffff", 0.35), HOVER
    elif state == "down":
        top, bot, dy = "#0c1014", "#262e37", 0.8
    elif state == "focus":
        rim = FOCUS
    elif state == "disabled":
        fg, rim = "#59626c", "#3a434d"
    defs = ('<linearGradient id="t" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>'
            '<radialGradient id="glow" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="%s" '
            'stop-opacity="0.45"/><stop offset="1" stop-color="%s" stop-opacity="0"/></radialGradient>'
            % (top, bot, fg, fg))
    r = (h - 2) / 2
    body = ('<rect x="1" y="1" width="%d" height="%d" rx="%.1f" fill="url(#t)" stroke="%s" '
            'stroke-width="1"/>' % (w - 2, h - 2, r, rim))
    body += ('<path d="M%.1f,2 H%.1f" stroke="#ffffff" stroke-opacity="0.25" stroke-width="1"/>'
             % (r + 1, w - r - 1))
    if state != "disabled":
        body += ('<ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="url(#glow)"/>'
                 % (w / 2, h / 2 + dy, h * 0.8, h * 0.55))
    size = h - 3
    body += glyph(gl, fg, bot, (w - size) / 2, (h - size) / 2, size, dy)
    return svg_doc(w, h, body, defs)


def style_cap(w, h, state, gl, hue):
    """A silver key cap in the key tray."""
    top, bot, fg, dy, rim = "#f4f7fa", "#9ba7b3", hue, 0.0, "#2e3843"
    if state == "over":
        top, bot, rim = "#ffffff", "#b9c4ce", "#5d8fb8"
    elif state == "down":
        top, bot, dy = "#8e9aa6", "#d6dde4", 0.8
    elif state == "disabled":
        top, bot, fg = "#a9b1b9", "#7d8791", "#6b737c"
    defs = ('<linearGradient id="t" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>' % (top, bot))
    body = ('<rect x="1" y="1" width="%d" height="%d" rx="5" fill="url(#t)" stroke="%s" '
            'stroke-width="1"/>' % (w - 2, h - 2, rim))
    if state != "down":
        body += ('<path d="M5,2.2 H%d" stroke="#ffffff" stroke-width="1" stroke-opacity="0.9"/>' % (w - 5))
    if state == "focus":
        body += ('<rect x="2" y="2" width="%d" height="%d" rx="4" fill="none" stroke="%s" '
                 'stroke-width="1.4"/>' % (w - 4, h - 4, FOCUS))
    if state == "over":
        body += ('<rect x="0.5" y="0.5" width="%d" height="%d" rx="5.5" fill="none" stroke="%s" '
                 'stroke-width="1" stroke-opacity="0.9"/>' % (w - 1, h - 1, HOVER))
    size = min(w, h) - (7 if h >= 20 else 4)
    body += glyph(gl, "#ffffff", "#ffffff", (w - size) / 2, (h - size) / 2 + 0.6, size, dy) \
        .replace("<g ", '<g opacity="0.7" ', 1)
    body += glyph(gl, fg, bot, (w - size) / 2, (h - size) / 2, size, dy)
    return svg_doc(w, h, body, defs)


def style_dome(w, h, state, gl, hue):
    """A small round chrome key on the upper face."""
    top, bot, fg, dy, rim = "#ffffff", "#8d99a5", hue, 0.0, "#3d4854"
    if state == "over":
        top, bot, rim = "#ffffff", "#b3c6d8", "#3c76a8"
    elif state == "down":
        top, bot, dy = "#7f8b97", "#e3e8ed", 0.6
    elif state == "focus":
        rim = "#c88a00"
    elif state == "disabled":
        top, bot, fg = "#c2c9cf", "#8c959e", "#7a838c"
    defs = ('<radialGradient id="t" cx="0.38" cy="0.3" r="0.8"><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></radialGradient>' % (top, bot))
    c = w / 2
    body = ('<circle cx="%.1f" cy="%.1f" r="%.2f" fill="url(#t)" stroke="%s" stroke-width="%s"/>'
            % (c, c, c - 0.7, rim, "1.3" if state == "focus" else "0.9"))
    size = w - 4
    body += glyph(gl, fg, bot, 2, 2, size, dy)
    return svg_doc(w, h, body, defs)


def style_pill(w, h, state, gl, hue, label):
    """The wide chrome key under the brand, with its label."""
    top, bot, fg, dy, rim = "#fbfcfd", "#a3afbb", hue, 0.0, "#3d4854"
    if state == "over":
        top, bot, rim = "#ffffff", "#bfd0e0", "#3c76a8"
    elif state == "down":
        top, bot, dy = "#8c98a4", "#dfe5ea", 0.6
    elif state == "focus":
        rim = "#c88a00"
    elif state == "disabled":
        top, bot, fg = "#c5ccd2", "#949da6", "#7d868f"
    defs = ('<linearGradient id="t" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>' % (top, bot))
    r = (h - 1) / 2
    body = ('<rect x="0.5" y="0.5" width="%d" height="%d" rx="%.1f" fill="url(#t)" stroke="%s" '
            'stroke-width="%s"/>' % (w - 1, h - 1, r, rim, "1.3" if state == "focus" else "0.9"))
    body += glyph(gl, fg, bot, 4.5, 2, h - 4, dy)
    body += ('<text x="%.1f" y="%.1f" font-family="DejaVu Sans Condensed" font-weight="bold" font-size="7.8" '
             'fill="%s" text-anchor="middle">%s</text>' % ((w + h - 1) / 2 + 1, h - 3.4 + dy, fg, label))
    return svg_doc(w, h, body, defs)


STYLES = {"tile": style_tile, "soft": style_soft, "cap": style_cap, "dome": style_dome}

# ---------------------------------------------------------------- buttons
# name, file stem, style, size, glyph, colour, built-in picture number.
# Where a key sits comes from Default.xml and the built-in layout (layout.py).

BLUE, AMBER, TEAL, VIOLET, RED, GREEN = "#2f86e0", "#f0a229", "#23b08a", "#8a68d8", "#e0453e", "#3fbf4f"
SLATE = "#5b7fa6"

BUTTONS = [
    ("Close", "close", "dome", (13, 13), g_cross, "#c0302a", 150),
    ("Minimise", "minimise", "dome", (13, 13), g_minus, "#25303c", 151),
    ("ContextHelp", "contexthelp", "dome", (13, 13), g_whatsthis, "#1f5f9e", 152),
    ("FindHelp", "findhelp", "cap", (21, 20), g_question, "#1d64b0", 146),
    ("EditMsg", "editmsg", "tile", (22, 22), g_write, BLUE, 144),
    ("ViewMsgs", "viewmsgs", "tile", (22, 22), g_sent, AMBER, 147),
    ("EditAddrsBook", "addrbook", "tile", (22, 22), g_book, TEAL, 148),
    ("Options", "options", "tile", (22, 22), g_gear, VIOLET, 153),
    ("Cancel", "cancel", "tile", (30, 22), g_cross, RED, 154),
    ("Send", "send", "tile", (30, 22), g_plane, GREEN, 155),
    ("BookRecipients", "bookrecips", "tile", (22, 20), g_group, TEAL, 191),
    ("RecentRecipients", "recentrecips", "tile", (20, 18), g_clock, SLATE, 156),
    ("Login", "login", "soft", (28, 15), g_login, "#5fe37a", 158),
    ("Resend", "resend", "soft", (28, 15), g_resend, "#ffc14d", 182),
    ("RecipientsOk", "recipsok", "soft", (28, 15), g_check, "#5fe37a", None),
    ("CancelRecipients", "recipscancel", "soft", (28, 15), g_cross, "#ff6a5c", 154),
    ("CloseRecipients", "recipsclose", "tile", (20, 18), g_cross, "#8b96a3", 162),
    ("FileMenu", "filemenu", "cap", (20, 16), g_file, "#2f4b6b", None),
    ("ActionsMenu", "actionsmenu", "cap", (20, 16), g_bolt, "#b06a00", None),
    ("ToolsMenu", "toolsmenu", "cap", (20, 16), g_wrench, "#43505e", None),
    ("HelpMenu", "helpmenu", "cap", (20, 16), g_helpbook, "#1d64b0", None),
    ("Logout", "logout", "cap", (21, 20), g_logout, "#23527f", 232),
    ("Exit", "exit", "cap", (21, 20), g_power, "#c0302a", 233),
    ("Register", "register", "pill", (54, 13), g_register, "#23527f", 266),
]
# Buttons that share a built-in picture: RecipientsOk shares 158 with Login,
# CancelRecipients and Cancel both use 154 (Cancel's is drawn), the four menu
# keys share 186 (a plain menu key, drawn in make_buttons).
BUILTIN_SKIP = {"CancelRecipients"}


def button_svg(entry, state, w=None, h=None):
    name, stem, style, (bw, bh), gl, hue, num = entry
    w, h = w or bw, h or bh
    if style == "pill":
        return style_pill(w, h, state, gl, hue, "Register")
    return STYLES[style](w, h, state, gl, hue)


def on_phone(png, pos, out, scale=1, phone=None):
    """Puts a picture with transparent parts on the phone where it sits."""
    x, y = pos
    phone = phone or at(os.path.join(WORK, "phone.png"), scale)
    run("convert", phone, "-crop", "%dx%d+%d+%d" % (size_of(png) + (x * scale, y * scale)),
        "+repage", png, "-composite", "-alpha", "off", "-define", "png:color-type=2", out)


def size_of(png):
    out = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True, text=True)
    w, h = out.stdout.split()
    return int(w), int(h)


def make_buttons():
    where = places()
    for entry in BUTTONS:
        name, stem, style, size, gl, hue, num = entry
        pos = where.get("button " + name)
        for state in STATES:
            for scale in SCALES:
                raw = at(os.path.join(WORK, "%s_%s.png" % (stem, state)), scale)
                render(button_svg(entry, state), raw, scale)
                out = at(os.path.join(SKIN, "button_%s_%s.png" % (stem, state)), scale)
                if pos:
                    on_phone(raw, pos, out, scale)
                else:
                    shutil.copyfile(raw, out)
        if num and name not in BUILTIN_SKIP:
            shutil.copyfile(os.path.join(WORK, "%s_up.png" % stem), os.path.join(BUILTIN, "%d.png" % num))
    # the pictures of shared numbers: 158 is Login's; the four menu keys share 186
    shutil.copyfile(os.path.join(WORK, "login_up.png"), os.path.join(BUILTIN, "158.png"))
    menu = ("FileMenu", "menu", "cap", (20, 16), g_menu, "#2f4b6b", 186)
    render(button_svg(menu, "up"), os.path.join(WORK, "menu_up.png"))
    shutil.copyfile(os.path.join(WORK, "menu_up.png"), os.path.join(BUILTIN, "186.png"))


# ---------------------------------------------------------------- indicator

def indicator_svg(connected, w=19, h=19):
    bars = ""
    on, off = "#5fe37a", "#4a5560"
    for i in range(4):
        bh = 3 + i * 3
        x = 3 + i * 3.6
        col = on if connected else off
        bars += '<rect x="%.1f" y="%.1f" width="2.6" height="%d" rx="0.6" fill="%s"/>' % (x, 16 - bh, bh, col)
    if connected:
        defs = ('<radialGradient id="g" cx="0.5" cy="0.6" r="0.6"><stop offset="0" stop-color="#5fe37a" '
                'stop-opacity="0.35"/><stop offset="1" stop-color="#5fe37a" stop-opacity="0"/></radialGradient>')
        glow = '<rect x="1" y="1" width="17" height="17" rx="4" fill="url(#g)"/>'
        mark = ''
    else:
        defs, glow = "", ""
        mark = ('<path d="M12.2,3.4 L17,8.2 M17,3.4 L12.2,8.2" stroke="#ff5a4e" stroke-width="1.9" '
                'stroke-linecap="round"/>')
    body = ('<rect x="0.5" y="0.5" width="18" height="18" rx="4.5" fill="#0b0f14" stroke="#56626f" '
            'stroke-width="1"/>' + glow + bars + mark)
    return svg_doc(w, h, body, defs)


def make_indicator():
    for connected, stem, num in ((False, "notconnected", 161), (True, "connected", 160)):
        for scale in SCALES:
            raw = at(os.path.join(WORK, stem + ".png"), scale)
            render(indicator_svg(connected), raw, scale)
            on_phone(raw, places()["indicator ConnectStatus"],
                     at(os.path.join(SKIN, "indicator_%s.png" % stem), scale), scale)
        shutil.copyfile(os.path.join(WORK, stem + ".png"), os.path.join(BUILTIN, "%d.png" % num))


# ---------------------------------------------------------------- clips

def gif(frames, delay, out, extra=()):
    run("convert", "-delay", str(delay), "-loop", "0", *frames, *extra, "+dither", "-layers", "Optimize", out)


def clip_login(i, n, w=114, h=74):
    """Logging in: a mast sends rings outwards, dots run under the text."""
    body = '<rect width="%d" height="%d" fill="#000"/>' % (w, h)
    cx, cy = w / 2, 30
    for k in range(3):
        t = ((i / n) + k / 3.0) % 1.0
        r = 5 + t * 19
        op = 0.95 * (1 - t) ** 0.8
        a = math.radians(50)
        body += ('<path d="M%.2f,%.2f A%.2f,%.2f 0 0 1 %.2f,%.2f" fill="none" stroke="#4fb4ff" '
                 'stroke-width="2.2" stroke-opacity="%.2f" stroke-linecap="round"/>'
                 % (cx - r * math.sin(a), cy - r * math.cos(a), r, r, cx + r * math.sin(a),
                    cy - r * math.cos(a), op))
    body += ('<path d="M%.1f,%.1f L%.1f,%.1f L%.1f,%.1f Z" fill="#c9d4df"/>'
             '<circle cx="%.1f" cy="%.1f" r="3.2" fill="#ffffff"/>'
             % (cx - 6, cy + 22, cx, cy + 2, cx + 6, cy + 22, cx, cy))
    dots = int(i / (n / 4)) % 4
    body += ('<text x="%.1f" y="%d" font-family="%s" font-size="10" font-weight="bold" fill="#ffffff" '
             'text-anchor="middle">Logging in</text>' % (cx - 6, h - 6, FONT))
    for k in range(dots):
        body += '<circle cx="%.1f" cy="%d" r="1.3" fill="#4fb4ff"/>' % (cx + 25 + k * 4.5, h - 7)
    return svg_doc(w, h, body)


def clip_idle(i, n, w=114, h=74):
    """Ready: the brand with a light that sweeps over it, an envelope that floats."""
    sweep = -20 + (w + 40) * (i / n)
    defs = ('<linearGradient id="sh" x1="%.1f" y1="0" x2="%.1f" y2="0" gradientUnits="userSpaceOnUse">'
            '<stop offset="0" stop-color="#6f8fb0"/><stop offset="0.5" stop-color="#ffffff"/>'
            '<stop offset="1" stop-color="#6f8fb0"/></linearGradient>' % (sweep - 14, sweep + 14))
    body = '<rect width="%d" height="%d" fill="#000"/>' % (w, h)
    bob = math.sin(2 * math.pi * i / n) * 2.5
    body += glyph(g_envelope, "#3fa9f5", "#000000", w / 2 - 13, 8 + bob, 26)
    body += ('<text x="%.1f" y="52" font-family="%s" font-size="11" font-weight="bold" letter-spacing="2" '
             'fill="url(#sh)" text-anchor="middle">NORVANE</text>' % (w / 2, FONT))
    body += ('<text x="%.1f" y="66" font-family="%s" font-size="8" fill="#8c9aa8" '
             'text-anchor="middle">Ready to send</text>' % (w / 2, FONT))
    return svg_doc(w, h, body, defs)


def clip_sending(i, n, w=47, h=44):
    """Sending: a paper plane crosses a small card, trailing lines."""
    t = i / n
    x = -14 + t * (w + 14)
    y = 22 - math.sin(t * math.pi) * 6
    body = ('<rect width="%d" height="%d" fill="#fff"/>'
            '<rect x="0.5" y="0.5" width="%d" height="%d" rx="5" fill="#eef5fc" stroke="#7fb3e3"/>'
            % (w, h, w - 1, h - 1))
    for k in range(3):
        body += ('<path d="M%.1f,%.1f h%.1f" stroke="#9cc9f0" stroke-width="1.4" stroke-linecap="round"/>'
                 % (x - 14 - k * 3, y + 2 + k * 3, 9 - k * 2))
    body += glyph(g_plane, "#1f7fd0", "#ffffff", x - 2, y - 9, 16)
    body += ('<text x="%.1f" y="%d" font-family="%s" font-size="8" font-weight="bold" fill="#1f5f9e" '
             'text-anchor="middle">Sending</text>' % (w / 2, h - 4, FONT))
    return svg_doc(w, h, body)


def clip_busy(i, n, w=40, h=40):
    """The built-in clip: a ring of dots, on transparent ground."""
    body = ""
    for k in range(10):
        a = 2 * math.pi * k / 10 - math.pi / 2
        age = (k - i) % 10
        op = 1.0 - age / 10.0
        body += ('<circle cx="%.2f" cy="%.2f" r="3" fill="#2f86e0" fill-opacity="%.2f"/>'
                 % (20 + 13 * math.cos(a), 20 + 13 * math.sin(a), max(0.15, op)))
    return svg_doc(w, h, body)


def make_clips():
    for stem, fn, n, delay in (("login", clip_login, 16, 9), ("idle", clip_idle, 24, 12),
                               ("sending", clip_sending, 14, 8), ("busy", clip_busy, 10, 8)):
        frames = []
        for i in range(n):
            png = os.path.join(WORK, "%s_%02d.png" % (stem, i))
            render(fn(i, n), png)
            frames.append(png)
        if stem == "busy":
            gif(frames, delay, os.path.join(BUILTIN, "186.gif"), ("-dispose", "Background"))
        else:
            gif(frames, delay, os.path.join(SKIN, "anim_%s.gif" % stem))


# ---------------------------------------------------------------- icon

def icon_svg(s=64):
    body = ('<g transform="scale(%.4f) translate(-3,0)">'
            '<rect x="14" y="3" width="32" height="58" rx="8" fill="url(#sh)" stroke="#0b0f14" stroke-width="1.5"/>'
            '<rect x="17" y="6" width="26" height="52" rx="6" fill="url(#fa)"/>'
            '<rect x="19.5" y="15" width="21" height="22" rx="1.5" fill="#0b1118"/>'
            '<rect x="26" y="9" width="8" height="2" rx="1" fill="#2a323c"/>'
            '<rect x="24" y="44" width="12" height="7" rx="2" fill="#2b3540"/>'
            '<path d="M33,20 h27 a3,3 0 0 1 3,3 v14 a3,3 0 0 1 -3,3 h-14 l-7,6 v-6 h-6 a3,3 0 0 1 -3,-3 v-14 '
            'a3,3 0 0 1 3,-3 z" fill="url(#bu)" stroke="#0d4f1f" stroke-width="1.2"/>'
            '<path d="M37,26 h21 M37,30.5 h21 M37,35 h13" stroke="#ffffff" stroke-width="2.2" '
            'stroke-linecap="round"/></g>' % (s / 64.0))
    defs = ('<linearGradient id="sh" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#1a222c"/>'
            '<stop offset="0.35" stop-color="#56667a"/><stop offset="1" stop-color="#151b22"/></linearGradient>'
            '<linearGradient id="fa" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#eef2f5"/>'
            '<stop offset="1" stop-color="#97a4b1"/></linearGradient>'
            '<linearGradient id="bu" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#7fe08a"/>'
            '<stop offset="1" stop-color="#24a33a"/></linearGradient>')
    return svg_doc(s, s, body, defs)


def make_icon():
    for scale in SCALES:
        render(icon_svg(64), at(os.path.join(WORK, "icon.png"), scale), scale)
        shutil.copyfile(at(os.path.join(WORK, "icon.png"), scale), at(os.path.join(SKIN, "icon.png"), scale))
    shutil.copyfile(os.path.join(WORK, "icon.png"), os.path.join(BUILTIN, "189.png"))
    # The desktop's icon: scalable, and drawn at each usual size.
    os.makedirs(ICONS, exist_ok=True)
    with open(os.path.join(ICONS, "quillo.svg"), "w") as f:
        f.write(icon_svg(64) + "\n")
    for size in ICON_SIZES:
        render(icon_svg(size), os.path.join(WORK, "icon-%d.png" % size))
        shutil.copyfile(os.path.join(WORK, "icon-%d.png" % size), os.path.join(ICONS, "quillo-%d.png" % size))


# ---------------------------------------------------------------- phone

def make_phone():
    run("rsvg-convert", os.path.join(ART, "phone.svg"), "-o", os.path.join(WORK, "phone_rgba.png"))
    # Hard edge: half-covered outline pixels become fully phone, the rest the key colour.
    run("convert", os.path.join(WORK, "phone_rgba.png"), "-channel", "A", "-threshold", "50%", "+channel",
        "-background", KEY, "-alpha", "remove", "-alpha", "off", "-define", "png:color-type=2",
        os.path.join(WORK, "phone.png"))
    shutil.copyfile(os.path.join(WORK, "phone.png"), os.path.join(SKIN, "phone.png"))
    # The companion: the vector phone at twice the size over the normal picture
    # doubled, so that the pixels which the normal outline keeps in the window
    # show the phone's edge, never the background colour.
    big = os.path.join(WORK, "phone_rgba@2x.png")
    run("rsvg-convert", "-z", "2", os.path.join(ART, "phone.svg"), "-o", big)
    run("convert", "(", os.path.join(WORK, "phone.png"), "-filter", "point", "-resize", "200%", ")", big,
        "-composite", "-alpha", "off", "-define", "png:color-type=2", os.path.join(WORK, "phone@2x.png"))
    shutil.copyfile(os.path.join(WORK, "phone@2x.png"), os.path.join(SKIN, "phone@2x.png"))


# ---------------------------------------------------------------- graphite

# Graphite: a darker, cooler body. Multiplying keeps black black, so the
# screen stays the colour that the skin's labels are painted on.
GRAPHITE_BODY = ("-modulate", "58,40,100", "(", "+clone", "-fill", "#c2d2e6", "-colorize", "100%", ")",
                 "-compose", "multiply", "-composite")
GRAPHITE_KEYS = ("-modulate", "92,130,42")   # green turns amber, a little darker


def make_graphite(out):
    """The Graphite pictures from the raw ones in WORK (make_phone,
    make_buttons and make_indicator have run)."""
    for scale in SCALES:
        src = at(os.path.join(WORK, "phone.png"), scale)
        # The background colour stays exactly as it is: it cuts out the window's shape.
        run("convert", src, "-alpha", "set", "-transparent", KEY, *GRAPHITE_BODY, "-background", KEY,
            "-alpha", "remove", "-alpha", "off", "-define", "png:color-type=2", at(os.path.join(out, "phone.png"), scale))
    # Keys and indicator keep their own transparency.
    raws = [(stem + "_" + state, "button_%s_%s" % (stem, state)) for _, stem, *_ in BUTTONS for state in STATES]
    raws += [(stem, "indicator_" + stem) for stem in ("notconnected", "connected")]
    for raw, name in raws:
        for scale in SCALES:
            run("convert", at(os.path.join(WORK, raw + ".png"), scale), *GRAPHITE_KEYS,
                "-define", "png:color-type=6", at(os.path.join(out, name + ".png"), scale))
    for path in glob.glob(os.path.join(SKIN, "anim_*.gif")):
        run("convert", path, "-coalesce", *GRAPHITE_KEYS, "-layers", "Optimize",
            os.path.join(out, os.path.basename(path)))
    for scale in SCALES:
        run("convert", at(os.path.join(SKIN, "icon.png"), scale), "-modulate", "80,130,42",
            at(os.path.join(out, "icon.png"), scale))


def main():
    if shutil.which("rsvg-convert") is None or shutil.which("convert") is None:
        sys.exit("make_art.py needs rsvg-convert (librsvg2-bin) and convert (imagemagick)")
    graphite = None
    if len(sys.argv) == 3 and sys.argv[1] == "--graphite":
        graphite = os.path.abspath(sys.argv[2])
    elif len(sys.argv) != 1:
        sys.exit("usage: make_art.py [--graphite FOLDER]")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    # The default pictures are drawn in both cases (Graphite is made from them);
    # the output does not change while the sources do not.
    for folder in [SKIN] + ([graphite] if graphite else []):
        for old in ("button_*.png", "indicator_*.png", "anim_*.gif", "phone*.png", "icon*.png"):
            for path in glob.glob(os.path.join(folder, old)):
                os.remove(path)
    os.makedirs(BUILTIN, exist_ok=True)
    make_phone()
    make_buttons()
    make_indicator()
    make_clips()
    make_icon()
    if graphite:
        make_graphite(graphite)
    # The pictures the program reads, rewritten to decode with less work; a skin
    # folder's pictures are stored uncompressed (the built-in ones are packed into
    # the program, which compresses them anyway).
    for folder in [SKIN, BUILTIN] + ([graphite] if graphite else []):
        for path in glob.glob(os.path.join(folder, "*.png")):
            pngfilter.rewrite(path, store=folder != BUILTIN)


if __name__ == "__main__":
    main()
