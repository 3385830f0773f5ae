# shellcheck shell=bash
# Sourced by the scripts that, run as root, build, run programs and write files in folders that
# the user names or that a clone holds. A folder that another user can change would let them
# have root run a program of theirs, or write through a link of theirs to any file they choose.

# Run as root, ends the script (status 1, saying why and what to do) unless FOLDER is root's
# alone: FOLDER and every folder above it belong to root and root alone may write to them. A
# folder above it that others may write to is fine when its sticky bit keeps them from moving
# what is not theirs, as /tmp's does. With "contents", everything in FOLDER must be root's alone
# too: a build that another user made or changed. WHAT says what the script does there. Run by
# another user, whose folders are their own, does nothing.
#
#   require_root_only WHAT FOLDER [contents]
require_root_only() {
    local what=$1 folder=$2 contents=${3:-} me path dir owner mode found harm
    [ "$(id -u)" -eq 0 ] || return 0
    me=$(basename "$0" .sh)
    if ! path=$(realpath -e -- "$folder") || [ ! -d "$path" ]; then
        echo "$me: no folder $folder" >&2
        exit 1
    fi
    harm="write to any file through a link left there"
    [ -z "$contents" ] || harm="run a program of theirs, or $harm"
    refuse() {
        echo "$me: as root, this script will not use $path, where it $what: $1. Whoever can" \
            "change it could have root $harm. $2" >&2
        exit 1
    }
    dir=$path
    while :; do
        read -r owner mode < <(stat -c '%u %a' -- "$dir")
        if [ "$owner" -ne 0 ]; then
            refuse "$dir belongs to $(account "$owner")" "Use a folder of root's own, in \
folders that only root may write to (a clone that root made, say), or run the script as that \
user."
        fi
        if ((8#$mode & 8#022)) && { [ "$dir" = "$path" ] || ! ((8#$mode & 8#1000)); }; then
            refuse "others may write to $dir (mode $mode)" "Use a folder that only root may \
write to, in folders that only root may write to (a clone that root made, say), or run the \
script as another user."
        fi
        [ "$dir" != / ] || break
        dir=$(dirname -- "$dir")
    done
    [ -n "$contents" ] || return 0
    found=$(find "$path" \( ! -uid 0 -o \( -type f -o -type d \) -perm /022 \) -print -quit)
    if [ -n "$found" ]; then
        read -r owner mode < <(stat -c '%u %a' -- "$found")
        if [ "$owner" -ne 0 ]; then
            found="$found belongs to $(account "$owner")"
        else
            found="others may write to $found (mode $mode)"
        fi
        refuse "$found" "Remove $path (rm -rf $path) for root to build it anew, or run the \
script as the user who made it."
    fi
}

# "user NAME", or "user id N" for a number that no account has.
account() {
    local name
    if name=$(getent passwd "$1" | cut -d: -f1) && [ -n "$name" ]; then
        echo "user $name"
    else
        echo "user id $1"
    fi
}

# Makes FILE a new, empty file that this user alone may read and write, in place of whatever was
# there: a link is replaced, never followed. mktemp makes the new file beside FILE (O_EXCL, which
# follows no link) and the rename replaces the link itself rather than the file it names. In a
# folder that only this user can change (require_root_only), nothing can come between the two.
new_private_file() {
    local new
    new=$(mktemp -- "$1.XXXXXX")
    if ! mv -T -f -- "$new" "$1"; then
        rm -f -- "$new"
        return 1
    fi
}
