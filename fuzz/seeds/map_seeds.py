#!/usr/bin/env python3
"""Writes seed WADs for fuzz_doom_map. Usage: map_seeds.py FOLDER"""
import os
import struct
import sys

out = sys.argv[1]
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"


def name8(s):
    return s.encode().ljust(8, b"\0")[:8]


def wad(lumps, tag=b"PWAD"):
    body, entries = b"", []
    for name, data in lumps:
        entries.append((12 + len(body) if data else 0, len(data), name))
        body += data
    d = b"".join(struct.pack("<ii", o, n) + name8(name) for o, n, name in entries)
    return tag + struct.pack("<ii", len(lumps), 12 + len(body)) + body + d


class Map:
    def __init__(self):
        self.vertices, self.lines, self.sides, self.sectors = [], [], [], []

    def sector(self, floor=0, ceiling=128, light=160, flat="FLOOR0_1", ceil="CEIL1_1"):
        self.sectors.append((floor, ceiling, flat, ceil, light))
        return len(self.sectors) - 1

    def loop(self, points, sector):
        first = len(self.vertices)
        self.vertices += points
        for k in range(len(points)):
            self.sides.append((0, 0, "-", "-", "STARTAN3", sector))
            self.lines.append((first + k, first + (k + 1) % len(points), 1, len(self.sides) - 1, -1))

    def lumps(self, name, hexen=False):
        things = struct.pack("<hhhhh", 32, 32, 90, 1, 7) if not hexen else struct.pack("<hhhhhhh6x", 0, 32, 32, 0, 90, 1, 7)
        lines = b""
        for a, b, flags, r, l in self.lines:
            mid = struct.pack("<hh", 0, 0) if not hexen else b"\0" * 6
            lines += struct.pack("<hhh", a, b, flags) + mid + struct.pack("<hh", r, l)
        sides = b"".join(struct.pack("<hh", x, y) + name8(u) + name8(lo) + name8(m) + struct.pack("<h", s)
                         for x, y, u, lo, m, s in self.sides)
        verts = b"".join(struct.pack("<hh", x, y) for x, y in self.vertices)
        secs = b"".join(struct.pack("<hh", f, c) + name8(ff) + name8(cf) + struct.pack("<hhh", li, 0, 0)
                        for f, c, ff, cf, li in self.sectors)
        lumps = [(name, b""), ("THINGS", things), ("LINEDEFS", lines), ("SIDEDEFS", sides), ("VERTEXES", verts),
                 ("SEGS", b"\0" * 12), ("SSECTORS", b"\0" * 4), ("NODES", b"\0" * 28), ("SECTORS", secs),
                 ("REJECT", b"\0"), ("BLOCKMAP", b"\0" * 8)]
        if hexen:
            lumps.append(("BEHAVIOR", b"\0" * 16))
        return lumps


def texture1(defs):
    head = struct.pack("<i", len(defs))
    body, offs = b"", []
    for n, w, h in defs:
        offs.append(4 + 4 * len(defs) + len(body))
        body += name8(n) + struct.pack("<ihhih", 0, w, h, 0, 0)
    return head + b"".join(struct.pack("<i", o) for o in offs) + body


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


m = Map()
m.loop([(0, 0), (0, 128), (128, 128), (128, 0)], m.sector())
save("square.wad", wad(m.lumps("MAP01") + [("TEXTURE1", texture1([("STARTAN3", 64, 128)]))]))

m = Map()
s = m.sector()
m.loop([(0, 0), (0, 256), (256, 256), (256, 0)], s)
m.loop([(96, 96), (160, 96), (160, 160), (96, 160)], s)
save("pillar.wad", wad(m.lumps("E1M1")))

m = Map()
m.loop([(0, 0), (0, 256), (128, 256), (128, 128), (256, 128), (256, 0)], m.sector(flat="F_SKY1"))
save("l_shape_hexen.wad", wad(m.lumps("MAP02", hexen=True)))

m = Map()
a, b = m.sector(), m.sector(32, 96)
m.vertices += [(0, 0), (0, 128), (128, 128), (128, 0), (256, 128), (256, 0)]
for p, q, sec in [(0, 1, a), (1, 2, a), (3, 0, a), (2, 4, b), (4, 5, b), (5, 3, b)]:
    m.sides.append((0, 0, "-", "-", "BROWN1", sec))
    m.lines.append((p, q, 1, len(m.sides) - 1, -1))
m.sides += [(0, 0, "UPPER", "LOWER", "-", a), (0, 0, "-", "-", "-", b)]
m.lines.append((2, 3, 4, len(m.sides) - 2, len(m.sides) - 1))
save("step.wad", wad(m.lumps("MAP03")))

def picture(w, h, left, top, index):
    """A Doom picture of one post a column, every texel index."""
    head = struct.pack("<hhhh", w, h, left, top)
    table, posts = b"", b""
    for _ in range(w):
        table += struct.pack("<i", 8 + 4 * w + len(posts))
        posts += bytes([0, h, 0]) + bytes([index]) * h + bytes([0, 255])
    return head + table + posts


# A yard under the sky with things: a barrel, an imp with two rotations (one
# mirrored) and a hanging body, their sprites, and the sky's patch.
m = Map()
m.loop([(0, 0), (0, 256), (256, 256), (256, 0)], m.sector(ceil="F_SKY1"))
lumps = m.lumps("MAP04")
lumps[1] = ("THINGS", struct.pack("<hhhhh", 32, 32, 90, 1, 7) + struct.pack("<hhhhh", 128, 128, 0, 2035, 7) +
            struct.pack("<hhhhh", 64, 192, 45, 3001, 4) + struct.pack("<hhhhh", 200, 200, 0, 63, 7))
save("sky_things.wad", wad(lumps + [("S_START", b""), ("BAR1A0", picture(4, 8, 2, 8, 40)),
                                    ("TROOA1", picture(6, 10, 3, 10, 50)), ("TROOA2A8", picture(5, 10, 2, 10, 60)),
                                    ("GOR1A0", picture(3, 12, 1, 12, 70)), ("S_END", b""), ("P_START", b""),
                                    ("SKY1", picture(16, 8, 0, 0, 80)), ("P_END", b"")]))

# freedoom2's MAP01 with its ten lumps, as a small PWAD.
if os.path.exists(FREEDOOM2):
    with open(FREEDOOM2, "rb") as f:
        data = f.read()
    count, at = struct.unpack_from("<ii", data, 4)
    names = [struct.unpack_from("<ii8s", data, at + 16 * i) for i in range(count)]
    for i, (o, n, raw) in enumerate(names):
        if raw.rstrip(b"\0") == b"MAP01":
            lumps = [(r.rstrip(b"\0").decode(), data[oo:oo + nn]) for oo, nn, r in names[i:i + 11]]
            save("freedoom2_map01.wad", wad(lumps))
            break
