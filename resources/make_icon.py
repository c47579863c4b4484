#!/usr/bin/env python3
# Draws the Notavero badge (round Italian tricolour) and writes
# notavero.ico and notavero-256.png next to this script.
#
#   python3 resources/make_icon.py
#
# Standard library only; output is byte-for-byte reproducible, so the
# committed .ico never needs regenerating in CI.
import math
import os
import struct
import zlib

SIZES = (256, 128, 96, 72, 64, 48, 32, 24, 16)
PNG_SIZES = (256,)  # Windows Vista+ reads these as PNG; smaller ones stay DIB for old loaders

GREEN = (0x00, 0x92, 0x46)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xCE, 0x2B, 0x37)
# Darkened band colours for the rim, so the white band still has an edge on white backgrounds.
RIM_SHADE = 0.68

SUB = 16  # subsamples per axis on pixels that straddle an edge


def geometry(size):
    c = size / 2.0
    radius = c - max(0.5, size / 64.0)
    rim = max(1.0, size / 40.0)
    return c, radius, rim


def shade(col):
    return tuple(v * RIM_SHADE for v in col)


def band_cuts(c, radius):
    # Whole-pixel cuts keep the bands crisp at 16 px; every size is even,
    # so the centre sits on a pixel boundary and the bands stay symmetric.
    half_white = round(radius / 3.0)
    return (c - half_white, c + half_white)


def band(x, cuts):
    if x < cuts[0]:
        return 0
    if x < cuts[1]:
        return 1
    return 2


def render(size):
    """Return straight-alpha RGBA rows, top row first."""
    c, radius, rim = geometry(size)
    inner = radius - rim
    fills = (GREEN, WHITE, RED)
    rims = tuple(shade(f) for f in fills)
    cuts = band_cuts(c, radius)

    def sample(x, y):
        # premultiplied (r, g, b, a) for one point
        d = math.hypot(x - c, y - c)
        if d > radius:
            return None
        b = band(x, cuts)
        return rims[b] if d > inner else fills[b]

    def region(d):
        return 0 if d > radius else (1 if d > inner else 2)

    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            # Nearest and farthest points of the pixel square from the centre:
            # if both fall in the same ring and no band cut crosses the pixel,
            # the whole pixel has one colour and needs no subsampling.
            nx = min(max(c, px), px + 1) - c
            ny = min(max(c, py), py + 1) - c
            fx = max(abs(px - c), abs(px + 1 - c))
            fy = max(abs(py - c), abs(py + 1 - c))
            dmin = math.hypot(nx, ny)
            dmax = math.hypot(fx, fy)
            crosses = any(px < k < px + 1 for k in cuts)
            if region(dmin) == region(dmax) and not crosses:
                col = sample(px + 0.5, py + 0.5)
                if col is None:
                    row += b"\0\0\0\0"
                else:
                    row += bytes((round(col[0]), round(col[1]), round(col[2]), 255))
                continue
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(SUB):
                y = py + (sy + 0.5) / SUB
                for sx in range(SUB):
                    col = sample(px + (sx + 0.5) / SUB, y)
                    if col is not None:
                        hits += 1
                        acc[0] += col[0]
                        acc[1] += col[1]
                        acc[2] += col[2]
            if hits == 0:
                row += b"\0\0\0\0"
                continue
            alpha = round(255.0 * hits / (SUB * SUB))
            if alpha == 0:
                row += b"\0\0\0\0"
                continue
            row += bytes((round(acc[0] / hits), round(acc[1] / hits),
                          round(acc[2] / hits), alpha))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(size, rows):
    xor = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for r in reversed(rows):  # DIBs are stored bottom-up
        bits = bytearray(mask_stride)
        for x in range(size):
            red, green, blue, a = r[4 * x:4 * x + 4]
            xor += bytes((blue, green, red, a))
            if a == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        data += blob
    return out + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in SIZES:
        rows = render(size)
        if size in PNG_SIZES:
            blob = png(size, rows)
            with open(os.path.join(here, "notavero-%d.png" % size), "wb") as f:
                f.write(blob)
        else:
            blob = dib(size, rows)
        images.append((size, blob))
    with open(os.path.join(here, "notavero.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
