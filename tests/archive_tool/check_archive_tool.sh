#!/bin/sh
# archive_tool as a person uses it, with Python's zipfile and the standard
# unzip as the independent side: list shows what zipfile sees (CRC-32 and
# time columns too); test and extract read what zipfile wrote; zipfile and
# `unzip -t` read what pack writes as the same files; a scrambled archive
# reads back only with its key; refusals, damaged entries, escaping paths,
# local file failures and bad usage answer their exit codes.
#   tests/archive_tool/check_archive_tool.sh <build-dir>
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../../scripts/wine-env.sh"
tool="$build/bin/archive_tool.exe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { printf "check_archive_tool: %s\n" "$*" >&2; failures=$((failures + 1)); }
win() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# Runs the tool, its output in $work/out and $work/err (Windows line ends
# dropped); answers its exit code.
run() {
    wine "$tool" "$@" >"$work/out.raw" 2>"$work/err.raw" </dev/null
    status=$?
    tr -d '\r' <"$work/out.raw" >"$work/out"
    tr -d '\r' <"$work/err.raw" >"$work/err"
    return $status
}
expect_exit() {
    want=$1; shift
    run "$@"; got=$?
    [ "$got" -eq "$want" ] || fail "$* exited $got, expected $want: $(cat "$work/err")"
}
# The message of the last run names a status code and its text.
expect_message() {
    grep -q "$1 ([A-Za-z]" "$work/err" || fail "the message does not name $1 and its text: $(cat "$work/err")"
}
# Python's view of an archive in list's form: every entry, directory entries
# (names ending in '/') too, the last record of a name winning, sorted by
# the bytes of the name.
python_list() {
    python3 - "$1" <<'PY'
import sys, zipfile
rows = {}
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        rows[i.filename] = "%s\t%s\t%d\t%d\t%08x\t%04d-%02d-%02d %02d:%02d:%02d" % (
            (i.filename, "deflated" if i.compress_type == zipfile.ZIP_DEFLATED else "stored",
             i.file_size, i.compress_size, i.CRC) + tuple(i.date_time))
for name in sorted(rows, key=lambda n: n.encode("utf-8")):
    print(rows[name])
PY
}

mkdir -p "$work/src/sub" "$work/src/deep/er" "$work/src/hollow"
python3 - "$work" <<'PY'
import os, sys, zipfile
work = sys.argv[1]
files = {"a.txt": b"alpha\n" * 1000, "sub/b.bin": bytes(range(256)) * 40, "empty": b"",
         "sub/\u00e9t\u00e9.txt": "\u00e9t\u00e9".encode("utf-8") * 10, "deep/er/z.TXT": b"zed " * 300,
         "noise.bin": os.urandom(3000)}
for name, data in files.items():
    with open(os.path.join(work, "src", name), "wb") as f:
        f.write(data)
def put(z, name, data, method, when=(2021, 7, 14, 9, 26, 52)):
    info = zipfile.ZipInfo(name, when)
    info.compress_type = method
    z.writestr(info, data)
with zipfile.ZipFile(os.path.join(work, "py.zip"), "w") as z:
    for i, (name, data) in enumerate(sorted(files.items())):
        put(z, name, data, zipfile.ZIP_DEFLATED if i % 2 == 0 else zipfile.ZIP_STORED,
            (2000 + i, 1 + i, 2 + i, 3 + i, 4 + i, 2 * i))
    put(z, "sub/", b"", zipfile.ZIP_STORED)
    put(z, "hollow/", b"", zipfile.ZIP_STORED)
