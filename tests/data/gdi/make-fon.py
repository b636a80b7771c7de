#!/usr/bin/env python3
# Writes shmidig.fon: a Windows bitmap font file (an NE file with two FNT
# font resources) of the family "Shmi Digits", for the font file tests.
# Resource 1: FNT 2.0, 8 pixels high; resource 2: FNT 3.0, 18 pixels high
# (the small glyphs doubled, two rows of internal leading on top).
# Glyphs: space (3 wide), digits and ':' (5 wide, 10 in the large face);
# every other character of 0x20-0x3A is an empty box, the default character.
import struct
import sys

DIGITS = {
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    '7': ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    '8': ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    '9': ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ':': ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
}
BOX = ["11111", "10001", "10001", "10001", "10001", "10001", "11111"]
FIRST, LAST = 0x20, 0x3A
FACE = b"Shmi Digits\0"


def glyph_rows(ch, scale, lead):
    """Rows of '0'/'1' of one glyph: 7 rows (scaled), one empty row below."""
    if ch == ' ':
        rows = ["000"] * 7
    else:
        rows = DIGITS.get(ch, BOX)
    out = ["0" * (len(rows[0]) * scale)] * lead
    for r in rows:
        wide = "".join(c * scale for c in r)
        out += [wide] * scale
    out += ["0" * (len(rows[0]) * scale)] * scale  # the descent
    return out


def fnt(version, scale, lead):
    height = 8 * scale + lead
    ascent = 7 * scale + lead
    new = version == 0x300
    hsize = 148 if new else 118
    esize = 6 if new else 4
    count = LAST - FIRST + 1
    table_at = hsize
    bits_at = table_at + (count + 1) * esize
    glyphs, table = b"", b""
    widths = []
    for code in range(FIRST, LAST + 1):
        rows = glyph_rows(chr(code), scale, lead)
        w = len(rows[0])
        widths.append(w)
        off = bits_at + len(glyphs)
        table += struct.pack("<HI" if new else "<HH", w, off)
        # Column-major: for each 8-pixel column band, every row top to bottom.
        for band in range(0, w, 8):
            for r in rows:
                byte = 0
                for k in range(8):
                    if band + k < w and r[band + k] == "1":
                        byte |= 0x80 >> k
                glyphs += bytes([byte])
    table += struct.pack("<HI" if new else "<HH", 0, bits_at + len(glyphs))  # sentinel
    face_at = bits_at + len(glyphs)
    size = face_at + len(FACE)
    copyright = b"Test font of the Solvane HMI runtime".ljust(60, b"\0")
    hdr = struct.pack(
        "<HI60sHHHHHHHBBBHBHHBHHBBBBHIIIIB",
        version, size, copyright,
        0,                 # raster
        6 * scale,         # points
        96, 96,            # resolutions
        ascent, lead, 0,   # ascent, internal and external leading
        0, 0, 0,           # italic, underline, strike-out
        400,               # weight
        0,                 # ANSI character set
        0, height,         # variable pitch, pixel height
        0x21,              # variable pitch, swiss
        5 * scale, 5 * scale,
        FIRST, LAST,
        ord('!') - FIRST,  # default character (a box)
        0,                 # break character: space
        sum((w + 7) // 8 for w in widths) * 2,
        0, face_at, 0, bits_at, 0)
    if new:
        hdr += struct.pack("<IHHHI16s", 0x0002, 0, 0, 0, 0, b"")  # flags: proportional
    assert len(hdr) == hsize, len(hdr)
    return hdr + table + glyphs + FACE


def ne(resources):
    shift = 4
    align = 1 << shift
    mz = bytearray(64)
    mz[0:2] = b"MZ"
    struct.pack_into("<I", mz, 0x3C, 64)
    ne_size = 64
    res_table_len = 2 + 8 + 12 * len(resources) + 2
    rname = bytes([7]) + b"SHMIDIG" + b"\0\0\0"
    body_at = 64 + ne_size + res_table_len + len(rname) + 4
    body_at = (body_at + align - 1) // align * align
    blobs, infos, at = b"", b"", body_at
    for i, r in enumerate(resources):
        padded = r + b"\0" * (-len(r) % align)
        infos += struct.pack("<HHHHHH", at >> shift, len(padded) >> shift, 0x1C30, 0x8001 + i, 0, 0)
        blobs += padded
        at += len(padded)
    restab = struct.pack("<H", shift) + struct.pack("<HHI", 0x8008, len(resources), 0) + infos + struct.pack("<H", 0)
    hdr = bytearray(ne_size)
    hdr[0:2] = b"NE"
    struct.pack_into("<H", hdr, 0x24, ne_size)                  # resource table
    struct.pack_into("<H", hdr, 0x26, ne_size + len(restab))    # resident names
    struct.pack_into("<H", hdr, 0x28, ne_size + len(restab) + len(rname))  # module references
    struct.pack_into("<H", hdr, 0x2A, ne_size + len(restab) + len(rname))  # imported names
    struct.pack_into("<H", hdr, 0x32, shift)
    struct.pack_into("<H", hdr, 0x34, 1)                        # resource segment count
    struct.pack_into("<B", hdr, 0x36, 2)                        # target: Windows
    head = bytes(mz) + bytes(hdr) + restab + rname
    head += b"\0" * (body_at - len(head))
    return head + blobs


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "shmidig.fon"
    with open(out, "wb") as f:
        f.write(ne([fnt(0x200, 1, 0), fnt(0x300, 2, 2)]))
