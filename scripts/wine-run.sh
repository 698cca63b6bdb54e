#!/bin/sh
# Runs a command with the project's Wine environment:
#   scripts/wine-run.sh <build-dir> <command> [args...]
build=$(cd "$1" && pwd); shift
. "$(dirname "$0")/wine-env.sh"
exec "$@"
