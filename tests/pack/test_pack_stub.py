#!/usr/bin/env python3
"""Tests of scripts/pack-stub.py on the linked stub and on altered copies of
it: what it packs, what it refuses, and the 64 KiB limit.

Usage: test_pack_stub.py STUB_LINKED_EXE [unittest arguments]
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

PACKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "scripts", "pack-stub.py")
LIMIT = 65536
SIGNATURE = b"MARLPACK"
HIGH_BIT = 0x80000000
RT_DIALOG = 5
RESOURCE_DIRECTORY = 2
SCN_CNT_INITIALIZED_DATA = 0x40
SCN_MEM_READ = 0x40000000
PAGE_EXECUTE_READ = 0x20
PAGE_READONLY = 0x02
SECURITY_DIRECTORY = 4
RELOCATION_DIRECTORY = 5
DYNAMIC_BASE = 0x40
NX_COMPAT = 0x100
RELOCS_STRIPPED = 0x1
# The packed-layout record: signature, count, four regions, then the linked
# base and size, the skip list's place and count, the number of relocated
# regions, the sum, and the linker's end of the boot part and start of the
# packed code.
RECORD_TAIL = 12 + 20 * 4
RECORD_SIZE = RECORD_TAIL + 32

linked_stub = None  # bytes of STUB_LINKED_EXE, read once


class Pe:
    """The headers of a 32-bit PE image in a bytearray: reads and alters the
    section table, the data directories and the entry point in place."""

    def __init__(self, image):
        self.image = image
        self.coff = struct.unpack_from("<I", image, 0x3C)[0] + 4
        self.opt = self.coff + 20
        self.table = self.opt + self.get(self.coff + 16, "<H")

    def get(self, offset, form="<I"):
        return struct.unpack_from(form, self.image, offset)[0]

    def put(self, offset, form, *values):
        struct.pack_into(form, self.image, offset, *values)

    @property
    def sections(self):
        result = []
        for i in range(self.get(self.coff + 2, "<H")):
            at = self.table + 40 * i
            vsize, rva, raw_size, raw_at = struct.unpack_from("<IIII", self.image, at + 8)
            result.append(dict(name=self.image[at:at + 8].rstrip(b"\0").decode(), header=at,
                               vsize=vsize, rva=rva, raw_size=raw_size, raw_at=raw_at,
                               flags=self.get(at + 36)))
        return result

    def section(self, name):
        return next(s for s in self.sections if s["name"] == name)

    def at_rva(self, rva):
        """The file offset of rva in a section that has bytes in the file."""
        s = next(s for s in self.sections if s["rva"] <= rva < s["rva"] + s["raw_size"])
        return s["raw_at"] + rva - s["rva"]

    entry = property(lambda self: self.get(self.opt + 16),
                     lambda self, rva: self.put(self.opt + 16, "<I", rva))

    def directory(self, index):
        return struct.unpack_from("<II", self.image, self.opt + 96 + 8 * index)

    def set_directory(self, index, rva, size):
        self.put(self.opt + 96 + 8 * index, "<II", rva, size)

    base = property(lambda self: self.get(self.opt + 28))

    def rva_of(self, offset):
        """The address of a file offset that lies in a section's bytes."""
        s = next(s for s in self.sections if s["raw_at"] <= offset < s["raw_at"] + s["raw_size"])
        return s["rva"] + offset - s["raw_at"]

    def grow_section(self, name, extra):
        """Puts extra bytes into the file behind the section's own, as part of
        its raw data that the loader does not map; later sections move up."""
        grown = self.section(name)
        at = grown["raw_at"] + grown["raw_size"]
        self.image[at:at] = b"\x5a" * extra
        for s in self.sections:
            if s["raw_at"] >= at:
                self.put(s["header"] + 20, "<I", s["raw_at"] + extra)
        self.put(grown["header"] + 16, "<I", grown["raw_size"] + extra)

    def relocations(self):
        """Every address the relocation directory names (RVAs), sorted."""
        rva, size = self.directory(RELOCATION_DIRECTORY)
        at, end, found = self.at_rva(rva), self.at_rva(rva) + size, []
        while at < end:
            page, block = struct.unpack_from("<II", self.image, at)
            for i in range(8, block, 2):
                entry = self.get(at + i, "<H")
                if entry >> 12 == 3:
                    found.append(page + (entry & 0xFFF))
            at += block
        return sorted(found)

    def relocation_block(self, index=0):
        """The file offset of the index-th block of the relocation table."""
        at = self.at_rva(self.directory(RELOCATION_DIRECTORY)[0])
        for _ in range(index):
            at += self.get(at + 4)
        return at

    def resources(self):
        """The resource tree as a list of (type id, [directory entry offsets
        from type to language], data entry offset), offsets in the file."""
        base = self.at_rva(self.directory(RESOURCE_DIRECTORY)[0])
        found = []

        def walk(directory, path):
            named, numbered = struct.unpack_from("<HH", self.image, base + directory + 12)
            for i in range(named + numbered):
                entry = base + directory + 16 + 8 * i
                target = self.get(entry + 4)
                if len(path) < 2:
                    walk(target & ~HIGH_BIT, path + [entry])
                else:
                    found.append((self.get(path[0]), path + [entry], base + target))

        walk(0, [])
        return found

    def dialog(self, index=0):
        """The entry offsets (type, name, language) and the data entry offset
        of the index-th dialog template."""
        return [r[1:] for r in self.resources() if r[0] == RT_DIALOG][index]

    def layout_record(self):
        """(region count, regions) of the packed-layout record."""
        at = self.image.find(SIGNATURE) + 8
        count = self.get(at)
        return count, [struct.unpack_from("<IIIII", self.image, at + 4 + 20 * i)
                       for i in range(min(count, 4))]

    def record_tail(self):
        """The record's fields behind the regions: linked base, linked size,
        skip list address and count, relocated regions, sum, boot part end,
        packed code start."""
        return struct.unpack_from("<8I", self.image, self.image.find(SIGNATURE) + RECORD_TAIL)

    def record_field(self, index):
        """The file offset of the index-th field behind the regions."""
        return self.image.find(SIGNATURE) + RECORD_TAIL + 4 * index

    def code_start(self):
        """Where the linked stub's packed code begins (RVA)."""
        return self.record_tail()[7] - self.base


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def mapped_memory(pe, delta):
    """The image as the loader maps it at its base + delta: each section's
    file bytes at its address, zeros up to its virtual size, and delta added
    at every address of its relocation directory."""
    memory = bytearray(pe.get(pe.opt + 56))
    for s in pe.sections:
        size = min(s["vsize"], s["raw_size"])
        memory[s["rva"]:s["rva"] + size] = pe.image[s["raw_at"]:s["raw_at"] + size]
    for rva in pe.relocations():
        struct.pack_into("<I", memory, rva, (struct.unpack_from("<I", memory, rva)[0] + delta)
                         & 0xFFFFFFFF)
    return memory


