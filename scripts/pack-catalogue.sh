#!/bin/sh
# Packs the module's catalogue tables into the keyed archive the DLL holds
# as a resource, with catalogue_tool run under the project's Wine:
#   scripts/pack-catalogue.sh <build-dir> <catalogue_tool.exe> <tables-dir> <out>
# Wine's output goes to a file rather than the build's own pipes: the Wine
# server this may start would hold those open and keep whoever reads the
# build's output waiting.
set -eu
build=$(cd "$1" && pwd)
tool=$2 tables=$3 out=$4
. "$(dirname "$0")/wine-env.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Z: is the Wine drive of the Unix root.
if wine "$tool" pack "Z:$tables" "Z:$out.tmp" </dev/null >"$log" 2>&1; then
    mv "$out.tmp" "$out"
    cat "$log"
else
    status=$?
    cat "$log" >&2
    rm -f "$out.tmp"
    exit $status
fi
