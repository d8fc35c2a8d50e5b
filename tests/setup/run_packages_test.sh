#!/bin/sh
# `make run` installs only what building and running need: no sound server (a
# desktop runs its own, and a second one fights it for the socket at the next
# login) and nothing only the tests or benchmarks use. The lists are asked of
# the install script itself, as the Makefile asks it.
#   run_packages_test.sh SOURCE_DIR
set -eu
src=$1
deps="$src/scripts/install-deps.sh"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
on() { printf '%s\n' "$2" | grep -qx "$1"; }

run=$(sh "$deps" --list run)
all=$(sh "$deps" --list test)
extras=$(printf '%s\n' "$all" | grep -vxF "$run" || true)
[ -n "$run" ] || fail "the run list is empty"
[ -n "$extras" ] || fail "the test list adds nothing to the run list"

# A package on both lists is a fact kept twice, and one of them goes stale.
dups=$(printf '%s\n' "$all" | sort | uniq -d | tr '\n' ' ')
[ -z "$dups" ] || fail "on both lists: $dups"
for p in $run; do
    on "$p" "$all" || fail "$p is installed by 'run' but not by 'test'"
done

# What only tests and benchmarks use, named here as well as in the script, so
# that moving one of them to the run list is caught. Sound servers are listed
# whether or not the tests use them.
while read -r what packages; do
    for p in $packages; do
        on "$p" "$run" && fail "the run list has the $what $p"
    done
done <<'LIST'
sound-server pulseaudio pipewire pipewire-pulse pipewire-alsa pipewire-jack wireplumber pipewire-media-session jackd jackd2
display-server xvfb xserver-xorg-core xwayland sway weston
desktop-shell openbox trayer waybar
test-library libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
test-tool xdotool x11-utils imagemagick grim wtype desktop-file-utils lintian appstream bash-completion
LIST

# The run-time part, which the Debian package depends on, is part of the run
# list and holds nothing only building uses.
runtime=$(sh "$deps" --list runtime)
[ -n "$runtime" ] || fail "the runtime list is empty"
for p in $runtime; do
    on "$p" "$run" || fail "$p is on the runtime list but not on the run list"
    case "$p" in
        *-dev | cmake | g++ | make | pkg-config | help2man | librsvg2-bin | dpkg-dev)
            fail "the runtime list has the build tool $p" ;;
    esac
done

# The Makefile asks for these lists: the programs' targets for 'run' (and
# configure without the test packages' CMake parts), test and bench for 'test'.
for target in run build selftest snapshot deb; do
    cmds=$(make -s -n -C "$src" BUILD=/nonexistent/quelvo-build "$target")
    on "./scripts/install-deps.sh run" "$cmds" || fail "make $target does not install the run list"
    printf '%s\n' "$cmds" | grep -q "install-deps.sh test" && fail "make $target installs the test list"
    printf '%s\n' "$cmds" | grep -q "DQUELVO_BUILD_TESTS=OFF.*DQUELVO_BUILD_BENCH=OFF" ||
        fail "make $target configures tests or benchmarks"
done
for target in test bench; do
    cmds=$(make -s -n -C "$src" BUILD=/nonexistent/quelvo-build "$target")
    on "./scripts/install-deps.sh test" "$cmds" || fail "make $target does not install the test list"
done

[ "$failed" -eq 0 ] || exit 1
echo "run list: $(echo $run | wc -w) packages, none a sound server or test-only;" \
     "test adds $(echo $extras | wc -w)"
