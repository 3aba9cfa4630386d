#!/usr/bin/env python3
"""Packs the linked stub. The code after the boot part (from packedCodeStart,
see startup/boot_end_win32.cpp, to the end of .text), the constants (.rdata)
and the dialog templates (RT_DIALOG) are stored deflated; the loader maps
them as zero-filled memory and startup/boot_win32.cpp inflates them in place
before the entry runs.

The packed file keeps the linker's sections and names: .text holds the boot
part in the file and the packed code's place in memory (the entry point is in
it); .rdata has no bytes in the file; .data, .bss and .idata stay as linked.
.reloc follows with the relocations of what stays as linked, and .rsrc comes
last: the resource directory and every resource but the templates (icons,
the uninstaller's icon file, the version resource, the manifest), which the
loader, the shell and the uninstaller copy read from the file; then the
streams; then, in memory only, the templates, which the directory's entries
point at and which the running program reads from memory.

The relocations of the packed parts are not in .reloc (the loader would add
to zeros): the boot part adds the load delta itself to every 32-bit value in
them that holds an address of the linked image, except at the few places
this script lists, where other data happens to look like one. The script
checks that this finds exactly the linker's relocations, and records all of
it, with an Adler-32 of the record, in the boot part's packed-layout record.
A program that loads the packed stub as a data file finds the templates'
entries but not their bytes: it reads them from the linked stub.

Usage: pack-stub.py IN OUT
Fails when IN is not a stub it knows how to pack, and when OUT would be 65,536
bytes or more (the package offset in the DOS header is 16 bits); then OUT is
removed, so that the next build links the stub again and fails again.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

PAGE_EXECUTE_READ = 0x20
PAGE_READONLY = 0x02
LIMIT = 65536
SIGNATURE = b"MARLPACK"
MAX_REGIONS = 4
MAX_SKIPS = 0x10000
# The boot part's record: signature, count, the regions, then these fields.
RECORD_REGIONS = 12
# Then the linked base and size, the skip list's place and count, how many
# regions are relocated, the sum, and where the linker put the end of the boot
# part and the start of the packed code.
RECORD_TAIL = RECORD_REGIONS + 20 * MAX_REGIONS
RECORD_SIZE = RECORD_TAIL + 32

SCN_CNT_CODE = 0x00000020
SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_CNT_UNINITIALIZED_DATA = 0x00000080
SCN_MEM_DISCARDABLE = 0x02000000
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_READ = 0x40000000
SCN_MEM_WRITE = 0x80000000
CODE_FLAGS = SCN_CNT_CODE | SCN_MEM_EXECUTE | SCN_MEM_READ
CONSTANT_FLAGS = SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ
RELOCATION_FLAGS = SCN_CNT_INITIALIZED_DATA | SCN_MEM_DISCARDABLE | SCN_MEM_READ

FILE_RELOCS_STRIPPED = 0x0001
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
RESOURCE_DIRECTORY = 2
SECURITY_DIRECTORY = 4
RELOCATION_DIRECTORY = 5
RELOCATION_ABSOLUTE = 0  # padding
RELOCATION_HIGHLOW = 3
RT_DIALOG = 5
HIGH_BIT = 0x80000000
RESOURCE_DATA_ALIGNMENT = 4  # DWORD, as templates and version resources need


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def fail(message):
    sys.exit("pack-stub: " + message)


def deflate(content):
    """A zlib stream of content, made by zopfli: about 3% smaller than zlib's
    best, for the same inflate in the boot part."""
    with tempfile.TemporaryDirectory() as folder:
        name = os.path.join(folder, "part")
        with open(name, "wb") as part:
            part.write(content)
        try:
            made = subprocess.run(["zopfli", "--zlib", "-c", name], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, check=True).stdout
        except OSError:
            fail("zopfli is missing (scripts/setup-deps.sh installs it)")
        except subprocess.CalledProcessError as error:
            fail("zopfli failed: " + error.stderr.decode(errors="replace").strip())
    if zlib.decompress(made) != content:
        fail("zopfli's stream does not inflate to what it was given")
    return made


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
    """Takes the dialog templates out of .rsrc. Returns the templates as one
    block, the size of what stays in .rsrc and a function that, given where
    .rsrc and the templates' block will lie, returns the new content of .rsrc:
    the directory unchanged in place, the other data laid out again behind it,
    every data entry pointing at its data."""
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
    stays = []  # (data entry, offset in kept)
    for type_id, entry, rva, size in blobs:
        blob = content[rva - base:rva - base + size]
        if type_id == RT_DIALOG:
            dialogs += b"\0" * (align(len(dialogs), RESOURCE_DATA_ALIGNMENT) - len(dialogs))
            moved.append((entry, len(dialogs)))
            dialogs += blob
        else:
            kept += b"\0" * (align(len(kept), RESOURCE_DATA_ALIGNMENT) - len(kept))
            stays.append((entry, len(kept)))
            kept += blob

    def place(rsrc_rva, dialogs_rva):
        for entry, offset in stays:
            struct.pack_into("<I", kept, entry, rsrc_rva + offset)
        for entry, offset in moved:
            struct.pack_into("<I", kept, entry, dialogs_rva + offset)
        return bytes(kept)

    return bytes(dialogs), len(kept), place


def read_relocations(image, offset_of, rva, size):
    """The RVAs the relocation table at rva names, sorted. Fails on any kind
    but 32-bit addresses (and the padding entries)."""
    at = offset_of(rva, size)
    if at is None:
        fail("the relocation table lies outside the file's sections")
    end = at + size
    found = []
    while at < end:
        if end - at < 8:
            fail("the relocation table ends inside a block header")
        page, block = struct.unpack_from("<II", image, at)
        if block < 8 or block % 2 or block > end - at:
            fail("a relocation block at 0x%x has the size %d" % (page, block))
        for i in range(8, block, 2):
            entry, = struct.unpack_from("<H", image, at + i)
            kind = entry >> 12
            if kind == RELOCATION_HIGHLOW:
                found.append(page + (entry & 0xFFF))
            elif kind != RELOCATION_ABSOLUTE:
                fail("a relocation of kind %d at 0x%x; only 32-bit addresses are known"
                     % (kind, page + (entry & 0xFFF)))
        at += block
    return sorted(set(found))


def relocation_table(rvas):
    """The relocation blocks for 32-bit addresses at rvas: one block per 4 KiB
    page, each padded to a multiple of four bytes."""
    pages = {}
    for rva in rvas:
        pages.setdefault(rva & ~0xFFF, []).append(rva & 0xFFF)
    table = b""
    for page in sorted(pages):
        entries = [RELOCATION_HIGHLOW << 12 | offset for offset in sorted(pages[page])]
        if len(entries) % 2:
            entries.append(RELOCATION_ABSOLUTE << 12)
        table += struct.pack("<II", page, 8 + 2 * len(entries))
        table += struct.pack("<%dH" % len(entries), *entries)
    return table


def skipped_places(content, relocations, base, span):
    """The offsets in content at which the boot part's scan must not add the
    delta: those it meets whose value merely looks like an address. Fails when
    the scan would miss a relocation or add to something else."""
    skips, found = [], []
    at = 0
    while len(content) - at >= 4:
        value, = struct.unpack_from("<I", content, at)
        if 0 <= value - base < span:
            if at in relocations:
                found.append(at)
                at += 4
                continue
            skips.append(at)
        at += 1
    missed = sorted(set(relocations) - set(found))
    if missed:
        fail("%d relocations the boot part's scan does not find, the first at +0x%x"
             % (len(missed), missed[0]))
    return skips


def pack(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[:2] != b"MZ" or image[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    coff = pe + 4
    section_count, = struct.unpack_from("<H", image, coff + 2)
    optional_size, characteristics = struct.unpack_from("<HH", image, coff + 16)
    opt = coff + 20
    if struct.unpack_from("<H", image, opt)[0] != 0x10B:
        fail("not a 32-bit image")
    entry_rva, = struct.unpack_from("<I", image, opt + 16)
    image_base, section_alignment, file_alignment = struct.unpack_from("<III", image, opt + 28)
    linked_size, headers_size = struct.unpack_from("<II", image, opt + 56)
    dll_characteristics, = struct.unpack_from("<H", image, opt + 70)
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
    if table + 40 * section_count > headers_size:
        fail("the section table does not fit in the headers")

    def section(name):
        found = [s for s in sections if s["name"] == name]
        if len(found) != 1 or not found[0]["raw_size"]:
            fail("expected the sections .text, .rdata, .data, .rsrc and .reloc")
        return found[0]

    text, rdata, data, rsrc, reloc = (section(name) for name in
                                      (".text", ".rdata", ".data", ".rsrc", ".reloc"))

    def section_of(rva):
        for s in sections:
            if s["rva"] <= rva < s["rva"] + max(s["vsize"], 1):
                return s
        return None

    def mapped(s):
        return min(s["vsize"], s["raw_size"])

    def offset_of(rva, size):
        """The file offset of [rva, rva + size) in one section's bytes, or None."""
        s = section_of(rva)
        if s is None or rva + size > s["rva"] + mapped(s):
            return None
        return s["raw_at"] + rva - s["rva"]

    directory = lambda index: directories[index] if len(directories) > index else (0, 0)
    if not dll_characteristics & DLL_DYNAMIC_BASE or characteristics & FILE_RELOCS_STRIPPED:
        fail("the stub is not linked for a random base (--dynamicbase, relocations kept)")
    if directory(SECURITY_DIRECTORY) != (0, 0):
        fail("the linked stub carries a certificate table")
    if sorted((rsrc["rva"], reloc["rva"])) != sorted(s["rva"] for s in sections)[-2:]:
        fail(".rsrc and .reloc are not the last sections")

    # The boot part's record, and from it where the packed code begins.
    where = image.find(SIGNATURE)
    holder = next((s for s in sections if s["raw_size"]
                   and s["raw_at"] <= where < s["raw_at"] + s["raw_size"]), None)
    if where < 0 or not any(holder is s for s in (text, data)) \
            or image.find(SIGNATURE, where + 1) >= 0:
        fail("the stub has no single packed-layout record in .text or .data")
    record_rva = holder["rva"] + where - holder["raw_at"]
    if where + RECORD_SIZE > holder["raw_at"] + mapped(holder):
        fail("the packed-layout record at 0x%x does not fit in %s" % (where, holder["name"]))
    boot_end, code_start = (address - image_base for address in
                            struct.unpack_from("<II", image, where + RECORD_TAIL + 24))
    text_end = text["rva"] + mapped(text)
    if code_start % section_alignment or not text["rva"] < boot_end <= code_start < text_end:
        fail("the packed-layout record does not name where in .text the boot part ends and "
             "the packed code begins, on a page of its own")
    if holder is text and record_rva + RECORD_SIZE > code_start:
        fail("the packed-layout record lies in the code that is packed")
    if not text["rva"] <= entry_rva < code_start:
        fail("the entry point is not in the boot part of .text")
    packed_parts = ((code_start, text_end), (rdata["rva"], rdata["rva"] + mapped(rdata)))

    def packed(rva):
        return any(start <= rva < end for start, end in packed_parts)

    for index, (rva, size) in enumerate(directories):
        if size and (packed(rva) or section_of(rva) is rdata):
            fail("data directory %d points into a packed section" % index)
        if index not in (RESOURCE_DIRECTORY, RELOCATION_DIRECTORY) and size \
                and any(section_of(rva) is s for s in (rsrc, reloc)):
            fail("data directory %d points into %s" % (index, section_of(rva)["name"]))

    # The relocations: those of the packed parts go to the boot part, those of
    # the record go (the packer writes it), the others stay in .reloc.
    relocation_rva, relocation_size = directory(RELOCATION_DIRECTORY)
    if not relocation_size or section_of(relocation_rva) is not reloc:
        fail("the relocation directory does not lie in .reloc")
    relocations = read_relocations(image, offset_of, relocation_rva, relocation_size)
    kept = []
    for rva in relocations:
        if packed(rva) or record_rva <= rva < record_rva + RECORD_SIZE:
            continue
        s = section_of(rva)
        if s is None or s is rsrc or s is reloc or rva + 4 > s["rva"] + mapped(s):
            fail("a relocation at 0x%x outside the bytes of the sections kept as linked" % rva)
        kept.append(rva)
    if not kept:
        fail("no relocations outside the packed sections")
    relocation_data = relocation_table(kept)

    # The resources: the directory must open .rsrc, and nothing else may
    # point into it, as its data moves.
    resource_rva, resource_size = directory(RESOURCE_DIRECTORY)
    if not resource_size or resource_rva != rsrc["rva"]:
        fail("the resource directory does not open a section .rsrc")
    if rsrc["vsize"] > rsrc["raw_size"] or resource_size > rsrc["vsize"]:
        fail(".rsrc is not wholly in the file")
    rsrc["data"] = bytes(image[rsrc["raw_at"]:rsrc["raw_at"] + rsrc["vsize"]])
    dialogs, kept_size, place_resources = split_resources(rsrc)

    # What is packed, each with its relocations as offsets into it. The
    # loader zero-fills what follows the last non-zero byte, so that is left
    # out unless an address ends there.
    def region_content(start, end):
        content = bytes(image[offset_of(start, end - start):][:end - start])
        own = [rva - start for rva in relocations if start <= rva < end]
        length = max([len(content.rstrip(b"\0"))] + [at + 4 for at in own])
        return content[:length], set(own)

    # The templates hold no addresses: only the code and the constants are
    # relocated, so the boot part's scan leaves the templates alone.
    contents = [region_content(start, end) for start, end in packed_parts]
    skips = [skipped_places(content, own, image_base, linked_size) for content, own in contents]
    relocated = len(contents)
    contents.append((dialogs, set()))
    protections = (PAGE_EXECUTE_READ, PAGE_READONLY, PAGE_READONLY)
    if sum(map(len, skips)) > MAX_SKIPS:
        fail("more places to skip than the boot part takes")

    # The new layout: .reloc where the first of the two lay, .rsrc after it:
    # kept resources, streams, skip list in the file, the templates behind.
    reloc["rva"] = min(rsrc["rva"], reloc["rva"])
    reloc["vsize"] = len(relocation_data)
    reloc["raw_size"] = align(len(relocation_data), file_alignment)
    reloc["data"] = relocation_data
    reloc["flags"] = RELOCATION_FLAGS
    rsrc["rva"] = align(reloc["rva"] + reloc["vsize"], section_alignment)
    body = bytearray(kept_size)
    streams = []
    for content, _ in contents:
        body += b"\0" * (align(len(body), 4) - len(body))
        stream = deflate(content)
        streams.append((rsrc["rva"] + len(body), len(stream)))
        body += stream
    body += b"\0" * (align(len(body), 4) - len(body))
    skip_rva = rsrc["rva"] + len(body)
    body += b"\0" * (4 * sum(map(len, skips)))
    rsrc["raw_size"] = align(len(body), file_alignment)
    dialogs_rva = rsrc["rva"] + rsrc["raw_size"]
    rsrc["vsize"] = rsrc["raw_size"] + len(dialogs)
    rsrc["flags"] = CONSTANT_FLAGS
    targets = [start for start, _ in packed_parts] + [dialogs_rva]
    skip_list = b"".join(struct.pack("<%dI" % len(places), *(target + at for at in places))
                         for target, places in zip(targets, skips))
    body[skip_rva - rsrc["rva"]:] = skip_list
    body[:kept_size] = place_resources(rsrc["rva"], dialogs_rva)
    rsrc["data"] = bytes(body)

    regions = [(target, len(content), stream_rva, stream_size, protection)
               for target, (content, _), (stream_rva, stream_size), protection
               in zip(targets, contents, streams, protections)]
    if len(regions) > MAX_REGIONS:
        fail("more packed regions than the boot part's record holds")
    fields = struct.pack("<I", len(regions))
    for region in regions:
        fields += struct.pack("<IIIII", *region)
    fields += b"\0" * (RECORD_TAIL - RECORD_REGIONS - 20 * len(regions))
    fields += struct.pack("<IIIII", image_base, linked_size, skip_rva, len(skip_list) // 4, relocated)
    checksum = zlib.adler32(skip_list, zlib.adler32(fields))
    image[where + 8:where + RECORD_SIZE] = fields + struct.pack("<III", checksum, 0, 0)

    # .text keeps the boot part in the file, without the linker's fill up to
    # the packed code; .rdata keeps only its place.
    boot = bytes(image[text["raw_at"]:text["raw_at"] + boot_end - text["rva"]]).rstrip(b"\0")
    text["data"] = boot
    text["raw_size"] = align(len(boot), file_alignment)
    text["flags"] = CODE_FLAGS
    rdata["raw_size"] = 0
    rdata["flags"] = CONSTANT_FLAGS

    # Lay the file out again: headers, then every section that has bytes.
    out = bytearray(image[:headers_size])
    sections.sort(key=lambda s: s["rva"])
    for s in sections:
        if not s["raw_size"]:
            s["raw_at"] = 0
            continue
        content = s["data"] if "data" in s else image[s["raw_at"]:s["raw_at"] + s["raw_size"]]
        s["raw_at"] = len(out)
        out += content + b"\0" * (s["raw_size"] - len(content))
    for i, s in enumerate(sections):
        at = table + 40 * i
        struct.pack_into("<8sIIII", out, at, s["name"].encode(), s["vsize"], s["rva"],
                         s["raw_size"], s["raw_at"])
        struct.pack_into("<IIHHI", out, at + 24, 0, 0, 0, 0, s["flags"])

    struct.pack_into("<II", out, coff + 8, 0, 0)              # no symbol table
    struct.pack_into("<I", out, opt + 4, text["raw_size"])    # SizeOfCode
    struct.pack_into("<I", out, opt + 8, sum(s["raw_size"] for s in sections
                                             if s["flags"] & SCN_CNT_INITIALIZED_DATA))
    struct.pack_into("<I", out, opt + 20, text["rva"])        # BaseOfCode
    struct.pack_into("<I", out, opt + 56, align(rsrc["rva"] + rsrc["vsize"], section_alignment))
    struct.pack_into("<I", out, opt + 64, 0)                  # CheckSum
    struct.pack_into("<II", out, opt + 96 + 8 * RESOURCE_DIRECTORY, rsrc["rva"], kept_size)
    struct.pack_into("<II", out, opt + 96 + 8 * RELOCATION_DIRECTORY, reloc["rva"],
                     len(relocation_data))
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
