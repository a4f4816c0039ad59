#!/usr/bin/env python3
"""Writes the seed corpus of wm_codec_fuzzer (run from this directory): command streams as a
module sends them, in the host's byte order, after one byte giving the size of the pieces the
stream arrives in (0: all at once)."""
import os
import struct

CMD_GREETING, CMD_FORWARD_EVENT, CMD_REGISTER, CMD_ADD_APP_ICON, CMD_MESSAGE = 2, 4, 5, 12, 14
DEFAULT_POSITION = -0x80000000
PAYLOAD_LIMIT = 16 * 1024 * 1024


def command(code, payload=b"", window=0, length=None):
    return struct.pack("=Qii", window, code, len(payload) if length is None else length) + payload


def app_icon(label, x=DEFAULT_POSITION, y=DEFAULT_POSITION, pixmap=0x200001, select=0, extra=0,
             terminated=True):
    name = label + (b"\0" if terminated else b"")
    body = struct.pack("=iiQQQ", x, y, pixmap, select, extra) + name
    if not terminated:
        return body  # the label runs to the end of the payload
    return body + b"\0" * max(0, 40 + len(label) - len(body))


def event_record(word=3, event_type=4, window=0x400007):
    return struct.pack("=QiQ", word, event_type, window).ljust(8 + 192, b"\0")


greeting = command(CMD_GREETING)
icon = command(CMD_ADD_APP_ICON, app_icon(b"Terminal"), window=0x400001)
session = (greeting + command(CMD_REGISTER, struct.pack("=Q", 0x1F), window=0x400001) + icon +
           command(CMD_MESSAGE, b"hello", window=0x400001) +
           command(CMD_FORWARD_EVENT, event_record(), window=0x400001))

SEEDS = {
    "greeting": b"\0" + greeting,
    "greeting_in_pieces": b"\x03" + greeting,
    "app_icon_label": b"\0" + icon,
    "app_icon_placed": b"\0" + command(CMD_ADD_APP_ICON, app_icon(b"Mail", 10, 20, 5, 6, 7)),
    "app_icon_label_to_the_end":
        b"\0" + command(CMD_ADD_APP_ICON, app_icon(b"NoZeroByteHere", terminated=False)),
    "app_icon_empty_label": b"\0" + command(CMD_ADD_APP_ICON, app_icon(b"")),
    "app_icon_short": b"\0" + command(CMD_ADD_APP_ICON, app_icon(b"")[:39]),
    "session_in_pieces": b"\x07" + session,
    "session_at_once": b"\0" + session,
    "header_cut_short": b"\0" + greeting[:10],
    "payload_cut_short": b"\x05" + icon[:30],
    "negative_length": b"\0" + command(CMD_MESSAGE, b"abc", length=-1),
    "length_above_limit": b"\0" + command(CMD_MESSAGE, b"abc", length=PAYLOAD_LIMIT + 1),
    "length_at_limit": b"\0" + command(CMD_MESSAGE, b"abc", length=PAYLOAD_LIMIT),
}

os.makedirs("corpus/wm_codec_fuzzer", exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join("corpus/wm_codec_fuzzer", name), "wb") as f:
        f.write(data)
