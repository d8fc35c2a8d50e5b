#!/bin/sh
# Installs the Debian packages Quelvo needs, in two lists:
#   install-deps.sh run          building and running the programs
#   install-deps.sh test         that, plus what the tests and benchmarks add
#   install-deps.sh --list run|test|runtime
#                                prints what that would install, one package
#                                a line, and installs nothing; "runtime" is
#                                the part of the run list that the installed
#                                programs need, which the Debian package
#                                depends on
# Idempotent: packages already installed are skipped, so a second run only
# asks dpkg and returns.
#
# The run list holds no sound server and no display server: a desktop has its
# own (PipeWire or PulseAudio), and installing a second one next to it, e.g.
# pulseaudio beside pipewire-pulse, enables its user service and both fight
# for the same socket at the next login. The servers the tests start for
# themselves are on the test list.
set -eu

# What the programs load at run time without linking it: the QML modules the
# window imports, Qt's Wayland platform and the window's fonts. The shared
# libraries they link are found from the binaries when the package is built.
RUNTIME_PACKAGES="
qt6-wayland
qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
qml6-module-qtquick-templates qml6-module-qtquick-layouts
qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
fonts-dejavu-core fonts-inter fonts-jetbrains-mono
"

# Compilers and build tools; Qt; the sound server's client library, X11's for
# the window-manager hints, libsndfile and libmpg123 (MP3s read to their end)
# for quelvo-analyze; help2man for the man
# pages, rsvg-convert for the icon's sizes and dpkg-dev for the Debian
# package's library dependencies.
RUN_PACKAGES="
cmake g++ make pkg-config
qt6-base-dev qt6-declarative-dev
libpulse-dev libxcb1-dev libsndfile1-dev libmpg123-dev
help2man librsvg2-bin dpkg-dev
$RUNTIME_PACKAGES
"

# Test and benchmark libraries; the private sound servers the tests start and
# their clients (pactl, pacat, pw-cli); private X11 and Wayland sessions with
# a window manager, a tray and tools that find, drive and photograph windows;
# a private D-Bus session bus; the desktop-entry checker; locale sources for
# the decimal-comma test; sox for the benchmarks' audio; the renderers of the
# key and tonality data sets (MIDI through a General MIDI sound font, ABC
# tunes, synthetic voices); the Debian package's checkers (lintian, the
# AppStream validator, man) and bash-completion, which loads the completion
# under test; lame for the MP3s of the file-analysis tests; a media player
# announcing its tracks on the bus (mpv with its MPRIS script) and playerctl;
# clang-format for the style check.
TEST_PACKAGES="
libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber
xvfb openbox trayer x11-utils xdotool imagemagick
sway waybar grim
dbus-daemon dbus-bin systemd
desktop-file-utils locales sox lame
fluidsynth fluid-soundfont-gm abcmidi bc espeak-ng
lintian appstream man-db bash-completion
mpv mpv-mpris playerctl
clang-format
"

usage() {
    echo "usage: install-deps.sh [--list] run|test|runtime" >&2
    exit 2
}

list=false
if [ "${1:-}" = "--list" ]; then
    list=true
    shift
fi
[ $# -eq 1 ] || usage
case "$1" in
    run) packages=$RUN_PACKAGES ;;
    test) packages="$RUN_PACKAGES $TEST_PACKAGES" ;;
    runtime) packages=$RUNTIME_PACKAGES ;;
    *) usage ;;
esac

if $list; then
    for p in $packages; do echo "$p"; done
    exit 0
fi

missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        "install ok installed") ;;
        *) missing="$missing $p" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "install-deps: installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Another package manager holding the lock is waited for, not forever.
APT="apt-get -o DPkg::Lock::Timeout=300"
$SUDO $APT update -qq
# shellcheck disable=SC2086
$SUDO $APT install -y -qq --no-install-recommends $missing >/dev/null
