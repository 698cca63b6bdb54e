#!/bin/sh
# entry_host put and get of a 50 MB file against a minimal Win32 program
# of its own kind doing the same job with raw calls (safe_copy_reference:
# the file read whole, saved in 1 MiB chunks under a temporary name,
# flushed and moved over the item, then read back in chunks and written
# out), both started the same way under the same Wine, in one run.
#   bench/entry_host_transfer.sh <build-dir>
# Each command pays the start of a Wine process (and entry_host the start
# of the plug-in); that is measured with a 1 KB put and get of each side
# and subtracted, so the figures compared are the transfers. The sides
# take turns at going first, run by run; each figure is the median of its
# runs, and the spread of the get's write-out and of each run's own ratio
# is printed beside it. cp out and back is printed for information (it
# runs natively, in runs of its own after the sides'). The reference times
# its own phases inside its process, and so does entry_host with
# ENTRY_HOST_PHASES set (on standard error; its store phase is the chunks,
# flush and rename together, which the service answers in one frame of the
# host, and it has start-up, listing, request and shut-down phases of its
# own). The memory peak of entry_host's put (its maximum
# resident size above that of a 1 KB put) is printed against the entry's
# size. Goals: the transfer at least 0.8x the reference's speed, the peak
# under 1.2x the entry.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-env.sh"

runs=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/store" "$work/reference" "$work/copies"
head -c 52428800 /dev/urandom > "$work/big.bin"
head -c 1024 /dev/urandom > "$work/small.bin"
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
tool="$build/bin/entry_host.exe"
reference="$build/bin/safe_copy_reference.exe"
wineserver -p 2>/dev/null || true
# Each winpath is a Wine process of its own: all made before the timing.
store=$(winpath "$work/store")
item=$(winpath "$work/reference")\\item.bin
back=$(winpath "$work/back.bin")
big=$(winpath "$work/big.bin")
small=$(winpath "$work/small.bin")

now() { date +%s.%N; }
# Seconds one command takes; its standard output goes to $work/out, its
# standard error to $work/err.
timed() {
    start=$(now)
    "$@" > "$work/out" 2>"$work/err"
    end=$(now)
    echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}
intact() {
    cmp -s "$1" "$work/back.bin" || { echo "bench: $1 did not read back intact" >&2; exit 1; }
}

results="$work/results"
: > "$results"
# One side's four commands (1 KB put and get, 50 MB put and get) in a
# row; side is ours or ref. Each get writes a new file (rm first), and
# every command starts with nothing left to write back (sync, untimed).
side() {
    for size in small big; do
        eval from=\$$size
        sync
        if [ "$1" = ours ]; then
            t_put=$(timed env ENTRY_HOST_PHASES=1 wine "$tool" --store "$store" put 0 0 "$from")
            sed -n "s/^phase /ours_put_${size}_/p" "$work/err" >> "$results"
        else
            t_put=$(timed wine "$reference" put "$from" "$item")
            sed "s/^/ref_put_${size}_/" "$work/out" >> "$results"
        fi
        rm -f "$work/back.bin"
        sync
        if [ "$1" = ours ]; then
            t_get=$(timed env ENTRY_HOST_PHASES=1 wine "$tool" --store "$store" get 0 0 "$back")
            sed -n "s/^phase /ours_get_${size}_/p" "$work/err" >> "$results"
        else
            t_get=$(timed wine "$reference" get "$item" "$back")
            sed "s/^/ref_get_${size}_/" "$work/out" >> "$results"
        fi
        intact "$work/$size.bin"
        echo "$1_put_$size $t_put" >> "$results"
        echo "$1_get_$size $t_get" >> "$results"
    done
}
# The side that goes first changes run by run, and each side's commands
# run together, so that each side's 50 MB put and get follow the same
# commands (its own 1 KB ones) and each side follows the other equally
# often. Why it matters: a 50 MB get needs 50 MB of new memory for its
# buffer and 50 MB of new page cache for the file it writes. On this
# machine (a virtual machine that gives free memory back to its host after
# about 2 s) zeroing pages that the host must first supply again costs
# ~100 ms per 50 MB (the write-out's 14 ms became 110-170 ms, in the
# kernel's write() itself, on either side), while pages freed moments
# before are at hand. Before, entry_host always went first and the
# reference's 50 MB get always followed the removal of entry_host's 50 MB
# copy, so the reference found fresh pages where entry_host often didn't.
for run in $(seq "$runs"); do
    if [ $((run % 2)) -eq 1 ]; then side ours; side ref; else side ref; side ours; fi
done
# cp's runs come after all of them: its 100 MB written over the last
# copies made whichever side ran next slow in its 50 MB get (write-out 70-
# 137 ms against 12-36 ms), on either side; the machine hands the memory
# freed around such a churn back to its host within about 2 s, just while
# the next side runs.
for run in $(seq "$runs"); do
    start=$(now)
    cp "$work/big.bin" "$work/copies/out.bin"
    cp "$work/copies/out.bin" "$work/copies/back.bin"
    end=$(now)
    echo "$start $end" | awk '{ printf "cp %.6f\n", $2 - $1 }' >> "$results"
done
# The memory peaks: maximum resident sizes in KiB, of a 1 KB put and of a
# 50 MB put.
peak() { /usr/bin/time -f "%M" -o "$work/peak" wine "$tool" --store "$store" put 0 1 "$1" >/dev/null 2>&1; cat "$work/peak"; }
idle_peak=$(peak "$small")
big_peak=$(peak "$big")
wineserver -k 2>/dev/null || true

