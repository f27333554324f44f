#!/usr/bin/env python3
"""Writes the views' vector set vesk-icons.dat from the shapes below, in the toolkit's file
format (tools/vector_set_file.py), with --orisca the Orisca editor's set orisca-icons.dat
(kept in app/orisca/resources), or with --zirv the slicer editor's set zirv-icons.dat (kept in
app/zirv/resources; its sheet draws no icon of its own, so the set is empty).
Usage: make_vesk_icons.py [--orisca | --zirv] OUTPUT."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vector_set_file import vector_set  # noqa: E402


def shape(kind, **props):
    return [('type', kind)] + [(k.replace('_', '-'), v) for k, v in props.items()]


def fill(indent, **extra):
    return shape('Fill', indent=indent, **extra)


def plus(size, bar):
    # Two crossed bars centred in a square of the size.
    a = (size - bar) / 2
    return [fill(f'{a:g},0,{a:g},0'), fill(f'0,{a:g},0,{a:g}')]


ICONS = [
    ('add', 16, 16, plus(16, 2)),
    ('add-new', 20, 20, [shape('Circle', width='1.5')] + [fill('9,5,9,5'), fill('5,9,5,9')]),
    ('automation', 20, 20, [fill('0,14,0,4'), shape('TriangleFill', direction='top', indent='2,2,10,8'),
                            shape('TriangleFill', direction='bottom', indent='10,8,2,6')]),
    # Two modules side by side (left to right) and one above the other (top to bottom).
    ('axis-x', 24, 24, [fill('0,4,13,4', corner='2'), fill('13,4,0,4', corner='2')]),
    ('axis-y', 24, 24, [fill('4,0,4,13', corner='2'), fill('4,13,4,0', corner='2')]),
    ('bar', 16, 16, [fill('0,6,0,6', corner='1')]),
    ('camera', 20, 16, [fill('0,3,0,0', corner='2'), fill('6,0,6,12'), shape('Circle', width='1.5', indent='6,6,6,2')]),
    ('double', 20, 16, [shape('Border', width='1.5', indent='0,4,8,0'), shape('Border', width='1.5', indent='8,0,0,4')]),
    ('drag', 16, 16, [fill('0,2,0,12'), fill('0,7,0,7'), fill('0,12,0,2')]),
    ('ins', 16, 16, [fill('7,0,7,0'), shape('TriangleFill', direction='right', indent='0,4,10,4'),
                     shape('TriangleFill', direction='left', indent='10,4,0,4')]),
    ('invert', 16, 16, [shape('TriangleFill', direction='top', indent='0,0,8,4'),
                        shape('TriangleFill', direction='bottom', indent='8,4,0,0')]),
    ('learn', 20, 20, [shape('Circle', width='2'), shape('CircleFill', indent='7')]),
    ('list', 16, 14, [fill('0,0,0,12'), fill('0,6,0,6'), fill('0,12,0,0')]),
    # A shackle whose lower half the body hides.
    ('lock', 16, 16, [shape('Circle', width='2', indent='4,1,4,7'), fill('2,7,2,0', corner='1')]),
    ('play', 16, 16, [shape('TriangleFill', direction='right', indent='3,1,1,1')]),
    ('power', 16, 16, [shape('Circle', width='2', indent='1,2,1,0'), fill('7,0,7,8')]),
    ('rec', 16, 16, [shape('CircleFill', indent='2')]),
    ('remove', 16, 16, [fill('0,7,0,7')]),
    ('sliders', 20, 20, [fill('3,0,15,0'), fill('9,0,9,0'), fill('15,0,3,0'), fill('1,12,13,4'), fill('7,3,7,13'),
                         fill('13,8,1,8')]),
    ('structure-new-fill', 24, 24, [fill('8,0,8,16', corner='2'), fill('0,16,16,0', corner='2'),
                                    fill('16,16,0,0', corner='2'), fill('11,8,11,10'), fill('3,12,3,10')]),
    ('tape', 20, 14, [shape('Circle', width='1.5', indent='0,0,10,0'), shape('Circle', width='1.5', indent='10,0,0,0'),
                      fill('5,12,5,0')]),
    ('thru', 20, 12, [fill('0,5,6,5'), shape('TriangleFill', direction='right', indent='12,0,0,0')]),
    ('warning', 18, 16, [shape('TriangleFill', direction='top'), fill('8,5,8,5', colour='0')]),
    ('xy', 16, 16, [shape('Border', width='1.5'), shape('CircleFill', indent='9,3,3,9')]),
]

ORISCA = [
    # A stop sign: every voice silenced. A ring round the bar: a record's colour is kept, not
    # drawn, so a dark bar over a disc would not show.
    ('panic', 16, 16, [shape('Circle', width='2'), fill('4,7,4,7')]),
    ('list', 16, 16, [fill('0,1,12,11'), fill('5,1,0,11'), fill('0,6,12,6'), fill('5,6,0,6'), fill('0,11,12,1'),
                      fill('5,11,0,1')]),
    # Lanes of a track, with a note on each.
    ('track', 16, 16, [fill('0,2,0,13'), fill('2,5,8,8', corner='1'), fill('0,8,0,7'), fill('8,11,2,2', corner='1')]),
    # A grid of pads, one of them new.
    ('pads-new', 20, 20, [fill('0,0,11,11', corner='1'), fill('11,0,0,11', corner='1'), fill('0,11,11,0', corner='1'),
                          fill('15,11,4,0'), fill('11,15,0,4')]),
]


if __name__ == '__main__':
    arguments = sys.argv[1:]
    entries = ICONS
    if arguments[:1] == ['--orisca']:
        entries, arguments = ORISCA, arguments[1:]
    elif arguments[:1] == ['--zirv']:
        entries, arguments = [], arguments[1:]
    if len(arguments) != 1:
        sys.exit('usage: make_vesk_icons.py [--orisca | --zirv] OUTPUT')
    data = vector_set(entries)
    try:
        with open(arguments[0], 'rb') as old:
            if old.read() == data:
                sys.exit(0)
    except OSError:
        pass
    with open(arguments[0], 'wb') as out:
        out.write(data)
