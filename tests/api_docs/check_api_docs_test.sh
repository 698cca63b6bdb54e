#!/bin/sh
# scripts/api-docs.sh --check on small headers in the plain-comment style of
# slotkeep.h: it passes a header whose every declaration has its comment
# (a comment over a run of #defines counts for each), writes the HTML with
# the comments' texts, and fails naming the line of each declaration
# without one: a function, a struct's field, a macro under a comment that a
# blank line ends, a function after another's comment.
#   tests/api_docs/check_api_docs_test.sh <api-docs.sh>
set -eu
checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

write_header() {
    cat > "$work/demo.h" <<'HEADER'
/* demo.h: a header to check the checker with. */
#pragma once
#include <stdint.h>

/* ---- a ruler, which documents nothing ---- */

/* The calling convention. */
#define DEMO_CALL __cdecl

/* The two limits, named together. */
#define DEMO_LOW 1
#define DEMO_HIGH 9

#define DEMO_FLAG 4 /* a flag with its comment after it */

/* A record. */
typedef struct demo_record {
    int32_t first; /* the first number */
    int32_t second; /* the second number */
} demo_record;

/* Adds the record's numbers into *sum; answers 0. */
int DEMO_CALL demo_add(const demo_record* record, int32_t* sum);
HEADER
}

# expect <name> <status> <pattern or "">: runs the checker on demo.h.
expect() {
    name=$1 status=$2 pattern=$3
    set +e
    sh "$checker" "$work/demo.h" "$work/out" --check > "$work/report" 2>&1
    got=$?
    set -e
    if [ "$got" -ne "$status" ]; then
        echo "FAIL $name: status $got, expected $status"; cat "$work/report"; failures=$((failures + 1)); return
    fi
    if [ -n "$pattern" ] && ! grep -q -- "$pattern" "$work/report"; then
        echo "FAIL $name: report lacks \"$pattern\""; cat "$work/report"; failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

write_header
expect "every declaration documented" 0 ""
grep -q "Adds the record" "$work/out/html/demo_8h.html" && grep -q "The two limits" "$work/out/html/demo_8h.html" ||
    { echo "FAIL the HTML lacks the comments' texts"; failures=$((failures + 1)); }

write_header
sed -i 's|^/\* Adds the record.*$||' "$work/demo.h"
expect "a function without its comment" 1 "demo.h:23: warning: Member demo_add"

write_header
sed -i 's|    int32_t second; /\* the second number \*/|    int32_t second;|' "$work/demo.h"
expect "a field without its comment" 1 "demo.h:19: warning: Member second"

write_header
sed -i 's|^/\* The calling convention. \*/$|/* A comment a blank line ends. */\n|' "$work/demo.h"
expect "a comment a blank line ends documents nothing" 1 "warning: Member DEMO_CALL"

write_header
printf '/* Subtracts. */\nint demo_sub(int a, int b);\nint demo_mul(int a, int b);\n' >> "$work/demo.h"
expect "a function under another's comment" 1 "demo.h:26: warning: Member demo_mul"

# Backslashes and percent signs: a Windows path in the text, quoted or not,
# reads as written, and a code line shows exactly what it holds (a C
# string's doubled backslashes), with nothing of the escapes that keep the
# text from being read as Doxygen's commands.
cat > "$work/demo.h" <<'HEADER'
/* demo.h: paths.
 *
 * The folder is %APPDATA%\Demo. In C:
 *
 *     demo_open("C:\\data\\demo", "%d");
 */
#pragma once

/* Opens `folder`, as in C:\data or "D:\demo %1"; answers 0. */
int demo_open(const char* folder, const char* format);
HEADER
expect "paths in the text and in code" 0 ""
html=$work/out/html/demo_8h.html
for shown in '%APPDATA%\Demo.' 'C:\data or' '"D:\demo %1"' 'C:\\data\\demo' '"%d"'; do
    sed 's/<[^>]*>//g; s/&quot;/"/g' "$html" | grep -qF -- "$shown" ||
        { printf "FAIL the HTML does not show %s\n" "$shown"; failures=$((failures + 1)); }
done
sed 's/<[^>]*>//g' "$html" | grep -qF -- 'C:\\\' &&
    { echo "FAIL the HTML shows an escape in the code line"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
