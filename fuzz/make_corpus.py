#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

Tiny Y4M streams of every colour space and depth the command takes, with
odd sizes, every interlacing tag, FRAME parameters and full range, whose
frames comb as 3:2 pulldown does; and broken streams. The command target's
files carry three bytes of options before the stream (see command_fuzz.cpp),
a different choice for each file.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

SPACES = {  # name: (chroma width divisor, chroma height divisor, planes, depth)
    "420jpeg": (2, 2, 3, 8), "420mpeg2": (2, 2, 3, 8), "420paldv": (2, 2, 3, 8), "420": (2, 2, 3, 8),
    "422": (2, 1, 3, 8), "444": (1, 1, 3, 8), "mono": (1, 1, 1, 8),
}
# Every layout at every depth above 8.
for depth in (9, 10, 11, 12):
    SPACES["420p%d" % depth] = (2, 2, 3, depth)
    SPACES["422p%d" % depth] = (2, 1, 3, depth)
    SPACES["444p%d" % depth] = (1, 1, 3, depth)
    SPACES["mono%d" % depth] = (1, 1, 1, depth)


def film(n, x, y):
    """A film frame n: a gradient that moves right a little each frame."""
    return (x * 23 + y * 7 + n * 11) % 220 + 16


def frame_bytes(space, width, height, index):
    cw, ch, planes, depth = SPACES[space]
    # 3:2 pulldown: frames 2 and 3 of every five weave fields of two film frames.
    group, k = divmod(index, 5)
    top = group * 4 + [0, 1, 1, 2, 3][k]
    bottom = group * 4 + [0, 1, 2, 2, 3][k]
    def code(value):
        return value << (depth - 8)
    out = bytearray()
    def put(value):
        if depth > 8:
            out.extend(struct.pack("<H", value))
        else:
            out.append(value)
    for y in range(height):
        for x in range(width):
            put(code(film(top if y % 2 == 0 else bottom, x, y)))
    if planes == 3:
        cwidth, cheight = (width + cw - 1) // cw, (height + ch - 1) // ch
        for plane in (0, 1):
            for y in range(cheight):
                for x in range(cwidth):
                    put(code(128 + ((x + y + plane * 3 + index) % 9) - 4))
    return bytes(out)


def stream(space, width, height, frames, tags="", frame_line="FRAME"):
    header = "YUV4MPEG2 W%d H%d F30000:1001 %s C%s\n" % (width, height, tags, space)
    body = b"".join(frame_line.encode() + b"\n" + frame_bytes(space, width, height, i) for i in range(frames))
    return header.replace("  ", " ").encode() + body


def valid_streams():
    yield "420jpeg_8x8_tff", stream("420jpeg", 8, 8, 15, "It A10:11")
    yield "420mpeg2_6x4_bff", stream("420mpeg2", 6, 4, 12, "Ib")
    yield "420paldv_4x6_unstated", stream("420paldv", 4, 6, 11)
    yield "420_5x3_progressive", stream("420", 5, 3, 12, "Ip")
    yield "422_7x5_mixed", stream("422", 7, 5, 12, "Im", "FRAME Ib")
    yield "444_3x4_full_range", stream("444", 3, 4, 10, "It XCOLORRANGE=FULL")
    yield "mono_8x6_tff", stream("mono", 8, 6, 14, "It")
    yield "420p10_4x4_tff", stream("420p10", 4, 4, 10, "It")
    yield "422p9_3x3_bff", stream("422p9", 3, 3, 8, "Ib")
    yield "444p12_2x6_tff", stream("444p12", 2, 6, 8, "It")
    yield "mono10_1x1", stream("mono10", 1, 1, 20, "It")
    yield "420p12_9x2_frame_parameters", stream("420p12", 9, 2, 7, "I?", "FRAME Ixyz")
    yield "420jpeg_1x1_one_frame", stream("420jpeg", 1, 1, 1, "It")
    for depth in (9, 10, 11, 12):
        for layout in ("420p", "422p", "444p", "mono"):
            space = layout + str(depth)
            yield "%s_3x4" % space, stream(space, 3, 4, 6, "It" if depth % 2 else "Ib")
    yield "420jpeg_header_only", stream("420jpeg", 8, 8, 0, "It")


def broken_streams():
    good = stream("420jpeg", 4, 4, 6, "It")
    yield "broken_cut_short", good[:-5]
    yield "broken_frame_line", good.replace(b"FRAME\n", b"FRAMX\n", 2)
    yield "broken_frame_line_unended", good[:good.rfind(b"FRAME") + 3]
    yield "broken_no_width", b"YUV4MPEG2 H4 F30:1 C420jpeg\nFRAME\n" + bytes(24)
    yield "broken_huge_size", b"YUV4MPEG2 W8192 H8192 C444p12\nFRAME\n" + bytes(64)
    yield "broken_colour_space", b"YUV4MPEG2 W4 H4 C411\nFRAME\n" + bytes(24)
    yield "broken_rate", b"YUV4MPEG2 W4 H4 F30000:0 It\nFRAME\n" + bytes(24)
    yield "broken_magic", b"YUV4MPEG W4 H4\nFRAME\n" + bytes(24)
    yield "broken_header_unended", b"YUV4MPEG2 W4 H4 F30:1 It"
    yield "broken_deep_codes", stream("420p10", 2, 2, 1, "It")[:-12] + b"\xff" * 12


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    streams = list(valid_streams()) + list(broken_streams())
    for name, data in streams:
        write(os.path.join(HERE, "corpus", "y4m_reader"), name + ".y4m", data)
    # Options for the command: every rate, both field orders and the header's,
    # each check box and the inversion, statistics, the picture, a pipe.
    for i, (name, data) in enumerate(streams):
        rate = i % 6
        order = (i // 6) % 3
        options = bytes([
            rate | order << 3 | (0x20 if i % 4 == 1 else 0) | (0x40 if i % 3 == 1 else 0) | (0x80 if i % 5 == 2 else 0),
            (i * 3) % 8 | (i % 4) << 3 | (0x20 if i % 2 else 0x40) | (0x80 if i % 3 == 0 else 0),
            (1 if i % 2 else 0) | (2 if i % 3 == 2 else 0),
        ])
        write(os.path.join(HERE, "corpus", "command"), name + ".bin", options + data)


if __name__ == "__main__":
    main()
