#!/bin/sh
# entry_host put and get of a 50 MB file against cp out and back, in one run.
#   bench/entry_host_transfer.sh <build-dir>
# Each command pays the start of a Wine process and of the plug-in; that
# cost is measured with a 1 KB put and get and subtracted, so the figure
# compared is the transfer itself. Prints the best of 3 runs of each, the
# ratio (cp time / ours: above 1 means we are faster), the goal and its
# verdict.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-env.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/store" "$work/copies"
head -c 52428800 /dev/urandom > "$work/big.bin"
head -c 1024 /dev/urandom > "$work/small.bin"
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
store=$(winpath "$work/store")
tool="$build/bin/entry_host.exe"
wineserver -p 2>/dev/null || true

now() { date +%s.%N; }
# The best of 3 runs of "put FILE then get it back", in seconds.
round_trip() {
    file=$1
    # Each winpath is a Wine process of its own: outside the timing.
    from=$(winpath "$work/$file")
    to=$(winpath "$work/back.bin")
    best=
    for run in 1 2 3; do
        start=$(now)
        wine "$tool" --store "$store" put 0 0 "$from" >/dev/null 2>&1
        wine "$tool" --store "$store" get 0 0 "$to" >/dev/null 2>&1
        end=$(now)
        cmp -s "$work/$file" "$work/back.bin" || { echo "bench: $file did not read back intact" >&2; exit 1; }
        best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    done
    echo "$best"
}
copy_round_trip() {
    best=
    for run in 1 2 3; do
        start=$(now)
        cp "$work/big.bin" "$work/copies/out.bin"
        cp "$work/copies/out.bin" "$work/copies/back.bin"
        end=$(now)
        best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    done
    echo "$best"
}

small=$(round_trip small.bin)
big=$(round_trip big.bin)
copy=$(copy_round_trip)
wineserver -k 2>/dev/null || true

awk -v small="$small" -v big="$big" -v copy="$copy" 'BEGIN {
    transfer = big - small
    if (transfer <= 0) transfer = 1e-6
    ratio = copy / transfer
    printf "entry_host put + get of 50 MB (best of 3)\n"
    printf "  put + get of 1 KB (process and plug-in start)   %8.1f ms\n", small * 1000
    printf "  put + get of 50 MB                               %8.1f ms\n", big * 1000
    printf "  the transfer (50 MB less 1 KB)                   %8.1f ms\n", transfer * 1000
    printf "  cp out and back                                  %8.1f ms\n", copy * 1000
    printf "  ratio %.2f\n", ratio
    verdict = (ratio >= 0.3) ? "met" : "NOT met"
    printf "  goal: at least 0.30x cp out and back: %s\n", verdict
}'
