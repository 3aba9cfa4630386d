#!/usr/bin/env python3
"""Packs the linked stub: its code (.text) and constants (.rdata) are stored
deflated in a new section ".packed"; the loader maps the two sections as
zero-filled writable memory and startup/boot_win32.cpp inflates them in place
before the entry runs.

The dialog templates (RT_DIALOG) go the same way: their bytes leave .rsrc for
a new zero-filled section ".dialogs" and are inflated there too; their data
entries point there, and the resource functions of the running program read
them from memory. Everything else in .rsrc (the directory, icons, the icon
file, the version resource, a manifest) stays in the file where the loader,
the shell and the uninstaller copy read it, its data moved up to close the
gaps the templates leave. Headers, the boot section with inflate, .data and
imports stay byte for byte as linked; symbols are dropped. A program that
loads the packed stub as a data file finds the templates' entries but not
their bytes: it reads them from the linked stub.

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
PAGE_EXECUTE_READ = 0x20
PAGE_READONLY = 0x02
PROTECTION = {".text": PAGE_EXECUTE_READ, ".rdata": PAGE_READONLY}
LIMIT = 65536
SIGNATURE = b"MARLPACK"
MAX_REGIONS = 4

SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_CNT_UNINITIALIZED_DATA = 0x00000080
SCN_MEM_READ = 0x40000000
SCN_MEM_WRITE = 0x80000000
SCN_MEM_EXECUTE = 0x20000000

RESOURCE_DIRECTORY = 2
RT_DIALOG = 5
HIGH_BIT = 0x80000000
RESOURCE_DATA_ALIGNMENT = 4  # DWORD, as templates and version resources need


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


def read_resource_tree(content):
    """The data entries of a resource directory at content[0]: a list of
    (type, entry, rva, size), where type is the numeric type id or None for a
    named type and entry is the data entry's offset in content. Fails on
    anything but three levels (type, name, language) whose directories, name
    strings and data entries lie in content, each reached once."""
    seen = set()

    def claim(offset, size, what):
        if offset + size > len(content):
            fail("resource %s at 0x%x lies outside .rsrc" % (what, offset))
        if offset in seen:
            fail("resource %s at 0x%x is reached twice" % (what, offset))
        seen.add(offset)
        return offset + size

    ends = []
    entries = []

    def walk(directory, level, type_id):
        ends.append(claim(directory, 16, "directory"))
        named, numbered = struct.unpack_from("<HH", content, directory + 12)
        count = named + numbered
        ends.append(directory + 16 + 8 * count)
        if ends[-1] > len(content):
            fail("resource directory at 0x%x lies outside .rsrc" % directory)
        for i in range(count):
            name, target = struct.unpack_from("<II", content, directory + 16 + 8 * i)
            if name & HIGH_BIT:
                string = name & ~HIGH_BIT
                if string + 2 > len(content):
                    fail("resource name at 0x%x lies outside .rsrc" % string)
                length, = struct.unpack_from("<H", content, string)
                ends.append(string + 2 + 2 * length)  # two entries may share a name
                if ends[-1] > len(content):
                    fail("resource name at 0x%x lies outside .rsrc" % string)
            if level == 0:
                type_id = None if name & HIGH_BIT else name
            if level < 2:
                if not target & HIGH_BIT:
                    fail("resource data entry at level %d; expected type, name, language" % level)
                walk(target & ~HIGH_BIT, level + 1, type_id)
            else:
                if target & HIGH_BIT:
                    fail("resource directory below the language level")
                ends.append(claim(target, 16, "data entry"))
                rva, size = struct.unpack_from("<II", content, target)
                entries.append((type_id, target, rva, size))

    walk(0, 0, None)
    return entries, max(ends)


def split_resources(rsrc):
    """Takes the dialog templates out of .rsrc. Returns the new content of
    .rsrc (directory unchanged in place, the other data laid out again behind
    it, their data entries pointing there), the templates as one block and a
    function that points the templates' data entries into the block once its
    address is known."""
    base = rsrc["rva"]
    content = bytearray(rsrc["data"])
    entries, tree_end = read_resource_tree(content)
    if not any(type_id == RT_DIALOG for type_id, _, _, _ in entries):
        fail(".rsrc holds no dialog templates")

    # The data lies behind everything the directory uses, one after another.
    for _, _, rva, size in entries:
        if rva < base or rva - base + size > len(content):
            fail("resource data at 0x%x lies outside .rsrc" % rva)
    blobs = sorted(entries, key=lambda e: e[2])
    data_start = blobs[0][2] - base
    if data_start < tree_end:
        fail("resource data at 0x%x lies among the directory" % blobs[0][2])
    claimed_to = data_start
    for _, _, rva, size in blobs:
        at = rva - base
        if at < claimed_to:
            fail("resource data at 0x%x overlaps other data" % rva)
        if any(content[claimed_to:at]):
            fail("bytes at 0x%x in .rsrc that no resource claims" % (base + claimed_to))
        claimed_to = at + size
    if any(content[claimed_to:]):
        fail("bytes at 0x%x in .rsrc that no resource claims" % (base + claimed_to))

    kept = bytearray(content[:data_start])
    dialogs = bytearray()
    moved = []  # (data entry, offset in dialogs)
    for type_id, entry, rva, size in blobs:
        blob = content[rva - base:rva - base + size]
        if type_id == RT_DIALOG:
            dialogs += b"\0" * (align(len(dialogs), RESOURCE_DATA_ALIGNMENT) - len(dialogs))
            moved.append((entry, len(dialogs)))
            dialogs += blob
        else:
            kept += b"\0" * (align(len(kept), RESOURCE_DATA_ALIGNMENT) - len(kept))
            struct.pack_into("<I", kept, entry, base + len(kept))
            kept += blob

    def place_dialogs(dialogs_rva):
        for entry, offset in moved:
            struct.pack_into("<I", kept, entry, dialogs_rva + offset)
        return bytes(kept)

    return bytes(dialogs), place_dialogs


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
    if table + 40 * (section_count + 2) > headers_size:
        fail("no room for two more section headers")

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

    # The resources: the directory must open .rsrc, and nothing else may
    # point into it, as its data moves.
    resource_rva, resource_size = directories[RESOURCE_DIRECTORY] \
        if len(directories) > RESOURCE_DIRECTORY else (0, 0)
    rsrc = section_of(resource_rva) if resource_size else None
    if rsrc is None or rsrc["name"] != ".rsrc" or rsrc["rva"] != resource_rva:
        fail("the resource directory does not open a section .rsrc")
    if not rsrc["raw_size"] or rsrc["vsize"] > rsrc["raw_size"] \
            or resource_size > rsrc["vsize"]:
        fail(".rsrc is not wholly in the file")
    for index, (rva, size) in enumerate(directories):
        if index != RESOURCE_DIRECTORY and size and section_of(rva) is rsrc:
            fail("data directory %d points into .rsrc" % index)
    rsrc["data"] = bytes(image[rsrc["raw_at"]:rsrc["raw_at"] + rsrc["vsize"]])
    last = max(sections, key=lambda s: s["rva"])

    # The dialog templates go to a new section after the last one. .rsrc
    # shrinks in the file, and in memory too when no section follows it (one
    # that does must still start where the one before it ends).
    dialogs, place_dialogs = split_resources(rsrc)
    kept_size = len(place_dialogs(0))
    if rsrc is last:
        rsrc["vsize"] = kept_size
    dialogs_rva = max(align(s["rva"] + s["vsize"], section_alignment) for s in sections)
    rsrc["data"] = place_dialogs(dialogs_rva)
    rsrc["raw_size"] = align(kept_size, file_alignment)
    packed_rva = align(dialogs_rva + len(dialogs), section_alignment)

    streams = b""
    regions = []

    def add_region(target_rva, content, protection):
        nonlocal streams
        content = content.rstrip(b"\0")  # the loader zero-fills the rest
        stream = deflate(content)
        regions.append((target_rva, len(content), packed_rva + len(streams), len(stream),
                        protection))
        streams += stream

    for s in packed:
        add_region(s["rva"], bytes(image[s["raw_at"]:s["raw_at"] + min(s["vsize"], s["raw_size"])]),
                   PROTECTION[s["name"]])
        s["raw_size"] = 0
        s["flags"] = SCN_CNT_UNINITIALIZED_DATA | SCN_MEM_READ | SCN_MEM_WRITE
    add_region(dialogs_rva, dialogs, PAGE_READONLY)
    sections.append(dict(name=".dialogs", vsize=len(dialogs), rva=dialogs_rva, raw_size=0,
                         raw_at=0,
                         flags=SCN_CNT_UNINITIALIZED_DATA | SCN_MEM_READ | SCN_MEM_WRITE))
    sections.append(dict(name=".packed", vsize=len(streams), rva=packed_rva,
                         raw_size=align(len(streams), file_alignment), raw_at=0,
                         flags=SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ, data=streams))

    # The boot code's record of where the streams are and where they go. It
    # must lie whole in a section whose bytes are copied as linked: not in the
    # two new ones (not laid out yet, their file offset still 0), nor in .rsrc,
    # which is written anew.
    where = image.find(SIGNATURE)
    holder = section_of_file_offset(sections[:-2], where)
    if holder is None or holder["name"] in PACKED or holder is rsrc \
            or image.find(SIGNATURE, where + 1) >= 0:
        fail("the stub has no single packed-layout record outside the packed sections")
    if where + len(SIGNATURE) + 4 + 20 * MAX_REGIONS \
            > holder["raw_at"] + min(holder["vsize"], holder["raw_size"]):
        fail("the packed-layout record at 0x%x does not fit in %s" % (where, holder["name"]))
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
        body = s["data"] if "data" in s else image[s["raw_at"]:s["raw_at"] + s["raw_size"]]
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
    struct.pack_into("<I", out, opt + 56, align(packed_rva + len(streams), section_alignment))
    struct.pack_into("<I", out, opt + 96 + 8 * RESOURCE_DIRECTORY + 4, kept_size)
    struct.pack_into("<I", out, opt + 64, 0)                # CheckSum
    return out, regions


def remove(target):
    if os.path.exists(target):
        os.remove(target)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    try:
        with open(source, "rb") as f:
            image = bytearray(f.read())
        out, regions = pack(image)
    except BaseException as error:
        remove(target)
        # A file too damaged for the checks above to name the fault.
        if isinstance(error, (OSError, ValueError, struct.error)):
            fail("cannot read %s: %s" % (source, error))
        raise
    code, templates = regions[:-1], regions[-1]
    print("stub.exe: %d bytes (limit %d); code and constants %d -> %d bytes, "
          "dialog templates %d -> %d bytes"
          % (len(out), LIMIT, sum(r[1] for r in code), sum(r[3] for r in code),
             templates[1], templates[3]))
    if len(out) >= LIMIT:
        remove(target)
        fail("stub.exe is %d bytes: the package offset is 16 bits, the stub must stay "
             "below %d" % (len(out), LIMIT))
    temporary = target + ".tmp"
    with open(temporary, "wb") as f:
        f.write(out)
    os.replace(temporary, target)


if __name__ == "__main__":
    main()
