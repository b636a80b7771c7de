#!/usr/bin/env python3
"""Writes XML files in the stored forms the archive reads, using only
python's own codecs and gzip, so the archive is checked against another
writer. Usage: make_xml_fixtures.py OUTDIR [CIPHERED_FILE]"""
import codecs
import gzip
import os
import sys

out = sys.argv[1]
body = '<Root>\r\n<Name>Gr\u00fc\u00dfe</Name>\r\n<Count>42</Count>\r\n</Root>\r\n'


def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


latin1 = ('<?xml version="1.0" encoding="ISO-8859-1" ?>\r\n' + body).encode('latin-1')
utf16 = codecs.BOM_UTF16_LE + ('<?xml version="1.0" encoding="UTF-16" ?>\r\n'
                               + body.replace('</Root>', '<Sym>\u20ac\u4e2d</Sym></Root>')
                               ).encode('utf-16-le')
upper = ('<?XML VERSION="1.0" ENCODING="UTF-8" ?>\r\n' + body).encode('latin-1')
put('latin1.xml', latin1)
put('utf16.xml', utf16)
put('upper.xml', upper)
put('latin1.xml.gz', gzip.compress(latin1, 9))
put('utf16.xml.gz', gzip.compress(utf16, 9))
if len(sys.argv) > 2:
    with open(sys.argv[2], 'rb') as f:
        put('ciphered.xml.gz', gzip.compress(f.read(), 9))
