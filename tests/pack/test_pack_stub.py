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

    def add_section(self, name, content):
        """Appends an initialized data section holding content behind the
        last section in memory and behind the end of the file."""
        section_alignment, file_alignment = struct.unpack_from("<II", self.image, self.opt + 32)
        rva = max(align(s["rva"] + s["vsize"], section_alignment) for s in self.sections)
        raw_at = align(len(self.image), file_alignment)
        raw_size = align(len(content), file_alignment)
        count = len(self.sections)
        self.image += b"\0" * (raw_at - len(self.image)) + content \
            + b"\0" * (raw_size - len(content))
        self.put(self.table + 40 * count, "<8sIIIIIIHHI", name, len(content), rva, raw_size,
                 raw_at, 0, 0, 0, 0, SCN_CNT_INITIALIZED_DATA | SCN_MEM_READ)
        self.put(self.coff + 2, "<H", count + 1)
        self.put(self.opt + 56, "<I", align(rva + len(content), section_alignment))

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


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


# --- how a linked stub is altered: each function takes the image and its Pe ---

def move_record(offset=None):
    """Erases the packed-layout record's signature and, given an offset,
    writes it there instead."""
    def alter(image, pe):
        where = image.find(SIGNATURE)
        image[where:where + 8] = b"\0" * 8
        if offset:
            image[offset(pe):offset(pe) + 8] = SIGNATURE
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


def point_directory(index, name, offset=0x10):
    return lambda image, pe: pe.set_directory(index, pe.section(name)["rva"] + offset, 0x40)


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


# Stubs the packer must refuse, each with a part of the message that says why.
REFUSALS = [
    ("no PE signature", lambda image, pe: pe.put(pe.coff - 4, "<4s", b"PX"), "not a PE file"),
    ("64-bit optional header", lambda image, pe: pe.put(pe.opt, "<H", 0x20B),
     "not a 32-bit image"),
    ("file shorter than a DOS header", cut_at(lambda pe: 0x30), "cannot read"),
    ("section name that is no text", rename_section(".data", b"\xff\xfe"), "cannot read"),
    ("file cut inside .rsrc", cut_at(lambda pe: pe.section(".rsrc")["raw_at"] + 0x100),
     "outside .rsrc"),
    ("no .text section", rename_section(".text", b".code"), "expected the sections .text, .rdata"),
    ("no room for two more section headers",
     lambda image, pe: pe.put(pe.opt + 60, "<I", pe.table + 40 * (len(pe.sections) + 1)),
     "no room for two more section headers"),
    ("no packed-layout record", move_record(), "no single packed-layout record"),
    ("two packed-layout records", second_record, "no single packed-layout record"),
    ("record in .rdata", move_record(lambda pe: pe.section(".rdata")["raw_at"] + 0x10),
     "no single packed-layout record"),
    ("record in .text", move_record(lambda pe: pe.section(".text")["raw_at"] + 0x10),
     "no single packed-layout record"),
    ("record in the headers", move_record(lambda pe: 0x40), "no single packed-layout record"),
    ("record in a dialog template", move_record(lambda pe: pe.at_rva(pe.get(pe.dialog()[1])) + 8),
     "no single packed-layout record"),
    ("record cut off by the end of .data", move_record(
        lambda pe: pe.section(".data")["raw_at"] + pe.section(".data")["raw_size"] - 16),
     "does not fit"),
    ("entry point in .text", move_entry(lambda pe: pe.section(".text")["rva"] + 0x10),
     "entry point is not in an unpacked code section"),
    ("entry point in .data", move_entry(lambda pe: pe.section(".data")["rva"]),
     "entry point is not in an unpacked code section"),
    ("entry point outside every section", move_entry(lambda pe: pe.get(pe.opt + 56) + 0x1000),
     "entry point is not in an unpacked code section"),
    ("debug directory in .text", point_directory(6, ".text"),
     "data directory 6 points into a packed section"),
    ("load configuration in .rdata", point_directory(10, ".rdata"),
     "data directory 10 points into a packed section"),
    ("debug directory in .rsrc", point_directory(6, ".rsrc"), "data directory 6 points into .rsrc"),
    ("no resource directory", lambda image, pe: pe.set_directory(RESOURCE_DIRECTORY, 0, 0),
     "does not open a section .rsrc"),
    ("resource directory inside .rsrc", point_directory(RESOURCE_DIRECTORY, ".rsrc"),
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
        self.assertEqual(out.entry, linked.entry)
        self.assertEqual(out.image.count(SIGNATURE), 1)
        count, regions = out.layout_record()
        self.assertGreater(count, 0)
        dialogs = out.section(".dialogs")
        self.assertEqual([(r[0], r[4]) for r in regions],
                         [(linked.section(".text")["rva"], PAGE_EXECUTE_READ),
                          (linked.section(".rdata")["rva"], PAGE_READONLY),
                          (dialogs["rva"], PAGE_READONLY)])

        # Each region inflates to what the loader must find at its target:
        # the linked .text and .rdata, then the dialog templates.
        def inflate(region):
            _, size, stream_rva, stream_size, _ = region
            at = out.at_rva(stream_rva)
            content = zlib.decompress(bytes(out.image[at:at + stream_size]))
            self.assertEqual(len(content), size)
            return content

        for region, name in zip(regions, (".text", ".rdata")):
            s = linked.section(name)
            self.assertEqual(out.section(name)["raw_size"], 0)
            bytes_linked = linked.image[s["raw_at"]:s["raw_at"] + min(s["vsize"], s["raw_size"])]
            self.assertEqual(inflate(region), bytes_linked.rstrip(b"\0"))
        templates = inflate(regions[-1])

        # Every resource keeps its place in the directory and its bytes: the
        # templates in .dialogs, the others in .rsrc.
        linked_resources, out_resources = linked.resources(), out.resources()
        self.assertEqual(len(out_resources), len(linked_resources))
        for (type_id, _, before), (_, _, after) in zip(linked_resources, out_resources):
            rva, size = struct.unpack_from("<II", out.image, after)
            self.assertEqual(size, linked.get(before + 4))
            at = linked.at_rva(linked.get(before))
            expected = linked.image[at:at + size]
            if type_id == RT_DIALOG:
                offset = rva - dialogs["rva"]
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
        # A data section, which the packer keeps as it is, grows the packed
        # stub by exactly its size when that is a multiple of the file
        # alignment (the packed stub's size is one too).
        linked = Pe(bytearray(linked_stub))
        file_alignment, base = linked.get(linked.opt + 36), len(self.packed())
        self.assertEqual(base % file_alignment, 0)
        for extra, fits in ((LIMIT - base - file_alignment, True), (LIMIT - base, False),
                            (LIMIT - base + 8 * file_alignment, False)):
            if extra <= 0:
                continue  # the stub alone is that close to the limit
            with self.subTest(size=base + extra):
                image = bytearray(linked_stub)
                Pe(image).add_section(b".extra", b"\x5a" * extra)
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
