#!/bin/sh
# The main job, end to end: a host keeps entries through the plug-in in a
# fresh directory store.
#   scripts/demo.sh <build-dir>
# Puts three files (one of several megabytes, which moves in many chunks),
# lists, gets each back and compares the bytes, removes one, lists again.
set -eu
build=$(cd "$1" && pwd)
. "$(dirname "$0")/wine-env.sh"

work="$build/demo"
rm -rf "$work"
mkdir -p "$work/in" "$work/out"
printf 'Shopping list\n- apples\n- bread\n' > "$work/in/notes.txt"
head -c 6000000 /dev/urandom > "$work/in/terrain.bin"
head -c 150000 /dev/urandom > "$work/in/portrait.bin"

winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
store=$(winpath "$work/store")
tool() {
    printf '$ entry_host %s\n' "$*"
    wine "$build/bin/entry_host.exe" --store "$store" "$@"
}

tool put 0 0 "$(winpath "$work/in/notes.txt")" --text1 "Notes" --text2 "kept by the demo" --text3 "plain text" --kind 1 --number 3
tool put 2 5 "$(winpath "$work/in/terrain.bin")" --text1 "Terrain" --text2 "six megabytes" --text3 "binary" --kind 7 --number 6000000 --flag-a 2 --flag-b 1
tool put 7 15 "$(winpath "$work/in/portrait.bin")" --text1 "Portrait, café" --text2 "UTF-8 texts travel too" --text3 "binary"
tool list

for entry in "0 0 notes.txt" "2 5 terrain.bin" "7 15 portrait.bin"; do
    set -- $entry
    tool get "$1" "$2" "$(winpath "$work/out/$3")"
    cmp "$work/in/$3" "$work/out/$3"
    echo "  $3: the bytes read back are the bytes written"
done

tool remove 2 5
tool list

printf '$ entry_host get 2 5   (removed: must be refused)\n'
if wine "$build/bin/entry_host.exe" --store "$store" get 2 5 "$(winpath "$work/out/gone.bin")"; then
    echo "demo: a removed entry was still readable" >&2
    exit 1
fi
echo "demo: done"
