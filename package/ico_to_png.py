#!/usr/bin/env python3
"""Writes the images of a Windows icon file as PNG files for the desktop's hicolor icon theme:
for each size in the icon, its deepest image becomes OUTDIR/<n>x<n>/apps/NAME.png.

usage: ico_to_png.py ICON.ico OUTDIR NAME"""
import os
import struct
import sys
import zlib


def images(data):
    """(width, height, bits per pixel, DIB bytes) of each image in an .ico file."""
    reserved, kind, count = struct.unpack_from('<HHH', data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError('not an icon file')
    out = []
    for i in range(count):
        w, h, _, _, _, bpp, size, offset = struct.unpack_from('<BBBBHHII', data, 6 + 16 * i)
        dib = data[offset:offset + size]
        if len(dib) != size or dib[:4] == b'\x89PNG':
            raise ValueError(f'image {i}: only bitmap images are read')
        bpp = struct.unpack_from('<H', dib, 14)[0]
        out.append((w or 256, h or 256, bpp, dib))
    return out


def rgba(w, h, bpp, dib):
    """The image's pixels as RGBA rows, top row first."""
    header, _, _, _, _, compression = struct.unpack_from('<IiiHHI', dib, 0)
    used = struct.unpack_from('<I', dib, 32)[0]
    if compression != 0 or bpp not in (1, 4, 8, 24, 32):
        raise ValueError(f'{w}x{h}: {bpp} bits per pixel, compression {compression} are not read')
    colours = used or (1 << bpp if bpp <= 8 else 0)
    palette = [dib[header + 4 * k:header + 4 * k + 3][::-1] for k in range(colours)]
    pixels = header + 4 * colours
    stride = (w * bpp + 31) // 32 * 4
    mask_at = pixels + stride * h
    mask_stride = (w + 31) // 32 * 4
    rows = []
    for y in range(h):
        src = pixels + stride * (h - 1 - y)
        msk = mask_at + mask_stride * (h - 1 - y)
        row = bytearray()
        for x in range(w):
            if bpp >= 24:
                px = dib[src + x * (bpp // 8):src + x * (bpp // 8) + bpp // 8]
                rgb = px[2::-1]
                alpha = px[3] if bpp == 32 else None
            else:
                bit = x * bpp
                index = (dib[src + bit // 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1)
                rgb, alpha = palette[index], None
            if alpha is None:
                transparent = len(dib) > msk + x // 8 and (dib[msk + x // 8] >> (7 - x % 8)) & 1
                alpha = 0 if transparent else 255
            row += bytes(rgb) + bytes([alpha])
        rows.append(bytes(row))
    return rows


def png(w, h, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\x00' + row for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, outdir, name = sys.argv[1:]
    with open(source, 'rb') as f:
        data = f.read()
    deepest = {}
    for w, h, bpp, dib in images(data):
        if w == h and (w not in deepest or bpp > deepest[w][0]):
            deepest[w] = (bpp, dib)
    for n, (bpp, dib) in sorted(deepest.items()):
        folder = os.path.join(outdir, f'{n}x{n}', 'apps')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + '.png'), 'wb') as f:
            f.write(png(n, n, rgba(n, n, bpp, dib)))


if __name__ == '__main__':
    main()
