#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop and a Debian system expect
# of it, then builds the Debian package, holds it to lintian, and checks that it holds exactly
# what the install put into the scratch root.
#   check_install.sh BUILD_DIR PROJECT_VERSION
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$*" >&2
    exit 1
}

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
root="$scratch/usr"
# The list of what the install wrote, which the README removes to uninstall, is whole.
find "$root" ! -type d | sort >"$scratch/written"
sort "$build/install_manifest.txt" >"$scratch/manifest"
diff -u --label written --label install_manifest.txt "$scratch/written" "$scratch/manifest" ||
    fail "install_manifest.txt does not list every file the install wrote"
grep -qF "xargs -d '\n' rm -f -- < build/install_manifest.txt" "$source/README.md" ||
    fail "the README does not uninstall with the install's own list"
doc="$root/share/doc/gorvath-client"
for file in bin/gorvath-client bin/gorvath-advert-pane bin/gorvath-demo-service \
    share/gorvath-client/lang/EN.TXT share/gorvath-client/lang/FR.txt \
    share/applications/org.example.GorvathClient.desktop \
    share/metainfo/org.example.GorvathClient.metainfo.xml \
    share/icons/hicolor/scalable/apps/gorvath-client.svg \
    share/icons/hicolor/48x48/apps/gorvath-client.png \
    share/doc/gorvath-client/copyright share/doc/gorvath-client/changelog.gz \
    share/doc/gorvath-client/examples/services; do
    [ -e "$root/$file" ] || fail "missing after install: $file"
done
# Every language file of the source tree, byte for byte, and nothing else.
diff -r "$source/lang" "$root/share/gorvath-client/lang" ||
    fail "the installed language files are not those of lang/"
# The files for systemd, Prometheus, Grafana, Icinga 2 and Nagios, byte for byte, and nothing
# else; the backup script that the backup unit runs, where it runs it and executable.
for folder in systemd prometheus grafana icinga2 nagios; do
    diff -r "$source/packaging/fleet/$folder" "$root/share/gorvath-client/$folder" ||
        fail "the installed $folder files are not those of packaging/fleet/$folder"
done
[ -x "$root/share/gorvath-client/systemd/gorvath-ctl-backup" ] ||
    fail "the backup script is not installed executable"
# The Ansible collection's tarball, as the build made it (tests/ansible installs and runs it).
cmp "$build/ansible/gorvath-fleet-$version.tar.gz" \
    "$root/share/gorvath-client/ansible/gorvath-fleet-$version.tar.gz" ||
    fail "the Ansible collection's tarball is not installed as the build made it"
# The web engine lives in the pane's program only, so that it never delays the client's window.
client_needs=$(readelf -d "$root/bin/gorvath-client")
pane_needs=$(readelf -d "$root/bin/gorvath-advert-pane")
if grep -q 'NEEDED.*WebEngine' <<<"$client_needs"; then
    fail "gorvath-client links the web engine"
fi
grep -q 'NEEDED.*libQt6WebEngineWidgets' <<<"$pane_needs" ||
    fail "gorvath-advert-pane does not link the web engine"
metainfo="$root/share/metainfo/org.example.GorvathClient.metainfo.xml"
desktop-file-validate "$root/share/applications/org.example.GorvathClient.desktop"
appstreamcli validate --no-net "$metainfo"
# The desktop entry starts the client where its language files are.
path=$(sed -n 's/^Path=//p' "$root/share/applications/org.example.GorvathClient.desktop")
[ "$path" = "$root/share/gorvath-client" ] ||
    fail "desktop entry starts the client in '$path', not beside lang/"

# Every program has its manual page, and AppStream names every program the package provides.
ls "$root/bin" | sort >"$scratch/programs"
sed -n 's|^ *<binary>\(.*\)</binary>$|\1|p' "$metainfo" | sort >"$scratch/provided"
diff -u --label installed --label '<provides>' "$scratch/programs" "$scratch/provided" ||
    fail "AppStream's <provides> does not name the programs installed"
