"""The program's built-in layout of the five screens, and Default.xml applied to it.

Shared by make_art.py (which puts every key on the bit of phone under it) and
preview.py, with run(), which both use to call the tools.
"""
import os
import subprocess
import xml.etree.ElementTree as ET

SKIN = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# The program's own layout: button places and part rectangles (x, y, w, h) per
# screen. A built-in rectangle ends one pixel short of its nominal size.
LAYOUT = {
    "Initial": {"animation Login": (22, 185, 115, 75)},
    "Login": {"button Login": (40, 263), "button Resend": (65, 263), "button Register": (53, 50),
              "area MobileLabel": (25, 132, 108, 15), "area Mobile": (25, 150, 108, 21),
              "area PasswordLabel": (25, 173, 108, 15), "area Password": (25, 191, 108, 21),
              "checkbox SaveDetails": (25, 218, 108, 15), "checkbox AutoLogin": (25, 239, 108, 15)},
    "Main": {"button EditMsg": (22, 153), "button ViewMsgs": (46, 153), "button EditAddrsBook": (70, 153),
             "button Options": (118, 153), "button Logout": (60, 282), "button Exit": (82, 282),
             "area Time": (78, 133, 60, 18), "indicator ConnectStatus": (38, 282, 20, 20),
             "animation Idle": (22, 185, 115, 75)},
    "Message": {"button EditAddrsBook": (26, 238), "button Cancel": (23, 209), "button Send": (110, 208),
                "button RecentRecipients": (121, 132), "button BookRecipients": (115, 238),
                "area RecipientCount": (9999, 9999, 97, 18), "area Recipients": (23, 132, 97, 18),
                "area MsgEntry": (23, 151, 117, 55), "area CharCount": (60, 220, 30, 18),
                "area PartCount": (91, 220, 30, 18), "indicator ConnectStatus": (38, 282, 20, 20),
                "animation Sending": (57, 157, 48, 45)},
    "Recipient": {"button RecipientsOk": (40, 258), "button CancelRecipients": (70, 258),
                  "button CloseRecipients": (121, 132), "area Recipients": (23, 132, 97, 18),
                  "area RecipientsLabel": (23, 150, 117, 15), "checklist RecentRecipientList": (23, 165, 117, 88)},
}
BUTTON_ORDER = ["Close", "Minimise", "ContextHelp", "FindHelp", "EditMsg", "ViewMsgs", "EditAddrsBook",
                "Options", "Cancel", "Send", "BookRecipients", "RecentRecipients", "Login", "Resend",
                "RecipientsOk", "CancelRecipients", "CloseRecipients", "FileMenu", "ActionsMenu",
                "ToolsMenu", "HelpMenu", "Logout", "Exit", "Register"]
BUILTIN_POS = {"Close": (114, 72), "Minimise": (100, 63), "ContextHelp": (128, 81), "FindHelp": (105, 282)}

def colour(text):
    text = text.strip()
    if text.startswith("("):
        r, g, b = (int(v) for v in text[1:-1].split(","))
    else:
        v = int(text)
        r, g, b = v & 255, (v >> 8) & 255, (v >> 16) & 255
    return "#%02x%02x%02x" % (r, g, b)


def read_skin():
    """Applies Default.xml to the built-in layout, as the program does.

    Returns the places per screen ("kind name" -> (x, y) for buttons,
    (x, y, w, h) for the other parts), the picture of each part and the
    colours (text, background) of the parts that have them."""
    root = ET.parse(os.path.join(SKIN, "Default.xml")).getroot()
    images, defaults, colours = {}, dict(BUILTIN_POS), {}
    for el in root:
        name = el.get("name")
        key = "%s %s" % (el.tag, name)
        if el.tag == "button":
            defaults.pop(name, None)
            pos = el.find("pos")
            if pos is not None:
                defaults[name] = (int(pos.get("x")), int(pos.get("y")))
            if el.get("upImage"):
                images[key] = el.get("upImage")
        elif el.tag in ("area", "checkbox", "checklist", "indicator", "animation"):
            colours[name] = (colour(el.get("textColour", "16777215")), colour(el.get("bkgColour", "0")))
            if el.tag == "indicator":
                images[key] = el.get("connectedImage")
            if el.tag == "animation":
                images[key] = el.get("image")
    screens = {}
    for ctx, parts in LAYOUT.items():
        placed = {}
        for key, val in parts.items():
            placed[key] = val if key.startswith("button") else (val[0], val[1], val[2] - 1, val[3] - 1)
        for c in root.iter("context"):
            if c.get("name") != ctx:
                continue
            for el in c:
                key = "%s %s" % (el.tag, el.get("name"))
                if key not in placed:
                    continue
                pos, size = el.find("pos"), el.find("size")
                if el.tag == "button":
                    if pos is not None:
                        placed[key] = (int(pos.get("x")), int(pos.get("y")))
                    continue
                x, y, w, h = placed[key]
                if pos is not None:
                    x, y = int(pos.get("x")), int(pos.get("y"))
                if size is not None:
                    w, h = int(size.get("w")), int(size.get("h"))
                placed[key] = (x, y, w, h)
        for name in BUTTON_ORDER:
            if "button " + name not in placed and name in defaults:
                placed["button " + name] = defaults[name]
        screens[ctx] = placed
    return screens, images, colours




def places():
    """Where each button and the indicator first sit: "kind name" -> (x, y)."""
    screens = read_skin()[0]
    first = {}
    for placed in screens.values():
        for key, val in placed.items():
            first.setdefault(key, (val[0], val[1]))
    return first


def run(*args):
    """Runs a tool; ImageMagick writes its PNGs without time stamps, so that
    an unchanged picture stays byte for byte the same."""
    args = list(args)
    if args[0] == "convert" and args[-1].endswith(".png"):
        args[-1:-1] = ["-define", "png:exclude-chunks=date,time"]
    subprocess.run(args, check=True)
