#!/usr/bin/env python3
''''exec python3 "$0" "$@" # '''
__doc__ = """Draws the sample disc's overlay pictures (global/overlay/*.png) and save
icons (global/icons/*.png) with nothing but the standard library, so that any
machine can draw them again: python3 disc/global/draw_pictures.py

Each picture is then baked by texbake or tplbake (see disc/README.md). The
letters are a 5 by 7 pixel font drawn here, scaled by whole pixels."""

import argparse
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Five columns by seven rows, '#' for ink.
GLYPHS = {
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
}

CLEAR = (0, 0, 0, 0)
# The middle of the title's emblem: a test finds the centre panel by it.
EMBLEM_MIDDLE = (255, 220, 60, 255)
DARK = (20, 34, 64, 255)
GOLD = (230, 180, 40, 255)
WHITE = (255, 255, 255, 255)


class Picture:
    def __init__(self, width, height, fill=CLEAR):
        self.width, self.height = width, height
        self.px = [list(fill) for _ in range(width * height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y * self.width + x] = list(colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, colour)

    def text(self, x, y, s, scale, colour):
        for i, ch in enumerate(s):
            glyph = GLYPHS.get(ch)
            for row in range(7):
                for col in range(5):
                    if glyph and glyph[row][col] == "#":
                        self.rect(x + (i * 6 + col) * scale, y + row * scale, x + (i * 6 + col + 1) * scale,
                                  y + (row + 1) * scale, colour)

    def text_centred(self, cy, s, scale, colour):
        w = (len(s) * 6 - 1) * scale
        self.text((self.width - w) // 2, cy - 7 * scale // 2, s, scale, colour)

    def ring(self, cx, cy, r0, r1, colour, keep=lambda a: True):
        for y in range(self.height):
            for x in range(self.width):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r0 <= d < r1 and keep(math.atan2(y + 0.5 - cy, x + 0.5 - cx)):
                    self.set(x, y, colour)

    def save(self, path):
        raw = b"".join(b"\0" + bytes(c for p in self.px[y * self.width:(y + 1) * self.width] for c in p)
                       for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def title_band(top):
    # Each band is stretched over half the screen, from its outer edge (a
    # sixteenth into the picture) to the middle: a dark letterbox strip with
    # a gold rim at the edge, clear over the world behind. The bottom strip
    # is the taller: the title's prompt and its hint stand on it, where the
    # light floor would wash the thin letters out.
    p = Picture(64, 16)
    dark, edge = (20, 34, 64, 255), (230, 180, 40, 255)
    if top:
        p.rect(0, 0, 64, 3, dark)
        p.rect(0, 3, 64, 4, edge)
    else:
        p.rect(0, 9, 64, 16, dark)
        p.rect(0, 8, 64, 9, edge)
    return p


def named_panel(width, height, rim, name_y, name_scale, range_y, range_scale):
    # The game's name over "RANGE" on a dark panel with gold rims above and
    # below.
    p = Picture(width, height, DARK)
    p.rect(0, 0, width, rim, GOLD)
    p.rect(0, height - rim, width, height, GOLD)
    p.text_centred(name_y, "BRASHWING", name_scale, WHITE)
    p.text_centred(range_y, "RANGE", range_scale, GOLD)
    return p


def title_centre():
    # The named panel with its emblem between the two words: a target with
    # a wing of gold either side, its bull's-eye at the panel's very middle.
    p = named_panel(128, 64, 2, 12, 2, 52, 2)
    for side in (-1, 1):
        for i in range(24):
            x = 64 + side * (12 + i)
            half = 2 - i // 10
            p.rect(x, 32 - half, x + 1, 32 + half, GOLD)
    p.ring(64, 32, 8, 10.5, WHITE)
    p.ring(64, 32, 4, 6.5, (220, 40, 40, 255))
    p.ring(64, 32, 0, 2.5, EMBLEM_MIDDLE)
    return p


def menu_dim():
    # Stretched over the whole screen behind a menu: black, half see-through.
    return Picture(4, 4, (0, 0, 0, 150))


def menu_panel():
    # Stretched behind a menu's lines: the title's dark blue, opaque, so that
    # nothing of the range shows through between the lines, with the gold
    # rims above and below.
    p = Picture(32, 32, (20, 34, 64, 255))
    p.rect(0, 0, 32, 1, GOLD)
    p.rect(0, 31, 32, 32, GOLD)
    return p


def load_icon():
    p = Picture(32, 32)
    p.ring(16, 16, 9, 14, (255, 255, 255, 255), lambda a: a < 1.5)
    p.ring(16, 16, 9, 14, (120, 140, 170, 255), lambda a: a >= 1.5)
    return p


def cursor(player):
    # An arrow pointing up and left, white so that the player's colour
    # tints it, with the player's number in its tail.
    p = Picture(32, 32)
    for y in range(24):
        for x in range(y // 2 + 1 + y // 3):
            p.set(x + 1, y + 1, (40, 40, 40, 255))
    for y in range(1, 22):
        for x in range(1, y // 2 + y // 3):
            p.set(x + 1, y + 1, (255, 255, 255, 255))
    p.text(16, 22, str(player), 1, (40, 40, 40, 255))
    return p


def reticle():
    # White, so that the launcher's "color" tints it, over a dark rim that
    # keeps it apart from whatever it lands on.
    p = Picture(32, 32)
    rim, white = (0, 0, 0, 255), (255, 255, 255, 255)
    for colour, grow in ((rim, 1), (white, 0)):
        p.ring(16, 16, 11 - grow, 14 + grow, colour)
        p.rect(15 - grow, 0, 17 + grow, 10 + grow, colour)
        p.rect(15 - grow, 22 - grow, 17 + grow, 32, colour)
        p.rect(0, 15 - grow, 10 + grow, 17 + grow, colour)
        p.rect(22 - grow, 15 - grow, 32, 17 + grow, colour)
    p.rect(14, 14, 18, 18, rim)
    p.rect(15, 15, 17, 17, white)
    return p


def digit_strip():
    # Eleven cells of 16 by 16 down the strip: a blank, then 0 to 9.
    cell = 16
    p = Picture(cell, cell * 11, (16, 24, 48, 255))
    for d in range(10):
        p.text(3, (d + 1) * cell + 1, str(d), 2, (255, 220, 60, 255))
    return p


def score_frame():
    # Drawn over each digit window: a rim, clear inside so the digit shows.
    p = Picture(16, 16)
    rim = (230, 180, 40, 255)
    p.rect(0, 0, 16, 1, rim)
    p.rect(0, 15, 16, 16, rim)
    p.rect(0, 0, 1, 16, rim)
    p.rect(15, 0, 16, 16, rim)
    return p


def banner():
    # The save's banner, 192 by 64 as the console shows it.
    return named_panel(192, 64, 3, 22, 3, 46, 2)


def save_icon():
    # The save's icon, 48 by 48: a target.
    p = Picture(48, 48, (20, 34, 64, 255))
    for r0, r1, colour in ((18, 22, (255, 255, 255, 255)), (12, 16, (220, 40, 40, 255)), (0, 8, (255, 220, 60, 255))):
        p.ring(24, 24, r0, r1, colour)
    return p


def main():
    argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()
    overlay = os.path.join(HERE, "overlay")
    icons = os.path.join(HERE, "icons")
    os.makedirs(overlay, exist_ok=True)
    os.makedirs(icons, exist_ok=True)
    pictures = {
        os.path.join(overlay, "title_top.png"): title_band(True),
        os.path.join(overlay, "title_bottom.png"): title_band(False),
        os.path.join(overlay, "title_centre.png"): title_centre(),
        os.path.join(overlay, "load_icon.png"): load_icon(),
        os.path.join(overlay, "menu_dim.png"): menu_dim(),
        os.path.join(overlay, "menu_panel.png"): menu_panel(),
        os.path.join(overlay, "reticle.png"): reticle(),
        os.path.join(overlay, "score_digits.png"): digit_strip(),
        os.path.join(overlay, "score_frame.png"): score_frame(),
        os.path.join(icons, "wii_banner.png"): banner(),
        os.path.join(icons, "wii_icons.png"): save_icon(),
    }
    for player in range(1, 5):
        pictures[os.path.join(overlay, "cursor_%d.png" % player)] = cursor(player)
    for path, picture in pictures.items():
        picture.save(path)


if __name__ == "__main__":
    main()
