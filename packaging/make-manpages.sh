#!/usr/bin/env bash
# Makes the package's man pages and changelog: tapegrub.1 from the tool's own --help (every
# command's options as a section of their own), tapegrub-app.1 from its page here, each
# compressed as Debian keeps them.
#   make-manpages.sh TOOL PACKAGING_DIR OUT_DIR VERSION
set -euo pipefail
tool="$1" src="$2" out="$3" version="$4"
command -v help2man >/dev/null || { echo "make-manpages.sh: help2man is missing (./run package installs it)" >&2; exit 1; }
mkdir -p "$out"

extra="$out/tapegrub.h2m"
{
    echo "[COMMANDS]"
    for command in info analyse make-demo-pack render screenshot; do
        echo ".SS $command"
        echo ".nf"
        # roff reads a leading dot or quote as a request, and a backslash as an escape
        "$tool" help "$command" 2>&1 | sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
        echo ".fi"
    done
    echo "[SEE ALSO]"
    echo ".BR tapegrub-app (1)"
} > "$extra"

help2man --no-info --no-discard-stderr --version-string="$version" \
    --name="drive the Tapegrub loop-groove instrument from the command line" \
    --include="$extra" --output="$out/tapegrub.1" "$tool"
sed "s/@VERSION@/$version/" "$src/tapegrub-app.1" > "$out/tapegrub-app.1"
gzip -9nf "$out/tapegrub.1" "$out/tapegrub-app.1"

printf 'tapegrub (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- GRUBWORKS <support@grubworks.audio>  %s\n' \
    "$version" "$version" "$(LC_ALL=C date -R -d @"${SOURCE_DATE_EPOCH:-$(date +%s)}")" > "$out/changelog"
gzip -9nf "$out/changelog"
