#!/bin/sh
# The installed SDK as a project outside the tree sees it: installs the
# build into a fresh prefix inside the build folder, checks that it holds
# what ships and nothing else, configures tests/consumer against it
# (find_package(slotkeep CONFIG), the same toolchain), builds, and runs
# both programs under Wine.
#   tests/consumer/check-package.sh <build-dir> <toolchain-file>
set -eu
build=$(cd "$1" && pwd)
toolchain=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-env.sh"

work="$build/consumer"
rm -rf "$work"
mkdir -p "$work"

# Runs a command with its output in a log, shown only when it fails.
quietly() {
    log=$1; shift
    "$@" >"$work/$log" 2>&1 || { cat "$work/$log" >&2; echo "check-package: failed: $*" >&2; exit 1; }
}
quietly install.log cmake --install "$build" --prefix "$work/prefix"

# Exactly the files a host and a module author need at the top levels.
listing() { (cd "$work/prefix/$1" && find . -maxdepth 1 -type f | sed 's|^\./||' | sort | tr '\n' ' '); }
expect() {
    if [ "$(listing "$1")" != "$2" ]; then
        echo "check-package: $1/ holds: $(listing "$1")" >&2
        echo "check-package: expected:  $2" >&2
        exit 1
    fi
}
expect bin "archive_tool.exe catalogue_tool.exe entry_host.exe hostclient.dll libgcc_s_dw2-1.dll libwinpthread-1.dll slotkeep.dll "
expect lib "libhostclient.dll.a libslotkeep.dll.a libslotkeep_framework.a "
expect include "slotkeep.h "
# The client library's contract sits with the framework's headers; nothing
# of tools/ ships as headers.
expect include/slotkeep/host "host_client.h plugin_interface.h "
if [ -e "$work/prefix/include/slotkeep/tools" ]; then
    echo "check-package: include/slotkeep/tools/ should not ship" >&2
    exit 1
fi
expect lib/cmake/slotkeep "slotkeepConfig.cmake slotkeepConfigVersion.cmake "
expect share/doc/slotkeep "LICENSE README.md THIRD-PARTY-NOTICES "
for f in zlib tinyxml libgcc libstdc++ mingw-w64; do
    [ -s "$work/prefix/share/doc/slotkeep/third-party/$f.copyright" ] ||
        { echo "check-package: no licence text for $f" >&2; exit 1; }
done

quietly configure.log cmake -S "$here" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release
quietly build.log cmake --build "$work/build"

# The installed archive tool runs with what bin/ holds: it packs a folder
# and lists what it packed.
mkdir -p "$work/packme/sub"
printf 'packed by the installed tool\n' >"$work/packme/sub/note.txt"
quietly pack.log wine "$work/prefix/bin/archive_tool.exe" pack "$(wine winepath -w "$work/packme" 2>/dev/null | tr -d '\r')" \
    "$(wine winepath -w "$work/packed.zip" 2>/dev/null | tr -d '\r')"
wine "$work/prefix/bin/archive_tool.exe" list "$(wine winepath -w "$work/packed.zip" 2>/dev/null | tr -d '\r')" \
    2>&1 | grep -q "^sub/note.txt	" || { echo "check-package: the installed archive_tool does not list what it packed" >&2; exit 1; }

mkdir -p "$work/store"
store=$(wine winepath -w "$work/store" 2>/dev/null | tr -d '\r')
wine "$work/build/round_trip.exe" "$store"
wine "$work/build/module_author.exe"
