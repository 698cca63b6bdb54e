#!/usr/bin/env python3
"""Draws the toolkit's fixed glyph strip (bitmap 28001) as a 4-bit BMP and
its three cursors (28002 open hand, 28003 grabbing hand, 28004 drag arrows)
as monochrome 32 x 32 cursor files.

    draw_toolkit_images.py OUT_DIR

The strip is a row of 16 x 16 cells, each followed by one separator column
(cell n starts at x = n * 17), on the transparent key colour 0xFF00FF. Cell
0 is the checked pattern image buttons tile behind a checked image, cell 1
the menus' check mark, cells 2 on the tools of a drawing palette. The
colours are the 16 standard VGA colours only: the menu strips are made by
mapping the palette entries, so each pixel must be one of them, and the
dark/light split of those entries decides how the disabled images look.
Purple (0x800080) is a transparent key too and never appears in a glyph.
"""
import os
import struct
import sys

CELL = 16
STRIDE = CELL + 1

# The 16 VGA colours as (red, green, blue), in the usual palette order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
# Letters of the drawings -> palette index. '.' is the transparent key.
INK = {
    'K': 0, 'r': 1, 'g': 2, 'y': 3, 'b': 4, 'c': 6, 'S': 7, 'G': 8,
    'R': 9, 'L': 10, 'Y': 11, 'B': 12, '.': 13, 'C': 14, 'W': 15,
}

CHECK = [
    "................",
    "................",
    "................",
    "............K...",
    "...........KK...",
    "..........KKK...",
    "...K.....KKK....",
    "...KK...KKK.....",
    "...KKK.KKK......",
    "....KKKKK.......",
    ".....KKK........",
    "......K.........",
    "................",
    "................",
    "................",
    "................",
]

ARROW = [
    "................",
    "....K...........",
    "....KK..........",
    "....KWK.........",
    "....KWWK........",
    "....KWWWK.......",
    "....KWWWWK......",
    "....KWWWWWK.....",
    "....KWWWWWWK....",
    "....KWWWWKKKK...",
    "....KWKWWK......",
    "....KK.KWWK.....",
    "....K..KWWK.....",
    "........KWWK....",
    "........KKK.....",
    "................",
]

PENCIL = [
    "................",
    "...........KK...",
    "..........KRRK..",
    ".........KSKRRK.",
    "........KYYSKK..",
    ".......KYYYYK...",
    "......KYYYYK....",
    ".....KYYYYK.....",
    "....KYYYYK......",
    "...KSYYYK.......",
    "...KSSYK........",
    "..KGSSK.........",
    "..KKGK..........",
    "..KKK...........",
    "................",
    "................",
]

BRUSH = [
    "................",
    "............KK..",
    "...........KyyK.",
    "..........KyyK..",
    ".........KyyK...",
    "........KyyK....",
    ".......KyyK.....",
    "......KSSK......",
    ".....KBBSK......",
    "....KBBBK.......",
    "...KBBBBK.......",
    "...KBBBK........",
    "..KBBKK.........",
    "..KKK...........",
    "................",
    "................",
]

BUCKET = [
    "................",
    "......KK........",
    ".....K..K.......",
    ".....K.KKK......",
    "....KKKWWKK.....",
    "...KWWWWWWWK....",
    "..KWWWWWWWWWK...",
    "..KGWWWWWWWWWK..",
    "...KGWWWWWWWKBB.",
    "....KGWWWWWKBBB.",
    ".....KGWWWK.BBB.",
    "......KGWK..BBB.",
    ".......KK....B..",
    "................",
    "................",
    "................",
]

ERASER = [
    "................",
    "................",
    "................",
    ".........KKKKK..",
    "........KRRRRK..",
    ".......KRRRRRK..",
    "......KRRRRRKK..",
    ".....KWKRRRKRK..",
    "....KWWWKRKRK...",
    "...KWWWWWKRK....",
    "...KWWWWWWK.....",
    "....KWWWWK......",
    ".....KKKK.......",
    "................",
    "................",
    "................",
]

