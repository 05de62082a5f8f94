#!/usr/bin/env python3
"""Draws the program's icon (a rounded square with a white K) and writes it
as a Windows .ico in 16, 24, 32, 48, 64 and 256 pixels. Run it again only to
change the icon; the result is committed as host/windows/resources/kestrum.ico."""
import struct
import sys
import zlib

COLOUR = (0x06, 0x81, 0xAE)  # the program's primary blue
SAMPLES = 4


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def in_letter(x, y):
    stroke = 0.065
    strokes = [(0.34, 0.25, 0.34, 0.75), (0.36, 0.52, 0.66, 0.25), (0.45, 0.45, 0.68, 0.75)]
    return any(distance_to_segment(x, y, *s) <= stroke for s in strokes)


def pixels(size):
    rows = []
    for row in range(size):
        line = []
        for column in range(size):
            cover = letter = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (column + (sx + 0.5) / SAMPLES) / size
                    y = (row + (sy + 0.5) / SAMPLES) / size
                    if inside_rounded_square(x, y, 0.2):
                        cover += 1
                        if in_letter(x, y):
                            letter += 1
            total = SAMPLES * SAMPLES
            alpha = round(255 * cover / total)
            mix = letter / cover if cover else 0
            r, g, b = (round(c * (1 - mix) + 255 * mix) for c in COLOUR)
            line.append((b, g, r, alpha))
        rows.append(line)
    return rows


def dib(size):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for line in reversed(pixels(size)):  # bottom-up rows
        for pixel in line:
            body += bytes(pixel)
    mask_row = ((size + 31) // 32) * 4
    body += bytes(mask_row * size)  # the alpha channel decides; the mask is clear
    return header + bytes(body)


def png(size):
    # Large sizes are stored as PNG, which every Windows since Vista reads.
    raw = bytearray()
    for line in pixels(size):
        raw.append(0)
        for b, g, r, a in line:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main(target):
    sizes = [16, 24, 32, 48, 64, 256]
    images = [png(s) if s >= 256 else dib(s) for s in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(target, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'host/windows/resources/kestrum.ico')
