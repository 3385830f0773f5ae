#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop expects of it, then builds
# the Debian package and checks its contents and dependencies.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
root="$scratch/usr"
for file in bin/gorvath-client bin/gorvath-advert-pane bin/gorvath-demo-service \
    share/gorvath-client/lang/EN.TXT share/gorvath-client/lang/FR.txt \
    share/applications/org.example.GorvathClient.desktop \
    share/metainfo/org.example.GorvathClient.metainfo.xml \
    share/icons/hicolor/scalable/apps/gorvath-client.svg \
    share/icons/hicolor/48x48/apps/gorvath-client.png; do
    [ -e "$root/$file" ] || { echo "missing after install: $file"; exit 1; }
done
# Every language file of the source tree, byte for byte, and nothing else.
diff -r "$source/lang" "$root/share/gorvath-client/lang" ||
    { echo "the installed language files are not those of lang/"; exit 1; }
# The web engine lives in the pane's program only, so that it never delays the client's window.
client_needs=$(readelf -d "$root/bin/gorvath-client")
pane_needs=$(readelf -d "$root/bin/gorvath-advert-pane")
if grep -q 'NEEDED.*WebEngine' <<<"$client_needs"; then
    echo "gorvath-client links the web engine"
    exit 1
fi
grep -q 'NEEDED.*libQt6WebEngineWidgets' <<<"$pane_needs" ||
    { echo "gorvath-advert-pane does not link the web engine"; exit 1; }
desktop-file-validate "$root/share/applications/org.example.GorvathClient.desktop"
appstreamcli validate --no-net "$root/share/metainfo/org.example.GorvathClient.metainfo.xml"
# The desktop entry starts the client where its language files are.
path=$(sed -n 's/^Path=//p' "$root/share/applications/org.example.GorvathClient.desktop")
[ "$path" = "$root/share/gorvath-client" ] || {
    echo "desktop entry starts the client in '$path', not beside lang/"
    exit 1
}

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb --field "$deb" Depends | tee "$scratch/depends"
grep -q 'libqt6widgets6' "$scratch/depends" || { echo "no Qt Widgets dependency"; exit 1; }
grep -q 'libqt6network6' "$scratch/depends" || { echo "no Qt Network dependency"; exit 1; }
grep -q 'libqt6webenginewidgets6' "$scratch/depends" || { echo "no Qt WebEngine dependency"; exit 1; }
# The fonts that the Latin, Cyrillic, Chinese and Japanese captions are drawn with.
recommends=$(dpkg-deb --field "$deb" Recommends)
for font in fonts-dejavu-core fonts-wqy-microhei; do
    grep -q "$font" <<<"$recommends" || { echo "the package does not recommend $font"; exit 1; }
done
dpkg-deb --contents "$deb" >"$scratch/contents"
for file in ./usr/bin/gorvath-client ./usr/bin/gorvath-advert-pane \
    ./usr/share/gorvath-client/lang/EN.TXT \
    ./usr/share/applications/org.example.GorvathClient.desktop; do
    grep -q " $file\$" "$scratch/contents" || { echo "package lacks $file"; exit 1; }
done
mkdir "$scratch/unpacked"
dpkg-deb --extract "$deb" "$scratch/unpacked"
grep -qx 'Path=/usr/share/gorvath-client' \
    "$scratch/unpacked/usr/share/applications/org.example.GorvathClient.desktop" ||
    { echo "the packaged desktop entry does not start the client beside /usr/share/gorvath-client/lang"; exit 1; }
echo "install tree and package are complete"
