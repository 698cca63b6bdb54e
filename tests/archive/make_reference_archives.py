#!/usr/bin/env python3
"""Writes the archive tests' reference archives with Python's zipfile, an
independent writer, and a manifest of what each should read back as.

    make_reference_archives.py OUTDIR

Manifest lines (tab-separated): archive, expected status (hex), entry
index, entry name as hex, file holding the entry's bytes. A refused
archive, and one without entries, has one line with index -1."""
import io
import os
import sys
import zipfile


def content(n, seed):
    return bytes((i * 37 + seed * 11 + (i >> 6)) % 256 for i in range(n))


def main(out):
    os.makedirs(out, exist_ok=True)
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

    def refused(name, status, build):
        build(os.path.join(out, name))
        lines.append("%s\t%s\t-1\t-\t-" % (name, status))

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

    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
