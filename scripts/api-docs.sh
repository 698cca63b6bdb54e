#!/bin/sh
# The API reference of a C header: Doxygen's HTML of HEADER into OUT/html,
# the header read through scripts/doxygen-filter.py (its plain comments
# become the documentation). With --check, fails when Doxygen found a
# declaration without documentation (or any other complaint), naming each
# with its line.
#   scripts/api-docs.sh HEADER OUT [--check]
set -eu
header=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
command -v doxygen >/dev/null || { echo "api-docs: doxygen is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

rm -rf "$out/html" "$out/warnings.txt"
doxygen - >"$out/doxygen.log" 2>&1 <<CONFIG || { cat "$out/doxygen.log" >&2; exit 1; }
PROJECT_NAME           = slotkeep
PROJECT_BRIEF          = "$(basename "$header")"
INPUT                  = $header
OUTPUT_DIRECTORY       = $out
INPUT_FILTER           = "python3 $here/doxygen-filter.py"
FILTER_SOURCE_FILES    = NO
OPTIMIZE_OUTPUT_FOR_C  = YES
EXTRACT_ALL            = NO
WARN_IF_UNDOCUMENTED   = YES
WARN_IF_DOC_ERROR      = YES
WARN_NO_PARAMDOC       = NO
WARN_LOGFILE           = $out/warnings.txt
ENABLE_PREPROCESSING   = YES
MACRO_EXPANSION        = YES
EXPAND_ONLY_PREDEF     = YES
PREDEFINED             = SLOTKEEP_API= SK_CALL=
DISTRIBUTE_GROUP_DOC   = YES
FULL_PATH_NAMES        = NO
GENERATE_LATEX         = NO
HAVE_DOT               = NO
CLASS_GRAPH            = NO
INCLUDE_GRAPH          = NO
INCLUDED_BY_GRAPH      = NO
DIRECTORY_GRAPH        = NO
QUIET                  = YES
CONFIG

if [ "${3:-}" = "--check" ] && [ -s "$out/warnings.txt" ]; then
    echo "api-docs: $(basename "$header") has declarations without documentation:" >&2
    cat "$out/warnings.txt" >&2
    exit 1
fi
[ -f "$out/html/index.html" ] || { echo "api-docs: no HTML written" >&2; exit 1; }
