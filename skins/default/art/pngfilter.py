#!/usr/bin/env python3
"""Rewrites PNG files so that they decode with less work, pixel for pixel the same.

The Paeth row filter that the drawing tools choose for most rows is the dearest
to undo; each row is written again with the cheapest of the None, Sub and Up
filters that packs best, at zlib's highest level. Every other chunk stays as
it was; interlaced files are left alone.

With --store (the pictures of a skin folder, read from disk at start-up) the
rows are written unfiltered in stored, uncompressed zlib blocks, and the gAMA
and cHRM chunks that the drawing tools add are dropped: the program draws
pictures as they are, and a file without them is read by its own plain
reader, which costs a fraction of the PNG library's work. The files grow
(a 165 x 320 picture to 160 KB).

    pngfilter.py [--store] FILE...
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunks(data):
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def unfilter(raw, stride, height, bpp):
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, row = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + ((a + b) >> 1)) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prev = row
    return rows


def refilter(rows, bpp):
    out, prev = bytearray(), bytes(len(rows[0]))
    for row in rows:
        n = len(row)
        options = {
            0: row,
            1: bytes((row[x] - (row[x - bpp] if x >= bpp else 0)) & 255 for x in range(n)),
            2: bytes((row[x] - prev[x]) & 255 for x in range(n)),
        }
        # The usual heuristic: the smallest sum of the bytes taken as signed.
        best = min(options, key=lambda k: sum(v if v < 128 else 256 - v for v in options[k]))
        out += bytes([best]) + options[best]
        prev = row
    return bytes(out)


def rewrite(path, store=False):
    data = open(path, "rb").read()
    parts = list(chunks(data))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", parts[0][1])
    if interlace:
        return False
    bits = CHANNELS[colour] * depth
    bpp, stride = max(1, bits // 8), (width * bits + 7) // 8
    rows = unfilter(zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT")), stride, height, bpp)
    if store:
        packed = zlib.compress(b"".join(b"\0" + row for row in rows), 0)
    else:
        packed = zlib.compress(refilter(rows, bpp), 9)
    out, written = bytearray(data[:8]), False
    for kind, body in parts:
        if store and kind in (b"gAMA", b"cHRM"):
            continue
        if kind != b"IDAT":
            out += chunk(kind, body)
        elif not written:
            out += chunk(b"IDAT", packed)
            written = True
    open(path, "wb").write(bytes(out))
    return True


if __name__ == "__main__":
    names = sys.argv[1:]
    stored = "--store" in names
    for name in names:
        if name != "--store":
            rewrite(name, stored)