MAGNIFIER = [
    "................",
    "....KKKK........",
    "..KKCCCCKK......",
    "..KCWCCCCK......",
    ".KCWCCCCCCK.....",
    ".KCCCCCCCCK.....",
    ".KCCCCCCCCK.....",
    ".KCCCCCCCCK.....",
    "..KCCCCCCK......",
    "..KKCCCCKKK.....",
    "....KKKKKyyK....",
    "..........KyyK..",
    "...........KyyK.",
    "............KyK.",
    ".............K..",
    "................",
]

TEXT = [
    "................",
    "................",
    ".......KK.......",
    "......KbbK......",
    "......KbbK......",
    ".....KbKKbK.....",
    ".....KbKKbK.....",
    "....KbK..KbK....",
    "....KbbbbbbK....",
    "...KbKKKKKKbK...",
    "...KbK....KbK...",
    "..KbbK....KbbK..",
    "..KKKK....KKKK..",
    "................",
    "................",
    "................",
]

LINE = [
    "................",
    "................",
    "............KK..",
    "...........KKK..",
    "..........KKK...",
    ".........KKK....",
    "........KKK.....",
    ".......KKK......",
    "......KKK.......",
    ".....KKK........",
    "....KKK.........",
    "...KKK..........",
    "..KKK...........",
    "..KK............",
    "................",
    "................",
]

RECTANGLE = [
    "................",
    "................",
    "................",
    ".KKKKKKKKKKKKKK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KKKKKKKKKKKKKK.",
    "................",
    "................",
    "................",
]

ELLIPSE = [
    "................",
    "................",
    "................",
    ".....KKKKKK.....",
    "...KKLLLLLLKK...",
    "..KLLLLLLLLLLK..",
    ".KLLLLLLLLLLLLK.",
    ".KLLLLLLLLLLLLK.",
    ".KLLLLLLLLLLLLK.",
    ".KLLLLLLLLLLLLK.",
    "..KLLLLLLLLLLK..",
    "...KKLLLLLLKK...",
    ".....KKKKKK.....",
    "................",
    "................",
    "................",
]

DROPPER = [
    "................",
    "............KK..",
    "...........KGGK.",
    "..........KGGGK.",
    "........KKKGGK..",
    ".........KKKK...",
    "........KWKK....",
    ".......KWWK.K...",
    "......KWWK......",
    ".....KWWK.......",
    "....KWRK........",
    "...KRRK.........",
    "..KRRK..........",
    "..KKK...........",
    ".R..............",
    "................",
]

HAND = [
    "................",
    "......KK........",
    ".....KWWKKK.....",
    ".....KWWKWWKK...",
    ".....KWWKWWKWK..",
    ".....KWWKWWKWWK.",
    "..KK.KWWKWWKWWK.",
    ".KWWKKWWWWWWWWK.",
    ".KWWWKWWWWWWWWK.",
    "..KWWWWWWWWWWWK.",
    "...KWWWWWWWWWK..",
    "...KWWWWWWWWWK..",
    "....KWWWWWWWK...",
    ".....KWWWWWWK...",
    ".....KKKKKKKK...",
    "................",
]

GLYPHS = [None, CHECK, ARROW, PENCIL, BRUSH, BUCKET, ERASER, MAGNIFIER, TEXT,
          LINE, RECTANGLE, ELLIPSE, DROPPER, HAND]


def checked_pattern():
    # The classic one-pixel dither of white and silver behind a checked image.
    return [[INK['W'] if (x + y) % 2 == 0 else INK['S'] for x in range(CELL)] for y in range(CELL)]


def cell_pixels(drawing):
    if drawing is None:
        return checked_pattern()
    rows = []
    for line in drawing[:CELL]:
        line = line.ljust(CELL, '.')[:CELL]
        rows.append([INK[ch] for ch in line])
    while len(rows) < CELL:
        rows.append([INK['.']] * CELL)
    return rows


def strip():
    width = STRIDE * len(GLYPHS)
    pixels = [[INK['.']] * width for _ in range(CELL)]
    for n, drawing in enumerate(GLYPHS):
        for y, row in enumerate(cell_pixels(drawing)):
            for x, value in enumerate(row):
                pixels[y][n * STRIDE + x] = value
    return width, pixels


