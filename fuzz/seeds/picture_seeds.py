#!/usr/bin/env python3
"""Writes small seed pictures for the picture fuzz targets: hand-made files of
the program's own formats, and files of the usual formats made by netpbm and
ImageMagick from a tiny picture. Usage: picture_seeds.py TARGET FOLDER"""
import os
import random
import struct
import subprocess
import sys
import zlib

target, out = sys.argv[1], sys.argv[2]
rnd = random.Random(7)
W, H = 6, 5
rgb = bytes(rnd.randrange(0, 256, 51) for _ in range(W * H * 3))  # at most 216 colours


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def ppm():
    return b"P6\n%d %d\n255\n" % (W, H) + rgb


def peer(name, cmd):
    src = os.path.join(out, "_src.ppm")
    with open(src, "wb") as f:
        f.write(ppm())
    try:
        args = [src if a == "{}" else a for a in cmd] if "{}" in cmd else cmd + [src]
        data = subprocess.run(args, check=True, capture_output=True).stdout
        save(name, data)
    except (OSError, subprocess.CalledProcessError):
        pass
    finally:
        os.remove(src)


def bmp8():
    pal = b"".join(struct.pack("<BBBB", i, 255 - i, i // 2, 0) for i in range(256))
    stride = (W + 3) & ~3
    rows = b"".join(bytes(rnd.randrange(256) for _ in range(W)) + b"\0" * (stride - W) for _ in range(H))
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, 0, 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + 1024 + len(rows), 0, 0, 1078) + info + pal + rows


if target == "fuzz_pcx":
    peer("a8.pcx", ["ppmtopcx", "-8bit"])
    peer("a24.pcx", ["ppmtopcx", "-24bit"])
    peer("a4.pcx", ["ppmtopcx", "-planes", "4"])
elif target == "fuzz_tga":
    peer("a.tga", ["pamtotga", "-rgb", "-norle"])
    peer("rle.tga", ["pamtotga", "-rgb"])
    peer("grey.tga", ["/usr/bin/convert", "{}", "-type", "Grayscale", "-compress", "RLE", "tga:-"])
    save("b.tga", bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, W, 0, H, 0, 32, 0x20]) + bytes(W * H * 4))
elif target == "fuzz_ppm":
    save("a.ppm", ppm())
    save("b.ppm", b"P3\n# comment\n2 2\n255\n" + b" ".join(b"%d" % v for v in rgb[:12]))
elif target == "fuzz_gif":
    peer("a.gif", ["pamtogif"])
    peer("b.gif", ["pamtogif", "-interlace"])
    peer("c.gif", ["/usr/bin/convert", "{}", "-transparent", "black", "gif:-"])
elif target == "fuzz_bmp":
    for bpp in ("1", "4", "8", "24"):
        peer("a%s.bmp" % bpp, ["ppmtobmp", "-bpp", bpp] if bpp != "1" else ["sh", "-c", "ppmtopgm $0 | pgmtopbm | ppmtobmp"])
    save("b.bmp", bmp8())
elif target == "fuzz_ico":
    src = os.path.join(out, "_src.ppm")
    with open(src, "wb") as f:
        f.write(ppm())
    subprocess.run(["/usr/bin/convert", src, os.path.join(out, "a.ico")], check=False, capture_output=True)
    os.remove(src)
elif target == "fuzz_png":
    peer("rgb.png", ["pnmtopng"])
    peer("interlaced.png", ["pnmtopng", "-interlace"])
    peer("palette.png", ["/usr/bin/convert", "{}", "PNG8:-"])
    peer("rgba16.png", ["/usr/bin/convert", "{}", "-alpha", "on", "PNG64:-"])
    peer("grey2.png", ["/usr/bin/convert", "{}", "-type", "Grayscale", "-depth", "2", "PNG:-"])
elif target == "fuzz_jpeg":
    peer("a.jpg", ["pnmtojpeg"])
    peer("b.jpg", ["pnmtojpeg", "--progressive"])
elif target == "fuzz_m8":
    head = bytearray(1040)
    struct.pack_into("<I", head, 0, 2)
    for k in range(16):
        struct.pack_into("<I", head, 36 + 4 * k, W)
        struct.pack_into("<I", head, 100 + 4 * k, H)
        struct.pack_into("<I", head, 164 + 4 * k, 1040)
    for i in range(256):
        head[260 + 3 * i:263 + 3 * i] = bytes([i, i // 2, 255 - i])
    save("a.m8", bytes(head) + bytes(rnd.randrange(256) for _ in range(W * H)))
elif target in ("fuzz_wz1", "fuzz_wz2"):
    pal = b"".join(bytes([i, 255 - i, i // 3, 0]) for i in range(256))
    if target == "fuzz_wz1":
        pairs = b"".join(bytes([W - 1, r, 1, r]) for r in range(H))
    else:
        pairs = bytes([W + (H - 1) * (W - 1) - 3, 9, 3, 4])
    save("a." + target[-3:], struct.pack("<HH", W, H) + pal + pairs)
elif target == "fuzz_bmz":
    image = bmp8()
    save("a.bmz", zlib.compress(image) + struct.pack("<I", len(image)))
elif target == "fuzz_rle":
    save("a.rle", bytes([0xC5, 1, 2, 3, 0xFF, 0xC0, 0xC1, 7]) * 200)
