#!/usr/bin/env python3
"""Writes damaged copies of an installer whose faults lie in the boot part's
packed-layout record or in what it names, one file per fault, and prints
their names. Two kinds:

  flip-*   one byte of a field inverted, as damage in transit would do it;
  forged-* a field set to a value that points the boot part somewhere it must
           not write or read, with the record's sum made to match again, so
           that only the checks of the record's contents can refuse it.

Usage: boot_record_variants.py INSTALLER OUTDIR
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"MARLPACK"
REGIONS = 12          # the regions follow the signature and the count
TAIL = REGIONS + 80   # linked base and size, skip list and count, relocated regions, sum
FIELDS = ["target", "size", "stream", "stream-size", "protection"]


class Installer:
    def __init__(self, data):
        self.data = bytearray(data)
        self.record = self.data.find(SIGNATURE)
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        self.opt = pe + 24
        count, = struct.unpack_from("<H", self.data, pe + 6)
        table = self.opt + struct.unpack_from("<H", self.data, pe + 20)[0]
        self.sections = {}
        for i in range(count):
            at = table + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode()
            self.sections[name] = struct.unpack_from("<IIII", self.data, at + 8)  # vsize, rva, raw, at

    def get(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def put(self, offset, value):
        struct.pack_into("<I", self.data, offset, value & 0xFFFFFFFF)

    def region(self, index, field):
        return self.record + REGIONS + 20 * index + 4 * FIELDS.index(field)

    def tail(self, index):
        return self.record + TAIL + 4 * index

    def file_offset(self, rva):
        for vsize, address, raw, at in self.sections.values():
            if address <= rva < address + min(vsize, raw):
                return at + rva - address
        return None

    def reseal(self):
        """Makes the record's Adler-32 match its fields and skip list again."""
        skip_rva, skip_count = self.get(self.tail(2)), self.get(self.tail(3))
        at = self.file_offset(skip_rva)
        # A list outside the file's bytes is zeros in memory.
        skips = b"\0" * (4 * skip_count) if at is None else bytes(self.data[at:at + 4 * skip_count])
        fields = bytes(self.data[self.record + 8:self.tail(5)])
        self.put(self.tail(5), zlib.adler32(skips, zlib.adler32(fields)))


def flip(offset):
    def alter(installer):
        installer.data[offset(installer)] ^= 0xFF
    return alter


def forge(offset, value):
    def alter(installer):
        installer.put(offset(installer), value(installer))
        installer.reseal()
    return alter


def section(name, index):
    return lambda installer: installer.sections[name][index]


VARIANTS = [
    ("flip-count", flip(lambda i: i.record + 8)),
    *[("flip-code-" + field, flip(lambda i, f=field: i.region(0, f) + 1)) for field in FIELDS],
    ("flip-templates-target", flip(lambda i: i.region(2, "target") + 1)),
    ("flip-linked-base", flip(lambda i: i.tail(0) + 2)),
    ("flip-linked-size", flip(lambda i: i.tail(1) + 1)),
    ("flip-skip-list", flip(lambda i: i.tail(2) + 1)),
    ("flip-skip-count", flip(lambda i: i.tail(3))),
    ("flip-relocated-count", flip(lambda i: i.tail(4))),
    ("flip-sum", flip(lambda i: i.tail(5) + 3)),
    ("flip-skip-entry", flip(lambda i: i.file_offset(i.get(i.tail(2))) + 1)),
    ("forged-no-regions", forge(lambda i: i.record + 8, lambda i: 0)),
    ("forged-five-regions", forge(lambda i: i.record + 8, lambda i: 5)),
    # Inflating over the boot part itself, and beyond the image.
    ("forged-target-in-boot-part", forge(lambda i: i.region(0, "target"),
                                         lambda i: i.sections[".text"][1])),
    ("forged-target-beyond-image", forge(lambda i: i.region(0, "target"),
                                         lambda i: i.get(i.opt + 56) + 0x1000)),
    ("forged-size-past-section", forge(lambda i: i.region(1, "size"),
                                       lambda i: i.sections[".rdata"][0] + 0x1000)),
    ("forged-stream-outside-file", forge(lambda i: i.region(0, "stream"),
                                         lambda i: i.sections[".rdata"][1])),
    ("forged-stream-size-past-section", forge(lambda i: i.region(0, "stream-size"),
                                              lambda i: 0x7FFFFFFF)),
    ("forged-writable-code", forge(lambda i: i.region(0, "protection"), lambda i: 0x40)),
    ("forged-skip-list-outside-file", forge(lambda i: i.tail(2), lambda i: i.sections[".bss"][1])),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        original = f.read()
    os.makedirs(sys.argv[2], exist_ok=True)
    for name, alter in VARIANTS:
        installer = Installer(original)
        if installer.record < 0:
            sys.exit("%s has no packed-layout record" % sys.argv[1])
        alter(installer)
        if installer.data == bytearray(original):
            sys.exit("%s changed nothing" % name)
        with open(os.path.join(sys.argv[2], name + ".exe"), "wb") as f:
            f.write(installer.data)
        print(name)


if __name__ == "__main__":
    main()
