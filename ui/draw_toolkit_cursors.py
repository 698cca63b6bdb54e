#!/usr/bin/env python3
"""Draws the toolkit's cursors as 32 x 32 monochrome .cur files.

    draw_toolkit_cursors.py OUT_DIR

Writes open_hand.cur (resource 28002: a panel's content can be panned),
grab_hand.cur (28003: a pan is running) and drag_field.cur (28004: a drag
field's value is being dragged). Each drawing below is 16 x 16 in the
top-left corner of the 32 x 32 cursor: 'K' black, 'W' white, '.' clear;
'*' marks the hot spot and is drawn white.
"""
import os
import struct
import sys

SIZE = 32

OPEN_HAND = [
    "......KK........",
    "...KK.KWKKK.....",
    "..KWWKKWKWWK....",
    "..KWWKKWKWWK.K..",
    "...KWWKW*WWKKWK.",
    "...KWWKWKWWKWWK.",
    ".KK.KWWWWWWKWWK.",
    "KWWKKWWWWWWWWWK.",
    "KWWWKWWWWWWWWK..",
    ".KWWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWK...",
    "...KWWWWWWWWK...",
    "....KWWWWWWK....",
    ".....KWWWWWK....",
    "................",
]

GRAB_HAND = [
    "................",
    "................",
    "................",
    "....KK.KK.KK....",
    "...KWWKWWKWWKK..",
    "...KWWWW*WWWKWK.",
    "....KWWWWWWWWWK.",
    "...KKWWWWWWWWWK.",
    "..KWWWWWWWWWWWK.",
    "..KWWWWWWWWWWK..",
    "...KWWWWWWWWWK..",
    "...KWWWWWWWWK...",
    "....KWWWWWWWK...",
    ".....KWWWWWK....",
    ".....KWWWWWK....",
    "................",
]

DRAG_FIELD = [
    ".......K........",
    "......KWK.......",
    ".....KWWWK......",
    "....KWWWWWK.....",
    "...KKKKWKKKK....",
    "......KWK.......",
    "......KWK.......",
    "KKKKKKK*KKKKKKK.",
    "......KWK.......",
    "......KWK.......",
    "...KKKKWKKKK....",
    "....KWWWWWK.....",
    ".....KWWWK......",
    "......KWK.......",
    ".......K........",
    "................",
]

CURSORS = [("open_hand.cur", OPEN_HAND), ("grab_hand.cur", GRAB_HAND), ("drag_field.cur", DRAG_FIELD)]


def hot_spot(drawing):
    for y, row in enumerate(drawing):
        x = row.find('*')
        if x >= 0:
            return x, y
    raise ValueError("a cursor drawing needs a hot spot")


def cursor_file(drawing):
    # Masks are rows of 32 bits, bottom row first. AND 1 = clear; AND 0 with
    # XOR 0 = black, with XOR 1 = white.
    xor_rows, and_rows = [], []
    for y in range(SIZE):
        xor_bits, and_bits = 0, 0
        for x in range(SIZE):
            ink = drawing[y][x] if y < len(drawing) and x < len(drawing[y]) else '.'
            bit = 1 << (SIZE - 1 - x)
            if ink == '.':
                and_bits |= bit
            elif ink in 'W*':
                xor_bits |= bit
        xor_rows.append(struct.pack('>I', xor_bits))
        and_rows.append(struct.pack('>I', and_bits))
    bits = b''.join(reversed(xor_rows)) + b''.join(reversed(and_rows))
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, len(bits), 0, 0, 2, 0)
    palette = struct.pack('<8B', 0, 0, 0, 0, 255, 255, 255, 0)
    image = header + palette + bits
    x, y = hot_spot(drawing)
    directory = struct.pack('<HHH', 0, 2, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 2, 0, x, y, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, drawing in CURSORS:
        if any(len(row) != 16 for row in drawing) or len(drawing) != 16:
            sys.exit(f"{name}: drawings are 16 x 16")
        with open(os.path.join(out, name), 'wb') as f:
            f.write(cursor_file(drawing))


if __name__ == '__main__':
    main()
