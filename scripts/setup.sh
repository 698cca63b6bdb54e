#!/bin/sh
# Installs what building and testing need, skipping whatever is already here.
# Idempotent: a second run on a prepared machine only checks and returns.
#
#   scripts/setup.sh [build-dir]
#
# - apt packages: i686 mingw-w64 compilers (posix threads), Wine (32-bit),
#   Xvfb and xdotool (the toolkit tests' real mouse and keyboard), zlib for
#   mingw, CMake, GoogleTest sources, dpkg-dev, Python 3 (its zipfile writes
#   the archive tests' reference archives), Doxygen (the API reference of
#   slotkeep.h, and its check for undocumented declarations);
# - TinyXML sources (Debian's source package, patches applied) in a cache
#   outside the source tree;
# - a Wine prefix under the build folder.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # Wine wants an absolute prefix
cache=${SLOTKEEP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/slotkeep}

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages="make cmake dpkg-dev googletest
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  mingw-w64-i686-dev libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth x11-apps xdotool python3 zip unzip doxygen"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# Source entries for apt-get source, derived from the machine's own binary
# entries so that the same mirror (whatever it is) serves both.
src_list=/etc/apt/sources.list.d/slotkeep-src.sources
src_old=/etc/apt/sources.list.d/slotkeep-src.list
need_update=""
if [ ! -e "$src_list" ] && [ ! -e "$src_old" ]; then
    if [ -e /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            | $sudo tee "$src_list" >/dev/null
    elif [ -e /etc/apt/sources.list ]; then
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
            | $sudo tee "$src_old" >/dev/null
    else
        echo "setup: no apt source configuration found" >&2
        exit 1
    fi
    need_update=1
fi

if [ -n "$missing" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    need_update=1
fi

if [ -n "$need_update" ]; then
    $sudo apt-get update -q
fi
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q --no-install-recommends $missing
fi

# TinyXML sources.
if [ ! -f "$cache/tinyxml/tinyxml.h" ]; then
    mkdir -p "$cache/fetch"
    (cd "$cache/fetch" && rm -rf ./* && apt-get source -q tinyxml)
    dir=$(find "$cache/fetch" -maxdepth 1 -type d -name 'tinyxml-*' | head -n 1)
    [ -n "$dir" ] || { echo "setup: apt-get source tinyxml gave no tree" >&2; exit 1; }
    rm -rf "$cache/tinyxml"
    mv "$dir" "$cache/tinyxml"
    rm -rf "$cache/fetch"
fi

# Wine prefix.
prefix="$build/wineprefix"
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        wineboot -i </dev/null >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w
fi
# Windows the window manager does not manage: there is none under Xvfb, and
# for a managed window Wine waits 2 s at every hide for a manager to
# withdraw it (each message box closed took 2 s).
if ! grep -q '^"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
fi

echo "setup: ready (tinyxml in $cache/tinyxml, wine prefix $prefix)"
