#!/bin/sh
# Regenerates every picture of the default skin from the sources in this folder:
#   phone.svg    the phone (edit it by hand)
#   make_art.py  the keys, indicator, clips and icon, each picture with its
#                twice-size companion <name>@2x.png; the built-in pictures in
#                src/resources/images/; the desktop icons in packaging/icons/
#                (skins/graphite/make_graphite.sh uses it for the Graphite skin)
#   preview.py   docs/screenshots/skin-preview-<screen>.png
#   check.py     checks that Default.xml names only parts and files that exist
#   pngfilter.py rewrites the pictures to decode cheaply (make_art.py runs it)
# Needs python3, rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/make_art.py"
python3 "$here/preview.py"
python3 "$here/check.py"
rm -rf "$here/.out"