def boot(memory, record_at, delta):
    """What the boot part does with the mapped packed stub: inflates every
    region and, in the relocated ones, adds delta to every 32-bit value that
    lies in the linked image, stepping over the listed places. Returns the
    places it added to."""
    count, = struct.unpack_from("<I", memory, record_at + 8)
    base, size, skip_rva, skip_count, relocated = struct.unpack_from("<5I", memory,
                                                                    record_at + RECORD_TAIL)
    skips = list(struct.unpack_from("<%dI" % skip_count, memory, skip_rva))
    moved = []
    for i in range(count):
        target, length, stream, stream_size, _ = struct.unpack_from(
            "<5I", memory, record_at + 12 + 20 * i)
        memory[target:target + length] = zlib.decompress(bytes(memory[stream:stream + stream_size]))
        if i >= relocated:
            continue
        rva = target
        while target + length - rva >= 4:
            value, = struct.unpack_from("<I", memory, rva)
            if skips and skips[0] == rva:
                skips.pop(0)
                rva += 1
            elif 0 <= value - base < size:
                struct.pack_into("<I", memory, rva, (value + delta) & 0xFFFFFFFF)
                moved.append(rva)
                rva += 4
            else:
                rva += 1
    return moved


# --- how a linked stub is altered: each function takes the image and its Pe ---

