#!/bin/sh
# Regenerates every picture of the default skin from the sources in this folder:
#   phone.svg    the phone (edit it by hand)
#   make_art.py  the keys, indicator, clips and icon, and the built-in pictures
#                in src/resources/images/
#   preview.py   docs/screenshots/skin-preview-<screen>.png
#   check.py     checks that Default.xml names only parts and files that exist
# Needs python3, rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/make_art.py"
python3 "$here/preview.py"
python3 "$here/check.py"
rm -rf "$here/.out"
