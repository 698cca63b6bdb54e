"""The gallery's pictures at several resolutions, as check_resolutions.sh
renders them (gallery-DPI.png and PIECE-DPI.png in one folder): the window
has its client size at each resolution, what its controls draw has grown
with their frames, and every piece's picture has grown with the resolution.

    check_pictures.py <folder> <dpi>...   (the first: 96)
    check_pictures.py --swatch <gallery.png>
        prints the window's client size and the centre of its first colour
        swatch (for a click on the live window): width height x y
"""
import os
import struct
import sys
import zlib

PIECES = ('progress', 'notice', 'menu', 'chooser')


def scaled(pixels, dpi):
    """The toolkit's rule (ui/screen_scale.h): nearest pixel, never below 96."""
    if dpi <= 96:
        return pixels
    return (pixels * dpi + 48) // 96


def read_png(path):
    """(width, height, rows of RGB bytes) of the gallery's own PNGs."""
    png = open(path, 'rb').read()
    assert png[:8] == b'\x89PNG\r\n\x1a\n', path + ': not a PNG'
    width, height = struct.unpack('>II', png[16:24])
    data, at = b'', 8
    while at < len(png):
        size, kind = struct.unpack('>I4s', png[at:at + 8])
        body = png[at + 8:at + 8 + size]
        crc = struct.unpack('>I', png[at + 8 + size:at + 12 + size])[0]
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, path + ': bad CRC in ' + kind.decode()
        if kind == b'IDAT':
            data += body
        at += 12 + size
    raw, stride = zlib.decompress(data), width * 3 + 1
    rows = []
    for y in range(height):
        assert raw[y * stride] == 0, path + ': a filtered row'
        rows.append(raw[y * stride + 1:(y + 1) * stride])
    return width, height, rows


RED_SWATCH = bytes([0xE0, 0x40, 0x20])


def bounds_of(rows, colour):
    """(left, top, right, bottom) around the pixels of one colour; None
    when there are none."""
    xs, ys = [], []
    for y, row in enumerate(rows):
        for x in range(0, len(row), 3):
            if row[x:x + 3] == colour:
                xs.append(x // 3)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def box_of(rows, colour):
    """(width, height) of the box around the pixels of one colour; (0, 0)
    when there are none."""
    found = bounds_of(rows, colour)
    return (found[2] - found[0], found[3] - found[1]) if found else (0, 0)


def main(folder, dpis):
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    sizes = {}
    for dpi in dpis:
        width, height, rows = read_png(os.path.join(folder, 'gallery-%d.png' % dpi))
        window = (width, height)
        # The client area is 670 x 284 at 96; its width grows further when
        # the row names need it.
        expect(height == scaled(284, dpi) and width >= scaled(670, dpi),
               '%d: the window is %dx%d' % (dpi, width, height))
        # The two plain colour swatches: their colour fills the button less
        # its two-pixel frame on each side.
        for colour in (RED_SWATCH, bytes([0x20, 0x70, 0xC0])):
            side = scaled(26, dpi) - 4
            expect(box_of(rows, colour) == (side, side),
                   '%d: swatch %s is %s, not %d square' % (dpi, colour.hex(), box_of(rows, colour), side))
        # The first alpha swatch's checker (green over two greys): its
        # cells, between the swatch's edges, are scaled(8) wide.
        row = rows[(bounds_of(rows, RED_SWATCH) or (0, 0, 0, 0))[1] + scaled(4, dpi)]
        runs, last = [], None
        for x in range(0, len(row), 3):
            pixel = row[x:x + 3]
            if pixel in (bytes([0x5F, 0xA0, 0x4F]), bytes([0x7F, 0xC0, 0x6F])):
                if runs and pixel == last and runs[-1][1] == x // 3:
                    runs[-1][1] += 1
                else:
                    runs.append([x // 3, x // 3 + 1])
                last = pixel
        cells = [end - start for start, end in runs[1:-1]]
        expect(len(cells) >= 2 and all(c == scaled(8, dpi) for c in cells),
               '%d: the checker\'s cells are %s, not %d' % (dpi, cells, scaled(8, dpi)))
        for piece in PIECES:
            width, height, rows = read_png(os.path.join(folder, '%s-%d.png' % (piece, dpi)))
            sizes[piece, dpi] = (width, height)
            expect(len({row[x:x + 3] for row in rows for x in range(0, len(row), 3)}) > 8,
                   '%d: %s is nearly blank' % (dpi, piece))
            if piece == 'menu':
                # The ink colour's swatch fills its image cell less 3 pixels a side.
                side = scaled(16, dpi) - 6
                found = box_of(rows, bytes([0xE0, 0x40, 0x00]))
                expect(found == (side, side), '%d: the menu\'s swatch is %s, not %d square' % (dpi, found, side))
        print('%d pixels per inch: gallery %dx%d, %s' % (
            dpi, window[0], window[1],
            ', '.join('%s %dx%d' % ((p,) + sizes[p, dpi]) for p in PIECES)))
    # Each piece grows with the resolution: by at least nine tenths of its
    # ratio (frames of a pixel and the chooser's 256-pixel field stay).
    base = dpis[0]
    for dpi in dpis[1:]:
        for piece in PIECES:
            (w0, h0), (w, h) = sizes[piece, base], sizes[piece, dpi]
            least = 0.9 * dpi / base
            expect(w >= w0 * least and h >= h0 * least,
                   '%d: %s is %dx%d, at %d %dx%d' % (dpi, piece, w, h, base, w0, h0))
    for failure in failures:
        print('FAILED: ' + failure)
    return 1 if failures else 0


def swatch(path):
    width, height, rows = read_png(path)
    found = bounds_of(rows, RED_SWATCH)
    if found is None:
        print('no colour swatch in ' + path, file=sys.stderr)
        return 1
    print(width, height, (found[0] + found[2]) // 2, (found[1] + found[3]) // 2)
    return 0


if __name__ == '__main__':
    if sys.argv[1] == '--swatch':
        sys.exit(swatch(sys.argv[2]))
    sys.exit(main(sys.argv[1], [int(d) for d in sys.argv[2:]]))
