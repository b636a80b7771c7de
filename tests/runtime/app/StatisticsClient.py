#!/usr/bin/env python3
"""A network client of the runtime written from the wire format alone.

Usage: StatisticsClient.py PORT USER PASSWORD

Connects to 127.0.0.1:PORT, offers no transformers, logs on and prints
"session N". Then, for every line "ask" read from standard input, sends the
run-time statistics request (6003), repeated while the server answers that the
job is still running, and prints one line "item KEY VALUE" per counter and a
line "end". Any failure is printed as "error TEXT" and ends the program.
"""

import socket
import struct
import sys
import time
import xml.etree.ElementTree as ElementTree

MAGIC = b"EIDP"
ROUTE = b"0:0:127.0.0.1:4000"
CLIENT_TYPE = 7781
JOB_RUNNING = 5


def u32(value):
    return struct.pack("<I", value)


def envelope(code, param1, param2, text, reference):
    """The 128-byte request header followed by the text."""
    data = text.encode("latin-1")
    body = bytearray(128)
    body[0:8] = struct.pack("<d", 46000.25)  # creation time
    body[8:12] = u32(reference)
    body[12:16] = u32(0xCAFE0002)
    body[16:20] = u32(1)  # a reply is expected
    body[20:23] = b"MSQ"
    body[88:92] = u32(1)  # state: queued
    body[95] = 125  # priority
    body[104:108] = u32(code)
    body[112:116] = u32(param1)
    body[116:120] = u32(param2)
    body[120:124] = u32(1)  # the reply carries data
    body[124:128] = u32(len(data))
    return bytes(body) + data


def frame(body):
    header = ROUTE + b"\x00\x5a" + u32(0) + u32(0) + u32(3) + b"MSQ"
    return MAGIC + u32(24 + len(header) + len(body)) + u32(0) * 3 + u32(len(header)) + header + body


class Peer:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.reference = 0

    def read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("the server closed the connection")
            data += chunk
        return data

    def negotiate(self):
        self.sock.sendall(MAGIC + u32(24) + u32(0) * 4)
        self.read(24)

    def request(self, code, param2, text, param1=CLIENT_TYPE):
        self.reference += 1
        self.sock.sendall(frame(envelope(code, param1, param2, text, self.reference)))
        prefix = self.read(8)
        if prefix[0:4] != MAGIC:
            raise ValueError("not a station frame")
        (length,) = struct.unpack_from("<I", prefix, 4)
        if length < 24 or length > (1 << 24):
            raise ValueError("frame length %d" % length)
        rest = self.read(length - 8)
        (route,) = struct.unpack_from("<I", rest, 12)
        at = 16 + route
        (result,) = struct.unpack_from("<I", rest, at + 108)
        (size,) = struct.unpack_from("<I", rest, at + 124)
        text = rest[at + 128 : at + 128 + size].decode("latin-1")
        return result, text

    def log_on(self, user, password):
        result, text = self.request(1001, 0, "%s\t%s\t\t\t\t\t\t\t1100" % (user, password))
        if result != 1:
            raise PermissionError("log-on refused (%d)" % result)
        return int(text.split("|")[0])

    def statistics(self, session):
        deadline = time.monotonic() + 20
        while True:
            result, text = self.request(6003, session, "")
            if result != JOB_RUNNING:
                break
            if time.monotonic() > deadline:
                raise TimeoutError("the statistics job did not end")
            time.sleep(0.02)
        if result != 1:
            raise ValueError("statistics answered %d" % result)
        node = ElementTree.fromstring(text[text.find("<node") :])
        return [(item.get("key"), item.get("value")) for item in node.iter("item")]


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    try:
        peer = Peer(port)
        peer.negotiate()
        session = peer.log_on(user, password)
        print("session", session, flush=True)
        for line in sys.stdin:
            if line.strip() != "ask":
                continue
            for key, value in peer.statistics(session):
                print("item", key, value)
            print("end", flush=True)
    except Exception as failure:  # reported to the test, which shows it
        print("error", repr(failure), flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
