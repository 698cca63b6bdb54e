#!/bin/sh
# archive_tool as a person uses it, with Python's zipfile as the independent
# side: it lists, checks and unpacks what zipfile wrote; zipfile reads what
# it packs; a scrambled archive reads back only with its key; a damaged
# entry, an escaping path and bad usage answer their exit codes.
#   tests/archive_tool/check_archive_tool.sh <build-dir>
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../../scripts/wine-env.sh"
tool="$build/bin/archive_tool.exe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "check_archive_tool: $*" >&2; failures=$((failures + 1)); }
win() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# Runs the tool, its output in $work/out (Windows line ends dropped);
# answers its exit code.
run() {
    wine "$tool" "$@" >"$work/out.raw" 2>"$work/err" </dev/null
    status=$?
    tr -d '\r' <"$work/out.raw" >"$work/out"
    return $status
}
expect_exit() {
    want=$1; shift
    run "$@"; got=$?
    [ "$got" -eq "$want" ] || fail "$* exited $got, expected $want: $(cat "$work/err")"
}

mkdir -p "$work/src/sub"
python3 - "$work" <<'PY'
import os, sys, zipfile
work = sys.argv[1]
files = {"a.txt": b"alpha\n" * 1000, "sub/b.bin": bytes(range(256)) * 40, "empty": b"",
         "sub/\u00e9t\u00e9.txt": "\u00e9t\u00e9".encode("utf-8") * 10}
for name, data in files.items():
    with open(os.path.join(work, "src", name), "wb") as f:
        f.write(data)
with zipfile.ZipFile(os.path.join(work, "py.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in files.items():
        z.writestr(name, data)
    z.writestr("sub/", b"")
with zipfile.ZipFile(os.path.join(work, "stored.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("s.txt", b"stored content " * 20)
with zipfile.ZipFile(os.path.join(work, "escape.zip"), "w") as z:
    z.writestr("../escaped.txt", b"must not leave the folder")
PY

# What zipfile wrote: listed, checked, unpacked byte for byte.
expect_exit 0 list "$(win "$work/py.zip")"
grep -q " deflated a.txt$" "$work/out" || fail "list does not show a.txt: $(cat "$work/out")"
grep -q "sub/b.bin$" "$work/out" || fail "list does not show sub/b.bin"
expect_exit 0 test "$(win "$work/py.zip")"
[ "$(grep -c '^ok ' "$work/out")" -eq 4 ] || fail "test checked $(grep -c '^ok ' "$work/out") entries, expected 4"
expect_exit 0 extract "$(win "$work/py.zip")" "$(win "$work/out_dir")"
for f in a.txt sub/b.bin empty "sub/été.txt"; do
    cmp -s "$work/src/$f" "$work/out_dir/$f" || fail "extracted $f differs"
done

# What the tool packs: zipfile reads it back.
(cd "$work/src" && wine "$tool" pack "$(win "$work/packed.zip")" a.txt sub/b.bin empty >/dev/null 2>&1) ||
    fail "pack failed"
(cd "$work/src" && wine "$tool" pack --store "$(win "$work/packed_stored.zip")" a.txt >/dev/null 2>&1) ||
    fail "pack --store failed"
python3 - "$work" <<'PY' || fail "zipfile does not read the packed archives"
import os, sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(os.path.join(work, "packed.zip")) as z:
    assert z.testzip() is None
    assert sorted(z.namelist()) == ["a.txt", "empty", "sub/b.bin"], z.namelist()
    for name in z.namelist():
        assert z.read(name) == open(os.path.join(work, "src", name), "rb").read(), name
    assert z.getinfo("a.txt").compress_type == zipfile.ZIP_DEFLATED
with zipfile.ZipFile(os.path.join(work, "packed_stored.zip")) as z:
    assert z.getinfo("a.txt").compress_type == zipfile.ZIP_STORED
    assert z.read("a.txt") == open(os.path.join(work, "src", "a.txt"), "rb").read()
PY
# And the standard zip tool tests and unpacks them as the same files.
for packed in packed.zip packed_stored.zip; do
    unzip -tq "$work/$packed" >/dev/null || fail "unzip -t rejects $packed"
done
rm -rf "$work/unzipped" && mkdir -p "$work/unzipped"
unzip -q "$work/packed.zip" -d "$work/unzipped" || fail "unzip cannot unpack packed.zip"
cmp "$work/unzipped/a.txt" "$work/src/a.txt" && cmp "$work/unzipped/sub/b.bin" "$work/src/sub/b.bin" ||
    fail "unzip unpacks other bytes than were packed"

# Scrambled headers: only the key reads them, and zipfile no longer can.
cp "$work/packed.zip" "$work/keyed.zip"
expect_exit 0 encipher "$(win "$work/keyed.zip")" "the key"
python3 -c "import zipfile,sys; zipfile.ZipFile(sys.argv[1])" "$work/keyed.zip" 2>/dev/null &&
    fail "zipfile still reads the scrambled archive"
expect_exit 0 --key "the key" test "$(win "$work/keyed.zip")"
expect_exit 2 test "$(win "$work/keyed.zip")"
expect_exit 2 --key "another key" test "$(win "$work/keyed.zip")"
expect_exit 2 --key "the key" test "$(win "$work/packed.zip")"
expect_exit 5 encipher "$(win "$work/missing.zip")" "k"

# A changed byte of stored data fails its check.
python3 - "$work" <<'PY'
import sys
path = sys.argv[1] + "/stored.zip"
data = bytearray(open(path, "rb").read())
data[30 + len("s.txt") + 3] ^= 0x01
open(path, "wb").write(bytes(data))
PY
expect_exit 3 test "$(win "$work/stored.zip")"
grep -q "^FAILED s.txt" "$work/out" || fail "the damaged entry is not named: $(cat "$work/out")"

# An entry that would leave the folder is refused and written nowhere.
mkdir -p "$work/escape/inside"
expect_exit 3 extract "$(win "$work/escape.zip")" "$(win "$work/escape/inside")"
[ ! -e "$work/escape/escaped.txt" ] || fail "an entry escaped the extraction folder"

# Usage and unreadable archives.
expect_exit 1 list
expect_exit 1 frobnicate "$(win "$work/py.zip")"
expect_exit 2 list "$(win "$work/missing.zip")"
printf 'short' > "$work/short.zip"
expect_exit 2 list "$(win "$work/short.zip")"

[ "$failures" -eq 0 ] || { echo "check_archive_tool: $failures failure(s)" >&2; exit 1; }
echo "check_archive_tool: all checks passed"