def move_record(offset=None):
    """Erases the packed-layout record's signature and, given an offset,
    writes the record there instead."""
    def alter(image, pe):
        where, to = image.find(SIGNATURE), offset(pe) if offset else None
        record = image[where:where + RECORD_SIZE]
        image[where:where + 8] = b"\0" * 8
        if to:
            image[to:to + len(record)] = record
    return alter


def cut_at(offset):
    """Cuts the file at offset(pe)."""
    def alter(image, pe):
        del image[offset(pe):]
    return alter


def second_record(image, pe):
    data = pe.section(".data")
    at = data["raw_at"] + data["raw_size"] - 8
    image[at:at + 8] = SIGNATURE


def point_directory(index, rva, size=0x40):
    return lambda image, pe: pe.set_directory(index, rva(pe), size)


def move_entry(rva):
    def alter(image, pe):
        pe.entry = rva(pe)
    return alter


def rename_section(old, new):
    return lambda image, pe: pe.put(pe.section(old)["header"], "<8s", new)


def set_entry_target(level, target):
    """Sets the target of the first dialog's entry at level (0 type, 1 name,
    2 language) to target(pe)."""
    return lambda image, pe: pe.put(pe.dialog()[0][level] + 4, "<I", target(pe))


def share_data(image, pe):
    # Two dialog templates whose data entries name the same bytes.
    first, second = pe.dialog(0)[1], pe.dialog(1)[1]
    pe.put(second, "<I", pe.get(first))


def set_record_field(index, value):
    return lambda image, pe: pe.put(pe.record_field(index), "<I", value(pe))


def set_relocation(value):
    """Writes value(pe) over the first entry of the first relocation block."""
    return lambda image, pe: pe.put(pe.relocation_block() + 8, "<H", value(pe))


def relocation_in(section, offset=0x10):
    """Makes the first relocation entry name offset bytes into section."""
    def alter(image, pe):
        rva = pe.section(section)["rva"] + offset
        block = pe.relocation_block()
        pe.put(block, "<I", rva & ~0xFFF)
        pe.put(block + 8, "<H", 0x3000 | rva & 0xFFF)
    return alter


def boot_end_rva(pe):
    """Where the linked stub's boot part ends (RVA)."""
    return pe.record_tail()[6] - pe.base


def packed_code(pe, offset=0x10):
    return pe.code_start() + offset


def no_address(pe):
    """An offset in .rdata whose 32-bit value is not an address (zeros)."""
    rdata = pe.section(".rdata")
    at = rdata["raw_at"]
    while pe.image[at:at + 4] != b"\0" * 4:
        at += 4
    return at - rdata["raw_at"]


