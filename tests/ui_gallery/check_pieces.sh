#!/bin/sh
# ui_gallery's pieces as `make gallery` renders them: each one a valid PNG
# showing what the toolkit drew (the menu's ink swatch, the chooser's
# swatch, text in every piece).
#   check_pieces.sh <build-dir>
set -eu
build=$(cd "$1" && pwd)
out="$build/test-data/ui_gallery_pieces"
rm -rf "$out" && mkdir -p "$out"
here=$(cd "$(dirname "$0")/../.." && pwd)
for piece in progress notice menu chooser; do
  (cd "$out" && "$here/scripts/wine-run.sh" "$build" wine "$build/bin/ui_gallery.exe" \
     --screenshot "$piece.png" --piece "$piece")
done
python3 - "$out" <<'PY'
import os, struct, sys, zlib
def pixels(path):
    png = open(path, 'rb').read()
    assert png[:8] == b'\x89PNG\r\n\x1a\n', path + ': not a PNG'
    width, height = struct.unpack('>II', png[16:24])
    data, at = b'', 8
    while at < len(png):
        size, kind = struct.unpack('>I4s', png[at:at + 8])
        if kind == b'IDAT':
            data += png[at + 8:at + 8 + size]
        at += 12 + size
    raw, stride = zlib.decompress(data), width * 3 + 1
    seen = set()
    for y in range(height):
        row = raw[y * stride + 1:(y + 1) * stride]
        seen.update(row[x:x + 3] for x in range(0, width * 3, 3))
    return width, height, seen
for piece, least in (('progress', (300, 80)), ('notice', (120, 80)), ('menu', (100, 100)), ('chooser', (400, 250))):
    width, height, seen = pixels(os.path.join(sys.argv[1], piece + '.png'))
    assert width >= least[0] and height >= least[1], (piece, width, height)
    assert bytes([0, 0, 0]) in seen, piece + ': no text'
    assert len(seen) > 8, piece + ': a nearly blank image'
    print('%s: %dx%d, %d colours' % (piece, width, height, len(seen)))
menu = pixels(os.path.join(sys.argv[1], 'menu.png'))[2]
assert bytes([0xE0, 0x40, 0x00]) in menu, 'the menu lacks its ink swatch'
# The chooser's current colour (red 0xE0, green 0x40, alpha 0xC0) over the
# swatch's light grey cells: (c * 192 + 192 * 63) / 255 per channel.
chooser = pixels(os.path.join(sys.argv[1], 'chooser.png'))[2]
light = bytes((c * 192 + 192 * 63) // 255 for c in (0xE0, 0x40, 0x00))
assert light in chooser, 'the chooser lacks its current colour in the swatch'
PY
