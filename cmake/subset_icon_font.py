#!/usr/bin/env python3
"""Keeps the glyphs of an icon font that the program draws and gives the font a family name of its
own, so that the font the program carries is never mistaken for a copy of the same font that is
installed on the system (which may come in a format that is slow to open).

subset_icon_font.py <font> <code points, hexadecimal, comma-separated> <family> <output>
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

source, code_points, family, output = sys.argv[1:5]
font = TTFont(source)
subsetter = subset.Subsetter(subset.Options())
subsetter.populate(unicodes=[int(point, 16) for point in code_points.split(",")])
subsetter.subset(font)
for record in font["name"].names:
    if record.nameID in (1, 4, 16):
        record.string = family
    elif record.nameID == 6:
        record.string = family.replace(" ", "") + "-Regular"
font.save(output)