with zipfile.ZipFile(os.path.join(work, "stored.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("s.txt", b"stored content " * 20)
    z.writestr("t.txt", b"another entry " * 20)
with zipfile.ZipFile(os.path.join(work, "deflated_damaged.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("d.txt", b"some words to deflate " * 200)
with zipfile.ZipFile(os.path.join(work, "escape.zip"), "w") as z:
    for name in ["../escaped.txt", "/rooted.txt", "C:/drive.txt", "in/../../up.txt", "in\\..\\..\\back.txt",
                 "in/.../dots.txt", "ok/kept.txt"]:
        z.writestr(name, b"must not leave the folder: " + name.encode())
with zipfile.ZipFile(os.path.join(work, "comment.zip"), "w") as z:
    z.writestr("c.txt", b"commented")
    z.comment = b"an archive comment"
with zipfile.ZipFile(os.path.join(work, "zip64.zip"), "w") as z:
    with z.open("big.txt", "w", force_zip64=True) as f:
        f.write(b"declared as 64-bit")
data = bytearray(open(os.path.join(work, "stored.zip"), "rb").read())
open(os.path.join(work, "truncated.zip"), "wb").write(bytes(data[:len(data) - 30]))
# The deflated entry's data changed: its check fails, the rest reads.
d = bytearray(open(os.path.join(work, "deflated_damaged.zip"), "rb").read())
d[30 + len("d.txt") + 10] ^= 0x55
open(os.path.join(work, "deflated_damaged.zip"), "wb").write(bytes(d))
PY

# ---- list: what zipfile sees, column for column ------------------------------------
expect_exit 0 list "$(win "$work/py.zip")"
python_list "$work/py.zip" >"$work/want"
cmp -s "$work/out" "$work/want" || fail "list differs from zipfile's view:
$(diff "$work/want" "$work/out")"
[ -s "$work/err" ] && fail "list wrote to stderr: $(cat "$work/err")"
# Directory entries are listed as zipfile and unzip -l show them: stored,
# sizes 0, their CRC and time.
grep -q '^hollow/	stored	0	0	00000000	2021-07-14 09:26:52$' "$work/out" ||
    fail "list does not show the directory entry hollow/: $(cat "$work/out")"
grep -q '^sub/	stored	0	0	00000000	' "$work/out" || fail "list does not show the directory entry sub/"
expect_exit 0 list "$(win "$work/py.zip")" --pattern 'HOL*'
[ "$(cut -f1 "$work/out" | tr '\n' ' ')" = "hollow/ " ] || fail "list --pattern HOL*: $(cat "$work/out")"
# Its filters: a folder's direct entries, a pattern ignoring case, depth.
expect_exit 0 list "$(win "$work/py.zip")" --dir sub
[ "$(cut -f1 "$work/out" | tr '\n' ' ')" = "sub/b.bin sub/été.txt " ] || fail "list --dir sub: $(cat "$work/out")"
expect_exit 0 list "$(win "$work/py.zip")" --pattern '*.txt'
[ "$(cut -f1 "$work/out" | tr '\n' ' ')" = "a.txt " ] || fail "list --pattern *.txt: $(cat "$work/out")"
expect_exit 0 list "$(win "$work/py.zip")" --pattern '*.txt' --recursive
[ "$(cut -f1 "$work/out" | tr '\n' ' ')" = "a.txt deep/er/z.TXT sub/été.txt " ] ||
    fail "list --pattern *.txt --recursive: $(cat "$work/out")"
expect_exit 0 list "$(win "$work/py.zip")" --dir 'DEEP\' --recursive --pattern 'z.*'
[ "$(cut -f1 "$work/out")" = "deep/er/z.TXT" ] || fail "list --dir DEEP\\ --recursive: $(cat "$work/out")"

# ---- test and extract what zipfile wrote --------------------------------------------
expect_exit 0 test "$(win "$work/py.zip")"
[ "$(cat "$work/out")" = "8 entries tested, 0 damaged" ] || fail "test py.zip: $(cat "$work/out")"
expect_exit 0 extract "$(win "$work/py.zip")" "$(win "$work/out_dir")"
for f in a.txt sub/b.bin empty "sub/été.txt" deep/er/z.TXT noise.bin; do
    cmp -s "$work/src/$f" "$work/out_dir/$f" || fail "extracted $f differs"
done
[ -d "$work/out_dir/hollow" ] || fail "extract did not make the folder entry hollow/"

# ---- pack: zipfile and unzip read the same files ------------------------------------
expect_exit 0 pack "$(win "$work/src")" "$(win "$work/packed.zip")"
expect_exit 0 pack "$(win "$work/src")" "$(win "$work/packed_stored.zip")" --store
python3 - "$work" <<'PY' || fail "zipfile does not read the packed archives as the packed files"
import os, sys, time, zipfile
work = sys.argv[1]
src = os.path.join(work, "src")
want = set()
for folder, dirs, files in os.walk(src):
    rel = os.path.relpath(folder, src).replace(os.sep, "/")
    prefix = "" if rel == "." else rel + "/"
    want.update(prefix + d + "/" for d in dirs)
    want.update(prefix + f for f in files)
for archive, method in (("packed.zip", None), ("packed_stored.zip", zipfile.ZIP_STORED)):
    with zipfile.ZipFile(os.path.join(work, archive)) as z:
        assert z.testzip() is None, archive
        assert z.comment == b"", archive
        assert set(z.namelist()) == want, (archive, sorted(z.namelist()), sorted(want))
        for i in z.infolist():
            assert i.extract_version == 20 and i.flag_bits & 0x08 == 0, (archive, i.filename, i.flag_bits)
            if method is not None:
                assert i.compress_type == method, (archive, i.filename)
            if i.filename.endswith("/"):
                continue
            path = os.path.join(src, i.filename)
            assert z.read(i) == open(path, "rb").read(), (archive, i.filename)
            mtime = time.localtime(os.stat(path).st_mtime)
            assert i.date_time == tuple(mtime[:5]) + (mtime[5] // 2 * 2,), (archive, i.filename, i.date_time)
    if method is None:
        assert z.getinfo("a.txt").compress_type == zipfile.ZIP_DEFLATED
        assert z.getinfo("noise.bin").compress_type == zipfile.ZIP_STORED  # would not shrink
PY
for packed in packed.zip packed_stored.zip; do
    unzip -tq "$work/$packed" >/dev/null || fail "unzip -t rejects $packed"
    rm -rf "$work/unzipped" && mkdir -p "$work/unzipped"
    unzip -q "$work/$packed" -d "$work/unzipped" || fail "unzip cannot unpack $packed"
    diff -r "$work/src" "$work/unzipped" || fail "unzip unpacks other files from $packed than were packed"
done
expect_exit 0 list "$(win "$work/packed.zip")"
python_list "$work/packed.zip" >"$work/want"
cmp -s "$work/out" "$work/want" || fail "list of the packed archive differs from zipfile's view"
cp "$work/out" "$work/packed.list"
# Packing a folder into itself leaves the archive out of it.
cp -r "$work/src" "$work/self"
expect_exit 0 pack "$(win "$work/self")" "$(win "$work/self/self.zip")"
python3 -c "import zipfile,sys; assert 'self.zip' not in zipfile.ZipFile(sys.argv[1]).namelist()" \
    "$work/self/self.zip" || fail "pack put the archive into itself"

# An empty folder packs to the end record alone, which zipfile reads.
mkdir -p "$work/nothing"
expect_exit 0 pack "$(win "$work/nothing")" "$(win "$work/nothing.zip")"
[ "$(wc -c <"$work/nothing.zip")" -eq 22 ] || fail "an empty folder packs to $(wc -c <"$work/nothing.zip") bytes"
python3 -c "import zipfile,sys; assert zipfile.ZipFile(sys.argv[1]).namelist() == []" "$work/nothing.zip" ||
    fail "zipfile does not read the empty archive"

# ---- keyed archives -----------------------------------------------------------------
expect_exit 0 pack "$(win "$work/src")" "$(win "$work/packed_keyed.zip")" --key "pack key"
python3 -c "import zipfile,sys; zipfile.ZipFile(sys.argv[1])" "$work/packed_keyed.zip" 2>/dev/null &&
    fail "zipfile reads an archive packed with a key"
expect_exit 0 list "$(win "$work/packed_keyed.zip")" --key "pack key"
cmp -s "$work/out" "$work/packed.list" || fail "the keyed archive lists otherwise than the plain one"
expect_exit 0 extract "$(win "$work/packed_keyed.zip")" "$(win "$work/keyed_dir")" --key "pack key"
diff -r "$work/src" "$work/keyed_dir" >/dev/null || fail "the keyed archive unpacks other files"

cp "$work/packed.zip" "$work/keyed.zip"
expect_exit 0 encipher "$(win "$work/keyed.zip")" --key "the key"
python3 -c "import zipfile,sys; zipfile.ZipFile(sys.argv[1])" "$work/keyed.zip" 2>/dev/null &&
    fail "zipfile still reads the scrambled archive"
expect_exit 0 test "$(win "$work/keyed.zip")" --key "the key"
expect_exit 0 list "$(win "$work/keyed.zip")" --key "the key"
cmp -s "$work/out" "$work/packed.list" || fail "the enciphered archive lists otherwise than before"
# The key from a file's first line reads the same.
printf 'the key\r\nnot part of it\n' >"$work/key.txt"
expect_exit 0 list "$(win "$work/keyed.zip")" --key-file "$(win "$work/key.txt")"
cmp -s "$work/out" "$work/packed.list" || fail "the key from a file does not read the enciphered archive"
expect_exit 4 list "$(win "$work/keyed.zip")" --key-file "$(win "$work/no_key.txt")"
expect_exit 1 list "$(win "$work/keyed.zip")" --key-file "$(win "$work/key.txt")" --key "the key"
expect_exit 2 test "$(win "$work/keyed.zip")"
expect_message 0x80070032
grep -q -- "--key" "$work/err" || fail "a keyed archive read without its key gives no hint: $(cat "$work/err")"
expect_exit 2 test "$(win "$work/keyed.zip")" --key "another key"
expect_exit 2 test "$(win "$work/packed.zip")" --key "the key"
# Scrambling twice is refused and leaves the archive as it was.
cp "$work/keyed.zip" "$work/keyed.before"
expect_exit 2 encipher "$(win "$work/keyed.zip")" --key "the key"
cmp -s "$work/keyed.zip" "$work/keyed.before" || fail "a refused encipher changed the archive"

# ---- refused archives and damaged entries -------------------------------------------
expect_exit 2 list "$(win "$work/comment.zip")"
expect_message 0x80070032
grep -q -- "--key" "$work/err" && fail "a plain archive outside the profile is said to need a key: $(cat "$work/err")"
expect_exit 2 test "$(win "$work/zip64.zip")"
expect_message 0x80070032
expect_exit 2 list "$(win "$work/truncated.zip")"
printf 'short' >"$work/short.zip"
expect_exit 2 list "$(win "$work/short.zip")"
expect_message 0x80048811

# A changed byte of stored data fails its check; the other entry reads.
python3 - "$work" <<'PY'
import sys
path = sys.argv[1] + "/stored.zip"
data = bytearray(open(path, "rb").read())
data[30 + len("s.txt") + 3] ^= 0x01
open(path, "wb").write(bytes(data))
PY
expect_exit 3 test "$(win "$work/stored.zip")"
grep -q "^damaged	s.txt	0x8004880C (" "$work/out" || fail "the damaged entry is not named: $(cat "$work/out")"
grep -q "t.txt" "$work/out" && fail "an intact entry is called damaged: $(cat "$work/out")"
grep -q "^2 entries tested, 1 damaged$" "$work/out" || fail "no summary: $(cat "$work/out")"
expect_exit 3 test "$(win "$work/deflated_damaged.zip")"
grep -q "^damaged	d.txt	0x8004880C (" "$work/out" || fail "the damaged deflated entry is not named: $(cat "$work/out")"
expect_exit 3 extract "$(win "$work/stored.zip")" "$(win "$work/damaged_dir")"
python3 -c "import sys; assert open(sys.argv[1], 'rb').read() == b'another entry ' * 20" \
    "$work/damaged_dir/t.txt" 2>/dev/null || fail "the intact entry of a damaged archive was not extracted"
[ -e "$work/damaged_dir/s.txt" ] && fail "a damaged entry was written"

# ---- escaping paths: refused and named, the rest extracted --------------------------
mkdir -p "$work/escape/inside"
expect_exit 3 extract "$(win "$work/escape.zip")" "$(win "$work/escape/inside")"
for name in "../escaped.txt" "/rooted.txt" "C:/drive.txt" "in/../../up.txt" 'in\..\..\back.txt' "in/.../dots.txt"; do
    grep -qF "refused $name:" "$work/err" || fail "the escaping path $name is not named: $(cat "$work/err")"
done
[ -f "$work/escape/inside/ok/kept.txt" ] || fail "the safe entry beside escaping ones was not extracted"
[ "$(find "$work/escape" -type f | wc -l)" -eq 1 ] || fail "an entry escaped: $(find "$work/escape" -type f)"

# ---- damaged archives: never a crash or a hang ---------------------------------------
# Seeded damage to a packed archive (flips, cuts, extreme fields): test
# answers done, refused or damaged, each within a time limit.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
base = open(work + "/packed.zip", "rb").read()
rng = random.Random(20261220)
for i in range(12):
    data = bytearray(base)
    kind = i % 3
    if kind == 0:
        for _ in range(4):
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    elif kind == 1:
        data = data[:rng.randrange(len(data))]
    else:
        at = rng.randrange(len(data) - 4)
        data[at:at + 4] = rng.choice([b"\xff\xff\xff\xff", b"\x00\x00\x00\x80", b"\x00\x00\x00\x00"])
    open("%s/mutated%d.zip" % (work, i), "wb").write(bytes(data))
PY
for i in 0 1 2 3 4 5 6 7 8 9 10 11; do
    timeout 60 wine "$tool" test "$(win "$work/mutated$i.zip")" >/dev/null 2>&1 </dev/null
    got=$?
    case $got in 0|2|3) ;; *) fail "test of mutated archive $i exited $got" ;; esac
done

# ---- local files that cannot be read or written -------------------------------------
expect_exit 4 list "$(win "$work/missing.zip")"
expect_message 0x80070002
expect_exit 4 encipher "$(win "$work/missing.zip")" --key k
expect_exit 4 pack "$(win "$work/no_such_folder")" "$(win "$work/x.zip")"
expect_exit 4 pack "$(win "$work/src")" "$(win "$work/no_such_folder/x.zip")"
printf 'a file' >"$work/a_file"
expect_exit 4 extract "$(win "$work/py.zip")" "$(win "$work/a_file")"

# ---- usage --------------------------------------------------------------------------
expect_exit 1
expect_exit 1 list
expect_exit 1 frobnicate "$(win "$work/py.zip")"
expect_exit 1 list "$(win "$work/py.zip")" --frobnicate
expect_exit 1 list "$(win "$work/py.zip")" --key
expect_exit 1 test "$(win "$work/py.zip")" --store
expect_exit 1 extract "$(win "$work/py.zip")" "$(win "$work/x")" --pattern '*'
expect_exit 1 encipher "$(win "$work/keyed.before")"
expect_exit 1 pack "$(win "$work/src")"

[ "$failures" -eq 0 ] || { echo "check_archive_tool: $failures failure(s)" >&2; exit 1; }
echo "check_archive_tool: all checks passed"
