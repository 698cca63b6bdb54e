#!/bin/sh
# Checks every #include of the tree against the table of layers.
#   scripts/check-layers.sh <root> [folder...]
# Reads <root>/layers.txt, checks each .h, .cpp and .c file of the folders
# it names, and prints "file:line: ..." for every include the table does
# not allow, for a quoted include that names no file of the tree, for a
# folder given after the root that has no line in the table, and for a
# line that names a folder that does not exist. Exit status 0 when there
# is nothing to report, 1 when there is, 2 when the table is missing.
# A line may also name one unit of a folder, a path without extension
# (base/char_utils: its .h, .cpp and .c); its files follow that line
# and the folder's other files the folder's.
set -eu
root=$(cd "$1" && pwd)
shift
cd "$root"
[ -f layers.txt ] || { echo "check-layers: no layers.txt in $root" >&2; exit 2; }

keys=$(sed 's/#.*//' layers.txt | awk 'NF { print $1 }')
status=0
for folder in "$@"; do
    if ! printf '%s\n' "$keys" | grep -qx "$folder"; then
        echo "layers.txt: no line for $folder/, a folder of the build" >&2
        status=1
    fi
done
for key in $keys; do
    if [ ! -d "$key" ] && [ ! -f "$key.h" ] && [ ! -f "$key.cpp" ] && [ ! -f "$key.c" ]; then
        echo "layers.txt: $key/ does not exist" >&2
        status=1
    fi
done

# Every file of the table's top folders, for resolving includes; the sources
# among them are the files checked.
known=$(mktemp)
trap 'rm -f "$known"' EXIT
for top in $(printf '%s\n' "$keys" | sed 's|/.*||' | sort -u); do
    [ -d "$top" ] && find "$top" -type f
done | sort > "$known"
sources=$(grep -E '\.(h|cpp|c)$' "$known" || true)
[ -n "$sources" ] || exit $status

# $sources unquoted: one argument per file (the tree's paths hold no blanks).
awk -v known="$known" '
function keyOf(path,    k, best) {
    best = ""
    for (k in allowed)
        if ((index(path, k "/") == 1 || path == k ".h" || path == k ".cpp" || path == k ".c") &&
            length(k) > length(best))
            best = k
    return best
}
function dirOf(path) {
    sub(/\/[^\/]*$/, "", path)
    return path
}
BEGIN {
    while ((getline line < "layers.txt") > 0) {
        sub(/#.*/, "", line)
        n = split(line, field)
        if (n == 0)
            continue
        list = " "
        for (i = 2; i <= n; ++i)
            list = list field[i] " "
        allowed[field[1]] = list
    }
    while ((getline line < known) > 0)
        exists[line] = 1
    problems = 0
}
/^[ \t]*#[ \t]*include[ \t]*["<]/ {
    quoted = $0 ~ /include[ \t]*"/
    name = $0
    sub(/^[^"<]*["<]/, "", name)
    sub(/[">].*$/, "", name)
    target = ""
    if (quoted && (dirOf(FILENAME) "/" name) in exists)
        target = dirOf(FILENAME) "/" name
    else if (name in exists)
        target = name
    else if (("dll/" name) in exists)
        target = "dll/" name
    else if (("tests/" name) in exists)
        target = "tests/" name
    if (target == "") {
        if (quoted) {
            printf "%s:%d: includes \"%s\", which is no file of the tree\n", FILENAME, FNR, name
            ++problems
        }
        next
    }
    from = keyOf(FILENAME)
    to = keyOf(target)
    if (to == from || (from in allowed && (allowed[from] ~ / \* / || index(allowed[from], " " to " ") > 0)))
        next
    if (to == "")
        printf "%s:%d: includes %s, which is in no folder of layers.txt\n", FILENAME, FNR, target
    else
        printf "%s:%d: includes %s, but layers.txt does not let %s/ include %s/\n", FILENAME, FNR, target, from, to
    ++problems
}
END { exit problems > 0 ? 1 : 0 }
' $sources >&2 || status=1
exit $status
