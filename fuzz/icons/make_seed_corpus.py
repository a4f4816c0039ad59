#!/usr/bin/env python3
"""Writes the hand-built seed corpus of the icon fuzz targets (run from this directory)."""
import os
import struct

PRESENT = 0x00123456


def header(version=1, flags=5, icon_type=4, drawer=False, tool=False, types=False, window=False,
           width=4, height=2):
    return struct.pack(">HHIhhhhHHHIIIIIHIBBIIiiIII", 0xE310, version, 0, 0, 0, width, height,
                       flags, 3, 1, PRESENT, PRESENT if flags & 2 else 0, 0, 0, 0, 0, 1,
                       icon_type, 0, PRESENT if tool else 0, PRESENT if types else 0,
                       -0x80000000, -0x80000000, PRESENT if drawer else 0,
                       PRESENT if window else 0, 0)


def image(width=4, height=2, depth=2):
    row = ((width + 15) // 16) * 2
    data = bytes((i * 37) & 0xFF for i in range(row * height * depth))
    return struct.pack(">hhHHHIBBI", 0, 0, width, height, depth, PRESENT, (1 << depth) - 1, 0,
                       0) + data


def drawer():
    return struct.pack(">hhhhBBIIIIIIIhhHHHii", 50, 50, 400, 100, 255, 255, 0, 0x0240027F, 0, 0,
                       PRESENT, 0, 0, 90, 40, 0xFFFF, 0xFFFF, 1, 0, 0)


def text(s):
    b = s.encode() + b"\0"
    return struct.pack(">I", len(b)) + b


def chunk(cid, data):
    return cid + struct.pack(">I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


def face(w, h):
    return chunk(b"FACE", bytes([w - 1, h - 1, 0, 0, 0, 0]))


def imag(pixels, palette, colours=2, flags=2, pc=0, qc=0, bits=8, transparent=0):
    return chunk(b"IMAG", bytes([transparent, colours - 1, flags, pc, qc, bits]) +
                 struct.pack(">HH", len(pixels) - 1, max(len(palette), 1) - 1) + pixels + palette)


def container(chunks):
    return b"FORM" + struct.pack(">I", len(chunks) + 4) + b"ICON" + chunks


RAW = imag(bytes([0, 1, 1, 0, 1, 0, 0, 1]), bytes([255, 0, 0, 0, 0, 255]))
RLE = imag(bytes([0xF9, 0x40]), bytes([0x05, 0xFF, 0, 0, 0, 0, 0xFF]), pc=1, qc=1, bits=2,
           flags=3, transparent=1)
CHUNKS = face(4, 2) + RAW + RLE

files = {
    "icon_load_file_fuzzer": {
        "planar_one": header() + image(),
        "planar_two_drawer": header(flags=6, icon_type=2, drawer=True) + drawer() + image() +
        image(3, 3, 1) + bytes(6),
        "texts": header(tool=True, types=True, window=True) + image(17, 1, 1) + text("tool") +
        struct.pack(">I", 12) + text("FILETYPE=text") + text("X") + text("win"),
        "colour": header() + image() + container(CHUNKS),
        "colour_odd": header() + image() + container(chunk(b"ANNO", b"odd") + CHUNKS),
    },
    "icon_read_chunks_fuzzer": {
        "raw": CHUNKS,
        "three": face(2, 2) + imag(bytes(4), b"abc", colours=1) * 3,
        "top_bit": face(1, 1) + b"JUNK" + struct.pack(">I", 0x80000000) + b"abcdefgh",
    },
    "icon_unpack_fuzzer": {
        "raw": bytes([0, 0, 16]) + bytes(range(20)),
        "rle8": bytes([18, 0, 200]) + bytes([0x80, 7, 0x7F]) + bytes(range(128)),
        "rle3": bytes([13, 0, 10]) + bytes([0x02, 0b10111001, 0b10000000, 0xFF, 0x12]),
    },
}

for target, entries in files.items():
    os.makedirs(os.path.join("corpus", target), exist_ok=True)
    for name, data in entries.items():
        with open(os.path.join("corpus", target, name), "wb") as f:
            f.write(data)
