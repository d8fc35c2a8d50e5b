#!/bin/sh
# Checks of the built package (build_package.sh's OUT) that need no root:
#   package_test.sh CHECK OUT SOURCE_DIR
# CHECK is one of: lintian appstream desktop man files depends.
set -eu
check=$1
out=$2
src=$3
deb=$(ls "$out"/quelvo_*.deb)
root=$out/root
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$check" in
lintian)
    # No errors or warnings, overridden ones included (there are no
    # overrides); the informational tags are printed.
    status=0
    report=$(lintian --display-info --show-overrides --tag-display-limit 0 "$deb" 2>"$out/lintian.err") ||
        status=$?
    bad=$(printf '%s\n' "$report" | grep -E '^(E|W|O): ' || true)
    [ -z "$bad" ] || fail "lintian:
$bad"
    [ "$status" -eq 0 ] || fail "lintian failed: $(cat "$out/lintian.err")"
    printf '%s\n' "$report" | grep . || true
    echo "lintian: no errors or warnings"
    ;;
appstream)
    set -- "$root"/usr/share/metainfo/*.metainfo.xml
    appstreamcli validate --no-net --explain "$1"
    # The release is the package's version.
    version=$(dpkg-deb -f "$deb" Version)
    grep -q "<release version=\"$version\"" "$1" || fail "no AppStream release $version"
    for b in quelvo quelvo-analyze; do
        grep -q "<binary>$b</binary>" "$1" || fail "AppStream provides no binary $b"
    done
    ;;
desktop)
    desktop-file-validate "$root/usr/share/applications/quelvo.desktop"
    echo "desktop entry valid"
    ;;
man)
    # As lintian reads pages: any warning of man or groff is a fault.
    for page in "$root"/usr/share/man/man1/*.1.gz; do
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    done
    # Each page holds its program's options, read from that program's --help.
    for program in quelvo quelvo-analyze; do
        text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null)
        options=$("$root/usr/bin/$program" --help | grep -oE '^ +(-[a-z], )?--?[a-z]+' | sed 's/.* //')
        [ -n "$options" ] || fail "no options found in $program --help"
        for o in $options; do
            printf '%s\n' "$text" | grep -qe "$o" || fail "$program.1 lacks $o"
        done
        printf '%s\n' "$text" | grep -q "^NAME" || fail "$program.1 has no NAME section"
    done
    echo "man pages: no warnings, every option of --help"
    ;;
files)
    actual=$(cd "$root" && find . ! -type d | sort)
    expected=$(sort "$src/tests/package/files.txt")
    [ "$actual" = "$expected" ] || fail "files differ from tests/package/files.txt:
$(printf '%s\n' "$actual" | diff -u "$src/tests/package/files.txt" - || true)"
    # Every icon is drawn at the size its directory names.
    for icon in "$root"/usr/share/icons/hicolor/*x*/apps/quelvo.png; do
        size=$(basename "$(dirname "$(dirname "$icon")")")
        got=$(file -b "$icon" | grep -oE '[0-9]+ x [0-9]+' | tr -d ' ')
        [ "$got" = "$size" ] || fail "$icon is $got"
    done
    echo "files: as expected, icons at their sizes"
    ;;
depends)
    # apt installs recommends too, so they count.
    if ! apt-cache show libc6 >/dev/null 2>&1; then
        echo "skipped: apt has no package lists (apt-get update)"
        exit 77
    fi
    depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep . | sort -u)
    for p in $(sh "$src/scripts/install-deps.sh" --list runtime) libpulse0 libsndfile1 libqt6quick6; do
        printf '%s\n' "$depends" | grep -qx "$p" || fail "the package does not depend on $p"
    done
    # shellcheck disable=SC2086
    closure=$(apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances $depends | grep -v '^ ' | sort -u)
    servers=$(printf '%s\n' "$closure" | grep -xE \
        'pulseaudio|pipewire|pipewire-pulse|pipewire-alsa|pipewire-jack|wireplumber|pipewire-media-session|jackd2?|xserver-xorg-core|xwayland|xvfb|weston|sway|mutter|kwin-wayland' \
        | tr '\n' ' ' || true)
    [ -z "$servers" ] || fail "installing the package pulls in: $servers"
    echo "depends: $(printf '%s\n' "$closure" | wc -l) packages with recommends, no sound or display server"
    ;;
*)
    echo "usage: package_test.sh lintian|appstream|desktop|man|files|depends OUT SOURCE_DIR" >&2
    exit 2
    ;;
esac
