#!/usr/bin/env python3
"""Moves the code and constants of the stub's boot objects into the section
".boot", which scripts/pack-stub.py leaves unpacked: ".text.inflate" becomes
".boot$.text.inflate" and so on. The linker gathers every ".boot$..." section
into ".boot" and still drops the unused ones one by one (--gc-sections).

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
            if name.startswith(".text") or (name.startswith(".rdata") and name != ".rdata$zzz"):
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
            command += ["--rename-section", "%s=.boot$%s" % (name, name)]
        subprocess.run(command + [path, os.path.join(out_dir, os.path.basename(path))],
                       check=True)


if __name__ == "__main__":
    main()
