#!/usr/bin/env python3
"""Writes the pictures that a hostile ad server or reseller could send to make decoding slow, for timing
the bounded picture loader (LoadAddPicture) by hand:

  tem_4096.jpg       4096 x 4096 grey progressive JPEG: a DC scan and 4,009 scans that code an end of
                     band for every block, each behind a TEM marker (which has no length)
  long_strings.gif   16 x 16 GIF whose first frame's codes grow one string to 4,091 pixels, then name
                     it 2.7 million times (4 MiB)

Usage: bench/hostile_pictures.py FOLDER
Then, with the fuzz preset built: build/fuzz/fuzz/ad_picture_fuzzer FOLDER/tem_4096.jpg (and the GIF)
runs the loader once on the file and prints "Executed ... in N ms".
"""
import os
import struct
import sys


class JpegBits:
    """Entropy-coded data: most significant bit first, a 0x00 after each 0xFF, one-bits to the end."""

    def __init__(self):
        self.data, self.byte, self.filled = bytearray(), 0, 0

    def put(self, value, bits):
        for bit in range(bits - 1, -1, -1):
            self.byte = ((self.byte << 1) | ((value >> bit) & 1)) & 0xFF
            self.filled += 1
            if self.filled == 8:
                self.data.append(self.byte)
                if self.byte == 0xFF:
                    self.data.append(0)
                self.byte, self.filled = 0, 0

    def finish(self):
        while self.filled:
            self.put(1, 1)
        return bytes(self.data)


def progressive_jpeg(width, height, scans, tem):
    jpeg = b"\xFF\xD8" + b"\xFF\xDB\x00\x43\x00" + b"\x01" * 64
    jpeg += b"\xFF\xC2\x00\x0B\x08" + struct.pack(">HH", height, width) + b"\x01\x01\x11\x00"
    jpeg += b"\xFF\xC4\x00\x14\x00\x01" + b"\x00" * 15 + b"\x00"  # DC: difference 0 is the code 0
    jpeg += b"\xFF\xC4\x00\x22\x10\x00\x00\x00\x0F" + b"\x00" * 12 + bytes(r << 4 for r in range(15))
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    marker = b"\xFF\x01" if tem else b""
    dc = JpegBits()
    for _ in range(blocks):
        dc.put(0, 1)
    jpeg += marker + b"\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00" + dc.finish()
    eob, left = JpegBits(), blocks
    while left > 0:
        run = min(left, 32767)
        r = run.bit_length() - 1
        eob.put(r, 4)
        eob.put(run - (1 << r), r)
        left -= run
    jpeg += (marker + b"\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00" + eob.finish()) * (scans - 1)
    return jpeg + b"\xFF\xD9"


def gif_of_long_strings(side, repeats):
    codes, state = bytearray(), [0, 0]  # accumulator, bits

    def put(code, size):
        state[0] |= code << state[1]
        state[1] += size
        while state[1] >= 8:
            codes.append(state[0] & 0xFF)
            state[0] >>= 8
            state[1] -= 8

    max_code, code_size = 6, 3
    put(4, code_size)
    put(0, code_size)
    while max_code < 4096:
        put(max_code, code_size)
        max_code += 1
        if max_code >= (1 << code_size) and code_size < 12:
            code_size += 1
    for _ in range(repeats):
        put(4095, 12)
    put(5, 12)
    if state[1]:
        codes.append(state[0] & 0xFF)
    gif = b"GIF89a" + struct.pack("<HH", side, side) + b"\x81\x00\x00" + bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255])
    gif += b"\x2C\x00\x00\x00\x00" + struct.pack("<HH", side, side) + b"\x00\x02"
    for at in range(0, len(codes), 255):
        block = codes[at:at + 255]
        gif += bytes([len(block)]) + block
    return gif + b"\x00\x3B"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    with open(os.path.join(sys.argv[1], "tem_4096.jpg"), "wb") as out:
        out.write(progressive_jpeg(4096, 4096, 4010, True))
    with open(os.path.join(sys.argv[1], "long_strings.gif"), "wb") as out:
        out.write(gif_of_long_strings(16, 2700000))


if __name__ == "__main__":
    main()
