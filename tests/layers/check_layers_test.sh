#!/bin/sh
# scripts/check-layers.sh on small trees made here: it passes a tree that
# keeps its table and names the file and line of each include that breaks
# it, of an include that names no file, of a folder of the build that has
# no line and of a line whose folder does not exist.
#   tests/layers/check_layers_test.sh <check-layers.sh>
set -eu
checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of three folders: low/ below high/; mid/ may include nothing, but
# its subfolder mid/inner/ may include low/.
make_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/low" "$work/tree/high" "$work/tree/mid/inner"
    cat > "$work/tree/layers.txt" <<'TABLE'
# folder    may include
low         -
high        low
mid         -
mid/inner   low
TABLE
    printf '#pragma once\n' > "$work/tree/low/a.h"
    printf '#include "low/a.h"\n#include "a.h"\n#include <windows.h>\n' > "$work/tree/low/b.cpp"
    printf '#pragma once\n#include "low/a.h"\n' > "$work/tree/high/c.h"
    printf '#include "high/c.h"\n' > "$work/tree/high/d.c"
    printf '#include "low/a.h"\n' > "$work/tree/mid/inner/e.cpp"
    printf '// #include "high/c.h" in a comment is no include\n' > "$work/tree/mid/f.h"
}

# expect <name> <status> <pattern or ""> [folder...]: runs the checker on
# the tree and compares its status and report.
expect() {
    name=$1 status=$2 pattern=$3
    shift 3
    set +e
    sh "$checker" "$work/tree" "$@" > "$work/report" 2>&1
    got=$?
    set -e
    if [ "$got" -ne "$status" ]; then
        echo "FAILED $name: status $got, expected $status; report:" >&2
        cat "$work/report" >&2
        failures=$((failures + 1))
    elif [ -n "$pattern" ] && ! grep -q -- "$pattern" "$work/report"; then
        echo "FAILED $name: the report does not say \"$pattern\"; report:" >&2
        cat "$work/report" >&2
        failures=$((failures + 1))
    elif [ -z "$pattern" ] && [ -s "$work/report" ]; then
        echo "FAILED $name: a clean tree got a report:" >&2
        cat "$work/report" >&2
        failures=$((failures + 1))
    else
        echo "ok $name"
    fi
}

make_tree
expect "a tree that keeps its table passes" 0 "" low high mid

make_tree
printf '#pragma once\n#include "low/a.h"\n#include "high/c.h"\n' > "$work/tree/low/a.h"
expect "an upward include is named by file and line" 1 \
    "^low/a.h:3: includes high/c.h, but layers.txt does not let low/ include high/$"

make_tree
printf '#include "low/a.h"\n' > "$work/tree/mid/g.cpp"
expect "a subfolder's line does not widen its parent's" 1 \
    "^mid/g.cpp:1: includes low/a.h, but layers.txt does not let mid/ include low/$"

make_tree
printf '#include "low/missing.h"\n' >> "$work/tree/high/d.c"
expect "an include of no file of the tree is reported" 1 \
    '^high/d.c:2: includes "low/missing.h", which is no file of the tree$'

make_tree
expect "a folder of the build without a line is reported" 1 \
    "^layers.txt: no line for extra/, a folder of the build$" low extra

make_tree
printf 'gone        low\n' >> "$work/tree/layers.txt"
expect "a line for a folder that does not exist is reported" 1 \
    "^layers.txt: gone/ does not exist$"

# A unit with a line of its own: low/leaf stays a leaf while the rest of
# low/ may include high/, and high/ may include the unit but not the rest.
make_unit_tree() {
    make_tree
    cat > "$work/tree/layers.txt" <<'TABLE'
low/leaf    -
low         low/leaf high
high        low/leaf
mid         -
mid/inner   low
TABLE
    printf '#pragma once
' > "$work/tree/low/leaf.h"
    printf '#include "leaf.h"
' > "$work/tree/low/leaf.cpp"
    printf '#pragma once
#include "low/leaf.h"
' > "$work/tree/high/c.h"
    printf '#include "high/c.h"
#include "low/leaf.h"
' > "$work/tree/low/start.cpp"
}
make_unit_tree
expect "a unit's line and its folder's line each hold" 0 "" low high mid

make_unit_tree
printf '#include "low/start.cpp"
' >> "$work/tree/low/leaf.cpp"
expect "a unit may not include the rest of its folder" 1 \
    "^low/leaf.cpp:2: includes low/start.cpp, but layers.txt does not let low/leaf/ include low/$"

make_unit_tree
printf '#include "low/a.h"
' >> "$work/tree/high/c.h"
expect "a folder that may include a unit may not include the rest" 1 \
    "^high/c.h:3: includes low/a.h, but layers.txt does not let high/ include low/$"

# A unit above its own folder: low/top may include high/ and the rest of
# low/, while low/ itself may include neither the unit nor high/.
make_top_unit_tree() {
    make_tree
    cat > "$work/tree/layers.txt" <<'TABLE'
low         -
high        low
low/top     low high
mid         -
mid/inner   low
TABLE
    printf '#pragma once\n#include "high/c.h"\n#include "low/a.h"\n' > "$work/tree/low/top.h"
    printf '#include "top.h"\n' > "$work/tree/low/top.cpp"
}
make_top_unit_tree
expect "a unit above its folder may include what its line names" 0 "" low high mid

make_top_unit_tree
printf '#include "low/top.h"\n' >> "$work/tree/low/b.cpp"
expect "the rest of a folder may not include a unit above it" 1 \
    "^low/b.cpp:4: includes low/top.h, but layers.txt does not let low/ include low/top/$"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed" >&2; exit 1; }
