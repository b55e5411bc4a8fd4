#!/usr/bin/env python3
# Writes the seed corpora of fuzz_png and fuzz_bmp: a handful of small, valid files of our own covering
# every PNG colour type, packed and 16-bit samples, the five row filters, Adam7 and ancillary chunks.
import os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def channels(colour):
    return {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]


def filtered(rows, bpp, kinds):
    # Applies PNG filter kinds[i % len(kinds)] to row i (rows are bytes, bpp whole bytes per pixel).
    out, prev = b"", bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        k = kinds[i % len(kinds)]
        f = bytearray()
        for x, v in enumerate(row):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if k == 0: pred = 0
            elif k == 1: pred = a
            elif k == 2: pred = b
            elif k == 3: pred = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            f.append((v - pred) & 0xFF)
        out += bytes([k]) + bytes(f)
        prev = row
    return out


def png(w, h, depth, colour, pixel, interlace=False, extra=b"", plte=None, trns=None, kinds=(0,)):
    # pixel(x, y) gives one pixel's bytes; sub-byte depths are packed from sample values.
    bits = depth * channels(colour)
    bpp = max(1, bits // 8)

    def rows_of(xs, ys):
        rows = []
        for y in ys:
            if bits >= 8:
                rows.append(b"".join(pixel(x, y) for x in xs))
            else:
                acc, n, row = 0, 0, bytearray()
                for x in xs:
                    acc = (acc << depth) | pixel(x, y)[0]
                    n += depth
                    if n == 8:
                        row.append(acc); acc, n = 0, 0
                if n:
                    row.append(acc << (8 - n))
                rows.append(bytes(row))
        return rows

    if interlace:
        raw = b""
        for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
            xs, ys = list(range(x0, w, dx)), list(range(y0, h, dy))
            if xs and ys:
                raw += filtered(rows_of(xs, ys), bpp, kinds)
    else:
        raw = filtered(rows_of(range(w), range(h)), bpp, kinds)
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 1 if interlace else 0)
    body = chunk(b"IHDR", ihdr) + extra
    if plte:
        body += chunk(b"PLTE", plte)
    if trns:
        body += chunk(b"tRNS", trns)
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp(w, h, size_field, block):
    header = b"BM" + struct.pack("<IHHI", 54 + len(block), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, size_field, 2835, 2835, 0, 0)
    return header + block


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


pngs = os.path.join(HERE, "corpus", "fuzz_png")
write(pngs, "white_1x1_rgba.png", png(1, 1, 8, 6, lambda x, y: b"\xff\xff\xff\xff"))
write(pngs, "rgb_filters_5x5.png", png(5, 5, 8, 2, lambda x, y: bytes([x * 40, y * 50, (x * y) & 255]), kinds=(0, 1, 2, 3, 4)))
write(pngs, "palette2_trns_4x4.png", png(4, 4, 2, 3, lambda x, y: bytes([(x + y) % 4]), plte=bytes(range(12)),
                                         trns=b"\x00\x80"))
write(pngs, "grey16_2x2.png", png(2, 2, 16, 0, lambda x, y: struct.pack(">H", 1000 * (x + 2 * y))))
write(pngs, "greyalpha_adam7_9x9.png", png(9, 9, 8, 4, lambda x, y: bytes([x * 20, y * 25]), interlace=True, kinds=(4, 1)))
write(pngs, "grey1_8x3.png", png(8, 3, 1, 0, lambda x, y: bytes([(x ^ y) & 1])))
write(pngs, "rgba16_text_2x3.png", png(2, 3, 16, 6, lambda x, y: struct.pack(">HHHH", x * 9000, y * 7000, 1, 65535 * (x & 1)),
                                       extra=chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tEXt", b"Comment\x00seed")))

bmps = os.path.join(HERE, "corpus", "fuzz_bmp")
write(bmps, "black_1x1.bmp", bmp(1, 1, 0, b"\x00\x00\x00"))
write(bmps, "padded_2x2.bmp", bmp(2, 2, 16, bytes([1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0])))
write(bmps, "row_4x2.bmp", bmp(4, 2, 0, bytes(range(24))))
write(bmps, "padded_3x3_nosize.bmp", bmp(3, 3, 0, bytes(range(36))))
