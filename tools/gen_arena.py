#!/usr/bin/env python3
"""Writes the sample arena level: data/map/arena/arena.x (text .x) and its
textures beside it.

    python3 tools/gen_arena.py [data folder]

An 80 x 80 floor at y = 0 with a sunken pit in the middle (floor at y = -3),
walls 12 high round it, two raised corner platforms with ramps up to them,
four pillars and two crates, and a ceiling on the walls' tops that closes
the arena above: its material is pure magenta, which the renderer never
draws, so it only stops bodies, bombs and shots. The other five materials
each have their own texture. Every face looks into the playable space
(clockwise seen from the front, so the renderer's back-face culling keeps
it). Run it again after changing it
and commit the output.
"""
import os
import struct
import sys
import zlib

FLOOR, WALL, RAMP, PILLAR, PIT, CEILING = range(6)
MATERIALS = [
    # name, diffuse colour, texture
    ("floor", (1.0, 1.0, 1.0), True),
    ("wall", (1.0, 1.0, 1.0), True),
    ("ramp", (1.0, 1.0, 1.0), True),
    ("pillar", (1.0, 1.0, 1.0), True),
    ("pit", (1.0, 1.0, 1.0), True),
    ("ceiling", (1.0, 0.0, 1.0), False),  # collision only
]

HALF = 40.0       # the floor runs from -HALF to HALF on x and z
CELL = 8.0        # floor and wall cells
WALL_HEIGHT = 12.0
PIT_HALF = 8.0
PIT_DEPTH = -3.0
PLATFORM = (24.0, 40.0)  # the corner platforms span this on x and z (mirrored for the second)
PLATFORM_TOP = 4.0


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def normalize(v):
    n = dot(v, v) ** 0.5
    return (v[0] / n, v[1] / n, v[2] / n) if n else v


class Level:
    def __init__(self):
        self.vertices = []   # (position, normal, uv)
        self.faces = []      # (i0, i1, i2)
        self.materials = []  # one per face

    def polygon(self, points, uvs, material, facing):
        """A flat convex polygon (fan from the first point) whose faces
        look along `facing`."""
        n = normalize(cross(sub(points[1], points[0]), sub(points[2], points[0])))
        if dot(n, facing) < 0:
            points = [points[0]] + points[:0:-1]
            uvs = [uvs[0]] + uvs[:0:-1]
            n = (-n[0], -n[1], -n[2])
        base = len(self.vertices)
        for p, uv in zip(points, uvs):
            self.vertices.append((p, n, uv))
        for i in range(1, len(points) - 1):
            self.faces.append((base, base + i, base + i + 1))
            self.materials.append(material)

    def quad_xz(self, x0, z0, x1, z1, y, material, up=True):
        pts = [(x0, y, z0), (x1, y, z0), (x1, y, z1), (x0, y, z1)]
        uvs = [(p[0] / CELL, p[2] / CELL) for p in pts]
        self.polygon(pts, uvs, material, (0, 1 if up else -1, 0))

    def wall_x(self, x, z0, z1, y0, y1, material, facing_x):
        """A wall in the plane x = const, spanning z0..z1 and y0..y1."""
        pts = [(x, y0, z0), (x, y0, z1), (x, y1, z1), (x, y1, z0)]
        uvs = [(p[2] / CELL, -p[1] / CELL) for p in pts]
        self.polygon(pts, uvs, material, (facing_x, 0, 0))

    def wall_z(self, z, x0, x1, y0, y1, material, facing_z):
        pts = [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]
        uvs = [(p[0] / CELL, -p[1] / CELL) for p in pts]
        self.polygon(pts, uvs, material, (0, 0, facing_z))

    def box(self, x0, z0, x1, z1, y0, y1, material, top=True):
        """The four sides (and the top) of a block standing on the floor."""
        self.wall_x(x0, z0, z1, y0, y1, material, -1)
        self.wall_x(x1, z0, z1, y0, y1, material, 1)
        self.wall_z(z0, x0, x1, y0, y1, material, -1)
        self.wall_z(z1, x0, x1, y0, y1, material, 1)
        if top:
            self.quad_xz(x0, z0, x1, z1, y1, material)


def in_platform(x, z):
    lo, hi = PLATFORM
    return (lo <= x < hi and lo <= z < hi) or (-hi <= x < -lo and -hi <= z < -lo)


