#!/usr/bin/env python3
''''exec python3 "$0" "$@" # '''
__doc__ = """Draws the range's sky texture, sky.png: a strip from a pale horizon (the
bottom row) to a deeper blue overhead, with Python's standard library alone:
python3 disc/cities/range/draw_sky.py"""
import argparse
import os
import struct
import zlib

WIDTH, HEIGHT = 4, 16
HORIZON, ZENITH = (196, 214, 232), (70, 120, 190)


def row(y):
    t = y / (HEIGHT - 1)  # 0 at the top row (overhead), 1 at the horizon
    colour = bytes(round(z + (h - z) * t) for z, h in zip(ZENITH, HORIZON))
    return b"\0" + colour * WIDTH


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()
    pixels = b"".join(row(y) for y in range(HEIGHT))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(pixels, 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sky.png"), "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
