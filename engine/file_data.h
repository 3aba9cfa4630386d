// The file-data area of a package: file groups, their entries, the folder
// stack that turns entry levels into paths, and the writing of an entry's
// data (stored or inflated) in pieces through a sink. Portable: the
// installer file is read through a PackageSource, the output goes to a
// callback.
//
// The file is read through one window of bounded size, never held whole, so
// an installer of any size installs in the same memory. Every offset is
// relative to the package start and every field is checked against the
// bytes present before it is read: a damaged area gives false, never a read
// outside the range. A read that fails or comes short (the file changed or
// cannot be read) sets the reader's readFailed, apart from damage.
#pragma once

#include "startup/package.h"
#include "support/string_list.h"

// The window size: large sequential reads, bounded memory.
constexpr unsigned kPackageWindow = 1024 * 1024;

// The installer file as the file step reads it.
struct PackageReader {
    PackageSource file;
    unsigned long long fileSize;
    unsigned long long packageStart; // file position of package offset 0
    unsigned packageSize;            // bytes from packageStart to the end, at most 4 GiB - 1
    unsigned char* window;
    unsigned capacity;
    unsigned start;                  // package offset of window[0]
    unsigned length;                 // bytes held
    unsigned long long nextRead;     // where the file stands: a read there needs no seek
    bool readFailed;
};

// Opens a reader over file (fileSize bytes) for the package at packageStart,
// with a window of capacity bytes (0: kPackageWindow) from the heap. False
// when the heap refuses. ClosePackageReader frees the window.
bool OpenPackageReader(PackageReader* reader, const PackageSource& file,
                       unsigned long long fileSize, unsigned long long packageStart,
                       unsigned capacity = 0);
void ClosePackageReader(PackageReader* reader);

// count contiguous bytes at a package offset, valid until the next read
// through the reader; null when they lie past the package, count exceeds
// the window, or the read fails (then readFailed is set).
const unsigned char* PackageBytes(PackageReader* reader, unsigned offset, unsigned count);

// The area between fileDataOffset and scriptOffset, read through reader.
struct FileDataArea {
    PackageReader* reader;
    unsigned begin; // fileDataOffset
    unsigned end;   // scriptOffset: the first byte after the area
};

// Checks the package header's offsets against the file: the package (at
// the reader's packageStart, at least 64 and below the file's size) must
// hold the whole area.
bool OpenFileDataArea(PackageReader* reader, const PackageHeader& header, FileDataArea* area);

struct FileGroupRecord {
    unsigned offset;          // of the group record
    unsigned end;             // first byte after the group; the next group starts here
    unsigned overwriteMode;
    unsigned comparisonBasis;
    bool shared;
    const char* baseFolder;   // NUL-terminated, in the reader's window: valid until the next read
    unsigned firstEntry;      // offset of the first entry
};

// Reads the group at offset. False when the record is cut short, its base
// folder text has no NUL before the group end (or within 4096 bytes), its
// end offset does not lie after the record and within the area (the walk
// could not go on), or the read fails.
bool ReadFileGroup(const FileDataArea& area, unsigned offset, FileGroupRecord* group);

enum : unsigned { ENTRY_IS_FILE = 1, ENTRY_COMPRESSED = 2 };

struct FileEntryRecord {
    unsigned offset;          // of the entry, which begins with its name
    const char* name;         // NUL-terminated, in the reader's window: valid until the next read
    int level;
    unsigned flags;
    // File entries only:
    unsigned attributes;
    unsigned long long creationTime, accessTime, writeTime; // FILETIME counts
    unsigned size;            // the file's length (low 32 bits of the size)
    unsigned versionHigh, versionLow;
    unsigned dataOffset;      // where the data begins
    unsigned dataLength;      // as declared
    unsigned dataPresent;     // of those, the bytes before the group end
    unsigned next;            // where the next entry begins; the group end when the data was cut

    bool IsFile() const { return (flags & ENTRY_IS_FILE) != 0; }
    bool IsCompressed() const { return (flags & ENTRY_COMPRESSED) != 0; }
};

