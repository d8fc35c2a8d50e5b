#!/bin/sh
# Fails when a test of the build has no label (tests/CMakeLists.txt says
# which there are), naming it.
#   labels-check.sh CTEST BUILD_DIR
set -eu
[ $# -eq 2 ] || { echo "usage: $0 CTEST BUILD_DIR" >&2; exit 2; }
# -LE . leaves out every test with a label: what is listed has none.
listing=$(cd "$2" && "$1" -N -LE .)
unlabelled=$(printf '%s\n' "$listing" | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$unlabelled" ]; then
    echo "tests without a label:"
    printf '  %s\n' $unlabelled
    exit 1
fi
printf '%s\n' "$listing" | tail -n 1
