#!/usr/bin/env python3
"""Checks Default.xml against the pictures: every named file exists, every
part name is one the program knows, every key fits on the phone."""
import os
import struct
import sys
import xml.etree.ElementTree as ET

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
    for p in problems:
        print("check.py:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SKIN, "Default.xml")))
