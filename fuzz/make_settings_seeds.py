#!/usr/bin/env python3
"""Writes the seed corpus of the settings-store fuzzer: store files as the
codec writes them, as other programs and hands leave them (other keys and
values, other value types, CRLF, case, comments, long lines), and damaged."""
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "settings_corpus")
os.makedirs(out, exist_ok=True)
KEY = "[HKEY_CURRENT_USER\\Software\\Vexa Technology\\Software M-JPEG Codec]"
HEAD = "; Vexa AVI Codec settings\n\n" + KEY + "\n"


def values(enabled=1, color=1, force=1, ntsc=0, nonprog=1, resolution=0x4E):
    return "".join('"%s"=dword:%08x\n' % (n, v) for n, v in [
        ("Color Space", color), ("Enabled", enabled), ("Force Compatible", force), ("NTSC", ntsc),
        ("Resolution", resolution), ("Tessaron-Non Progressive", nonprog)])


def hexline(name, kind, data):
    return '"%s"=hex(%x):%s\n' % (name, kind, ",".join("%02x" % b for b in data))


seeds = {
    "first-start": HEAD + values(),
    "35_1p-ntsc": HEAD + values(ntsc=1, nonprog=0, resolution=0x66),
    "2_1-pal-video-levels-off": HEAD + values(color=0, force=0, resolution=0x4C),
    "legacy-code": HEAD + values(ntsc=1, resolution=0x1C),
    "progressive-code-interlaced-flag": HEAD + values(ntsc=1, nonprog=1, resolution=0x66),
    "no-resolution-ntsc-progressive": HEAD + values(ntsc=1, nonprog=0).replace('"Resolution"=dword:0000004e\n', ""),
    "only-part-that-counts": HEAD + values(color=0x100, ntsc=0x10000, enabled=0x12345678, resolution=0x152),
    "other-types": HEAD + hexline("Force Compatible", 3, [0, 0]) + hexline("NTSC", 4, [1, 0, 0, 0]) +
    hexline("Tessaron-Non Progressive", 0xB, [0] * 8) + hexline("Resolution", 3, [0x52]) +
    hexline("Enabled", 1, b"yes\0"),
    "foreign-keys-and-values": "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"NTSC\"=dword:00000001\r\n\r\n" +
    KEY.lower() + "\r\n" + values(ntsc=1, resolution=0x52).replace("\n", "\r\n") +
    hexline("Window", 3, range(40)).replace("\n", "\r\n") + '"Empty"=hex(0):\r\n' +
    "[HKEY_LOCAL_MACHINE\\Software\\Vexa Technology\\Software M-JPEG Codec]\r\n\"Resolution\"=dword:00000098\r\n",
    "two-sections-one-key": HEAD + values(ntsc=1) + "\n" + KEY.upper() + '\n"resolution"=dword:00000068\n"ntsc"=dword:00000001\n',
    "long-foreign-line": HEAD + values(resolution=0x61) + hexline("History", 3, [i & 0xFF for i in range(1500)]),
    "long-comment-hiding-a-value": HEAD + ";" + "x" * 4094 + '"Resolution"=dword:00000066\n',
    "damaged": "\0\xff[x\n\"NTSC\"=dword:z\n" + KEY + "\n\"NTSC\"=dword:1\n\"Resolution\"=dword:000000520\n"
    "\"Enabled\"=hex(4:01\n\"Color Space\"=hex(4):1,2\n\"Resolution\"hex(4):66,00,00,00\n[" + "\n\"x",
}
for name, text in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(text.encode("latin-1"))
