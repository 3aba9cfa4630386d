// The package container: DOS-header fields, the integrity sum, the package
// header, the compressed setup script and the inflate driver. Portable: the
// file and the progress bar are reached through the small records below.
#pragma once

#include "startup/setup_state.h"

constexpr unsigned kDosHeaderSize = 64;
constexpr unsigned kSumStart = 40;            // the sum covers bytes 40..end
constexpr unsigned kPackageOffsetField = 0x12; // 16-bit; 0 = uninstaller
constexpr unsigned kCompressedSizeField = 0x1C;
constexpr unsigned kChecksumField = 0x24;
constexpr unsigned kPackageHeaderSize = 12;
// Where a signing tool writes in the PE headers (from the "PE" signature):
// the image checksum and the certificate-table entry of the data directory.
constexpr unsigned kPeOffsetField = 0x3C;
constexpr unsigned kPeChecksumAt = 24 + 64;
constexpr unsigned kCertificateEntryAt = 24 + 128;

unsigned ReadLe16(const unsigned char* p);
unsigned ReadLe32(const unsigned char* p);

// A readable file of the platform. Every callback returns false on failure.
// Sizes and positions are 64-bit: an installer may pass 2 and 4 GiB.
struct PackageSource {
    void* context;
    bool (*getSize)(void* context, unsigned long long* size);
    bool (*seek)(void* context, unsigned long long offset);
    bool (*read)(void* context, void* buffer, unsigned count, unsigned* bytesRead);
};

// Reads exactly count bytes at offset; false when the file has fewer or the
// read fails.
bool ReadAt(const PackageSource& file, unsigned long long offset, void* buffer, unsigned count);

// A progress bar: the inflate driver reads its position once and sets new ones.
struct ProgressSink {
    void* context;
    unsigned (*getPosition)(void* context);
    void (*setPosition)(void* context, unsigned position);
};

enum PackageResult {
    PACKAGE_LOADED,
    PACKAGE_SIZE_FAILED,   // "Error retrieving the module file size."
    PACKAGE_SUM_READ_FAILED, // "Error verifying the file CRC."
    PACKAGE_DAMAGED,       // "The installer file is damaged!"
    PACKAGE_NO_MEMORY,     // the script does not fit in memory
};

// The fixed English text shown for a result (caption "Marlinsetup").
const char* PackageResultText(PackageResult result);

// Verifies the sum from offset 40, reads the package header, inflates the
// script into setup.scriptBuffer and parses every record (WalkScript).
// dosHeader holds the 64 bytes already read. Shows nothing itself.
// A signed installer (a PE certificate table appended by a signing tool,
// right after the package, 8-byte aligned, to the end of the file) is summed
// up to the table, with the PE checksum and the certificate-table entry
// counted as zero; anything else after the package is damage.
PackageResult LoadPackage(const PackageSource& file, const unsigned char* dosHeader);

// Hands every record of an inflated script to ParseScriptRecord in order.
// Stops at the -1 terminator, at the end of the buffer, or at a record whose
// length runs past the end. Returns the number of records parsed.
int WalkScript(const unsigned char* script, unsigned size);

// Points a zlib stream's allocator hooks at the program's heap: zlib is built
// without a default allocator (Z_SOLO), as the stub links no C run-time.
struct z_stream_s;
void UseProgramHeap(z_stream_s* stream);

// Inflates a zlib stream in input slices of at most 4096 bytes into
// destination. Returns the bytes written, or -1 when zlib cannot start.
// progress may be null; progressTotal 0 disables progress.
int InflateWithProgress(const unsigned char* source, int sourceLength,
                        unsigned char* destination, unsigned destinationCapacity,
                        const void* reserved, const ProgressSink* progress,
                        unsigned progressTotal);
