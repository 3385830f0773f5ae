#!/bin/sh
# Screenshots of the Cockpit page at a desktop's width and at a phone's, taken from the real page
# in Debian's Chromium against a real cockpit-ws, with the gorvath-ctl of a build (as root, in
# namespaces of their own: tests/cockpit/run_in_namespace.sh).
#   scripts/cockpit-screenshots.sh [BUILD_DIR [FOLDER]]    (build-test and docs/ by default)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-test}
out=$(realpath "${2:-docs}")
PYTHONDONTWRITEBYTECODE=1 exec tests/cockpit/run_in_namespace.sh /usr/bin/python3 \
    tests/cockpit/screenshots.py "$build/tests/ctl/gorvath-ctl-tests-build" \
    "$build/demo/gorvath-demo-service" "$PWD/cockpit" "$out"
