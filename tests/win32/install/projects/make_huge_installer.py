#!/usr/bin/env python3
"""Stretches an installer made from huge.toml to the format's limit.

The data of the first group's only entry, zeros.bin, becomes zeros enough
to put the script offset right below 4 GiB; the bytes after it (the second
group and the script block) move along, and every offset, size and the sum
are made right. The zeros are a hole of a sparse file: the result is over
4 GiB long and takes a few kilobytes of disk.

    make_huge_installer.py SMALL_INSTALLER OUTPUT
"""
import struct
import sys
import zlib

ADLER_BASE = 65521
SCRIPT_OFFSET = 0xFFFFFFF0  # the new script offset: as high as the format allows


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def main(small_path, out_path):
    data = bytearray(open(small_path, "rb").read())
    package = struct.unpack_from("<H", data, 0x12)[0]
    file_data, script = u32(data, package), u32(data, package + 4)

    # The first group: its record, the base folder, then zeros.bin.
    group = file_data
    group_end = u32(data, package + group)
    entry = data.index(b"\0", package + group + 20) + 1 - package
    name_end = data.index(b"\0", package + entry) - package
    if data[package + entry:package + name_end] != b"zeros.bin":
        sys.exit("the first entry is not zeros.bin")
    fields = name_end + 1 + 5
    if data[package + name_end + 5] != 1:
        sys.exit("zeros.bin is not a stored file")
    old_length = u32(data, package + fields + 44)
    data_start = fields + 48
    if data_start + old_length != group_end:
        sys.exit("zeros.bin is not the first group's only entry")
    grow = SCRIPT_OFFSET - script
    new_length = old_length + grow

    struct.pack_into("<I", data, package + fields + 32, new_length)  # size
    struct.pack_into("<I", data, package + fields + 44, new_length)  # data length
    # Every group from the first on ends later by grow, and so begins every
    # group after the first.
    at = group
    while at < script:
        end = u32(data, package + at)
        struct.pack_into("<I", data, package + at, end + grow)
        at = end
    struct.pack_into("<I", data, package + 4, SCRIPT_OFFSET)
    struct.pack_into("<I", data, package + 8, 0xFFFFFFFF)  # installed size: as much as can be said

    # The old data of zeros.bin (one byte) is dropped; the new data is a hole.
    head = bytes(data[:package + data_start])
    tail = bytes(data[package + data_start + old_length:])
    adler = zlib.adler32(head[40:])
    low, high = adler & 0xFFFF, adler >> 16
    high = (high + new_length % ADLER_BASE * low) % ADLER_BASE  # zeros add nothing to the low half
    adler = zlib.adler32(tail, high << 16 | low)
    head = head[:0x24] + struct.pack("<I", adler) + head[0x28:]

    with open(out_path, "wb") as out:
        out.write(head)
        out.seek(len(head) + new_length)
        out.write(tail)
    print("%s: %d bytes, script at package offset 0x%08X" % (out_path, len(head) + new_length + len(tail),
                                                           SCRIPT_OFFSET))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
