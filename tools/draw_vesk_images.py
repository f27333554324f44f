#!/usr/bin/env python3
"""Draws the views' pictures into app/views/resources (kept in the tree): vesk-images.png,
256 x 128 RGBA at pixel density 2 (frames FX 0,0,24,24, Config 24,0,24,24, Layer 0,28,28,32,
Sequence 32,28,32,32), and mixer.png, 128 x 128 RGBA (the mixer's channel frames).
Run with Debian's python3 and python3-pil: python3 tools/draw_vesk_images.py"""
import os

from PIL import Image, ImageDraw

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'app', 'views', 'resources')
WHITE = (255, 255, 255, 255)


def vesk_images():
    img = Image.new('RGBA', (256, 128), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # FX: a wave through its cell.
    d.line([(2, 12), (6, 4), (12, 20), (18, 4), (22, 12)], fill=WHITE, width=2)
    # Config: a cog, a ring with four teeth.
    d.ellipse([28, 4, 44, 20], outline=WHITE, width=3)
    for box in ([34, 0, 38, 5], [34, 19, 38, 24], [24, 10, 29, 14], [43, 10, 48, 14]):
        d.rectangle(box, fill=WHITE)
    # Layer: three stacked plates.
    for i in range(3):
        d.rectangle([3, 32 + 9 * i, 24, 37 + 9 * i], fill=WHITE)
    # Sequence: a step grid.
    for i in range(4):
        h = 8 + 5 * i
        d.rectangle([34 + 7 * i, 58 - h, 38 + 7 * i, 58], fill=WHITE)
    img.save(os.path.join(HERE, 'vesk-images.png'))


def mixer():
    img = Image.new('RGBA', (128, 128), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 63, 0], fill=(48, 48, 48, 255))                       # Background 0,0,64,1
    d.rectangle([0, 1, 63, 100], fill=(36, 36, 36, 255), outline=(72, 72, 72, 255))  # Frame 0,1,64,100
    d.rectangle([0, 101, 63, 103], fill=(200, 200, 200, 255))                # Handle 0,101,64,3
    d.rectangle([64, 0, 64, 26], fill=(48, 48, 48, 255))                     # CompactBackground 64,0,1,27
    d.rectangle([65, 0, 68, 26], fill=(72, 72, 72, 255))                     # CompactFrameL 65,0,4,27
    d.rectangle([69, 0, 72, 26], fill=(36, 36, 36, 255))                     # CompactFrame 69,0,4,27
    d.rectangle([73, 0, 76, 26], fill=(72, 72, 72, 255))                     # CompactFrameR 73,0,4,27
    img.save(os.path.join(HERE, 'mixer.png'))


if __name__ == '__main__':
    vesk_images()
    mixer()
