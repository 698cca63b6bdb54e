#!/bin/sh
# The installed SDK as a project outside the tree sees it: installs the
# build into a fresh prefix inside the build folder, checks that it holds
# what ships and nothing else, that each shipped binary carries a version
# resource, no test-only export and no build path and ships stripped with
# its debug file, configures tests/consumer and the SDK's module example
# against it with the SDK's own toolchain file (find_package(slotkeep
# CONFIG), the find-root mode ONLY), builds, and runs the programs under
# Wine: the C host, the C++ programs, the module example with its host
# (every framework area, exceptions both ways, a trace through
# slotkeep.dll's debug file) and the example's fault (the owner's crash
# report naming the module's source line).
#   tests/consumer/check-package.sh <build-dir> <source-dir>
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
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
ours="slotkeep.dll hostclient.dll entry_host.exe archive_tool.exe catalogue_tool.exe"
expect bin "archive_tool.exe archive_tool.exe.debug catalogue_tool.exe catalogue_tool.exe.debug entry_host.exe entry_host.exe.debug hostclient.dll hostclient.dll.debug libgcc_s_dw2-1.dll libwinpthread-1.dll slotkeep.dll slotkeep.dll.debug "
expect lib "libhostclient.dll.a libslotkeep.dll.a libslotkeep_framework.a slotkeep.def "
expect include "slotkeep.h "
expect include/slotkeep "zconf.h zlib.h "
expect share/slotkeep/examples/module "CMakeLists.txt example_host.cpp example_module.cpp example_module.h "

# Each of our binaries as objdump shows it: a version resource (type 16 in
# the resource directory's first table), none of the test-only exports,
# no debug section but the link to its debug file, and no path of this
# machine's tree or build folder in its bytes (nor in its debug file).
fail() { echo "check-package: $*" >&2; exit 1; }
for name in $ours; do
    binary="$work/prefix/bin/$name"
    dump=$(i686-w64-mingw32-objdump -p "$binary")
    echo "$dump" | grep -Eq '^0[0-9a-f]*   Entry: ID: 0x000010,' || fail "$name has no version resource"
    if echo "$dump" | grep -Eqi 'ForTesting|ScriptedBackend'; then fail "$name exports a test-only name"; fi
    sections=$(i686-w64-mingw32-objdump -h "$binary")
    if echo "$sections" | grep -q ' \.debug_'; then fail "$name is not stripped"; fi
    echo "$sections" | grep -q ' \.gnu_debuglink' || fail "$name has no link to its debug file"
    i686-w64-mingw32-objdump -h "$binary.debug" | grep -q ' \.debug_info' || fail "$name.debug holds no debug information"
    for file in "$binary" "$binary.debug"; do
        if grep -q -a -F -e "$source/" -e "$build/" "$file"; then fail "$(basename "$file") holds a build path"; fi
    done
done
# The framework's archive too: its objects name their sources from the
# tree's root.
if grep -q -a -F -e "$source/" -e "$build/" "$work/prefix/lib/libslotkeep_framework.a"; then
    fail "libslotkeep_framework.a holds a build path"
fi
# The client library's contract sits with the framework's headers; nothing
# of tools/ ships as headers.
expect include/slotkeep/host "host_client.h plugin_interface.h "
if [ -e "$work/prefix/include/slotkeep/tools" ]; then
    echo "check-package: include/slotkeep/tools/ should not ship" >&2
    exit 1
fi
# The exported targets, and their files for the configuration built.
configuration=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr 'A-Z' 'a-z')
expect lib/cmake/slotkeep "mingw-i686.cmake slotkeepConfig.cmake slotkeepConfigVersion.cmake slotkeepTargets-$configuration.cmake slotkeepTargets.cmake "
expect share/doc/slotkeep "LICENSE README.md THIRD-PARTY-NOTICES "
[ -s "$work/prefix/share/doc/slotkeep/html/index.html" ] &&
    grep -q "sk_open" "$work/prefix/share/doc/slotkeep/html/slotkeep_8h.html" ||
    { echo "check-package: no API reference in share/doc/slotkeep/html" >&2; exit 1; }
for f in zlib tinyxml libgcc libstdc++ mingw-w64; do
    [ -s "$work/prefix/share/doc/slotkeep/third-party/$f.copyright" ] ||
        { echo "check-package: no licence text for $f" >&2; exit 1; }
done

# The SDK's own toolchain file, whose find-root mode is ONLY: the consumer
# finds the package through slotkeep_DIR, the example through the roots.
toolchain="$work/prefix/lib/cmake/slotkeep/mingw-i686.cmake"
quietly configure.log cmake -S "$here" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -Dslotkeep_DIR="$work/prefix/lib/cmake/slotkeep" -DCMAKE_BUILD_TYPE=Release
quietly build.log cmake --build "$work/build"
# A C++ program on slotkeep::hostclient alone carries the C++ runtime
# inside: it imports no libstdc++ DLL, which does not ship.
if i686-w64-mingw32-objdump -p "$work/build/client_only.exe" | grep -qi 'DLL Name: libstdc++'; then
    fail "client_only.exe imports libstdc++"
fi

# The module example as a module author gets it: copied out of the SDK,
# built with nothing of its own.
cp -r "$work/prefix/share/slotkeep/examples/module" "$work/example"
quietly example-configure.log cmake -S "$work/example" -B "$work/example/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$work/prefix" -DCMAKE_PREFIX_PATH=/ -DCMAKE_BUILD_TYPE=Release
quietly example-build.log cmake --build "$work/example/build"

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
wine "$work/build/client_only.exe"

# The example: every area, both throws and the trace, in one run.
mkdir -p "$work/example/run"
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
(cd "$work/example/build" && wine ./example_host.exe run "$(winpath "$work/example/run")") >"$work/example-run.log" 2>&1 ||
    { cat "$work/example-run.log" >&2; fail "the module example failed"; }
# Its fault on a framework thread: the owner's crash report ends the
# process, and the trace names the module's own source file and line.
mkdir -p "$work/example/fault"
status=0
(cd "$work/example/fault" && wine "$work/example/build/example_host.exe" fault "$(winpath "$work/example/fault")") \
    >"$work/example-fault.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the example's fault did not end the process"
log=$(ls "$work/example/fault"/example_host_*.log 2>/dev/null | head -n 1)
[ -n "$log" ] || { cat "$work/example-fault.log" >&2; fail "the example's fault left no diagnostic log"; }
grep -q 'Crash report: example_host.exe stopped with 0xC0000005' "$log" ||
    { cat "$log" >&2; fail "no crash report for the example's fault"; }
ls "${log%.log}-report"/*.dmp >/dev/null 2>&1 || fail "the example's crash report holds no dump"
line=$(grep -n 'volatile int\* nowhere' "$work/example/example_module.cpp" | cut -d: -f1)
line=$((line + 1))
grep -q "example_module.cpp($line)" "$log" ||
    { cat "$log" >&2; fail "the crash report's trace does not name example_module.cpp($line)"; }
