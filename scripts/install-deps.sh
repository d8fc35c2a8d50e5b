#!/bin/sh
# Installs the Debian packages that building, testing and benchmarking Quelvo
# need. Idempotent: packages already installed are skipped, so a second run
# only asks dpkg and returns.
set -eu

PACKAGES="
cmake g++ make pkg-config
libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev qt6-declarative-dev
qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
qml6-module-qtquick-templates qml6-module-qtquick-layouts
qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
libpulse-dev libxcb1-dev fonts-dejavu-core
libsndfile1-dev nlohmann-json3-dev
pulseaudio pulseaudio-utils sox
xvfb x11-utils xdotool imagemagick openbox trayer desktop-file-utils
time locales
"

missing=""
for p in $PACKAGES; do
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
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
