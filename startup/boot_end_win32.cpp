// The end of the boot part. The build links the boot objects first and this
// one last among them (scripts/boot-objects.py); it holds two empty sections.
// The first marks where the boot part's bytes end; the second, page-aligned,
// starts the code that is stored packed on a page of its own, so that the
// boot part can make those pages writable while it runs from its own. The
// linker fills the gap between them. The boot part's record names both
// places, which keeps them in the link and tells scripts/pack-stub.py what
// to keep in the file and what to pack.
asm(".section .text$bootend,\"xr\"\n"
    "\t.globl _bootPartEnd\n"
    "_bootPartEnd:\n"
    "\t.section .text$packed,\"xr\"\n"
    "\t.p2align 12\n"
    "\t.globl _packedCodeStart\n"
    "_packedCodeStart:\n"
    "\t.text\n");
