"""Decodes an image file with Pillow and writes its pixels as packed B, G, R, A bytes.

usage: dds_pillow.py IN OUT.raw
"""
import sys

from PIL import Image

image = Image.open(sys.argv[1]).convert("RGBA")
r, g, b, a = image.split()
open(sys.argv[2], "wb").write(Image.merge("RGBA", (b, g, r, a)).tobytes())
