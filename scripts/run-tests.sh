#!/bin/sh
# Runs the CTest suite under Wine (called inside xvfb-run by `make test`).
#   scripts/run-tests.sh <build-dir> [ctest args...]
set -u
build=$(cd "$1" && pwd); shift
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"

# Wine's services inherit ctest's stderr pipe and ctest waits for them: start
# one persistent wineserver and its services before ctest runs, detached
# from ctest's pipes.
wineserver -k 2>/dev/null
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1

cd "$build" && ctest --output-on-failure "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