def build():
    lv = Level()
    steps = int(2 * HALF / CELL)
    # Floor cells, leaving out the pit and the cells under the platforms.
    for i in range(steps):
        for j in range(steps):
            x0, z0 = -HALF + i * CELL, -HALF + j * CELL
            x1, z1 = x0 + CELL, z0 + CELL
            if -PIT_HALF <= x0 < PIT_HALF and -PIT_HALF <= z0 < PIT_HALF:
                continue
            if in_platform(x0, z0):
                continue
            lv.quad_xz(x0, z0, x1, z1, 0.0, FLOOR)
    # The pit: its floor and its four sides, looking into it.
    n = int(2 * PIT_HALF / CELL)
    for i in range(n):
        for j in range(n):
            x0, z0 = -PIT_HALF + i * CELL, -PIT_HALF + j * CELL
            lv.quad_xz(x0, z0, x0 + CELL, z0 + CELL, PIT_DEPTH, PIT)
        a0 = -PIT_HALF + i * CELL
        lv.wall_x(-PIT_HALF, a0, a0 + CELL, PIT_DEPTH, 0.0, PIT, 1)
        lv.wall_x(PIT_HALF, a0, a0 + CELL, PIT_DEPTH, 0.0, PIT, -1)
        lv.wall_z(-PIT_HALF, a0, a0 + CELL, PIT_DEPTH, 0.0, PIT, 1)
        lv.wall_z(PIT_HALF, a0, a0 + CELL, PIT_DEPTH, 0.0, PIT, -1)
    # Boundary walls, looking inwards.
    for i in range(steps):
        a0 = -HALF + i * CELL
        lv.wall_x(-HALF, a0, a0 + CELL, 0.0, WALL_HEIGHT, WALL, 1)
        lv.wall_x(HALF, a0, a0 + CELL, 0.0, WALL_HEIGHT, WALL, -1)
        lv.wall_z(-HALF, a0, a0 + CELL, 0.0, WALL_HEIGHT, WALL, 1)
        lv.wall_z(HALF, a0, a0 + CELL, 0.0, WALL_HEIGHT, WALL, -1)
    # The ceiling on the walls' tops, looking down, in the floor's cells.
    for i in range(steps):
        for j in range(steps):
            x0, z0 = -HALF + i * CELL, -HALF + j * CELL
            lv.quad_xz(x0, z0, x0 + CELL, z0 + CELL, WALL_HEIGHT, CEILING, up=False)
    # Corner platforms with a ramp each, rising away from the middle.
    lo, hi = PLATFORM
    for s in (1.0, -1.0):
        a, b = sorted((s * lo, s * hi))
        for i in range(2):
            for j in range(2):
                half = (hi - lo) / 2
                lv.quad_xz(a + i * half, b - (j + 1) * half, a + (i + 1) * half, b - j * half, PLATFORM_TOP, RAMP)
        inner = s * lo
        lv.wall_x(inner, a, b, 0.0, PLATFORM_TOP, RAMP, -s)
        lv.wall_z(inner, a, b, 0.0, PLATFORM_TOP, RAMP, -s)
        # The ramp: 8 wide along the platform's inner x side, from the floor
        # 16 units out up to the platform's edge.
        rx0, rx1 = sorted((s * (lo + 4), s * (lo + 12)))
        z_floor, z_top = s * (lo - 16), s * lo
        pts = [(rx0, 0.0, z_floor), (rx1, 0.0, z_floor), (rx1, PLATFORM_TOP, z_top), (rx0, PLATFORM_TOP, z_top)]
        uvs = [(p[0] / CELL, p[2] / CELL) for p in pts]
        slope_up = normalize(cross(sub(pts[1], pts[0]), sub(pts[3], pts[0])))
        if slope_up[1] < 0:
            slope_up = (-slope_up[0], -slope_up[1], -slope_up[2])
        lv.polygon(pts, uvs, RAMP, slope_up)
        for x, out in ((rx0, -1), (rx1, 1)):
            tri = [(x, 0.0, z_floor), (x, 0.0, z_top), (x, PLATFORM_TOP, z_top)]
            lv.polygon(tri, [(p[2] / CELL, -p[1] / CELL) for p in tri], RAMP, (out, 0, 0))
    # Pillars and crates.
    for px in (-20.0, 20.0):
        for pz in (-20.0, 20.0):
            lv.box(px - 1.5, pz - 1.5, px + 1.5, pz + 1.5, 0.0, 10.0, PILLAR, top=True)
    for pz in (-26.0, 26.0):
        lv.box(-3.0, pz - 1.0, 3.0, pz + 1.0, 0.0, 2.0, PILLAR)
    return lv


def fmt(v):
    s = "%.6f" % v
    return "0.000000" if s == "-0.000000" else s


