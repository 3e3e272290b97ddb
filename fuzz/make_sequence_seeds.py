#!/usr/bin/env python3
"""Writes the seed corpora of the two fuzzers that read a sequence of
messages: the state fuzzer (state and identity records of every size around
the record's own, between decompression queries) and the instances fuzzer
(compressions and decompressions of several instances interleaved, one
instance doing both, streams of other kinds in between, closes in the
middle, damaged and cut frames)."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
state_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "state_corpus")
instances_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "instances_corpus")

# The state fuzzer: op byte (low bits: 0 get state, 1 set state, 2 query,
# 3 get info; 0x10 null buffer, 0x20 configuration id, 0x40 "MC" tag).
GET, SET, QUERY, INFO = 0, 1, 2, 3
NULL, CONFIG, TAG = 0x10, 0x20, 0x40


def record(code, standard, tag=b"MC"):
    return tag + bytes([code, 0x77]) + standard.to_bytes(4, "little")


state = {
    "get-every-size": b"".join(bytes([GET, n]) for n in (0, 1, 7, 8, 9, 31)) + bytes([GET | NULL, 8]),
    "set-then-get": bytes([SET, 8]) + record(0x66, 1) + bytes([GET, 8, QUERY, 0x52, 2, GET, 8]),
    "set-sizes-around-8": bytes([SET | TAG, 7]) + b"MC\x52\0\2\0\0" + bytes([SET | TAG, 9]) + record(0x52, 2) + b"\0" +
    bytes([SET | NULL, 8]) + record(0x52, 2),
    "set-the-record-get-gave": bytes([QUERY, 0x4C, 2, GET, 8, SET, 8]) + record(0x4C, 2, b"CD"),
    "set-legacy-and-unknown": bytes([SET, 8]) + record(0x1C, 2) + bytes([SET | CONFIG, 8]) + record(0x12, 1) +
    bytes([SET, 8]) + record(0x52, 0),
    "info-sizes": bytes([INFO, 0x37, 0x02, INFO, 0x38, 0x02, INFO | NULL, 0, 0, INFO | CONFIG, 0xFF, 0x03]),
    "queries-and-states": bytes([QUERY, 0x97, 1, GET | CONFIG, 12, QUERY, 0x98, 3, GET, 8, QUERY, 0x20, 2, GET, 9]),
}

# The instances fuzzer: op byte = instance << 4 | message.
OPEN, CLOSE, SETSTATE, CBEGIN, COMPRESS, CEND, DBEGIN, DECOMPRESS, DEND, DQUERY = range(10)


def op(instance, message):
    return bytes([instance << 4 | message])


def begin(instance, shape=0, width=40, lines=30, out_width=48, out_lines=32):
    return op(instance, CBEGIN) + bytes([shape, width - 1, lines - 1, out_width - 2, out_lines - 2])


def setstate(instance, code, standard):
    return op(instance, SETSTATE) + bytes([code, standard])


def decompress(instance, pick=0, how=4, size=0, extra=b""):
    return op(instance, DECOMPRESS) + bytes([pick, how]) + extra + bytes([size])


instances = {
    "compress-here-decode-there": setstate(0, 0x52, 2) + begin(0) + op(0, COMPRESS) + b"\x01" + decompress(1),
    "both-ways-one-instance": setstate(0, 0x4E, 1) + begin(0, 2) + op(0, COMPRESS) + b"\x02" +
    op(0, DBEGIN) + b"\x00\x00" + decompress(0, 0, 0) + op(0, COMPRESS) + b"\x03" + op(0, CEND) + decompress(0),
    "two-streams-interleaved": setstate(0, 0x52, 2) + begin(0) + setstate(1, 0x97, 1) + begin(1, 1, 20, 10, 16, 8) +
    op(0, COMPRESS) + b"\x04" + op(1, COMPRESS) + b"\x05" + decompress(2, 0) + decompress(2, 1) +
    op(2, DQUERY) + b"\x00" + decompress(2, 1, 0) + op(0, CEND) + op(1, CEND),
    "close-in-the-middle": setstate(0, 0x66, 1) + begin(0) + op(0, COMPRESS) + b"\x06" + op(1, DBEGIN) + b"\x00\x00" +
    op(0, CLOSE) + decompress(1, 0, 0) + op(1, CLOSE) + op(1, OPEN) + decompress(1),
    "damaged-and-cut": setstate(0, 0x68, 1) + begin(0, 4) + op(0, COMPRESS) + b"\x07" +
    decompress(1, 0, 5, 0, b"\x40\x00\x10") + decompress(1, 0, 6, 0, b"\x80\x00") +
    decompress(1, 0, 4, 0xC1, b"") + b"\x21",
    "other-sizes-and-top-down": setstate(0, 0x50, 2) + begin(0, 1) + op(0, COMPRESS) + b"\x08" +
    decompress(1, 0, 4, 0x90, b"") + b"\x30" + decompress(1, 0, 4, 0x91, b"") + b"\x11",
    "frames-without-begin": op(0, COMPRESS) + b"\x09" + op(1, DECOMPRESS) + b"\x00\x04\x00" + op(0, CEND) + op(1, DEND),
    # A frame whose output header grew after the begin (its seed byte's top
    # three bits set), then messages to the ids of closed instances.
    "enlarged-header-and-closed-ids": setstate(0, 0x4E, 1) + begin(0) + op(0, COMPRESS) + b"\xE5" +
    op(0, COMPRESS) + b"\x01" + op(0, CLOSE) + op(0, CLOSE) + op(0, CEND) + op(0, DECOMPRESS) + op(0, DEND) +
    op(0, SETSTATE) + op(1, CLOSE) + op(1, CBEGIN) + op(0, OPEN) + op(1, DQUERY),
    # Streams of three kinds: state records of other kinds between the begins
    # and the frames, a decoder begun with one stream that meets a query of
    # the other, its own stream's frame and the other stream's frame, which
    # its sequence refuses.
    "kinds-in-between": setstate(0, 0x52, 1) + begin(0) + setstate(1, 0x4E, 2) + begin(1, 0, 40, 30, 24, 20) +
    setstate(2, 0x97, 2) + op(0, COMPRESS) + b"\x01" + op(1, COMPRESS) + b"\x02" + op(2, DBEGIN) + b"\x00\x00" +
    op(1, DQUERY) + b"\x01" + op(2, DECOMPRESS) + b"\x00\x00" + op(2, DECOMPRESS) + b"\x01\x00" +
    op(0, COMPRESS) + b"\x03" + op(2, DEND),
}

for folder, seeds in ((state_dir, state), (instances_dir, instances)):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
