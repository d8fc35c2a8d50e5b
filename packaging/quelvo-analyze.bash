# bash completion for quelvo-analyze: its options, the values of --key and
# --tempo, and audio files.
_quelvo_analyze() {
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        --key | --tempo)
            COMPREPLY=($(compgen -W 'precise standard' -- "$cur"))
            return
            ;;
        --timeline | --raw | -j | --jobs)
            # A number: nothing to offer.
            return
            ;;
    esac
    $split && return

    # After "--" every argument is a file.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--beats --segments --json --key --tempo --timeline --raw -j --jobs -h --help --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
}
complete -F _quelvo_analyze quelvo-analyze
