#!/usr/bin/env python3
"""Checks triangulations against shapely and mapbox_earcut.

Input: blocks "polygon n" followed by n lines "x y", then "triangles m" and 3m lines "x y".
Prints one line per polygon: "<area difference> <our count> <earcut count>".
"""
import sys

import mapbox_earcut
import numpy
from shapely.ops import unary_union
from shapely.geometry import Polygon


def blocks(lines):
    i = 0
    while i < len(lines):
        n = int(lines[i].split()[1])
        poly = [tuple(map(float, l.split())) for l in lines[i + 1:i + 1 + n]]
        i += 1 + n
        m = int(lines[i].split()[1])
        tris = [tuple(map(float, l.split())) for l in lines[i + 1:i + 1 + 3 * m]]
        i += 1 + 3 * m
        yield poly, tris


def main():
    lines = [l for l in open(sys.argv[1]).read().splitlines() if l.strip()]
    for poly, tris in blocks(lines):
        shape = Polygon(poly)
        pieces = [Polygon(tris[k:k + 3]) for k in range(0, len(tris), 3)]
        union = unary_union(pieces)
        difference = union.symmetric_difference(shape).area
        earcut = mapbox_earcut.triangulate_float64(numpy.array(poly, dtype=numpy.float64),
                                                   numpy.array([len(poly)], dtype=numpy.uint32))
        print(f"{difference:.9g} {len(tris) // 3} {len(earcut) // 3}")


if __name__ == "__main__":
    main()