def write_x(lv, path):
    out = ["xof 0303txt 0032", "// The sample arena; written by tools/gen_arena.py.", "", "Mesh arena {"]
    nv = len(lv.vertices)
    out.append(" %d;" % nv)
    for i, (p, _, _) in enumerate(lv.vertices):
        out.append(" %s;%s;%s;%s" % (fmt(p[0]), fmt(p[1]), fmt(p[2]), ";" if i == nv - 1 else ","))
    nf = len(lv.faces)
    out.append(" %d;" % nf)
    for i, f in enumerate(lv.faces):
        out.append(" 3;%d,%d,%d;%s" % (f[0], f[1], f[2], ";" if i == nf - 1 else ","))
    out.append(" MeshNormals {")
    out.append("  %d;" % nv)
    for i, (_, n, _) in enumerate(lv.vertices):
        out.append("  %s;%s;%s;%s" % (fmt(n[0]), fmt(n[1]), fmt(n[2]), ";" if i == nv - 1 else ","))
    out.append("  %d;" % nf)
    for i, f in enumerate(lv.faces):
        out.append("  3;%d,%d,%d;%s" % (f[0], f[1], f[2], ";" if i == nf - 1 else ","))
    out.append(" }")
    out.append(" MeshTextureCoords {")
    out.append("  %d;" % nv)
    for i, (_, _, uv) in enumerate(lv.vertices):
        out.append("  %s;%s;%s" % (fmt(uv[0]), fmt(uv[1]), ";" if i == nv - 1 else ","))
    out.append(" }")
    out.append(" MeshMaterialList {")
    out.append("  %d;" % len(MATERIALS))
    out.append("  %d;" % nf)
    for i, m in enumerate(lv.materials):
        out.append("  %d%s" % (m, ";" if i == nf - 1 else ","))
    for name, (r, g, b), textured in MATERIALS:
        out.append("  Material %s {" % name)
        out.append("   %s;%s;%s;1.000000;;" % (fmt(r), fmt(g), fmt(b)))
        out.append("   0.000000;")
        out.append("   0.000000;0.000000;0.000000;;")
        out.append("   0.000000;0.000000;0.000000;;")
        if textured:
            out.append('   TextureFilename { "%s.png"; }' % name)
        out.append("  }")
    out.append(" }")
    out.append("}")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(out) + "\n")


# ---------------------------------------------------------------- textures

def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def noise(x, y, seed):
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 255) / 255.0


def shade(colour, k):
    return tuple(max(0, min(255, int(c * k))) for c in colour)


def floor_pixel(x, y):
    # Grey tiles, four to a texture, with dark joints.
    if x % 32 in (0, 31) or y % 32 in (0, 31):
        return (70, 70, 72)
    return shade((150, 150, 150), 0.92 + 0.16 * noise(x, y, 1))


def wall_pixel(x, y):
    # Red-brown bricks in running bond with light mortar.
    row = y // 16
    if y % 16 in (0, 15):
        return (190, 185, 175)
    if (x + (16 if row % 2 else 0)) % 32 in (0, 31):
        return (190, 185, 175)
    return shade((170, 68, 48), 0.85 + 0.3 * noise(x // 4, y // 4, 2))


def ramp_pixel(x, y):
    # Yellow and black hazard stripes.
    return (220, 180, 30) if ((x + y) // 8) % 2 == 0 else (40, 40, 40)


def pillar_pixel(x, y):
    # Blue-grey concrete with vertical grooves.
    if x % 16 in (0, 1):
        return (80, 90, 105)
    return shade((120, 132, 150), 0.9 + 0.2 * noise(x, y, 3))


def pit_pixel(x, y):
    # Dark green grating.
    if x % 8 == 0 or y % 8 == 0:
        return (20, 40, 25)
    return shade((50, 95, 60), 0.9 + 0.2 * noise(x, y, 4))


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    folder = os.path.join(data, "map", "arena")
    os.makedirs(folder, exist_ok=True)
    lv = build()
    write_x(lv, os.path.join(folder, "arena.x"))
    for name, pixel in (("floor", floor_pixel), ("wall", wall_pixel), ("ramp", ramp_pixel),
                        ("pillar", pillar_pixel), ("pit", pit_pixel)):
        write_png(os.path.join(folder, name + ".png"), 64, 64, pixel)
    print("arena: %d vertices, %d faces, %d materials" % (len(lv.vertices), len(lv.faces), len(MATERIALS)))


if __name__ == "__main__":
    main()
