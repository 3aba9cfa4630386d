#!/usr/bin/env python3
"""Prepares the stub's boot objects for the link: their code and constants
(".text.inflate", ".rdata", ...) are renamed ".text", each section keeping its
own place, so that the linker still drops the unused ones one by one
(--gc-sections). The build links these objects before all others, so their
sections come first in .text, before the code that scripts/pack-stub.py
stores packed; startup/boot_end_win32.cpp, the last of them, starts the
packed code on a page of its own.

Usage: boot-objects.py OBJDUMP OBJCOPY OUTDIR OBJECT...
Each OBJECT is written to OUTDIR under its own file name.
"""
import os
import subprocess
import sys


def moved_sections(objdump, path):
    listing = subprocess.run([objdump, "-h", path], check=True, capture_output=True,
                             text=True).stdout
    names = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[0].isdigit():
            name = fields[1]
            if name.startswith(".text") and name != ".text" or \
                    name.startswith(".rdata") and name != ".rdata$zzz":
                names.append(name)
    return names


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    objdump, objcopy, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    for path in sys.argv[4:]:
        command = [objcopy]
        for name in moved_sections(objdump, path):
            command += ["--rename-section", "%s=.text" % name]
        subprocess.run(command + [path, os.path.join(out_dir, os.path.basename(path))],
                       check=True)


if __name__ == "__main__":
    main()
