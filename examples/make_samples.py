#!/usr/bin/env python3
"""Writes the sample scenes of this directory (3Script, DXF and OFF).

The files are committed; run this only to regenerate them:
    python3 examples/make_samples.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def num(v):
    """Numbers as Mathematica writes them: 6 digits, a trailing point."""
    if abs(v) < 5e-7:
        v = 0.0
    text = "%.6g" % v
    if "." not in text and "e" not in text:
        text += "."
    return text


def triple(v):
    return " ".join(num(c) for c in v)


def header(lines, box_min, box_max, view=(1.3, -2.4, 2.0),
           lights=(((1, 0, 1), (1, 0, 0)), ((1, 1, 1), (0, 1, 0)),
                   ((0, 1, 1), (0, 0, 1))),
           ambient=(0, 0, 0)):
    lines += ["% Graphics3D objects", "boundingbox", triple(box_min),
              triple(box_max), "viewpoint", triple(view), "ambient",
              triple(ambient), "lightsources"]
    for position, colour in lights:
        lines += [triple(position), triple(colour)]


def write(name, lines):
    with open(os.path.join(HERE, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def surface_3s():
    """sin(x) cos(y) over [-pi, pi]^2 as a grid of quadrilaterals."""
    n = 24
    pi = math.pi
    lines = []
    header(lines, (-pi, -pi, -1), (pi, pi, 1))
    lines += ["surfacecolor", "1. 1. 1."]

    def p(i, j):
        x = -pi + 2 * pi * i / n
        y = -pi + 2 * pi * j / n
        return (x, y, math.sin(x) * math.cos(y))

    for i in range(n):
        for j in range(n):
            lines.append("polygon")
            for a, b in ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)):
                lines.append(triple(p(a, b)))
    write("surface.3s", lines)


def colormesh_3s():
    """A Gaussian bump as a height mesh with one colour per cell."""
    rows, cols = 16, 20
    lines = []
    header(lines, (-2, -2, 0), (2, 2, 1), view=(2.0, -1.5, 1.8))
    lines += ["surfacecolor", "0.9 0.9 0.9"]
    lines.append("colormesh %d %d" % (rows, cols))
    lines.append("% heights, row by row")
    heights = []
    for i in range(rows):
        for j in range(cols):
            x = -2 + 4 * i / (rows - 1)
            y = -2 + 4 * j / (cols - 1)
            z = math.exp(-(x * x + y * y) / 1.5)
            heights.append(z)
            lines.append(num(z))
    lines.append("% cell colours: hue by height")
    for i in range(rows - 1):
        for j in range(cols - 1):
            z = (heights[i * cols + j] + heights[(i + 1) * cols + j + 1]) / 2
            lines.append(triple((z, 0.3 + 0.4 * (1 - z), 1 - z)))
    write("colormesh.3s", lines)


def lines_3s():
    """A helix (gentle bends), a zigzag (sharp bends) and a closed square."""
    lines = []
    header(lines, (-1.2, -1.2, 0), (1.2, 1.2, 2))
    lines += ["color", "1. 0.8 0.2", "line"]
    for k in range(121):
        t = 4 * math.pi * k / 120
        lines.append(triple((math.cos(t), math.sin(t), t / (2 * math.pi))))
    lines += ["color", "0.2 0.6 1.", "line"]
    for k in range(9):
        lines.append(triple((-1 + k * 0.25, 0.8 if k % 2 else -0.8, 0.2)))
    lines += ["color", "0.3 1. 0.3", "line"]
    for x, y in ((-1, -1), (1, -1), (1, 1), (-1, 1), (-1, -1)):
        lines.append(triple((x, y, 2)))
    write("lines.3s", lines)


def points_3s():
    """Points on a sphere, coloured by their position."""
    lines = []
    header(lines, (-1, -1, -1), (1, 1, 1))
    n = 200
    golden = math.pi * (3 - math.sqrt(5))
    for k in range(n):
        z = 1 - 2 * (k + 0.5) / n
        r = math.sqrt(1 - z * z)
        x, y = r * math.cos(golden * k), r * math.sin(golden * k)
        lines += ["color", triple(((x + 1) / 2, (y + 1) / 2, (z + 1) / 2)),
                  "point", triple((x, y, z))]
    write("points.3s", lines)


def lights_3s():
    """A white sphere under coloured lights and a dim blue ambient light."""
    lines = []
    header(lines, (-1, -1, -1), (1, 1, 1), view=(2.4, -1.3, 1.5),
           lights=(((1, 0, 1), (1, 0.2, 0.2)), ((1, 1, 1), (0.2, 1, 0.2)),
                   ((0, 1, 1), (0.2, 0.2, 1)), ((0, 0, 2), (1, 1, 0.6))),
           ambient=(0.1, 0.1, 0.25))
    lines += ["surfacecolor", "1. 1. 1."]
    nu, nv = 24, 12

    def p(i, j):
        phi = 2 * math.pi * i / nu
        theta = math.pi * j / nv
        return (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi),
                math.cos(theta))

    for i in range(nu):
        for j in range(nv):
            corners = [p(i, j), p(i, j + 1), p(i + 1, j + 1), p(i + 1, j)]
            lines.append("polygon")
            lines += [triple(c) for c in corners]
    write("lights.3s", lines)


def cube_dxf():
    """A unit cube of 3DFACEs, one edge as a POLYLINE and a POINT at its centre."""
    out = ["0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009",
           "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"]
    v = [(x, y, z) for z in (0, 1) for y in (0, 1) for x in (0, 1)]
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3),
             (0, 4, 6, 2), (1, 3, 7, 5)]
    for face in faces:
        out += ["0", "3DFACE", "8", "cube"]
        for k, index in enumerate(face):
            for axis in range(3):
                out += [str(10 * (axis + 1) + k), num(v[index][axis])]
    out += ["0", "POLYLINE", "8", "edges", "66", "1", "10", "0.0", "20", "0.0",
            "30", "0.0", "70", "0"]
    for x, y, z in ((0, 0, 1.2), (1, 0, 1.2), (1, 1, 1.2)):
        out += ["0", "VERTEX", "8", "edges", "10", num(x), "20", num(y), "30", num(z)]
    out += ["0", "SEQEND", "0", "POINT", "8", "centre", "10", "0.5", "20", "0.5",
            "30", "0.5", "0", "ENDSEC", "0", "EOF"]
    write("cube.dxf", out)


def surface_off():
    """A saddle z = x y over [-1, 1]^2 as a grid of quadrilaterals."""
    n = 12
    verts = []
    for i in range(n + 1):
        for j in range(n + 1):
            x = -1 + 2 * i / n
            y = -1 + 2 * j / n
            verts.append((x, y, x * y))
    faces = []
    for i in range(n):
        for j in range(n):
            a = i * (n + 1) + j
            faces.append((a, a + n + 1, a + n + 2, a + 1))
    out = ["OFF", "# a saddle z = x y", "%d %d %d" % (len(verts), len(faces), 2 * len(faces) + 2 * n)]
    out += ["%s %s %s" % tuple(num(c) for c in v) for v in verts]
    out += ["4 %d %d %d %d" % f for f in faces]
    write("surface.off", out)


if __name__ == "__main__":
    surface_3s()
    colormesh_3s()
    lines_3s()
    points_3s()
    lights_3s()
    cube_dxf()
    surface_off()
