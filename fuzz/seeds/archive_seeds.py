#!/usr/bin/env python3
"""Writes small seed archives for the archive fuzz targets: PAK files and BSP
maps with textures, the program's own archive (nested too), game WADs with
flats, patches, texture definitions and sprites, Doom pictures and blobs.
Usage: archive_seeds.py TARGET FOLDER"""
import os
import struct
import sys
import zlib

target, out = sys.argv[1], sys.argv[2]


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def pak(entries):
    body, dirs = b"", b""
    for name, data in entries:
        dirs += name.encode().ljust(56, b"\0") + struct.pack("<ii", 12 + len(body), len(data))
        body += data
    return b"PACK" + struct.pack("<ii", 12 + len(body), len(dirs)) + body + dirs


def bsp(textures, version=29):
    lump = struct.pack("<i", len(textures))
    table_at = len(lump)
    lump += b"\0" * (4 * len(textures))
    offs = []
    for name, w, h in textures:
        offs.append(len(lump))
        lump += name.encode().ljust(16, b"\0") + struct.pack("<ii4i", w, h, 40, 40, 40, 40) + bytes(range(w * h % 256)) * 0 + b"\x05" * (w * h)
    lump = lump[:table_at] + b"".join(struct.pack("<i", o) for o in offs) + lump[table_at + 4 * len(offs):]
    head = bytearray(160)
    struct.pack_into("<i", head, 0, version)
    struct.pack_into("<ii", head, 20, 160, len(lump))
    return bytes(head) + lump


def blob(data, level=6):
    return struct.pack("<i", len(data)) + zlib.compress(data, level)


def own_archive(files):
    body, recs = b"", b""
    for name, data in files:
        b = blob(data)
        recs += struct.pack("<ii", 12 + len(body), len(b)) + bytes([len(name)]) + name.encode().ljust(255, b"\0")
        body += b
    return b"PWAD" + struct.pack("<ii", 12 + len(body), len(files)) + body + blob(recs)


def picture(w, h, left=0, top=0):
    head = struct.pack("<hhhh", w, h, left, top)
    cols, table = b"", b""
    base = 8 + 4 * w
    for x in range(w):
        table += struct.pack("<i", base + len(cols))
        cols += bytes([0, h, 0]) + bytes((x + y) % 256 for y in range(h)) + b"\0" + bytes([1, 1, 0, 9, 0, 255])
    return head + table + cols


def game_wad(lumps, tag=b"IWAD"):
    body, dirs = b"", b""
    for name, data in lumps:
        dirs += struct.pack("<ii", 12 + len(body) if data else 0, len(data)) + name.encode().ljust(8, b"\0")
        body += data
    return tag + struct.pack("<ii", len(lumps), 12 + len(body)) + body + dirs


def texture1():
    defs = [(b"WALL", 8, 8, [(0, 0, 0), (2, 2, 1)]), (b"BIG", 16, 4, [(0, 0, 1), (8, 0, 5)])]
    out_ = struct.pack("<i", len(defs))
    at = 4 + 4 * len(defs)
    table, body = b"", b""
    for name, w, h, patches in defs:
        table += struct.pack("<i", at + len(body))
        body += name.ljust(8, b"\0") + struct.pack("<ihhih", 0, w, h, 0, len(patches))
        for x, y, p in patches:
            body += struct.pack("<hhhhh", x, y, p, 0, 0)
    return out_ + table + body


if target == "fuzz_pak_dir":
    save("a.pak", pak([("gfx/palette.lmp", bytes(range(256)) * 3), ("maps/e1m1.bsp", bsp([("wall", 4, 4), ("sky", 2, 2)]))]))
    save("b.bsp", bsp([("crate", 8, 8)], 30))
    save("c.pak", pak([("textures/w.wal", b"w".ljust(32, b"\0") + struct.pack("<ii4i", 2, 2, 100, 104, 105, 106) + b"\0" * 44 + b"\1" * 8)]))
elif target == "fuzz_own_archive":
    inner = own_archive([("leaf.txt", b"leaf")])
    save("a.wad", own_archive([("a.txt", b"hello"), ("inner.wad", inner)]))
    save("empty.wad", own_archive([]))
elif target == "fuzz_game_wad":
    pnames = struct.pack("<i", 2) + b"PATCH1\0\0" + b"PATCH2\0\0"
    save("g.wad", game_wad([("PLAYPAL", bytes(768)), ("M_DOOM", b"\1"), ("PNAMES", pnames), ("TEXTURE1", texture1()),
                            ("F_START", b""), ("FLAT", bytes(4096)), ("F_END", b""),
                            ("P_START", b""), ("PATCH1", picture(4, 4)), ("PATCH2", picture(3, 2)), ("P_END", b""),
                            ("S_START", b""), ("TROOA1", picture(6, 7, 3, 6)), ("S_END", b"")]))
elif target == "fuzz_doom_picture":
    save("p.lmp", picture(5, 6))
    save("s.lmp", picture(8, 9, 4, 8))
elif target == "fuzz_blob":
    save("b.bin", blob(b"some bytes " * 20, 9))
    save("e.bin", blob(b"", 1))
else:
    sys.exit("unknown target " + target)
