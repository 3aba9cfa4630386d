#!/usr/bin/env python3
"""Writes a copy of a stub that asks to be loaded at another address: the
addresses its relocation table names (what the stub keeps as linked) are
moved by the difference and the header's image base set. The packed parts
still hold the addresses they were linked with, so at the new address the
boot part alone must move them.

Usage: rebase_stub.py STUB OUT BASE
"""
import struct
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    image = bytearray(open(sys.argv[1], "rb").read())
    new_base = int(sys.argv[3], 0)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    opt = pe + 24
    count, = struct.unpack_from("<H", image, pe + 6)
    table = opt + struct.unpack_from("<H", image, pe + 20)[0]
    sections = [struct.unpack_from("<IIII", image, table + 40 * i + 8) for i in range(count)]

    def offset(rva):
        for vsize, address, raw_size, raw_at in sections:
            if address <= rva < address + min(vsize, raw_size):
                return raw_at + rva - address
        sys.exit("0x%x is not in the file" % rva)

    base, = struct.unpack_from("<I", image, opt + 28)
    rva, size = struct.unpack_from("<II", image, opt + 96 + 8 * 5)
    at, end = offset(rva), offset(rva) + size
    while at < end:
        page, block = struct.unpack_from("<II", image, at)
        for i in range(8, block, 2):
            entry, = struct.unpack_from("<H", image, at + i)
            if entry >> 12 == 3:
                where = offset(page + (entry & 0xFFF))
                value, = struct.unpack_from("<I", image, where)
                struct.pack_into("<I", image, where, (value + new_base - base) & 0xFFFFFFFF)
        at += block
    struct.pack_into("<I", image, opt + 28, new_base)
    open(sys.argv[2], "wb").write(image)


if __name__ == "__main__":
    main()