def write_bmp4(path, width, pixels):
    height = len(pixels)
    row_bytes = ((width + 1) // 2 + 3) & ~3
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    data = bytearray()
    for row in reversed(pixels):  # bottom-up
        packed = bytearray()
        for x in range(0, width, 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < width else 0
            packed.append((hi << 4) | lo)
        packed.extend(b'\0' * (row_bytes - len(packed)))
        data.extend(packed)
    offset = 14 + 40 + len(palette)
    header = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 16)
    with open(path, 'wb') as f:
        f.write(header + info + palette + bytes(data))


# Cursors: K black, W white, '.' transparent; the hot spot is the centre of
# the hand or of the arrows.
OPEN_HAND = [
    "......KK........",
    "...KK.KWKKK.....",
    "..KWWKKWKWWK....",
    "..KWWKKWKWWK.K..",
    "...KWWKWKWWKKWK.",
    "...KWWKWKWWKWWK.",
    ".KK.KWWWWWWKWWK.",
    "KWWKKWWWWWWWWWK.",
    "KWWWKWWWWWWWWWK.",
    ".KWWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWK...",
    "...KWWWWWWWWK...",
    "....KWWWWWWK....",
    ".....KWWWWWK....",
    ".....KKKKKKK....",
]
GRAB_HAND = [
    "................",
    "................",
    "................",
    "....KK.KK.KK....",
    "...KWWKWWKWWKK..",
    "...KWWWWWWWWKWK.",
    "....KWWWWWWWWWK.",
    "...KKWWWWWWWWWK.",
    "..KWWWWWWWWWWWK.",
    "..KWWWWWWWWWWK..",
    "...KWWWWWWWWWK..",
    "...KWWWWWWWWK...",
    "....KWWWWWWWK...",
    ".....KWWWWWK....",
    ".....KKKKKKK....",
    "................",
]
DRAG_ARROWS = [
    ".......K........",
    "......KWK.......",
    ".....KWWWK......",
    "....KWWWWWK.....",
    "...KKKKWKKKK....",
    "......KWK.......",
    "..KKKKKWKKKKK...",
    "..KWWWWWWWWWK...",
    "..KKKKKWKKKKK...",
    "......KWK.......",
    "...KKKKWKKKK....",
    "....KWWWWWK.....",
    ".....KWWWK......",
    "......KWK.......",
    ".......K........",
    "................",
]
CURSORS = [('open_hand.cur', OPEN_HAND, (8, 8)), ('grab_hand.cur', GRAB_HAND, (8, 9)),
           ('drag_arrows.cur', DRAG_ARROWS, (7, 7))]


def write_cursor(path, drawing, hot_spot):
    size = 32
    rows = [line.ljust(size, '.')[:size] for line in drawing] + ['.' * size] * (size - len(drawing))
    xor, mask = bytearray(), bytearray()
    for line in reversed(rows):  # bottom-up
        x_bits = a_bits = 0
        for ch in line:
            x_bits = (x_bits << 1) | (1 if ch == 'W' else 0)
            a_bits = (a_bits << 1) | (1 if ch == '.' else 0)
        xor += x_bits.to_bytes(4, 'big')
        mask += a_bits.to_bytes(4, 'big')
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 1, 0, len(xor) + len(mask), 0, 0, 2, 2)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = info + palette + bytes(xor) + bytes(mask)
    header = struct.pack('<HHH', 0, 2, 1)
    entry = struct.pack('<BBBBHHII', size, size, 0, 0, hot_spot[0], hot_spot[1], len(image), 6 + 16)
    with open(path, 'wb') as f:
        f.write(header + entry + image)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: draw_toolkit_images.py OUT_DIR')
    out = sys.argv[1]
    width, pixels = strip()
    write_bmp4(os.path.join(out, 'toolkit_glyphs.bmp'), width, pixels)
    for name, drawing, hot_spot in CURSORS:
        write_cursor(os.path.join(out, name), drawing, hot_spot)


if __name__ == '__main__':
    main()
