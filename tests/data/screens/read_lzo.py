#!/usr/bin/env python3
"""Decompresses one stored picture of the image disk cache with python-lzo
(a raw LZO1X block, no header) and writes the bytes out.

read_lzo.py FILE SIZE OUT"""
import sys

import lzo

data = open(sys.argv[1], "rb").read()
pixels = lzo.decompress(data, False, int(sys.argv[2]))
assert len(pixels) == int(sys.argv[2]), "got %d bytes" % len(pixels)
open(sys.argv[3], "wb").write(pixels)
