#!/usr/bin/python3
"""Builds the icon font faticons_normal.ttf from Font Awesome's glyphs: each code point the interface
draws is mapped to a fitting Font Awesome glyph, and only those glyphs are kept.

usage: make_faticons.py <fontawesome-webfont.ttf> <faticons_normal.ttf>
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# interface code point -> Font Awesome code point
ICONS = {
    0xE016: 0xF053,  # back arrow: chevron-left
    0xE00B: 0xF054,  # forward arrow: chevron-right
    0xE002: 0xF078,  # arrow type 3: chevron-down
    0xE01A: 0xF077,  # arrow type 4: chevron-up
    0xE01B: 0xF00C,  # the current choice: check
    0xE013: 0xF0F6,  # lyric and playlist-item rows: file-text-o
}


def main(source, target):
    font = TTFont(source)
    names = font.getBestCmap()
    glyphs = {icon: names[awesome] for icon, awesome in ICONS.items()}

    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.drop_tables.append("FFTM")
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(set(glyphs.values())))
    subsetter.subset(font)

    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = dict(glyphs)
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
