#!/usr/bin/env python3
"""Draws the program icon and writes res/tarnwick.ico: the icon group MAINICON
with 48x48, 32x32 and 16x16 images of 32 bits per pixel (BGRA with an alpha
channel, plus the 1-bit mask older systems read).

The picture: a blue tile holding a small photograph (sky, sun and a green
hill), the media Tarnwick takes out of a project. Shapes are described in
coordinates from 0 to 1 and sampled 4x4 times per pixel, so every size is
drawn from the same description with smooth edges. Standard library only;
the output is the same on every run.

    python3 scripts/make-icon.py [OUTPUT.ico]
"""
import math
import struct
import sys
from pathlib import Path

SIZES = (48, 32, 16)
SAMPLES = 4  # per pixel and axis


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def tile_colour(x, y):
    # Diagonal gradient, light at the top left.
    t = (x + y) / 2
    light, dark = (0x3A, 0x9F, 0xD0), (0x14, 0x4E, 0x78)
    return tuple(round(a + (b - a) * t) for a, b in zip(light, dark))


tile = rounded_rect(0.03, 0.03, 0.97, 0.97, 0.2)
tile_edge = lambda x, y: tile(x, y) and not rounded_rect(0.07, 0.07, 0.93, 0.93, 0.17)(x, y)
card = rounded_rect(0.17, 0.2, 0.83, 0.8, 0.05)
sky = rect(0.24, 0.27, 0.76, 0.73)
sun = circle(0.63, 0.42, 0.085)
hill = lambda x, y: sky(x, y) and circle(0.38, 0.98, 0.36)(x, y)
far_hill = lambda x, y: sky(x, y) and circle(0.78, 0.95, 0.28)(x, y)

# Painted in this order; a later layer covers an earlier one.
LAYERS = (
    (tile, tile_colour),
    (tile_edge, lambda x, y: (0x10, 0x3C, 0x5C)),
    (card, lambda x, y: (0xF7, 0xF5, 0xEE)),
    (sky, lambda x, y: (0x9C, 0xD4, 0xF2)),
    (sun, lambda x, y: (0xFF, 0xC8, 0x2E)),
    (far_hill, lambda x, y: (0x6D, 0xB8, 0x5A)),
    (hill, lambda x, y: (0x2F, 0x8F, 0x3E)),
)


def pixel(px, py, size):
    """Averages the samples of one pixel; returns (r, g, b, a) with straight alpha."""
    red = green = blue = covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            colour = None
            for inside, paint in LAYERS:
                if inside(x, y):
                    colour = paint(x, y)
            if colour is not None:
                red += colour[0]
                green += colour[1]
                blue += colour[2]
                covered += 1
    if covered == 0:
        return 0, 0, 0, 0
    alpha = round(255 * covered / SAMPLES ** 2)
    return round(red / covered), round(green / covered), round(blue / covered), alpha


def icon_image(size):
    """One image in the icon's format: BITMAPINFOHEADER (height doubled for the
    mask), BGRA rows bottom-up, then the AND mask (1 = transparent), rows
    padded to 32 bits, also bottom-up."""
    rows = [[pixel(x, y, size) for x in range(size)] for y in range(size)]
    colour = bytearray()
    mask = bytearray()
    mask_stride = math.ceil(size / 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def icon_file(sizes):
    images = [icon_image(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    default = Path(__file__).resolve().parent.parent / "res" / "tarnwick.ico"
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else default
    output.write_bytes(icon_file(SIZES))
    print(f"wrote {output}")


if __name__ == "__main__":
    main()
