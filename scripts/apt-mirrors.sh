# shellcheck shell=bash
# Sourced by a script that fetches Debian's packages from where this machine's APT does: a
# machine may have a mirror of its own, or a caching proxy written as one. apt-config says which
# files APT reads (so APT_CONFIG is followed too).

# "SUITE URI" for each source of packages that this machine's APT reads: the one-line form
# ("deb [options] URI SUITE COMPONENT..."), and the deb822 form, whose stanzas may list several
# types, URIs and suites, fold a field onto lines that begin with a blank, and be switched off.
apt_sources() {
    local list="" parts="" file
    local -a one_line=() deb822=()
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    [ -z "$list" ] || [ ! -f "$list" ] || one_line+=("$list")
    if [ -n "$parts" ]; then
        for file in "$parts"*.list; do
            [ ! -f "$file" ] || one_line+=("$file")
        done
        for file in "$parts"*.sources; do
            [ ! -f "$file" ] || deb822+=("$file")
        done
    fi
    if [ ${#one_line[@]} -gt 0 ]; then
        awk '
            { sub(/#.*/, "") }
            $1 == "deb" {
                line = $0
                gsub(/\[[^]]*\]/, " ", line)
                split(line, word)
                if (word[2] != "" && word[3] != "") print word[3], word[2]
            }' "${one_line[@]}"
    fi
    if [ ${#deb822[@]} -gt 0 ]; then
        awk '
            function stanza_ends(  i, n, binary, suite, uri, type) {
                n = split(field["types"], type, " ")
                for (i = 1; i <= n; i++) if (type[i] == "deb") binary = 1
                split(field["uris"], uri, " ")
                if (binary && uri[1] != "" && tolower(field["enabled"]) !~ /^ *no *$/) {
                    n = split(field["suites"], suite, " ")
                    for (i = 1; i <= n; i++) print suite[i], uri[1]
                }
                delete field
                name = ""
            }
            FNR == 1 { stanza_ends() }
            /^#/ { next }
            /^[ \t]*$/ { stanza_ends(); next }
            /^[ \t]/ { if (name != "") field[name] = field[name] " " $0; next }
            {
                name = tolower(substr($0, 1, index($0, ":") - 1))
                field[name] = substr($0, index($0, ":") + 1)
            }
            END { stanza_ends() }' "${deb822[@]}"
    fi
}

# The first source of this machine that serves suite $1 over the network, which the root
# reaches too, without its last slash.
mirror_of() {
    apt_sources | awk -v suite="$1" '
        $1 == suite && $2 ~ /^https?:\/\// { sub(/\/+$/, "", $2); print $2; exit }'
}
