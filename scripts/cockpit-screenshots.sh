#!/bin/sh
# Screenshots of the Cockpit page at a desktop's width and at a phone's, taken from the real page
# in Debian's Chromium against a real cockpit-ws, with the gorvath-ctl of a build (as root, in
# namespaces of their own: tests/cockpit/run_in_namespace.sh).
#   scripts/cockpit-screenshots.sh [BUILD_DIR [FOLDER]]    (build-test and docs/ by default)
set -eu
# The arguments are taken from the caller's folder, the defaults from the tree's.
tree=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$tree/build-test}")
out=$(realpath "${2:-$tree/docs}")
cd "$tree"
PYTHONDONTWRITEBYTECODE=1 exec tests/cockpit/run_in_namespace.sh /usr/bin/python3 \
    tests/cockpit/screenshots.py "$build/tests/ctl/gorvath-ctl-tests-build" \
    "$build/demo/gorvath-demo-service" "$PWD/cockpit" "$out"
