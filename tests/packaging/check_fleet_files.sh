#!/usr/bin/env bash
# The files that the package ships for running gorvath-ctl under the tools administrators
# already have (packaging/fleet/), each held to the tool that reads it:
#   systemd      the units by systemd-analyze verify, their user by systemd-sysusers
#   prometheus   the alert rules by promtool check rules and their unit test, promtool test rules
#   grafana      the dashboard by check_dashboard.py, its queries by promtool
#   icinga       the CheckCommand by icinga2 daemon -C in a configuration of the test's own,
#                as root and as an ordinary user
#   nagios       the command definitions by their grammar
#   backup       the backup script against the demo service, its files kept and pruned
#
#   check_fleet_files.sh PART SOURCE_FOLDER BUILD_FOLDER
# The metrics they may name are gorvath-ctl's, listed below.
set -euo pipefail

part=$1
source_tree=$(realpath "$2")
build=$(realpath "$3")
fleet=$source_tree/packaging/fleet
ctl=$build/src/ctl/gorvath-ctl

metrics=(gorvath_up gorvath_running gorvath_rules_match gorvath_expected_running gorvath_failure
    gorvath_service_duration_seconds gorvath_last_success_timestamp_seconds gorvath_service_info
    gorvath_last_round_timestamp_seconds gorvath_run_duration_seconds
    gorvath_watch_interval_seconds gorvath_build_info)

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
need() {
    for tool; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is missing (scripts/install-deps.sh --tests installs it)"
            exit 77
        fi
    done
}

# Every gorvath_ metric that a file names is one of gorvath-ctl's.
metrics_known() {
    local file=$1 metric
    while read -r metric; do
        [[ " ${metrics[*]} " == *" $metric "* ]] || fail "$(basename "$file") names $metric, no metric of gorvath-ctl"
    done < <(grep -o 'gorvath_[a-z_]*' "$file" | sort -u)
}