# Stubs the packer must refuse, each with a part of the message that says why.
REFUSALS = [
    ("no PE signature", lambda image, pe: pe.put(pe.coff - 4, "<4s", b"PX"), "not a PE file"),
    ("64-bit optional header", lambda image, pe: pe.put(pe.opt, "<H", 0x20B),
     "not a 32-bit image"),
    ("file shorter than a DOS header", cut_at(lambda pe: 0x30), "cannot read"),
    ("section name that is no text", rename_section(".data", b"\xff\xfe"), "cannot read"),
    ("file cut inside .rsrc", cut_at(lambda pe: pe.section(".rsrc")["raw_at"] + 0x100),
     "cannot read"),
    ("no .text section", rename_section(".text", b".code"), "expected the sections .text"),
    ("no .reloc section", rename_section(".reloc", b".fixups"), "expected the sections .text"),
    ("linked for a fixed base", lambda image, pe: pe.put(pe.opt + 70, "<H", NX_COMPAT),
     "not linked for a random base"),
    ("relocations marked stripped",
     lambda image, pe: pe.put(pe.coff + 18, "<H", pe.get(pe.coff + 18, "<H") | RELOCS_STRIPPED),
     "not linked for a random base"),
    ("a certificate table", point_directory(SECURITY_DIRECTORY, lambda pe: 0x400),
     "carries a certificate table"),
    ("no packed-layout record", move_record(), "no single packed-layout record"),
    ("two packed-layout records", second_record, "no single packed-layout record"),
    ("record in .rdata", move_record(lambda pe: pe.section(".rdata")["raw_at"] + 0x10),
     "no single packed-layout record"),
    ("record in the packed code",
     move_record(lambda pe: pe.section(".text")["raw_at"] + packed_code(pe)
                 - pe.section(".text")["rva"]),
     "lies in the code that is packed"),
    ("record in the headers", move_record(lambda pe: pe.table + 40 * len(pe.sections)),
     "no single packed-layout record"),
    ("record in a dialog template", move_record(lambda pe: pe.at_rva(pe.get(pe.dialog()[1])) + 8),
     "no single packed-layout record"),
    ("record cut off by the end of .data", move_record(
        lambda pe: pe.section(".data")["raw_at"] + pe.section(".data")["raw_size"] - 16),
     "does not fit"),
    ("packed code not on a page of its own",
     set_record_field(7, lambda pe: pe.base + pe.code_start() + 0x10), "on a page of its own"),
    ("boot part ending behind the packed code's start",
     set_record_field(6, lambda pe: pe.base + pe.code_start() + 0x10), "on a page of its own"),
    ("packed code outside .text", set_record_field(7, lambda pe: pe.base + pe.section(".data")["rva"]),
     "on a page of its own"),
    ("entry point in the packed code", move_entry(packed_code),
     "entry point is not in the boot part of .text"),
    ("entry point in .data", move_entry(lambda pe: pe.section(".data")["rva"]),
     "entry point is not in the boot part of .text"),
    ("entry point outside every section", move_entry(lambda pe: pe.get(pe.opt + 56) + 0x1000),
     "entry point is not in the boot part of .text"),
    ("debug directory in the packed code", point_directory(6, packed_code),
     "data directory 6 points into a packed section"),
    ("load configuration in .rdata", point_directory(10, lambda pe: pe.section(".rdata")["rva"]),
     "data directory 10 points into a packed section"),
    ("debug directory in .rsrc", point_directory(6, lambda pe: pe.section(".rsrc")["rva"] + 0x10),
     "data directory 6 points into .rsrc"),
    ("no relocation directory", point_directory(RELOCATION_DIRECTORY, lambda pe: 0, 0),
     "does not lie in .reloc"),
    ("a 64-bit relocation", set_relocation(lambda pe: 0xA000 | pe.get(pe.relocation_block() + 8,
                                                                       "<H") & 0xFFF),
     "only 32-bit addresses are known"),
    ("relocation block of an odd size",
     lambda image, pe: pe.put(pe.relocation_block() + 4, "<I", 11), "has the size 11"),
    ("relocation in .rsrc", relocation_in(".rsrc"), "outside the bytes of the sections kept"),
    ("relocation in .bss", relocation_in(".bss"), "outside the bytes of the sections kept"),
    ("relocation the scan cannot find", lambda image, pe: relocation_in(".rdata", no_address(pe))(image, pe),
     "relocations the boot part's scan does not find"),
    ("no resource directory", lambda image, pe: pe.set_directory(RESOURCE_DIRECTORY, 0, 0),
     "does not open a section .rsrc"),
    ("resource directory inside .rsrc",
     point_directory(RESOURCE_DIRECTORY, lambda pe: pe.section(".rsrc")["rva"] + 0x10),
     "does not open a section .rsrc"),
    ("no dialog templates", lambda image, pe: pe.put(pe.dialog()[0][0], "<I", 0x7FFF),
     "holds no dialog templates"),
    ("template data outside .rsrc", lambda image, pe: pe.put(
        pe.dialog()[1], "<I", pe.section(".rsrc")["rva"] + pe.section(".rsrc")["vsize"]),
     "resource data at 0x"),
    ("data entry outside .rsrc", set_entry_target(2, lambda pe: pe.section(".rsrc")["vsize"]),
     "data entry at 0x"),
    ("directory below the language level", set_entry_target(2, lambda pe: HIGH_BIT | 0),
     "below the language level"),
    ("data entry at the name level",
     set_entry_target(1, lambda pe: pe.dialog()[1] - pe.section(".rsrc")["raw_at"]),
     "data entry at level 1"),
    ("directory that leads back to the root", set_entry_target(1, lambda pe: HIGH_BIT | 0),
     "reached twice"),
    ("two templates sharing their bytes", share_data, "overlaps other data"),
]


class PackStubTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def pack(self, image, stale_output=True):
        """Runs the packer on image; returns the process and the output path.
        With stale_output, an output of an earlier build is in place first."""
        source, target = self.path("stub_linked.exe"), self.path("stub.exe")
        with open(source, "wb") as f:
            f.write(image)
        if stale_output:
            with open(target, "wb") as f:
                f.write(b"an earlier stub")
        result = subprocess.run([sys.executable, PACKER, source, target],
                                capture_output=True, text=True)
        self.assertFalse(os.path.exists(target + ".tmp"))
        return result, target

    def assertRefused(self, result, target, reason):
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(result.stderr.startswith("pack-stub: "), result.stderr)
        self.assertIn(reason, result.stderr)
        self.assertFalse(os.path.exists(target), "the refused stub's output was left behind")

    def packed(self, image=None):
        result, target = self.pack(image or linked_stub, stale_output=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(target, "rb") as f:
            return bytearray(f.read())

    def test_packs_the_linked_stub(self):
        linked, out = Pe(bytearray(linked_stub)), Pe(self.packed())
        self.assertLess(len(out.image), LIMIT)
        self.assertLess(len(out.image), len(linked.image))
        self.assertEqual(out.image.count(SIGNATURE), 1)

        # An ordinary program's sections, flags and entry point.
        self.assertEqual([s["name"] for s in out.sections],
                         [".text", ".data", ".rdata", ".bss", ".idata", ".reloc", ".rsrc"])
        self.assertEqual(out.entry, linked.entry)
        text = out.section(".text")
        self.assertTrue(text["rva"] <= out.entry < text["rva"] + text["raw_size"])
        self.assertEqual(text["flags"], 0x60000020)
        self.assertEqual(out.get(out.opt + 70, "<H") & (DYNAMIC_BASE | NX_COMPAT),
                         DYNAMIC_BASE | NX_COMPAT)
        self.assertFalse(out.get(out.coff + 18, "<H") & RELOCS_STRIPPED)
        for s in out.sections:
            self.assertFalse(s["flags"] & 0x80000000 and s["flags"] & 0x20000000, s["name"])

        code_start, rsrc = linked.code_start(), out.section(".rsrc")
        count, regions = out.layout_record()
        self.assertEqual(count, 3)
        self.assertEqual([(r[0], r[4]) for r in regions[:2]],
                         [(code_start, PAGE_EXECUTE_READ),
                          (linked.section(".rdata")["rva"], PAGE_READONLY)])
        self.assertEqual(regions[2][4], PAGE_READONLY)
        self.assertTrue(rsrc["rva"] + rsrc["raw_size"] <= regions[2][0]
                        and regions[2][0] + regions[2][1] <= rsrc["rva"] + rsrc["vsize"])
        self.assertEqual(out.section(".rdata")["raw_size"], 0)
        self.assertLessEqual(text["rva"] + text["raw_size"], code_start)

        # The record's own sum covers it and its skip list.
        base, size, skip_rva, skip_count, relocated, checksum, boot_end, start = out.record_tail()
        self.assertEqual(relocated, 2)  # the code and the constants, not the templates
        self.assertEqual((base, size, boot_end, start), (linked.base, linked.get(linked.opt + 56), 0, 0))
        at = out.image.find(SIGNATURE) + 8
        skip_list = out.image[out.at_rva(skip_rva):out.at_rva(skip_rva) + 4 * skip_count]
        self.assertEqual(checksum, zlib.adler32(bytes(skip_list),
                                                zlib.adler32(bytes(out.image[at:at + RECORD_TAIL + 12]))))

        # Loaded anywhere, the loader's relocations and the boot part's give
        # the linked program relocated as the linker's table says: the packed
        # code, the constants and the kept parts, byte for byte.
        linked_relocations = linked.relocations()
        for delta in (0, 0x0FC00000, 0x7FF00000 - linked.base):
            with self.subTest(delta=hex(delta)):
                expected = mapped_memory(linked, delta)
                memory = mapped_memory(out, delta)
                record = out.rva_of(out.image.find(SIGNATURE))
                moved = boot(memory, record, delta)
                packed_parts = [(code_start, linked.section(".text")["rva"]
                                 + linked.section(".text")["vsize"]),
                                (linked.section(".rdata")["rva"],
                                 linked.section(".rdata")["rva"] + linked.section(".rdata")["vsize"])]
                self.assertEqual(sorted(moved), [r for r in linked_relocations
                                                 if any(a <= r < b for a, b in packed_parts)])
                kept = [(text["rva"], boot_end_rva(linked))] + packed_parts + [
                    (s["rva"], s["rva"] + s["vsize"])
                    for s in linked.sections if s["name"] in (".data", ".bss", ".idata")]
                for start_rva, end_rva in kept:
                    got, want = bytearray(memory[start_rva:end_rva]), bytearray(expected[start_rva:end_rva])
                    if start_rva <= record < end_rva:  # the packer writes the record anew
                        got[record - start_rva:record - start_rva + RECORD_SIZE] = b""
                        want[record - start_rva:record - start_rva + RECORD_SIZE] = b""
                    self.assertEqual(got, want, hex(start_rva))

        # Every resource keeps its place in the directory and its bytes: the
        # templates in memory behind .rsrc's file bytes, the others in the file.
        templates = zlib.decompress(bytes(out.image[out.at_rva(regions[2][2]):][:regions[2][3]]))
        linked_resources, out_resources = linked.resources(), out.resources()
        self.assertEqual(len(out_resources), len(linked_resources))
        for (type_id, _, before), (_, _, after) in zip(linked_resources, out_resources):
            rva, size = struct.unpack_from("<II", out.image, after)
            self.assertEqual(size, linked.get(before + 4))
            at = linked.at_rva(linked.get(before))
            expected = linked.image[at:at + size]
            if type_id == RT_DIALOG:
                offset = rva - regions[2][0]
                self.assertEqual(templates[offset:offset + size].ljust(size, b"\0"), expected)
            else:
                self.assertEqual(out.image[out.at_rva(rva):out.at_rva(rva) + size], expected)

    def test_packing_is_deterministic(self):
        self.assertEqual(self.packed(), self.packed())

    def test_refuses_stubs_it_does_not_understand(self):
        for name, alter, reason in REFUSALS:
            with self.subTest(name):
                image = bytearray(linked_stub)
                alter(image, Pe(image))
                self.assertRefused(*self.pack(image), reason)

    def test_size_limit(self):
        # Bytes behind .idata's own in the file, which the packer keeps as they
        # are, grow the packed stub by exactly their size when that is a
        # multiple of the file alignment (the packed stub's size is one too).
        linked = Pe(bytearray(linked_stub))
        file_alignment, base = linked.get(linked.opt + 36), len(self.packed())
        self.assertEqual(base % file_alignment, 0)
        for extra, fits in ((LIMIT - base - file_alignment, True), (LIMIT - base, False),
                            (LIMIT - base + 8 * file_alignment, False)):
            if extra <= 0:
                continue  # the stub alone is that close to the limit
            with self.subTest(size=base + extra):
                image = bytearray(linked_stub)
                Pe(image).grow_section(".idata", extra)
                result, target = self.pack(image)
                self.assertIn("stub.exe: %d bytes" % (base + extra), result.stdout)
                if fits:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(os.path.getsize(target), base + extra)
                else:
                    self.assertRefused(result, target, "stub.exe is %d bytes" % (base + extra))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        linked_stub = f.read()
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
