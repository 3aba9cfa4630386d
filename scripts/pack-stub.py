#!/usr/bin/env python3
"""Packs the linked stub: its code (.text) and constants (.rdata) are stored
deflated in a new section ".packed"; the loader maps the two sections as
zero-filled writable memory and startup/boot_win32.cpp inflates them in place
before the entry runs. Everything else (headers, the boot section with inflate,
.data, imports, resources) stays byte for byte as linked, symbols are dropped.

Usage: pack-stub.py IN OUT
Fails when IN is not a stub it knows how to pack, and when OUT would be 65,536
bytes or more (the package offset in the DOS header is 16 bits); then OUT is
removed, so that the next build links the stub again and fails again.
"""
import os
import struct
import sys
import zlib

PACKED = (".text", ".rdata")
PROTECTION = {".text": 0x20, ".rdata": 0x02}  # PAGE_EXECUTE_READ, PAGE_READONLY
LIMIT = 65536
SIGNATURE = b"MARLPACK"
MAX_REGIONS = 4

SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_CNT_UNINITIALIZED_DATA = 0x00000080
SCN_MEM_READ = 0x40000000
SCN_MEM_WRITE = 0x80000000
SCN_MEM_EXECUTE = 0x20000000


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def fail(message):
    sys.exit("pack-stub: " + message)


def section_of_file_offset(sections, offset):
    for s in sections:
        if s["raw_size"] and s["raw_at"] <= offset < s["raw_at"] + s["raw_size"]:
            return s
    return None


def deflate(content):
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
    return packer.compress(content) + packer.flush()


def pack(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[:2] != b"MZ" or image[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    coff = pe + 4
    section_count, = struct.unpack_from("<H", image, coff + 2)
    optional_size, = struct.unpack_from("<H", image, coff + 16)
    opt = coff + 20
    if struct.unpack_from("<H", image, opt)[0] != 0x10B:
        fail("not a 32-bit image")
    entry_rva, = struct.unpack_from("<I", image, opt + 16)
    section_alignment, file_alignment = struct.unpack_from("<II", image, opt + 32)
    headers_size, = struct.unpack_from("<I", image, opt + 60)
    directory_count, = struct.unpack_from("<I", image, opt + 92)
    directories = [struct.unpack_from("<II", image, opt + 96 + 8 * i)
                   for i in range(directory_count)]
    table = opt + optional_size

    sections = []
    for i in range(section_count):
        at = table + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode()
        vsize, rva, raw_size, raw_at = struct.unpack_from("<IIII", image, at + 8)
        flags, = struct.unpack_from("<I", image, at + 36)
        sections.append(dict(name=name, vsize=vsize, rva=rva, raw_size=raw_size,
                             raw_at=raw_at, flags=flags))
    if table + 40 * (section_count + 1) > headers_size:
        fail("no room for another section header")

    def section_of(rva):
        for s in sections:
            if s["rva"] <= rva < s["rva"] + max(s["vsize"], 1):
                return s
        return None

    boot = section_of(entry_rva)
    if boot is None or boot["name"] in PACKED or not boot["flags"] & SCN_MEM_EXECUTE:
        fail("the entry point is not in an unpacked code section")
    for index, (rva, size) in enumerate(directories):
        if size and section_of(rva) and section_of(rva)["name"] in PACKED:
            fail("data directory %d points into a packed section" % index)

    packed = [s for s in sections if s["name"] in PACKED and s["raw_size"]]
    if len(packed) != len(PACKED):
        fail("expected the sections " + ", ".join(PACKED))

    # The new section goes after the last one, in memory and in the file.
    end_rva = max(align(s["rva"] + s["vsize"], section_alignment) for s in sections)
    streams = b""
    regions = []
    for s in packed:
        content = bytes(image[s["raw_at"]:s["raw_at"] + min(s["vsize"], s["raw_size"])])
        content = content.rstrip(b"\0")  # the loader zero-fills the rest
        stream = deflate(content)
        regions.append((s["rva"], len(content), end_rva + len(streams), len(stream),
                        PROTECTION[s["name"]]))
        streams += stream
        s["raw_size"] = 0
        s["flags"] = SCN_CNT_UNINITIALIZED_DATA | SCN_MEM_READ | SCN_MEM_WRITE
    sections.append(dict(name=".packed", vsize=len(streams), rva=end_rva,
                         raw_size=align(len(streams), file_alignment), raw_at=0,
                         flags=SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ, data=streams))

    # The boot code's record of where the streams are and where they go.
    where = image.find(SIGNATURE)
    holder = section_of_file_offset(sections, where)
    if holder is None or holder["name"] in PACKED or image.find(SIGNATURE, where + 1) >= 0:
        fail("the stub has no single packed-layout record outside the packed sections")
    if len(regions) > MAX_REGIONS:
        fail("more packed sections than the boot code's record holds")
    record = struct.pack("<I", len(regions))
    for region in regions:
        record += struct.pack("<IIIII", *region)
    image[where + 8:where + 8 + len(record)] = record

    # Lay the file out again: headers, then every section that has bytes.
    out = bytearray(image[:headers_size])
    linked = sorted((s for s in sections[:-1] if s["raw_size"]), key=lambda s: s["raw_at"])
    for s in sections:
        if not s["raw_size"]:
            s["raw_at"] = 0
    for s in linked + sections[-1:]:
        body = s.get("data") or image[s["raw_at"]:s["raw_at"] + s["raw_size"]]
        s["raw_at"] = len(out)
        out += body + b"\0" * (s["raw_size"] - len(body))
    for i, s in enumerate(sections):
        at = table + 40 * i
        struct.pack_into("<8sIIII", out, at, s["name"].encode(), s["vsize"], s["rva"],
                         s["raw_size"], s["raw_at"])
        struct.pack_into("<IIHHI", out, at + 24, 0, 0, 0, 0, s["flags"])

    struct.pack_into("<H", out, coff + 2, len(sections))
    struct.pack_into("<II", out, coff + 8, 0, 0)            # no symbol table
    struct.pack_into("<I", out, opt + 4, boot["raw_size"])  # SizeOfCode
    struct.pack_into("<I", out, opt + 20, boot["rva"])      # BaseOfCode
    struct.pack_into("<I", out, opt + 56, align(end_rva + len(streams), section_alignment))
    struct.pack_into("<I", out, opt + 64, 0)                # CheckSum
    return out, regions


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        image = bytearray(f.read())
    out, regions = pack(image)
    plain = sum(r[1] for r in regions)
    packed = sum(r[3] for r in regions)
    print("stub.exe: %d bytes (limit %d); code and constants %d -> %d bytes"
          % (len(out), LIMIT, plain, packed))
    if len(out) >= LIMIT:
        if os.path.exists(target):
            os.remove(target)
        fail("stub.exe is %d bytes: the package offset is 16 bits, the stub must stay "
             "below %d" % (len(out), LIMIT))
    temporary = target + ".tmp"
    with open(temporary, "wb") as f:
        f.write(out)
    os.replace(temporary, target)


if __name__ == "__main__":
    main()
