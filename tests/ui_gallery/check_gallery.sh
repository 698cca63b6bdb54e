#!/bin/sh
# ui_gallery as `make gallery` runs it: it renders its window into a PNG and
# exits; the image must be the window's size and show what the controls
# drew (the first colour swatch's red, the check mark's black of a tool).
#   check_gallery.sh <build-dir>
set -eu
build=$(cd "$1" && pwd)
out="$build/test-data/ui_gallery"
rm -rf "$out" && mkdir -p "$out"
here=$(cd "$(dirname "$0")/../.." && pwd)
(cd "$out" && "$here/scripts/wine-run.sh" "$build" wine "$build/bin/ui_gallery.exe" --screenshot shot.png)
(cd "$out" && "$here/scripts/wine-run.sh" "$build" wine "$build/bin/ui_gallery.exe" --screenshot shot.bmp)
python3 - "$out/shot.png" "$out/shot.bmp" <<'PY'
import struct, sys, zlib
png = open(sys.argv[1], 'rb').read()
assert png[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
width, height = struct.unpack('>II', png[16:24])
assert (width, height) == (670, 284), (width, height)
data, at = b'', 8
while at < len(png):
    size, kind = struct.unpack('>I4s', png[at:at + 8])
    body = png[at + 8:at + 8 + size]
    crc = struct.unpack('>I', png[at + 8 + size:at + 12 + size])[0]
    assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, 'bad CRC in ' + kind.decode()
    if kind == b'IDAT':
        data += body
    at += 12 + size
raw = zlib.decompress(data)
stride = width * 3 + 1
pixels = set()
for y in range(height):
    row = raw[y * stride + 1:(y + 1) * stride]
    pixels.update(row[x:x + 3] for x in range(0, width * 3, 3))
assert bytes([0xE0, 0x40, 0x20]) in pixels, 'the red swatch is missing'
assert bytes([0, 0, 0]) in pixels, 'no black: the tools are missing'
assert len(pixels) > 20, 'a nearly blank image'
bmp = open(sys.argv[2], 'rb').read()
assert bmp[:2] == b'BM' and struct.unpack("<ii", bmp[18:26]) == (670, 284), 'bad BMP'
print('gallery: %dx%d, %d colours' % (width, height, len(pixels)))
PY
