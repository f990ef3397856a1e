#!/usr/bin/env python3
"""Checks Default.xml against the pictures: every named file exists, every
part name is one the program knows, every key fits on the phone, the outline
cut leaves no background inside the phone and the display found from the
picture's centre is the display the skin gives."""
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

SKIN = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMES = {
    "button": {"Close", "Minimise", "ContextHelp", "FindHelp", "EditMsg", "ViewMsgs", "EditAddrsBook",
               "Options", "Cancel", "Send", "BookRecipients", "RecentRecipients", "Login", "Resend",
               "RecipientsOk", "CancelRecipients", "CloseRecipients", "FileMenu", "ActionsMenu",
               "ToolsMenu", "HelpMenu", "Logout", "Exit", "Register"},
    "area": {"MsgEntry", "Recipients", "RecipientCount", "CharCount", "PartCount", "Mobile", "MobileLabel",
             "Password", "PasswordLabel", "Time", "RecipientsLabel"},
    "checkbox": {"SaveDetails", "AutoLogin"},
    "checklist": {"RecentRecipientList"},
    "indicator": {"ConnectStatus"},
    "animation": {"Login", "Idle", "Sending"},
    "context": {"Initial", "Login", "Main", "Message", "Recipient"},
}
FILE_ATTRS = ("upImage", "overImage", "downImage", "focusImage", "disabledImage",
              "notConnectedImage", "connectedImage", "image")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])


def read_png_rgb(path):
    """Pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise ValueError("%s: only 8-bit RGB(A) PNGs are read here" % path)
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        ftype, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                cur[i] = (cur[i] + a) & 255
            elif ftype == 2:
                cur[i] = (cur[i] + b) & 255
            elif ftype == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif ftype == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(cur[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = cur
    return rows


def check_phone(path, display):
    """The outline cut and the display found from the centre, as the program
    computes them, must give a clean phone: no key colour left inside the
    outline, and the display found from the centre equals the one given."""
    px = read_png_rgb(path)
    h, w = len(px), len(px[0])
    key = px[0][0]
    cut = [[False] * w for _ in range(h)]
    for y in range(h):
        x = 0
        while x < w and px[y][x] == key:
            cut[y][x] = True
            x += 1
        if x < w:
            x = w - 1
            while px[y][x] == key:
                cut[y][x] = True
                x -= 1
    for x in range(w):
        y = 0
        while y < h and px[y][x] == key:
            cut[y][x] = True
            y += 1
        if y < h:
            y = h - 1
            while px[y][x] == key:
                cut[y][x] = True
                y -= 1
    problems = []
    left = sum(1 for y in range(h) for x in range(w) if px[y][x] == key and not cut[y][x])
    if left:
        problems.append("%d background pixels stay inside the outline" % left)
    cx, cy = w // 2, h // 2
    screen = px[cy][cx]
    rows = [y for y in range(h) if px[y][cx] == screen]
    top = cy
    while top > 0 and px[top - 1][cx] == screen:
        top -= 1
    bottom = cy
    while bottom < h - 1 and px[bottom + 1][cx] == screen:
        bottom += 1
    runs = set()
    for y in range(top, bottom + 1):
        l = r = cx
        while l > 0 and px[y][l - 1] == screen:
            l -= 1
        while r < w - 1 and px[y][r + 1] == screen:
            r += 1
        runs.add((l, r))
    dx, dy, dw, dh = display
    if runs != {(dx, dx + dw - 1)} or (top, bottom) != (dy, dy + dh - 1):
        problems.append("display from the centre is %s x %d..%d, the skin gives x %d..%d y %d..%d"
                        % (sorted(runs), top, bottom, dx, dx + dw - 1, dy, dy + dh - 1))
    return problems


def main(path):
    root = ET.parse(path).getroot()
    problems = []
    files = [root.findtext("phoneIcon"), root.find("phoneImage").text]
    for el in root:
        if el.tag in NAMES and el.get("name") not in NAMES[el.tag]:
            problems.append("unknown %s name %r" % (el.tag, el.get("name")))
        files += [el.get(a) for a in FILE_ATTRS if el.get(a)]
        if el.tag == "context":
            for part in el:
                if part.get("name") not in NAMES.get(part.tag, ()):
                    problems.append("context %s: unknown %s %r" % (el.get("name"), part.tag, part.get("name")))
    for f in files:
        if not os.path.isfile(os.path.join(SKIN, f)):
            problems.append("missing file " + f)
    pw, ph = png_size(os.path.join(SKIN, root.find("phoneImage").text))
    for ctx in root.iter("context"):
        for b in ctx.iter("button"):
            pos = b.find("pos")
            up = root.find("button[@name='%s']" % b.get("name")).get("upImage")
            w, h = png_size(os.path.join(SKIN, up))
            if int(pos.get("x")) + w > pw or int(pos.get("y")) + h > ph:
                problems.append("%s: %s does not fit on the phone" % (ctx.get("name"), b.get("name")))
    region = root.find("phoneImage/displayRegion")
    display = tuple(int(region.find(e).get(a)) for e, a in (("pos", "x"), ("pos", "y"), ("size", "w"), ("size", "h")))
    problems += check_phone(os.path.join(SKIN, root.find("phoneImage").text), display)
    for p in problems:
        print("check.py:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SKIN, "Default.xml")))
