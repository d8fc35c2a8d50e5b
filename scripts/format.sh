#!/bin/sh
# Formats every C++ file the repository tracks with its .clang-format.
#   format.sh [SOURCE_DIR]           rewrites the files that differ
#   format.sh --check [SOURCE_DIR]   changes nothing; names each file that
#                                    differs and exits 1 if there is one
set -eu
check=false
if [ "${1:-}" = "--check" ]; then
    check=true
    shift
fi
cd "${1:-$(dirname "$0")/..}"
command -v clang-format >/dev/null || {
    echo "format.sh: clang-format is not installed (scripts/install-deps.sh test installs it)" >&2
    exit 2
}
files=$(git ls-files '*.cpp' '*.h')
if ! $check; then
    printf '%s\n' "$files" | xargs clang-format -i
    exit 0
fi
# One run over every file; its warnings name each file that differs.
out=$(printf '%s\n' "$files" | xargs clang-format --dry-run 2>&1) || {
    printf '%s\n' "$out" >&2
    echo "format.sh: clang-format failed" >&2
    exit 2
}
differ=$(printf '%s\n' "$out" |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
[ -z "$differ" ] && exit 0
printf 'not formatted (make format mends it): %s\n' $differ >&2
exit 1