check_systemd() {
    need systemd-analyze systemd-sysusers
    local units=("$fleet"/systemd/*.service "$fleet"/systemd/*.timer) unit said
    # The units name the installed programs; verify needs them where it looks, so the copies it
    # reads name this build's.
    grep -q '^ExecStart=/usr/bin/gorvath-ctl watch ' "$fleet/systemd/gorvath-ctl-watch@.service" ||
        fail "the watch unit does not run /usr/bin/gorvath-ctl watch"
    grep -q '^ExecStart=/usr/share/gorvath-client/systemd/gorvath-ctl-backup ' \
        "$fleet/systemd/gorvath-ctl-backup@.service" ||
        fail "the backup unit does not run the installed gorvath-ctl-backup"
    mkdir "$scratch/units"
    for unit in "${units[@]}"; do
        sed -e "s|/usr/bin/gorvath-ctl|$ctl|" \
            -e "s|/usr/share/gorvath-client/systemd/|$fleet/systemd/|" \
            "$unit" >"$scratch/units/$(basename "$unit")"
    done
    # Anything it says, a key it does not know included, is a fault. Documentation= names the
    # manual page, which verify looks for with man: this build's.
    mkdir -p "$scratch/man/man1"
    ln -s "$build/docs/man/gorvath-ctl.1.gz" "$scratch/man/man1/"
    local man=--man=yes
    command -v man >/dev/null || man=--man=no
    said=$(MANPATH=$scratch/man systemd-analyze verify "$man" "$scratch"/units/* 2>&1) ||
        fail "systemd-analyze verify failed"
    [ -z "$said" ] || fail "systemd-analyze verify says: $said"

    # The watch writes its textfile into its own StateDirectory, readable by node_exporter.
    local watch=$fleet/systemd/gorvath-ctl-watch@.service state
    state=$(sed -n 's/^StateDirectory=//p' "$watch")
    grep -q -- "--textfile %S/$state/%i.prom" "$watch" ||
        fail "the watch's textfile is not in its StateDirectory $state"
    grep -qx 'UMask=0022' "$watch" || fail "the watch's files are not readable by node_exporter"

    # Their user, as systemd-sysusers would make it.
    local sysusers=$fleet/systemd/gorvath-ctl-sysusers.conf user
    mkdir -p "$scratch/root/etc"
    said=$(systemd-sysusers --dry-run --root="$scratch/root" "$sysusers" 2>&1) ||
        fail "systemd-sysusers refuses $sysusers: $said"
    user=$(awk '$1 == "u" { print $2 }' "$sysusers")
    grep -q "Creating user '$user'" <<<"$said" || fail "systemd-sysusers makes no user $user: $said"
    if grep -qiE 'warn|ignor|invalid' <<<"$said"; then
        fail "systemd-sysusers says: $said"
    fi
    for unit in "$fleet"/systemd/*.service; do
        grep -qx "User=$user" "$unit" || fail "$(basename "$unit") does not run as $user"
    done
}

check_prometheus() {
    need promtool
    local rules=$fleet/prometheus/gorvath.rules.yml
    promtool check rules "$rules" >/dev/null || fail "promtool check rules refuses $rules"
    # Its test file names the rules file beside it.
    (cd "$fleet/prometheus" && promtool test rules gorvath.rules.test.yml) ||
        fail "promtool test rules: the alert rules do not do what their test expects"
    metrics_known "$rules"
    metrics_known "$fleet/prometheus/gorvath.rules.test.yml"
}

check_grafana() {
    need python3 promtool
    local dashboard=$fleet/grafana/gorvath.json checker=$source_tree/tests/packaging/check_dashboard.py
    "$checker" "$dashboard" "${metrics[@]}" --rules "$scratch/queries.yml" ||
        fail "the dashboard is not one that Grafana draws"
    promtool check rules "$scratch/queries.yml" >/dev/null ||
        fail "promtool cannot parse the dashboard's queries"

    # The checker itself finds each kind of fault.
    local edit
    # shellcheck disable=SC2016 # $site: a variable of the dashboard's, for Python to write
    for edit in 'd["panels"][1]["datasource"] = {"type": "prometheus", "uid": "P1809F7CD0C75ACF3"}' \
        'd["panels"][2]["gridPos"]["x"] = 2' \
        'd["panels"][0]["targets"][0]["expr"] = "gorvath_nonesuch"' \
        'd["panels"][0]["targets"][0]["expr"] = "gorvath_up{site=\"$site\"}"' \
        'd["panels"][3]["id"] = d["panels"][0]["id"]' \
        'd["panels"] = [p for p in d["panels"] if "gorvath_build_info" not in json.dumps(p)]' \
        'del d["uid"]' 'd["schemaVersion"] = 27'; do
        python3 -c "import json, sys
d = json.load(open(sys.argv[1]))
$edit
json.dump(d, open(sys.argv[2], 'w'))" "$dashboard" "$scratch/broken.json"
        if "$checker" "$scratch/broken.json" "${metrics[@]}" 2>/dev/null >&2; then
            fail "check_dashboard.py takes a dashboard where $edit"
        fi
    done
}

check_icinga() {
    need icinga2
    local tree=$scratch/icinga2 state said
    mkdir -p "$tree"
    chmod 755 "$scratch" "$tree"
    cp "$fleet/icinga2/gorvath.conf" "$tree/"
    cat >"$tree/icinga2.conf" <<'CONF'
include "gorvath.conf"
object Host "kick-eu1" {
  check_command = "gorvath"
  vars.gorvath_services_file = "/etc/gorvath/eu"
}
object Service "gorvath-eu" {
  host_name = "kick-eu1"
  check_command = "gorvath"
  vars.gorvath_service = [ "eu1", "eu2" ]
  vars.gorvath_desired = "/etc/gorvath/eu.rules.json"
  vars.gorvath_expect = "running"
}
object Service "gorvath-us" {
  host_name = "kick-eu1"
  check_command = "gorvath"
  vars.gorvath_group = "us"
  vars.gorvath_password_file = "/etc/gorvath/us.password"
}
CONF
    # icinga2 validate USER GROUP [CONFIG]: as USER, every file it writes in a folder of its own.
    validate() {
        state=$(mktemp -d "$scratch/state.XXXXXX")
        chmod 777 "$state"
        "${as_user[@]}" icinga2 daemon -C -c "${3:-$tree/icinga2.conf}" -x warning \
            -DConfiguration.CacheDir="$state" -DConfiguration.DataDir="$state" \
            -DConfiguration.LogDir="$state" -DConfiguration.InitRunDir="$state" \
            -DConfiguration.RunAsUser="$1" -DConfiguration.RunAsGroup="$2" 2>&1
    }
    # icinga2 takes the user it runs as by name: as root, the account nobody stands for an
    # ordinary user.
    local -a as_user=()
    local user group
    if [ "$(id -u)" -eq 0 ]; then
        said=$(validate root root) || fail "icinga2 daemon -C as root refuses the CheckCommand: $said"
        [ -z "$said" ] || fail "icinga2 daemon -C as root says: $said"
        user=nobody
        group=$(id -gn nobody)
        as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
    else
        user=$(id -un)
        group=$(id -gn)
    fi
    said=$(validate "$user" "$group") || fail "icinga2 daemon -C as $user refuses the CheckCommand: $said"
    [ -z "$said" ] || fail "icinga2 daemon -C as $user says: $said"
    # It does read the file: the command defined twice is an error.
    printf 'include "gorvath.conf"\ninclude "icinga2.conf"\n' >"$tree/twice.conf"
    if validate "$user" "$group" "$tree/twice.conf" >/dev/null; then
        fail "icinga2 daemon -C takes the CheckCommand defined twice"
    fi
}

check_nagios() {
    # Each definition is "define command {", then command_name and command_line, then "}".
    awk '
        /^[[:space:]]*(#|$)/ { next }
        /^define command \{$/ { if (open) bad = bad "nested define; "; open = 1; name = line = ""; next }
        /^\}$/ {
            if (!open || name == "" || line == "") bad = bad "incomplete definition; "
            if (name in names) bad = bad "command " name " twice; "
            names[name] = 1
            if (line !~ /^\/usr\/bin\/gorvath-ctl check /) bad = bad name " does not run gorvath-ctl check; "
            open = 0; count++; next
        }
        open && $1 == "command_name" { name = $2; next }
        open && $1 == "command_line" { sub(/^[[:space:]]*command_line[[:space:]]+/, ""); line = $0; next }
        { bad = bad "line " NR " is no part of a command definition; " }
        END {
            if (open) bad = bad "a definition is not closed; "
            if (count == 0) bad = bad "no command defined; "
            if (bad != "") { print bad; exit 1 }
        }
    ' "$fleet/nagios/gorvath.cfg" || fail "nagios/gorvath.cfg is not a list of command definitions"
}

check_backup() {
    local demo=$build/demo/gorvath-demo-service backup=$fleet/systemd/gorvath-ctl-backup
    local folder=$scratch/backups today status log
    [ -x "$backup" ] || fail "gorvath-ctl-backup is not executable"
    mkdir -p "$folder" "$scratch/bin"
    # This build's gorvath-ctl first on PATH, given the tests' short protocol delays below.
    ln -s "$ctl" "$scratch/bin/gorvath-ctl"
    printf 'demo-pw\n' >"$scratch/password"
    chmod 600 "$scratch/password"
    # Two services that answer, and one that refuses the password.
    local ports=() i
    for i in 1 2; do
        log=$scratch/demo$i.log
        if [ "$i" = 1 ]; then
            "$demo" --port 0 --advert-port 0 --password-file "$scratch/password" >"$log" 2>&1 &
        else
            "$demo" --port 0 --advert-port 0 --password other >"$log" 2>&1 &
        fi
        pids+=($!)
        for _ in $(seq 100); do
            grep -q 'listening on 127.0.0.1:' "$log" && break
            sleep 0.1
        done
        ports+=("$(grep -o 'listening on 127.0.0.1:[0-9]*' "$log" | head -n1 | cut -d: -f2)")
        [ -n "${ports[-1]}" ] || { fail "the demo service did not start: $(cat "$log")"; return; }
    done
    printf 'eu1=127.0.0.1:%s password-file=%s\neu2=127.0.0.1:%s password-file=%s\nlocked=127.0.0.1:%s password-file=%s\n' \
        "${ports[0]}" "$scratch/password" "${ports[0]}" "$scratch/password" \
        "${ports[1]}" "$scratch/password" >"$scratch/services"
    # Days before today's, older than any today could be, and files that are no backups.
    for i in $(seq -w 1 35); do
        printf '{}\n' >"$folder/rules-2000-01-$i.json"
    done
    printf 'mine\n' >"$folder/notes.txt"
    printf 'mine\n' >"$folder/rules-latest.json"

    status=0
    # The options after KEEP go to gorvath-ctl: two of the three services.
    PATH=$scratch/bin:$PATH "$backup" "$scratch/services" "$folder" 30 -s eu2 -s locked \
        --test-delays 10,10 || status=$?
    [ "$status" = 1 ] || fail "a backup with a service that refused exits $status, not 1"
    # Today's, whichever day it is by now.
    today=$(find "$folder" -name 'rules-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].json' \
        ! -name 'rules-2000-*')
    if [ -n "$today" ] && [ -f "$today" ]; then
        if [ "$(grep -c '"service": "eu2", .*"ok": true' "$today")" != 1 ] ||
            grep -q '"service": "eu1"' "$today"; then
            fail "today's backup is not of the services selected: $(cat "$today")"
        fi
        grep -q '"service": "locked", .*"ok": false' "$today" ||
            fail "today's backup does not say that locked failed: $(cat "$today")"
    else
        fail "no backup of today in $(ls "$folder")"
    fi
    # The 30 newest kept: today's and the 29 latest of before; others' files left alone.
    [ "$(find "$folder" -name 'rules-2000-01-*.json' | wc -l)" = 29 ] ||
        fail "the older backups kept: $(ls "$folder")"
    if [ ! -f "$folder/rules-2000-01-35.json" ] || [ -e "$folder/rules-2000-01-06.json" ]; then
        fail "not the newest backups kept: $(ls "$folder")"
    fi
    if [ ! -f "$folder/notes.txt" ] || [ ! -f "$folder/rules-latest.json" ]; then
        fail "files that are no backups were removed"
    fi
    [ -z "$(find "$folder" -name '*.part')" ] || fail "a partial file was left"

    # Nothing backed up: no file kept, none removed.
    local before
    before=$(ls "$folder")
    status=0
    PATH=$scratch/bin:$PATH "$backup" "$scratch/nonexistent" "$folder" 1 --test-delays 10,10 \
        2>/dev/null || status=$?
    [ "$status" = 2 ] || fail "a backup of a services file that is not there exits $status, not 2"
    [ "$(ls "$folder")" = "$before" ] || fail "a failed backup changed the folder: $(ls "$folder")"
    for keep in 0 05 x -1; do
        status=0
        "$backup" "$scratch/services" "$folder" "$keep" 2>/dev/null || status=$?
        [ "$status" = 2 ] || fail "KEEP '$keep' is taken"
    done
}

case $part in
systemd | prometheus | grafana | icinga | nagios | backup) "check_$part" ;;
*)
    echo "usage: $0 systemd|prometheus|grafana|icinga|nagios|backup SOURCE BUILD" >&2
    exit 2
    ;;
esac
if ((failures != 0)); then
    exit 1
fi
echo "$part: the shipped files pass"
