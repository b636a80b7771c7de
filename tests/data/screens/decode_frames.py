#!/usr/bin/env python3
"""Rebuilds a client's picture from the frames a screen copy sent, with
python-snappy and a zlib-based PNG reader, and writes it as raw B G R bytes.

decode_frames.py WIDTH HEIGHT OUT FRAME...
FRAME is xor:FILE, raw:FILE (8-byte header, one snappy block) or
png:X,Y,FILE (a PNG image placed at X, Y)."""
import struct
import sys
import zlib

import snappy


def png_rgb(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError("bad chunk CRC")
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "expected 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for r in range(height):
        f = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return width, height, rows


def main():
    width, height, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    picture = bytearray(width * height * 3)
    for arg in sys.argv[4:]:
        kind, rest = arg.split(":", 1)
        if kind == "png":
            x, y, name = rest.split(",", 2)
            x, y = int(x), int(y)
            w, h, rows = png_rgb(open(name, "rb").read())
            for r in range(h):
                for c in range(w):
                    o = ((y + r) * width + x + c) * 3
                    red, green, blue = rows[r][c * 3:c * 3 + 3]
                    picture[o:o + 3] = bytes((blue, green, red))
            continue
        data = open(rest, "rb").read()
        x, y, w, h = struct.unpack("<HHHH", data[:8])
        pixels = snappy.uncompress(data[8:])
        assert len(pixels) == w * h * 3, "frame of %d bytes for %dx%d" % (len(pixels), w, h)
        for r in range(h):
            for c in range(w):
                o = ((y + r) * width + x + c) * 3
                i = (r * w + c) * 3
                for k in range(3):
                    if kind == "xor":
                        picture[o + k] = (picture[o + k] - pixels[i + k]) & 0xFF
                    else:
                        picture[o + k] = pixels[i + k]
    open(out, "wb").write(picture)


if __name__ == "__main__":
    main()
