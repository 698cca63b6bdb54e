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
# Without a window manager, hiding or destroying a window Wine leaves to the
# window manager (every captioned one) waits about two seconds for a state
# change that never comes; windows Wine manages itself close at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

cd "$build" && ctest --output-on-failure "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
