#!/usr/bin/env python3
"""Writes the seed corpus of the compression fuzzer: one input per resolution
code and standard, with the host formats a real host sends (the codec's own
format block at 24 and 32 bits, 16-bit, top-down, resampled, odd sizes)."""
import os
import random
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "compress_corpus")
os.makedirs(out, exist_ok=True)
codes = [0x4E, 0x4F, 0x50, 0x52, 0x4B, 0x4D, 0x4C, 0x97, 0x66, 0x68, 0x67, 0x61, 0x62, 0x98, 0x1C, 0x20]
# flags, input width, height, bit-count index (16, 24, 32), compression, output w, h, bits.
# The first host takes the codec's own output format (the resolution's full
# picture); the others give small pictures of their own, so runs stay quick.
full = (0x00, 720, 486, 1, 0, 0, 0, 1)
hosts = [
    (0x14, 64, 40, 2, 0, 64, 40, 1),
    (0x0C, 48, -24, 1, 0, 48, 24, 1),
    (0x04, 33, 17, 0, 0, 66, 34, 1),
    (0x06, 80, 48, 1, 0, 80, 48, 1),
    (0x05, 31, 9, 1, 0, 31, 9, 1),
]
rng = random.Random(7)
for code in codes:
    for standard in (1, 2):
        chosen = [full] if standard == 1 and code in (0x52, 0x66, 0x97, 0x4E) else []
        for n, (flags, w, h, bits, comp, ow, oh, ob) in enumerate(chosen + hosts):
            header = struct.pack("<B8sHhBBHhB", flags, bytes([ord('M'), ord('C'), code, 0, standard, 0, 0, 0]),
                                 w & 0xFFFF, h, bits, comp, ow, oh, ob)
            pixels = bytes(rng.randrange(256) for _ in range(96))
            name = "code-%02x-std%d-host%d" % (code, standard, n)
            with open(os.path.join(out, name), "wb") as f:
                f.write(header + pixels)
