#!/usr/bin/env python3
"""Writes the sample pictures and models of the world's statics and effects.

    tools/gen_fx_data.py [data folder]      (default: the repository's data/)

Textures (PNG, into texture/): "cloud" (the cloud layer, tiles seamlessly),
"terrain" (the landscape's patches, tiles seamlessly), "smoke", "flash" (also
the blast quad), "trace_0" and "trace_1" (the trace line's bands).
Models (text .x, into model/): "tube" (one segment of the tube static, seen
from inside) and "grenade" (the thrown bomb).

Everything is drawn from a fixed seed, so running it again gives the same
bytes. Run it after changing it and commit the output. The resource lists
("init\\texture.txt", "init\\model.txt"), written by gen_sample_data, name
these files; a name added here must be added there too (the lines printed at
the end).
"""
import math
import os
import random
import struct
import sys
import zlib

TEXTURES = ["cloud", "terrain", "smoke", "flash", "trace_0", "trace_1"]
MODELS = ["tube", "grenade"]


# ------------------------------------------------------------------ PNG --

def write_png(path, width, height, pixels):
    """pixels: rows top first, each a list of (r, g, b, a) bytes."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def clamp8(x):
    return max(0, min(255, int(round(x))))


def smoothstep(t):
    return t * t * (3 - 2 * t)


class TileNoise:
    """Value noise that wraps around at `size` pixels, summed over octaves."""

    def __init__(self, seed, size, cells, octaves):
        rng = random.Random(seed)
        self.size = size
        self.layers = []
        for o in range(octaves):
            n = cells << o
            grid = [[rng.random() for _ in range(n)] for _ in range(n)]
            self.layers.append((n, grid, 0.5 ** o))
        self.total = sum(w for _, _, w in self.layers)

    def __call__(self, x, y):
        v = 0.0
        for n, grid, w in self.layers:
            fx, fy = x * n / self.size, y * n / self.size
            x0, y0 = int(math.floor(fx)), int(math.floor(fy))
            tx, ty = smoothstep(fx - x0), smoothstep(fy - y0)
            a = grid[y0 % n][x0 % n]
            b = grid[y0 % n][(x0 + 1) % n]
            c = grid[(y0 + 1) % n][x0 % n]
            d = grid[(y0 + 1) % n][(x0 + 1) % n]
            top = a + (b - a) * tx
            bottom = c + (d - c) * tx
            v += (top + (bottom - top) * ty) * w
        return v / self.total


def cloud():
    size = 256
    noise = TileNoise(11, size, 4, 5)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            n = noise(x, y)
            c = smoothstep(max(0.0, min(1.0, (n - 0.42) / 0.3)))  # cover
            sky = (70, 120, 205)
            row.append((clamp8(sky[0] + (250 - sky[0]) * c), clamp8(sky[1] + (250 - sky[1]) * c),
                        clamp8(sky[2] + (255 - sky[2]) * c), 255))
        rows.append(row)
    return size, size, rows


def terrain():
    size = 128
    noise = TileNoise(23, size, 4, 4)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            n = noise(x, y)
            grass = (60 + 60 * n, 110 + 70 * n, 40 + 30 * n)
            rock = (120 + 50 * n, 115 + 45 * n, 100 + 40 * n)
            t = smoothstep(max(0.0, min(1.0, (n - 0.55) / 0.15)))
            row.append(tuple(clamp8(g + (r - g) * t) for g, r in zip(grass, rock)) + (255,))
        rows.append(row)
    return size, size, rows


def radial(size, colour, falloff, seed=None):
    """A round glow: colour everywhere, alpha falling from the centre."""
    noise = TileNoise(seed, size, 4, 3) if seed is not None else None
    rows = []
    half = size / 2.0
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x + 0.5 - half, y + 0.5 - half) / half
            a = max(0.0, 1.0 - d) ** falloff
            if noise:
                a *= 0.6 + 0.4 * noise(x, y)
            row.append(colour + (clamp8(255 * a),))
        rows.append(row)
    return size, size, rows


def smoke():
    return radial(64, (255, 255, 255), 1.5, seed=37)


def flash():
    size, _, rows = radial(64, (255, 255, 255), 2.0)
    # A warm core: yellow towards the rim.
    half = size / 2.0
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - half, y + 0.5 - half) / half
            r, g, b, a = rows[y][x]
            rows[y][x] = (255, clamp8(255 - 60 * d), clamp8(255 - 200 * d), a)
    return size, size, rows


def trace(colour):
    return radial(32, colour, 1.2)


# ------------------------------------------------------------------- .x --

def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def norm(a):
    length = math.sqrt(dot(a, a)) or 1.0
    return (a[0] / length, a[1] / length, a[2] / length)


class Mesh:
    def __init__(self, name):
        self.name = name
        self.positions, self.normals, self.uvs = [], [], []
        self.faces, self.face_materials, self.materials = [], [], []

    def material(self, r, g, b, emissive=0.3):
        self.materials.append((r, g, b, emissive))
        return len(self.materials) - 1

    def quad(self, corners, normal, material):
        """Four corners round the edge; wound so the front faces along `normal`
        (clockwise seen from that side, as Direct3D culls)."""
        p = list(corners)
        if dot(cross(sub(p[1], p[0]), sub(p[2], p[0])), normal) < 0:
            p.reverse()
        base = len(self.positions)
        n = norm(normal)
        for i, c in enumerate(p):
            self.positions.append(c)
            self.normals.append(n)
            self.uvs.append(((0, 0), (1, 0), (1, 1), (0, 1))[i])
        self.faces.append([base, base + 1, base + 2, base + 3])
        self.face_materials.append(material)

    def text(self):
        f = lambda v: "%.4f" % v
        out = ["xof 0303txt 0032", "", "Mesh %s {" % self.name, " %d;" % len(self.positions)]
        for i, p in enumerate(self.positions):
            out.append(" %s;%s;%s;%s" % (f(p[0]), f(p[1]), f(p[2]), ";" if i + 1 == len(self.positions) else ","))
        faces = self.faces

        def face_lines():
            return [" %d;%s;%s" % (len(q), ",".join(map(str, q)), ";" if i + 1 == len(faces) else ",")
                    for i, q in enumerate(faces)]

        out.append(" %d;" % len(faces))
        out += face_lines()
        out += [" MeshNormals {", " %d;" % len(self.normals)]
        for i, n in enumerate(self.normals):
            out.append(" %s;%s;%s;%s" % (f(n[0]), f(n[1]), f(n[2]), ";" if i + 1 == len(self.normals) else ","))
        out.append(" %d;" % len(faces))
        out += face_lines()
        out += [" }", " MeshTextureCoords {", " %d;" % len(self.uvs)]
        for i, (u, v) in enumerate(self.uvs):
            out.append(" %s;%s;%s" % (f(u), f(v), ";" if i + 1 == len(self.uvs) else ","))
        out += [" }", " MeshMaterialList {", " %d;" % len(self.materials), " %d;" % len(faces)]
        for i, m in enumerate(self.face_materials):
            out.append(" %d%s" % (m, ";" if i + 1 == len(faces) else ","))
        for r, g, b, e in self.materials:
            out += ["  Material {", "   %.3f;%.3f;%.3f;1.000;;" % (r, g, b), "   8.000;", "   0.200;0.200;0.200;;",
                    "   %.3f;%.3f;%.3f;;" % (r * e, g * e, b * e), "  }"]
        out += [" }", "}", ""]
        return "\r\n".join(out)


def tube():
    """One 25-long piece of an octagonal tunnel round the z axis, radius 10,
    facing in; segments are placed 25 apart and join end to end."""
    m = Mesh("tube")
    dark = m.material(0.15, 0.25, 0.55)
    light = m.material(0.35, 0.75, 0.95)
    ring = m.material(1.0, 0.85, 0.3, emissive=0.8)
    sides, radius, half = 8, 10.0, 12.5
    for k in range(sides):
        a0, a1 = 2 * math.pi * k / sides, 2 * math.pi * (k + 1) / sides
        am = (a0 + a1) / 2
        inward = (-math.cos(am), -math.sin(am), 0.0)
        p = lambda a, z: (radius * math.cos(a), radius * math.sin(a), z)
        m.quad([p(a0, -half), p(a1, -half), p(a1, half - 1), p(a0, half - 1)], inward, dark if k % 2 else light)
        # A bright band at the far end of each piece shows the motion.
        m.quad([p(a0, half - 1), p(a1, half - 1), p(a1, half), p(a0, half)], inward, ring)
    return m


def grenade():
    """A small dark body with a lighter cap, 0.6 across."""
    m = Mesh("grenade")
    body = m.material(0.25, 0.3, 0.2)
    cap = m.material(0.6, 0.6, 0.55)
    box(m, (0, 0, 0), (0.3, 0.3, 0.3), body)
    box(m, (0, 0.36, 0), (0.1, 0.06, 0.1), cap)
    return m


def box(m, centre, half, material):
    cx, cy, cz = centre
    hx, hy, hz = half
    for axis in range(3):
        for sign in (-1, 1):
            n = [0.0, 0.0, 0.0]
            n[axis] = float(sign)
            u, v = [i for i in range(3) if i != axis]
            corners = []
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                c = [0.0, 0.0, 0.0]
                c[axis] = sign
                c[u], c[v] = du, dv
                corners.append((cx + c[0] * hx, cy + c[1] * hy, cz + c[2] * hz))
            m.quad(corners, tuple(n), material)


# ----------------------------------------------------------------- main --

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data")
    if not os.path.isdir(out):
        sys.stderr.write("gen_fx_data: %s is not a folder\n" % out)
        return 1
    for sub_folder in ("texture", "model"):
        os.makedirs(os.path.join(out, sub_folder), exist_ok=True)
    pictures = {
        "cloud": cloud,
        "terrain": terrain,
        "smoke": smoke,
        "flash": flash,
        "trace_0": lambda: trace((255, 255, 255)),
        "trace_1": lambda: trace((150, 210, 255)),
    }
    for name in TEXTURES:
        w, h, rows = pictures[name]()
        write_png(os.path.join(out, "texture", name + ".png"), w, h, rows)
    meshes = {"tube": tube, "grenade": grenade}
    for name in MODELS:
        with open(os.path.join(out, "model", name + ".x"), "w", newline="") as f:
            f.write(meshes[name]().text())
    print("gen_fx_data: wrote %s" % os.path.normpath(out))
    print("init\\texture.txt lines: " + ", ".join("texture\\" + n for n in TEXTURES))
    print("init\\model.txt lines: " + ", ".join("model\\" + n for n in MODELS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
