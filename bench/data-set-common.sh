# shellcheck shell=sh
# Shell functions shared by the data-set scripts (bench/*/make-*.sh), sourced
# with ".", not run.

# install_missing "PACKAGE...": installs those of the packages not installed yet.
install_missing() {
    _missing=""
    for _p in $1; do
        dpkg-query -W -f='${Status}' "$_p" 2>/dev/null | grep -q "install ok installed" || _missing="$_missing $_p"
    done
    if [ -n "$_missing" ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        # shellcheck disable=SC2086
        apt-get -o DPkg::Lock::Timeout=600 install -y -qq $_missing >/dev/null
    fi
}

# unpack_debs DEBS TREE "PACKAGE...": downloads each package's .deb into DEBS
# unless one is there already, and unpacks every .deb in DEBS into TREE.
unpack_debs() {
    (
        cd "$1" || exit
        for _p in $3; do
            ls "${_p}"_*.deb >/dev/null 2>&1 || apt-get download "$_p" >/dev/null
        done
        for _d in *.deb; do
            dpkg-deb -x "$_d" "$2"
        done
    )
}

# copy_midi TREE DEST: every MIDI file under TREE into DEST, named after its
# package path.
copy_midi() {
    (
        cd "$1" || exit
        find . -type f \( -iname '*.mid' -o -iname '*.midi' -o -iname '*.kar' \) | sort | while read -r _f; do
            _name=$(echo "$_f" | sed 's|^\./usr/share/||; s|^doc/||; s|^games/||; s|/|_|g; s|\.[A-Za-z]*$||')
            cp "$_f" "$2/$_name.mid"
        done
    )
}

# hashnum NAME MOD: a stable number 0..MOD-1 from the name.
hashnum() {
    printf '%s' "$1" | md5sum | awk -v m="$2" '{ print (("0x" substr($1, 1, 6)) + 0) % m }'
}
