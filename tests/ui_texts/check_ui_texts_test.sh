#!/bin/sh
# scripts/check-ui-texts.sh on small trees made here: it passes a tree
# whose keys are all listed, and names the file and line of a key the list
# lacks and of a localisedText call with a quoted key.
#   tests/ui_texts/check_ui_texts_test.sh <check-ui-texts.sh>
set -eu
checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

make_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/ui"
    printf '#pragma once\nconstexpr const char* kOneKey = "One";\nconstexpr const char* kOneDefault = "1";\n' \
        > "$work/tree/ui/one.h"
    printf '#pragma once\nint x;\nconstexpr const char* kTwoKey = "Two";\n' > "$work/tree/ui/two.h"
    printf '#include "ui/one.h"\nvoid f() { localisedText(kOneKey, kOneDefault); }\n' > "$work/tree/ui/one.cpp"
    printf '#pragma once\nconstexpr ToolkitText kToolkitTexts[] = {\n    {kOneKey, kOneDefault},\n    {kTwoKey, "2"},\n};\n' \
        > "$work/tree/ui/toolkit_texts.h"
}

# expect <name> <exit code> [text the output must hold]
expect() {
    name=$1 code=$2
    set +e
    out=$(sh "$checker" "$work/tree" 2>&1)
    got=$?
    set -e
    if [ "$got" -ne "$code" ]; then
        echo "$name: exit $got, expected $code; output: $out"
        failures=$((failures + 1))
    elif [ $# -ge 3 ] && ! printf '%s\n' "$out" | grep -qF "$3"; then
        echo "$name: output lacks \"$3\": $out"
        failures=$((failures + 1))
    fi
}

make_tree
expect "every key listed" 0

make_tree
sed -i '/kTwoKey/d' "$work/tree/ui/toolkit_texts.h"
expect "a key the list lacks" 1 "ui/two.h:3: kTwoKey is not listed in ui/toolkit_texts.h"

make_tree
printf 'void g() { localisedText("Three.Key", "3"); }\n' >> "$work/tree/ui/one.cpp"
expect "a quoted key" 1 "ui/one.cpp:3: a localisedText key written as a quoted text"

make_tree
rm "$work/tree/ui/toolkit_texts.h"
expect "no list" 1 "missing"

[ "$failures" -eq 0 ] || exit 1
echo "check-ui-texts: all cases passed"