# Medians by name; reference phases are in milliseconds, the rest seconds.
awk -v idle="$idle_peak" -v bigpeak="$big_peak" '
function median(name,    n, i, j, t, v) {
    n = count[name]
    for (i = 1; i <= n; i++) v[i] = values[name, i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function least(name,    i, m) { m = values[name, 1] + 0; for (i = 2; i <= count[name]; i++) if (values[name, i] + 0 < m) m = values[name, i] + 0; return m }
function most(name,    i, m) { m = values[name, 1] + 0; for (i = 2; i <= count[name]; i++) if (values[name, i] + 0 > m) m = values[name, i] + 0; return m }
{ count[$1]++; values[$1, count[$1]] = $2 }
END {
    ours_put = median("ours_put_big") - median("ours_put_small")
    ours_get = median("ours_get_big") - median("ours_get_small")
    ref_put = median("ref_put_big") - median("ref_put_small")
    ref_get = median("ref_get_big") - median("ref_get_small")
    ours = ours_put + ours_get; ref = ref_put + ref_get
    if (ours <= 0) ours = 1e-6
    printf "entry_host put + get of 50 MB against a Win32 program doing the same safe save (medians of %d runs,\n", count["cp"]
    printf "the sides in turn; a 1 KB put and get of each side, its start, subtracted)\n"
    printf "  %-40s %10s %10s\n", "", "entry_host", "reference"
    printf "  %-40s %7.1f ms %7.1f ms\n", "put of 1 KB (start-up)", median("ours_put_small") * 1000, median("ref_put_small") * 1000
    printf "  %-40s %7.1f ms %7.1f ms\n", "get of 1 KB (start-up)", median("ours_get_small") * 1000, median("ref_get_small") * 1000
    printf "  %-40s %7.1f ms %7.1f ms\n", "put of 50 MB less start-up", ours_put * 1000, ref_put * 1000
    printf "  %-40s %7.1f ms %7.1f ms\n", "get of 50 MB less start-up", ours_get * 1000, ref_get * 1000
    printf "  the phases inside each process (50 MB; store: the chunks, flush and rename together):\n"
    printf "    %-20s %10s %10s\n", "", "entry_host", "reference"
    printf "    %-20s %7.1f ms %10s\n", "put: start-up", median("ours_put_big_start-up"), "-"
    printf "    %-20s %7.1f ms %10s\n", "put: listing", median("ours_put_big_listing"), "-"
    printf "    %-20s %7.1f ms %7.1f ms\n", "put: read", median("ours_put_big_read"), median("ref_put_big_read")
    printf "    %-20s %7.1f ms %7.1f ms\n", "put: store", median("ours_put_big_store"), median("ref_put_big_chunks") + median("ref_put_big_flush") + median("ref_put_big_rename")
    printf "    %-20s %10s %7.1f ms\n", "  of which chunks", "-", median("ref_put_big_chunks")
    printf "    %-20s %10s %7.1f ms\n", "  of which flush", "-", median("ref_put_big_flush")
    printf "    %-20s %10s %7.1f ms\n", "  of which rename", "-", median("ref_put_big_rename")
    printf "    %-20s %7.1f ms %10s\n", "put: shut-down", median("ours_put_big_shut-down"), "-"
    printf "    %-20s %7.1f ms %10s\n", "get: start-up", median("ours_get_big_start-up"), "-"
    printf "    %-20s %7.1f ms %10s\n", "get: listing", median("ours_get_big_listing"), "-"
    printf "    %-20s %7.1f ms %10s\n", "get: request", median("ours_get_big_request"), "-"
    printf "    %-20s %7.1f ms %7.1f ms\n", "get: chunks", median("ours_get_big_chunks"), median("ref_get_big_chunks")
    printf "    %-20s %7.1f ms %7.1f ms\n", "get: write-out", median("ours_get_big_write-out"), median("ref_get_big_write-out")
    printf "    %-20s %4.0f-%.0f ms %4.0f-%.0f ms\n", "  fastest-slowest run", least("ours_get_big_write-out"), most("ours_get_big_write-out"), least("ref_get_big_write-out"), most("ref_get_big_write-out")
    printf "    %-20s %7.1f ms %10s\n", "get: shut-down", median("ours_get_big_shut-down"), "-"
    printf "  cp out and back (native, for information) %7.1f ms: entry_host %.2fx of it\n", median("cp") * 1000, median("cp") / ours
    # The ratio of each run by itself (start-ups subtracted as medians): the spread
    # the medians are taken from.
    low = 1e9; high = 0; over = 0
    for (i = 1; i <= count["cp"]; i++) {
        o = values["ours_put_big", i] + values["ours_get_big", i] - median("ours_put_small") - median("ours_get_small")
        r = values["ref_put_big", i] + values["ref_get_big", i] - median("ref_put_small") - median("ref_get_small")
        q = r / (o > 0 ? o : 1e-6)
        if (q < low) low = q
        if (q > high) high = q
        if (q >= 0.8) over++
    }
    printf "  the runs'"'"' own ratios: %.2f-%.2fx, %d of %d at 0.80x or more\n", low, high, over, count["cp"]
    ratio = ref / ours
    printf "  goal: the transfer at least 0.80x the reference'"'"'s speed: %.2fx: %s\n", ratio, (ratio >= 0.8) ? "met" : "NOT met"
    entry = 50 * 1024
    above = bigpeak - idle
    printf "  memory: a 1 KB put peaks at %.1f MB, a 50 MB put at %.1f MB: %.1f MB above, %.2fx the entry\n", idle / 1024, bigpeak / 1024, above / 1024, above / entry
    printf "  goal: the peak above idle under 1.2x the entry: %s\n", (above < 1.2 * entry) ? "met" : "NOT met"
}' "$results"
