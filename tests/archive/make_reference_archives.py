#!/usr/bin/env python3
"""Writes the archive tests' reference archives with Python's zipfile, an
independent writer, and a manifest of what each should read back as.

    make_reference_archives.py OUTDIR

Manifest lines (tab-separated): archive, expected status (hex), entry
index, entry name as hex, file holding the entry's bytes. An accepted
archive lists every record; a refused one the records before the refused
one, which a reader keeps. An archive with nothing to list has one line
with index -1."""
import io
import os
import sys
import warnings
import zipfile


def content(n, seed):
    return bytes((i * 37 + seed * 11 + (i >> 6)) % 256 for i in range(n))


def main(out):
    os.makedirs(out, exist_ok=True)
    # Duplicate names are written on purpose.
    warnings.filterwarnings("ignore", "Duplicate name")
    lines = []

    def accepted(name, entries, build):
        path = os.path.join(out, name)
        build(path, entries)
        if not entries:
            lines.append("%s\t00000000\t-1\t-\t-" % name)
        for index, (entry, data) in enumerate(entries):
            data_file = "%s.%d.bin" % (name, index)
            with open(os.path.join(out, data_file), "wb") as f:
                f.write(data)
            lines.append("%s\t00000000\t%d\t%s\t%s" % (name, index, entry.encode("utf-8").hex(), data_file))

    def refused(name, status, build, kept=()):
        build(os.path.join(out, name))
        if not kept:
            lines.append("%s\t%s\t-1\t-\t-" % (name, status))
        for index, (entry, data) in enumerate(kept):
            data_file = "%s.%d.bin" % (name, index)
            with open(os.path.join(out, data_file), "wb") as f:
                f.write(data)
            lines.append("%s\t%s\t%d\t%s\t%s" % (name, status, index, entry.encode("utf-8").hex(), data_file))

    def plain(method):
        def build(path, entries):
            with zipfile.ZipFile(path, "w", compression=method) as z:
                for entry, data in entries:
                    z.writestr(entry, data)
        return build

    def unseekable(path, entries):
        # An output that cannot seek makes zipfile write data descriptors.
        class Sink(io.RawIOBase):
            def __init__(self):
                self.data = bytearray()
            def writable(self):
                return True
            def seekable(self):
                return False
            def write(self, b):
                self.data += b
                return len(b)
        sink = Sink()
        with zipfile.ZipFile(sink, "w", compression=zipfile.ZIP_DEFLATED) as z:
            for entry, data in entries:
                with z.open(entry, "w") as w:
                    w.write(data)
        with open(path, "wb") as f:
            f.write(bytes(sink.data))

    accepted("stored.zip", [("a.txt", content(1000, 1)), ("dir/b.bin", content(3, 2))], plain(zipfile.ZIP_STORED))
    accepted("deflated.zip",
             [("big.bin", content(200000, 3)), ("empty.txt", b""), ("Mixed\\Case.TXT", content(77, 4)),
              ("\u00e9t\u00e9/\u65e5\u672c.txt", content(500, 5))],
             plain(zipfile.ZIP_DEFLATED))
    accepted("descriptor.zip", [("one", content(4000, 6)), ("two", content(10, 7))], unseekable)
    accepted("empty.zip", [], plain(zipfile.ZIP_STORED))

    def with_comment(path):
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("a", b"x")
            z.comment = b"a comment"
    refused("comment.zip", "80070032", with_comment)

    def zip64(path):
        with zipfile.ZipFile(path, "w") as z:
            with z.open("a", "w", force_zip64=True) as w:
                w.write(b"x" * 100)
    refused("zip64.zip", "80070032", zip64)

    def bzip2(path):
        with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_BZIP2) as z:
            z.writestr("a", b"x" * 100)
    refused("bzip2.zip", "80070032", bzip2)

    # 3000 entries in folders, names in mixed case, some with backslashes
    # (zipfile keeps them as given): more than the path map's first buckets
    # hold several times over.
    many = []
    for i in range(3000):
        folder = ("Folder%02d" % (i % 40)) if i % 3 else ("lower%02d\\Sub" % (i % 7))
        many.append(("%s/%s%04d.%s" % (folder, "File" if i % 2 else "file", i, "TXT" if i % 5 == 0 else "txt"),
                     content(i % 97, i)))
    accepted("many.zip", many, plain(zipfile.ZIP_DEFLATED))

    # The later of two records for one path wins; paths that differ only in
    # case or separators are one path.
    accepted("duplicate.zip",
             [("same.txt", content(10, 8)), ("Other\\Name.TXT", content(20, 9)), ("same.txt", content(30, 10)),
              ("other/name.txt", content(40, 11))],
             plain(zipfile.ZIP_DEFLATED))

    # Three records whose third is damaged or outside the profile: the
    # refusal answers its code and the two before it stay.
    three = [("one.txt", content(100, 12)), ("two/deflated.bin", content(3000, 13)), ("three", content(50, 14))]

    def third_changed(change):
        def build(path):
            plain(zipfile.ZIP_DEFLATED)(path, three)
            data = bytearray(open(path, "rb").read())
            central = int.from_bytes(data[-6:-2], "little")
            at = central
            for _ in range(2):
                n, e, c = (int.from_bytes(data[at + k:at + k + 2], "little") for k in (28, 30, 32))
                at += 46 + n + e + c
            data = change(data, at)
            with open(path, "wb") as f:
                f.write(bytes(data))
        return build

    def field(offset, size, value):
        def change(data, at):
            data[at + offset:at + offset + size] = value.to_bytes(size, "little")
            return data
        return change

    def cut(data, at):
        # The third record cut short: the directory cannot hold the records
        # counted, which the end record already shows, so none is kept.
        del data[at + 20:len(data) - 22]
        return data

    for name, status, change in [("third_method12.zip", "80070032", field(10, 2, 12)),
                                 ("third_version45.zip", "80070032", field(6, 2, 45)),
                                 ("third_encrypted.zip", "80070032", field(8, 2, 1)),
                                 ("third_signature.zip", "80048811", field(0, 4, 0x02014B51)),
                                 ("third_past_end.zip", "80048811", field(20, 4, 0x7FFFFF00)),
                                 ("third_truncated.zip", "80048811", cut)]:
        refused(name, status, third_changed(change), kept=() if change is cut else three[:2])

    def bytes21(path):
        with open(path, "wb") as f:
            f.write(bytes(21))
    refused("21bytes.zip", "80048811", bytes21)

    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
