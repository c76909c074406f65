"""Writes the built-in glyph table of glyph recognition as a C++ source.

The capitals A to Z and the digits 0 to 9 in 13 upright typefaces from Debian's font packages,
each face drawn at the size that makes its capital A about 45 pixels tall, thresholded to 1 bit
and cropped tight to the ink. Records laid end to end, no header: the character (one ASCII
byte), width and height (16-bit little-endian), then the bitmap row by row, 8 pixels a byte,
the first pixel in the most significant bit, 1 for ink.
Usage: python3 glyph_table.py FONT_DIR OUT.cpp
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

FACES = [
    "liberation/LiberationSans-Regular.ttf",
    "liberation/LiberationSans-Bold.ttf",
    "liberation/LiberationSerif-Regular.ttf",
    "liberation/LiberationSerif-Bold.ttf",
    "liberation/LiberationMono-Regular.ttf",
    "liberation/LiberationMono-Bold.ttf",
    "liberation/LiberationSansNarrow-Regular.ttf",
    "liberation/LiberationSansNarrow-Bold.ttf",
    "dejavu/DejaVuSans.ttf",
    "dejavu/DejaVuSans-Bold.ttf",
    "dejavu/DejaVuSerif.ttf",
    "dejavu/DejaVuSerif-Bold.ttf",
    "dejavu/DejaVuSansMono.ttf",
]
CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
CAPITAL_HEIGHT = 45
INK_LEVEL = 128


def ink(font, ch):
    """The thresholded glyph as rows of 0/1, cropped tight to its ink."""
    size = font.size * 3
    image = Image.new("L", (size, size), 0)
    ImageDraw.Draw(image).text((font.size, font.size // 2), ch, font=font, fill=255)
    image = image.point(lambda v: 255 if v >= INK_LEVEL else 0)
    box = image.getbbox()
    if box is None:
        sys.exit("glyph_table.py: %r has no ink in %s" % (ch, font.path))
    image = image.crop(box)
    w, h = image.size
    data = image.tobytes()
    return w, h, [[1 if data[y * w + x] else 0 for x in range(w)] for y in range(h)]


def face_at_capital_height(path):
    size = CAPITAL_HEIGHT
    for _ in range(8):
        font = ImageFont.truetype(path, size)
        h = ink(font, "A")[1]
        if h == CAPITAL_HEIGHT:
            break
        size = max(8, size + (CAPITAL_HEIGHT - h))
    return ImageFont.truetype(path, size)


def record(ch, w, h, rows):
    out = bytearray([ord(ch), w & 0xFF, w >> 8, h & 0xFF, h >> 8])
    bits = [b for row in rows for b in row]
    for i in range(0, len(bits), 8):
        chunk = bits[i:i + 8] + [0] * (8 - len(bits[i:i + 8]))
        value = 0
        for b in chunk:
            value = (value << 1) | b
        out.append(value)
    return out


def main():
    font_dir, out_path = sys.argv[1], sys.argv[2]
    table = bytearray()
    for face in FACES:
        font = face_at_capital_height(os.path.join(font_dir, face))
        for ch in CHARACTERS:
            table += record(ch, *ink(font, ch))
    lines = [
        "// Written by glyph_table.py at build time from Debian's fonts.",
        '#include "glyphs/glyph_table.h"',
        "namespace talvoro::glyphs {",
        "const std::uint8_t kGlyphTable[] = {",
    ]
    for i in range(0, len(table), 24):
        lines.append("    " + ", ".join(str(b) for b in table[i:i + 24]) + ",")
    lines += ["};", "const std::size_t kGlyphTableSize = sizeof(kGlyphTable);", "}  // namespace talvoro::glyphs"]
    with open(out_path, "w") as out:
        out.write("\n".join(lines) + "\n")


main()
