#!/bin/sh
# Installs the built package with apt as a user would, runs the installed
# programs, then removes and purges it and looks for anything left behind.
# Needs root; exits 77 (skipped) without it, or when a quelvo package is
# installed already (it would be replaced, then removed).
#   install_test.sh OUT BUILD_DIR
set -eu
out=$1
build=$2
deb=$(ls "$out"/quelvo_*.deb)
fail() { echo "FAIL: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' quelvo 2>/dev/null | grep -q 'install ok installed'; }

[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
if dpkg-query -W -f='${Status}' quelvo 2>/dev/null | grep -qv 'not-installed'; then
    echo "skipped: a quelvo package is on this machine already"
    exit 77
fi

work=$(mktemp -d /tmp/quelvo-package-XXXXXX)
APT="apt-get -o DPkg::Lock::Timeout=300 -y -q"
cleanup() {
    DEBIAN_FRONTEND=noninteractive $APT purge quelvo >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

# An absolute path makes apt read the file rather than look for a name.
$APT install "$(readlink -f "$deb")" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt could not install $deb"; }
installed || fail "apt ran but quelvo is not installed"

# The installed programs, with a home of their own, behave as the build's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
[ "$(command -v quelvo)" = /usr/bin/quelvo ] || fail "quelvo on the search path is $(command -v quelvo)"
version=$(dpkg-query -W -f='${Version}' quelvo)
for program in quelvo quelvo-analyze; do
    [ "$("/usr/bin/$program" --version)" = "$program $version" ] ||
        fail "$program --version does not say the package's version $version"
done
# The self-test's confidences vary by a hundredth from run to run, so its
# checks are compared by their labels.
/usr/bin/quelvo --selftest >"$work/selftest.installed" || fail "installed quelvo --selftest failed"
"$build/cli/quelvo" --selftest >"$work/selftest.build"
labels() { sed 's/:.*//' "$1"; }
[ -s "$work/selftest.installed" ] && [ "$(labels "$work/selftest.installed")" = "$(labels "$work/selftest.build")" ] ||
    fail "installed quelvo --selftest has other checks than the build's: $(diff "$work/selftest.build" "$work/selftest.installed")"
mkdir "$work/shots"
/usr/bin/quelvo --snapshot "$work/shots" | grep -qx "wrote $work/shots/quelvo-listening.png" ||
    fail "installed quelvo --snapshot wrote nothing"
file -b "$work/shots/quelvo-listening.png" | grep -q '^PNG image data' || fail "the snapshot is no PNG"
# Three seconds of a chord, as a file: the installed analyser's line is the build's.
sox -q -n -r 44100 -c 1 "$work/chord.wav" synth 3 sine 261.63 sine 329.63 sine 392.00 remix - gain -6
/usr/bin/quelvo-analyze "$work/chord.wav" >"$work/analyze.installed" || fail "installed quelvo-analyze failed"
"$build/analyze/quelvo-analyze" "$work/chord.wav" >"$work/analyze.build"
cmp -s "$work/analyze.installed" "$work/analyze.build" || fail "installed quelvo-analyze differs from the build's"
grep -q "^$work/chord.wav	" "$work/analyze.installed" || fail "quelvo-analyze printed no line for the file"

files=$(dpkg-query -L quelvo)
$APT remove quelvo >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt could not remove quelvo"; }
# Without configuration files nothing is left for apt to purge, so dpkg does.
dpkg --purge quelvo >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "dpkg could not purge quelvo"; }
if dpkg-query -W -f='${Status}' quelvo 2>/dev/null | grep -qv 'not-installed'; then
    fail "dpkg still knows quelvo after the purge: $(dpkg-query -W -f='${Status}' quelvo)"
fi
left=""
for f in $files; do
    # Directories other packages own as well stay; the package's own go.
    if [ -e "$f" ] && ! { [ -d "$f" ] && dpkg-query -S "$f" >/dev/null 2>&1; }; then left="$left $f"; fi
done
for f in /usr/share/doc/quelvo /etc/quelvo /var/lib/quelvo; do
    [ -e "$f" ] && left="$left $f"
done
[ -z "$left" ] || fail "left behind after the purge:$left"
echo "installed with apt, ran quelvo and quelvo-analyze from /usr/bin, removed and purged: nothing left"
