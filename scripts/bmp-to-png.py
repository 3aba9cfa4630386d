#!/usr/bin/env python3
"""Converts the 24-bit BMP files of a folder into PNG files of another.

    bmp-to-png.py FROM_FOLDER TO_FOLDER

Only the standard library: the pictures `make screenshots` takes are plain
bottom-up 24-bit bitmaps, written by the UI tests."""
import os
import struct
import sys
import zlib


def read_bmp(path):
    data = open(path, 'rb').read()
    if data[:2] != b'BM':
        raise ValueError(path + ': not a BMP file')
    offset = struct.unpack_from('<I', data, 10)[0]
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    if bits != 24:
        raise ValueError(path + ': not 24 bits per pixel')
    top_down = height < 0
    height = abs(height)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        start = offset + y * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    if not top_down:
        rows.reverse()
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b''.join(b'\0' + row for row in rows)
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n')
        out.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        out.write(chunk(b'IEND', b''))


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: bmp-to-png.py FROM_FOLDER TO_FOLDER')
    source, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    names = sorted(n for n in os.listdir(source) if n.lower().endswith('.bmp'))
    if not names:
        sys.exit('bmp-to-png.py: no BMP files in ' + source)
    for name in names:
        width, height, rows = read_bmp(os.path.join(source, name))
        write_png(os.path.join(target, name[:-4] + '.png'), width, height, rows)
    print('%d pictures written to %s' % (len(names), target))


if __name__ == '__main__':
    main()
