#!/usr/bin/env python3
"""Writes tessaly.ico: the program's icon at 16, 32 and 48 pixels (32-bit BGRA images with an AND mask),
a white T on a rounded teal square. Run it again after changing the drawing; the output is committed."""
import os
import struct

TEAL = (0x1F, 0x8A, 0x8C)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y, size):
    """Colour and alpha of one pixel, (0, 0) at the top left."""
    s = size / 16.0
    radius = 3 * s
    # Rounded corners: outside the quarter circles is transparent.
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius ** 2:
        return (0, 0, 0), 0
    bar = 3 * s <= y < 5.5 * s and 3 * s <= x < 13 * s
    stem = 5.5 * s <= y < 13 * s and 6.5 * s <= x < 9.5 * s
    return (WHITE if bar or stem else TEAL), 255


def image(size):
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bottom-up rows
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            (r, g, b), a = pixel(x, y, size)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"".join(mask_rows)


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tessaly.ico"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
