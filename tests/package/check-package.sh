#!/usr/bin/env bash
# The built Debian package as a user gets it, checked without touching the system: unpacked
# into a throwaway root (dpkg -x), its files where Linux hosts and desktops look for them, its
# tool run, its LV2 read by lilv, its desktop entry and control fields checked.
# With --install (root only) it is also installed with dpkg -i, used, removed with dpkg -r and
# purged, and nothing of it may be left on the system.
#   check-package.sh DEB LV2_URI VERSION [--install]
set -euo pipefail
deb="$1" uri="$2" version="$3" install="${4:-}"
fail() { echo "check-package: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

expected=(
    usr/bin/tapegrub
    usr/bin/tapegrub-app
    usr/lib/vst3/Tapegrub.vst3/Contents/x86_64-linux/Tapegrub.so
    usr/lib/lv2/Tapegrub.lv2/manifest.ttl
    usr/lib/lv2/Tapegrub.lv2/libTapegrub.so
    usr/share/applications/tapegrub.desktop
    usr/share/icons/hicolor/256x256/apps/tapegrub.png
    usr/share/man/man1/tapegrub.1.gz
    usr/share/man/man1/tapegrub-app.1.gz
    usr/share/doc/tapegrub/copyright
    usr/share/doc/tapegrub/changelog.gz
)
for f in "${expected[@]}"; do
    [ -e "$root/$f" ] || fail "$f is missing from the package"
done
for f in usr/bin/tapegrub usr/bin/tapegrub-app; do
    [ -x "$root/$f" ] || fail "$f is not executable"
done
outside="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$outside" ] || fail "files outside /usr: $outside"

# The tool runs from where the package put it.
said="$("$root/usr/bin/tapegrub" --version)"
[ "$said" = "tapegrub $version" ] || fail "tapegrub --version said '$said'"

# The LV2 plug-in as a host finds it on an LV2 path.
info="$(LV2_PATH="$root/usr/lib/lv2" lv2info "$uri")" || fail "lv2info cannot read $uri from the package"
grep -q "Name: *Tapegrub" <<<"$info" || fail "lv2info does not name the plug-in: $info"

# The icon is a picture of the size its folder says; the desktop entry starts the app.
identify -format '%m %w %h' "$root/usr/share/icons/hicolor/256x256/apps/tapegrub.png" | grep -qx 'PNG 256 256' \
    || fail "the icon is not a 256 x 256 PNG"
grep -qx 'Exec=tapegrub-app' "$root/usr/share/applications/tapegrub.desktop" || fail "the desktop entry does not start tapegrub-app"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/tapegrub.desktop" || fail "the desktop entry does not validate"
fi
zcat "$root/usr/share/man/man1/tapegrub.1.gz" | grep -q 'render' || fail "the man page does not tell the render command"

# Control fields: the version, and the libraries the binaries need declared.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libasound2 libfreetype6 libx11-6; do
    grep -q "$lib" <<<"$depends" || fail "Depends does not name $lib: $depends"
done

if [ "$install" = "--install" ]; then
    [ "$(id -u)" -eq 0 ] || fail "--install needs root"
    ! dpkg -s tapegrub >/dev/null 2>&1 || fail "tapegrub is already installed on this system: not touching it"
    # Only the package's own files, as dpkg lists them (folders such as /usr/bin are shared).
    files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null \
        || fail "the package does not install with its dependencies"
    [ "$(/usr/bin/tapegrub --version)" = "tapegrub $version" ] || fail "the installed tool does not run"
    lv2info "$uri" >/dev/null || fail "lv2info cannot find the installed LV2"
    dpkg -r tapegrub >/dev/null
    dpkg -P tapegrub >/dev/null 2>&1 || true
    left=""
    while read -r f; do [ -e "$f" ] && left+=" $f"; done <<<"$files"
    [ -z "$left" ] || fail "dpkg -r left files behind:$left"
    for d in /usr/lib/vst3/Tapegrub.vst3 /usr/lib/lv2/Tapegrub.lv2; do
        [ ! -e "$d" ] || fail "dpkg -r left $d behind"
    done
    ! dpkg -s tapegrub >/dev/null 2>&1 || fail "dpkg still knows tapegrub after purging it"
    echo "check-package: installed, used and removed without a trace"
fi
echo "check-package: $(basename "$deb") holds what it should ($(dpkg-deb -c "$deb" | wc -l) entries)"
