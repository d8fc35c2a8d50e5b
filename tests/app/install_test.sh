#!/bin/sh
# `cmake --install` puts the program, its desktop entry and its icon where a
# desktop's application list finds them, and the entry is valid.
#   install_test.sh BUILD_DIR
set -eu
prefix=$(mktemp -d /tmp/quelvo-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
for f in bin/quelvo share/applications/quelvo.desktop share/icons/hicolor/scalable/apps/quelvo.svg; do
    [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
desktop-file-validate "$prefix/share/applications/quelvo.desktop"
grep -q '^Exec=quelvo$' "$prefix/share/applications/quelvo.desktop"
# The installed program carries everything it needs (QML, strings) inside.
"$prefix/bin/quelvo" --snapshot "$prefix" | grep -q "^wrote $prefix/quelvo-listening.png$"
echo "installed: quelvo, desktop entry, icon"
