#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder and
# checks it: control fields, contents, lintian without errors, and the program
# unpacked into a throwaway root (dpkg -x) starting in a private profile with
# the skins of that root.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf strings; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)"; exit 1; }
done
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/quillo_*.deb 2>/dev/null | sed -n 1p)
[ -n "$deb" ] || fail "cpack wrote no quillo_*.deb"

# Control fields: the name, and a dependency on the package of every shared
# library the program needs.
info=$(dpkg-deb -I "$deb")
echo "$info"
grep -q '^ Package: quillo$' <<<"$info" || fail "package name"
grep -q '^ Section: net$' <<<"$info" || fail "section"
depends=$(sed -n 's/^ Depends: //p' <<<"$info" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
grep -qx libqt6widgets6 <<<"$depends" || fail "Depends lacks libqt6widgets6"
# Libraries the program opens at their first use are named by hand.
for package in libcurl4 libssl3; do
    grep -qx "$package" <<<"$depends" || fail "Depends lacks $package (opened at its first use)"
done
# HTTPS needs the system's certificate authorities; the debug window opens folders with xdg-open.
for package in ca-certificates xdg-utils; do
    grep -qx "$package" <<<"$depends" || fail "Depends lacks $package"
done
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
for lib in $(readelf -d "$unpacked/usr/bin/quillo" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    # (Whole inputs are read: with pipefail, a reader that stops early fails the pipe.)
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !found { print $NF; found = 1 }')
    [ -n "$path" ] || fail "the build machine has no $lib"
    owner=
    for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "/usr$(readlink -f "$path")"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p') && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no package holds $lib"
    grep -qx "$owner" <<<"$depends" || fail "Depends lacks $owner (for $lib)"
done

# Contents: the program, desktop integration and the resource folders.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for path in /usr/bin/quillo /usr/share/applications/quillo.desktop \
            /usr/share/metainfo/com.norvane.Quillo.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/quillo.svg \
            /usr/share/icons/hicolor/16x16/apps/quillo.png /usr/share/icons/hicolor/256x256/apps/quillo.png \
            /usr/share/quillo/skins/default/Default.dat /usr/share/quillo/skins/default/phone@2x.png \
            /usr/share/quillo/skins/graphite/Graphite.dat /usr/share/quillo/help/index.htm \
            /usr/share/quillo/sounds/Startup.wav /usr/share/doc/quillo/copyright \
            /usr/share/doc/quillo/changelog.Debian.gz /usr/share/bash-completion/completions/quillo; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
if [ -n "$(ls "$build"/quillo.1.gz 2>/dev/null)" ]; then
    grep -qx /usr/share/man/man1/quillo.1.gz <<<"$contents" || fail "the package lacks the manual page"
fi

# Lintian: errors fail; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

# No path of the build tree is compiled into the installed program: it finds
# its files from where it is installed.
source=$(cd "$(dirname "$0")/../.." && pwd)
# (Qt's string literals are UTF-16: both encodings are searched.)
texts=$( (strings -a "$unpacked/usr/bin/quillo" "$unpacked"/usr/lib/quillo/*.so
          strings -a -e l "$unpacked/usr/bin/quillo" "$unpacked"/usr/lib/quillo/*.so) | sort -u)
for tree in "$build" "$source"; do
    if grep -qF "$tree" <<<"$texts"; then
        fail "the installed program holds the build tree's path $tree: $(grep -F "$tree" <<<"$texts" | sed -n 1p)"
    fi
done

# Unpacked into a throwaway root, the program answers --version without a
# display, and starts and finds that root's skins.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/usr/bin/quillo" --version) ||
    fail "the unpacked program's --version failed"
grep -q "$(sed -n 's/^ Version: \([^-]*\).*/\1/p' <<<"$info")" <<<"$version" ||
    fail "--version says '$version', the package another version"
grep -q '^Copyright (C) ' <<<"$version" || fail "--version carries no copyright line: $version"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/usr/bin/quillo" --help) || fail "--help failed"
grep -q 'Report problems to .*@' <<<"$help" || fail "--help does not say where to report problems"
# Unpacked into a throwaway root, the program starts and finds that root's skins.
root=$work/root
profile=$work/profile
mkdir -p "$root" "$profile"/{config,data,runtime}
chmod 700 "$profile/runtime"
dpkg-deb -x "$deb" "$root"
XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_RUNTIME_DIR=$profile/runtime \
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/quillo" >"$work/run.log" 2>&1 &
pid=$!
conf=$profile/config/Norvane/Quillo.conf
for _ in $(seq 100); do
    grep -q "$root/usr/share/quillo/skins/default/Default.dat" "$conf" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the unpacked program ended at start"; }
grep -q "$root/usr/share/quillo/skins/default/Default.dat" "$conf" ||
    { cat "$conf"; fail "the unpacked program did not list the skin of its own root"; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "OK: $(basename "$deb") builds, passes lintian and runs from a throwaway root"