// Reads the entry at offset inside group. False when the name has no NUL
// before the group end (or within 4096 bytes), the fields after it are cut
// short, or the read fails. A file's data may be declared longer than what
// remains before the group end (packages whose last entry counts 4 bytes too
// many exist): it is cut at the group end, and the walk ends there.
bool ReadFileEntry(const FileDataArea& area, const FileGroupRecord& group, unsigned offset,
                   FileEntryRecord* entry);

// The walk over every group and entry, in package order: onGroup is called
// for each group before its entries, onEntry for each entry, and either may
// return false to stop the walk. A group's entries end at the first position
// at or past its end offset; the next group is read from that end offset.
// The names a callback gets stay valid until it reads through the area.
struct FileDataVisitor {
    void* context;
    bool (*onGroup)(void* context, const FileGroupRecord& group);
    bool (*onEntry)(void* context, const FileGroupRecord& group, const FileEntryRecord& entry);
};
enum WalkResult { WALK_FINISHED, WALK_STOPPED, WALK_DAMAGED, WALK_READ_FAILED };
WalkResult WalkFileData(const FileDataArea& area, const FileDataVisitor& visitor);

// Whether an entry name is one plain component: not empty, not "." or "..",
// and without '\', '/' or ':' (so it can neither leave its folder nor name
// another drive or a stream).
bool IsPlainEntryName(const char* name);

// Folder stack: slot 0 holds the group's base folder (without a trailing
// separator), slot L+1 the folder entry last seen at level L.
// Clears the stack and sets slot 0. False when it cannot be stored.
bool StartFolderStack(StringList* stack, const char* baseFolder);
// Whether an entry at level may be placed: 0 <= level < the slots set so far.
bool IsKnownLevel(const StringList& stack, int level);
// New string: slots 0..level each followed by '\', then name. Null when the
// level is not known, when one of those slots holds a refused folder, or
// when the heap refuses.
char* FolderStackPath(const StringList& stack, int level, const char* name);
// Records a folder entry of level: slot level+1 := name. Deeper slots stay.
bool PushFolder(StringList* stack, int level, const char* name);
// Records a folder entry of level that was refused: slot level+1 is marked so
// that nothing at a deeper level is placed into the folder before it.
void RefuseFolder(StringList* stack, int level);

// Writes data in pieces. Returns 0 or the platform's error code.
struct OutputSink {
    void* context;
    unsigned (*write)(void* context, const unsigned char* bytes, unsigned length);
};

// Moves the installing page's bar in whole percent of the file-data area,
// in 64-bit arithmetic. sink may be null (no bar).
struct ProgressMeter {
    const ProgressSink* sink;
    unsigned long long total;   // bytes of the area
    unsigned lastPercent;       // the last position set; ~0u before the first
};
// Sets the bar to position * 100 / total (area-relative position) if that
// differs from the last position set.
void ShowProgress(ProgressMeter* meter, unsigned long long position);

// Error codes of the entry writer besides the sink's own (the platform's
// values, so the Win32 side can show the system's text for them).
constexpr unsigned kEntryDataInvalid = 13;  // ERROR_INVALID_DATA: the data does not give the file
constexpr unsigned kEntryNoMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY: zlib could not start
constexpr unsigned kEntryReadFailed = 30;   // ERROR_READ_FAULT: the installer could not be read

// Writes a file entry's contents through out, from its first byte, in pieces
// of bounded size: stored data as it is, compressed data inflated. The file
// is exactly its declared size: a stream that yields fewer or more bytes is
// kEntryDataInvalid. After the declared size a stream that ends, or runs out
// of input before its own check, is accepted; one whose check fails is
// kEntryDataInvalid (its bytes are wrong), unless its data was cut at the
// group end, as in the packages that declare 4 bytes too many for a group's
// last entry. Stored data cut short by the group end is kEntryDataInvalid too.
// Progress follows the entry's data in the area. Returns 0, the sink's error
// (at once), or one of the codes above (kEntryReadFailed when a read of the
// installer failed: the reader's readFailed is set).
unsigned WriteEntryData(const FileDataArea& area, const FileEntryRecord& entry,
                        const OutputSink& out, ProgressMeter* progress);
