#!/usr/bin/env python3
"""Reads an X window dump (xwd) and says how many colours it shows.

Prints "<width>x<height> colours=<n> top-share=<f>" where top-share is the
share of the pixels taken by the most common colour; exits 1 when the dump
cannot be read.
"""
import collections
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    if len(data) < 100:
        return 1
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or width == 0 or height == 0:
        print("unreadable dump: format %d, %d bits" % (pixmap_format, bits_per_pixel))
        return 1
    start = header_size + ncolors * 12
    step = bits_per_pixel // 8
    counts = collections.Counter()
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        for x in range(0, len(row) - step + 1, step):
            pixel = row[x:x + step]
            counts[pixel[:3] if byte_order == 0 else pixel[-3:]] += 1
    total = sum(counts.values())
    if not total:
        return 1
    top = counts.most_common(1)[0][1] / total
    print("%dx%d colours=%d top-share=%.3f" % (width, height, len(counts), top))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
