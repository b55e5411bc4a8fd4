#!/usr/bin/env python3
# Writes the seed corpora of fuzz_text_layout and fuzz_atlas_packing: the game's texts and the layout cases
# the tests use (word wrap, hyphenation, newlines, carriage returns, raw code points), and glyph size sets
# for the packing (one shelf, growth, new pages, a small page limit).
import os, struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def layout(name, text, max_width, top, rule, flags=0):
    header = struct.pack("<hhbB", max_width, top, rule, flags)
    body = struct.pack("<%dI" % len(text), *text) if flags & 1 else text.encode("utf-8")
    write("fuzz_text_layout", name, header + body)


layout("saved.txt", "Vous avez sauvé 12 personnes", 1280, 200, 2)
layout("retry.txt", "Appuyez sur Espace pour réessayer", 300, 300, 4)
layout("hyphens.txt", "abides ettes taxis", 120, 100, 2)
layout("hyphen_missing.txt", "abides", 100, 100, 2, flags=2)
layout("lines.txt", "ab\ncd\r\nef\r", 200, 0, 3)
layout("dash.txt", "abc", 1, 50, 1)
layout("raw.bin", [0x41, 0x10FFFF, 0xFFFFFFFF, 13, 10, 0xE9, 0x20], 400, 60, 0, flags=1)
layout("long.txt", "ab " * 60, 30000, 500, 2)


def packing(name, max_page, sizes, existing=0, big=0):
    data = struct.pack("<HB", max_page, (existing & 3) | (big << 2))
    for w, h in sizes:
        data += bytes([w, h])
    write("fuzz_atlas_packing", name, data)


packing("shelf.bin", 256, [(20, 30)] * 8)
packing("grow.bin", 256, [(20, 30)] * 25)
packing("pages.bin", 256, [(20, 30)] * 100)
packing("small_limit.bin", 128, [(40, 37), (30, 37), (28, 27), (12, 36), (0, 0)] * 6)
packing("existing.bin", 256, [(60, 50)] * 20, existing=2, big=1)
packing("wide.bin", 200, [(150, 20)])
