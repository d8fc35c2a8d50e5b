#!/bin/bash
# The bash completion of quelvo-analyze, loaded by bash-completion as a shell
# loads it, offers what --help documents.
#   completion_test.sh COMPLETION_FILE QUELVO_ANALYZE
set -eu
completion=$(readlink -f "$1")
analyze=$(readlink -f "$2")
loader=/usr/share/bash-completion/bash_completion
[ -f "$loader" ] || { echo "FAIL: $loader is missing (package bash-completion)" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

work=$(mktemp -d /tmp/quelvo-completion-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch song.flac song.wav notes.txt -- --json.wav
mkdir album

# shellcheck disable=SC1090
source "$loader"
source "$completion"

# What completing the last word of LINE offers, sorted, one line.
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quelvo_analyze quelvo-analyze "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# Every option of --help, and nothing else, for a lone "-".
documented=$("$analyze" --help | grep -oE '^  (-[a-z], )?--?[a-z]*' | tr ',' '\n' | tr -d ' ' | grep . | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$documented" ] || fail "no options found in --help"
offered=$(complete_line "quelvo-analyze -")
[ "$offered" = "$documented" ] || fail "'-' offers [$offered], --help documents [$documented]"

while IFS='|' read -r line expected; do
    got=$(complete_line "$line")
    [ "$got" = "$expected" ] || fail "'$line' offers [$got], expected [$expected]"
done <<'CASES'
quelvo-analyze --ti|--timeline
quelvo-analyze --key |precise standard
quelvo-analyze --key s|standard
quelvo-analyze --key=p|precise
quelvo-analyze --tempo |precise standard
quelvo-analyze --tempo=s|standard
quelvo-analyze --jobs |
quelvo-analyze --timeline |
quelvo-analyze so|song.flac song.wav
quelvo-analyze --json al|album
quelvo-analyze -- --j|--json.wav
CASES

[ "$failed" -eq 0 ] || exit 1
echo "completion: the options of --help, --key's methods, files"