while read -r program; do
    [ -e "$root/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done <"$scratch/programs"

# The package's description names every program it installs.
description=$(tr -s ' \n' '  ' <"$source/packaging/description.txt")
while read -r program; do
    grep -qw -- "$program" <<<"$description" ||
        fail "the package's description does not name $program"
done <"$scratch/programs"

# This version's release is described alike in the changelog and in AppStream, newest first.
gunzip -c "$doc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -SVersion)
changelog_date=$(date -u -d "$(dpkg-parsechangelog -l "$scratch/changelog" -SDate)" +%F)
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's newest entry is $changelog_version, the program is $version"
newest_release=$(grep -m1 -o '<release [^>]*>' "$metainfo")
[ "$newest_release" = "<release version=\"$version\" date=\"$changelog_date\">" ] ||
    fail "AppStream's newest release is $newest_release; the changelog has $version of $changelog_date"

# The example services file is one that gorvath-ctl reads: a group it lacks is all that it
# refuses, before it connects anywhere.
example="$doc/examples/services"
status=0
said=$("$root/bin/gorvath-ctl" -f "$example" -g nosuchgroup status 2>&1) || status=$?
[ "$status" -eq 2 ] && grep -q 'no service is in that group' <<<"$said" ||
    fail "gorvath-ctl does not read the example services file as it is: $said"
grep -q '^[a-z0-9]*=[^ ]* group=' "$example" || fail "the example services file names no service"

# Both tools say the version that the changelog and AppStream give.
for program in gorvath-ctl gorvath-demo-service; do
    said=$("$root/bin/$program" --version) || fail "$program --version failed"
    [ "$said" = "$program $version" ] || fail "$program --version says '$said', not '$program $version'"
done

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
# One cpack run makes both packages: the programs, and the Cockpit page.
deb=$(ls "$scratch"/package/gorvath-client_*.deb)
cockpit_deb=$(ls "$scratch"/package/cockpit-gorvath_*.deb)
[ "$(ls "$scratch"/package/*.deb | wc -l)" -eq 2 ] || fail "cpack made other packages: $(ls "$scratch"/package)"
# The package is built for this system's Debian release, and says which.
release=$(. /etc/os-release && echo "deb$VERSION_ID")
package_version=$(dpkg-deb --field "$deb" Version)
[[ $package_version =~ ^"$version+$release"u[1-9][0-9]*$ ]] ||
    fail "the package's version $package_version does not name $version and $release"
# The README's install command names this very file: the version, the release and the update
# that this build gives its package, and this machine's architecture. The command is expanded
# as a shell expands it, with the package built where the README builds it.
readme_command=$(grep -m1 '^sudo apt install .*gorvath-client_' "$source/README.md") ||
    fail "no 'sudo apt install ...gorvath-client_...' command in the README"
readme_package=$(bash -c "printf '%s\n' ${readme_command#sudo apt install }")
[ "$readme_package" = "./build/$(basename "$deb")" ] ||
    fail "the README installs $readme_package; this build makes ./build/$(basename "$deb")"
dpkg-deb --field "$deb" Depends | tee "$scratch/depends"
grep -q 'libqt6widgets6' "$scratch/depends" || fail "no Qt Widgets dependency"
grep -q 'libqt6network6' "$scratch/depends" || fail "no Qt Network dependency"
grep -q 'libqt6webenginewidgets6' "$scratch/depends" || fail "no Qt WebEngine dependency"

# The fonts that the Latin, Cyrillic, Chinese and Japanese captions are drawn with.
recommends=$(dpkg-deb --field "$deb" Recommends)
for font in fonts-dejavu-core fonts-wqy-microhei; do
    grep -q "$font" <<<"$recommends" || fail "the package does not recommend $font"
done

# The Cockpit page's package: for every architecture, on the same version of the programs' own,
# the page where Cockpit looks for it, the page's files as they are in cockpit/.
[ "$(dpkg-deb --field "$cockpit_deb" Architecture)" = all ] || fail "cockpit-gorvath is not Architecture: all"
[ "$(dpkg-deb --field "$cockpit_deb" Version)" = "$package_version" ] ||
    fail "cockpit-gorvath's version is not $package_version"
[ "$(dpkg-deb --field "$cockpit_deb" Depends)" = "cockpit-bridge, gorvath-client (= $package_version)" ] ||
    fail "cockpit-gorvath depends on $(dpkg-deb --field "$cockpit_deb" Depends)"
diff -r "$source/cockpit" "$root/share/cockpit/gorvath" ||
    fail "the installed Cockpit page is not that of cockpit/"
grep -q '"label": "Gorvath services"' "$root/share/cockpit/gorvath/manifest.json" ||
    fail "the page's menu entry is not \"Gorvath services\""

# Debian's own checks: no error and no warning.
lintian --fail-on error,warning "$deb" "$cockpit_deb"

# apt installs the two side by side, every dependency found in this release's archive (only
# simulated: nothing is installed).
simulated=$(apt-get install --simulate --reinstall --no-install-recommends "$deb" "$cockpit_deb" 2>&1) ||
    fail "apt cannot install the two packages side by side: $simulated"
for name in gorvath-client cockpit-gorvath; do
    grep -Eq "^(Inst|Reinst) $name " <<<"$simulated" || fail "apt would not install $name: $simulated"
done

# The two packages hold every file of the scratch install, each once, and nothing else.
(cd "$scratch" && find usr ! -type d | sort) >"$scratch/installed"
for package in "$deb" "$cockpit_deb"; do
    dpkg-deb --fsys-tarfile "$package" | tar -t | sed -n 's|^\./||; /[^/]$/p'
done | sort >"$scratch/packaged"
diff -u --label installed --label packaged "$scratch/installed" "$scratch/packaged" ||
    fail "the packages do not hold what the install puts into a scratch root"
dpkg-deb --fsys-tarfile "$cockpit_deb" | tar -t | grep -v -e '^\./usr/share/cockpit/' -e '^\./usr/share/doc/cockpit-gorvath/' \
    -e '^\./usr/$' -e '^\./usr/share/$' -e '^\./usr/share/doc/$' -e '^\./$' &&
    fail "cockpit-gorvath holds files outside the page and its documents"
mkdir "$scratch/unpacked"
dpkg-deb --extract "$deb" "$scratch/unpacked"
grep -qx 'Path=/usr/share/gorvath-client' \
    "$scratch/unpacked/usr/share/applications/org.example.GorvathClient.desktop" ||
    fail "the packaged desktop entry does not start the client beside /usr/share/gorvath-client/lang"
echo "install tree and packages are complete, and lintian finds nothing"
