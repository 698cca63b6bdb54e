#!/bin/sh
# Checks that every text key of the toolkit is listed in ui/toolkit_texts.h,
# the list the DLL's tables are tested against, so that a window's new text
# cannot stay without its rows (and German users with an English button).
#   scripts/check-ui-texts.sh <root>
# A key is a `constexpr const char* k...Key = "..."` of a header of ui/;
# a localisedText call in ui/ must name its key by such a constant, not by
# a quoted text. Prints "file:line: ..." for each problem; exit 1 if any.
set -u
root=$1
list="$root/ui/toolkit_texts.h"
if [ ! -f "$list" ]; then
    echo "$list: missing"
    exit 1
fi
problems=0
for header in "$root"/ui/*.h; do
    [ "$header" = "$list" ] && continue
    keys=$(grep -n 'constexpr const char\* k[A-Za-z0-9_]*Key *=' "$header" |
           sed 's/^\([0-9]*\):.*constexpr const char\* \(k[A-Za-z0-9_]*Key\).*/\1 \2/')
    [ -z "$keys" ] && continue
    while read -r line key; do
        if ! grep -q "{$key," "$list"; then
            echo "${header#$root/}:$line: $key is not listed in ui/toolkit_texts.h"
            problems=$((problems + 1))
        fi
    done <<EOF_KEYS
$keys
EOF_KEYS
done
for source in "$root"/ui/*.cpp; do
    grep -n 'localisedText *( *"' "$source" | while IFS=: read -r line rest; do
        echo "${source#$root/}:$line: a localisedText key written as a quoted text"
    done
done > "${TMPDIR:-/tmp}/check-ui-texts.$$"
if [ -s "${TMPDIR:-/tmp}/check-ui-texts.$$" ]; then
    cat "${TMPDIR:-/tmp}/check-ui-texts.$$"
    problems=$((problems + 1))
fi
rm -f "${TMPDIR:-/tmp}/check-ui-texts.$$"
[ "$problems" -eq 0 ] || exit 1
exit 0
