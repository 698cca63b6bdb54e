"""The live gallery's buttons as the screen shows them (an `xwd -id` dump of
its window, pointer elsewhere): no button shows a look the pointer did not
give it. The picture's held looks (the hot pencil, the pressed brush, the
hot flat "A") are for the rendering only; live, the edges of each of
those buttons look like their idle neighbour's (the arrow, the hand).

    check_live_looks.py <window.xwd> <client-left> <client-top>
"""
import struct
import sys

# Client coordinates at 96 dpi (tools/ui_gallery/ui_gallery.cpp): the row
# names' column (112), rows 34 apart from 8, square buttons of 26, 6 apart.
BUTTON, COLUMN, TOP, ROW, GAP = 26, 112, 8, 34, 6


def read_xwd(path):
    """(width, height, pixel(x, y) -> 0xRRGGBB) of a 24/32-bit ZPixmap dump."""
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    assert version == 7 and pixmap_format == 2, path + ': not a ZPixmap dump'
    assert bits_per_pixel == 32, path + ': %d bits a pixel' % bits_per_pixel
    start = header_size + ncolors * 12
    order = '<I' if byte_order == 0 else '>I'

    def pixel(x, y):
        at = start + y * bytes_per_line + x * 4
        return struct.unpack(order, data[at:at + 4])[0] & 0xFFFFFF
    return width, height, pixel


def edges(pixel, left, top, row, column):
    """The two outer rings of a square button: where its border is drawn."""
    x0, y0 = left + COLUMN + column * (BUTTON + GAP), top + TOP + row * ROW
    ring = []
    for d in (0, 1):
        for i in range(d, BUTTON - d):
            ring += [pixel(x0 + i, y0 + d), pixel(x0 + i, y0 + BUTTON - 1 - d),
                     pixel(x0 + d, y0 + i), pixel(x0 + BUTTON - 1 - d, y0 + i)]
    return ring


def main():
    path, left, top = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    _, _, pixel = read_xwd(path)
    failures = []
    for name, row, column, like, like_column in (('pencil', 0, 1, 'arrow', 0), ('brush', 0, 2, 'arrow', 0),
                                                  ('flat A', 3, 1, 'hand', 0)):
        if edges(pixel, left, top, row, column) != edges(pixel, left, top, row, like_column):
            failures.append('the %s button shows a look of its own (its edges differ from the %s\'s)' % (name, like))
    for f in failures:
        print('check_live_looks: ' + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
