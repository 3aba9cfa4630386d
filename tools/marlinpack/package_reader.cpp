/*
 * Parses an installer image without trusting any field in it. The DOS header gives the package
 * offset, the compressed script size and the stored Adler-32. ReadInstaller checks that sum,
 * counting a signature's fields as zero when a certificate table is present, then reads the
 * package header, the file groups with their entries, and the script, which it inflates and splits
 * into records. Every read goes through a bounds-checked Cursor; anything out of place is added to
 * view.problems and ends that step, without throwing. ExtractEntry later returns one entry's bytes
 * from the offsets ReadGroups recorded.
 */
#include "package_reader.h"

#include "error.h"
#include "stub_image.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>

namespace marlinpack {

namespace {

// Reads little-endian numbers and NUL-ended texts from bytes[position, end). Once any read fails,
// ok stays false, so a caller can read several fields in a row and check ok once.
struct Cursor {
    const std::vector<unsigned char>& bytes;
    uint64_t position;
    uint64_t end; // exclusive
    bool ok = true;

    // The test subtracts instead of adding, so position + count can never overflow. A position
    // already past end has room for nothing.
    bool Has(uint64_t count) const { return position <= end && count <= end - position; }
    uint64_t Number(unsigned width)
    {
        // A failed read leaves position where it was and returns 0.
        if (!Has(width)) { ok = false; return 0; }
        uint64_t value = 0;
        for (unsigned i = 0; i < width; i++)
            value |= static_cast<uint64_t>(bytes[position + i]) << (8 * i);
        position += width;
        return value;
    }
    std::string Text()
    {
        uint64_t stop = position;
        while (stop < end && bytes[stop] != 0)
            stop++;
        // A text must find its NUL before end. Otherwise it fails, instead of running into
        // whatever follows.
        if (stop >= end) { ok = false; return std::string(); }
        std::string text(bytes.begin() + static_cast<long>(position), bytes.begin() + static_cast<long>(stop));
        position = stop + 1;
        return text;
    }
};

std::string Hex(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

void ReadGroups(const std::vector<unsigned char>& file, InstallerView& view)
{
    const uint64_t package = view.packageOffset;
    // The group area runs from fileDataOffset to scriptOffset, both counted from the package
    // start.
    const uint64_t areaEnd = package + view.scriptOffset;
    uint64_t groupStart = package + view.fileDataOffset;
    while (groupStart < areaEnd) {
        Cursor cursor{file, groupStart, areaEnd};
        GroupView group;
        group.offset = groupStart - package;
        group.endOffset = static_cast<uint32_t>(cursor.Number(4));
        group.overwriteMode = static_cast<uint32_t>(cursor.Number(4));
        group.comparisonBasis = static_cast<uint32_t>(cursor.Number(4));
        group.shared = static_cast<uint32_t>(cursor.Number(4));
        // One 4-byte field of the group header is read past and not kept.
        cursor.Number(4);
        group.folder = cursor.Text();
        if (!cursor.ok) {
            view.problems.push_back("the file group at +" + std::to_string(group.offset) + " is cut short");
            return;
        }
        // endOffset counts from the package start; the next group begins there.
        const uint64_t groupEnd = package + group.endOffset;
        // A group that does not end after its start would keep groupStart from advancing and loop
        // forever. Such a group is kept without entries, and the scan stops.
        if (groupEnd <= groupStart || groupEnd > areaEnd) {
            view.problems.push_back("the file group at +" + std::to_string(group.offset) + " ends at +" +
                                    std::to_string(group.endOffset) + ", outside the file-data area");
            view.groups.push_back(group);
            return;
        }
        // From here on, no entry may read past its own group's end.
        cursor.end = groupEnd;
        // Slot 0 holds the group's folder, which is the root of every entry path in the group.
        std::vector<std::string> folders{group.folder};
        while (cursor.ok && cursor.position < groupEnd) {
            EntryView entry;
            entry.offset = cursor.position - package;
            entry.name = cursor.Text();
            entry.level = static_cast<int32_t>(cursor.Number(4));
            entry.flags = static_cast<uint8_t>(cursor.Number(1));
            if (entry.IsFile()) {
                entry.attributes = static_cast<uint32_t>(cursor.Number(4));
                entry.creationTime = cursor.Number(8);
                entry.accessTime = cursor.Number(8);
                entry.writeTime = cursor.Number(8);
                entry.sizeHigh = static_cast<uint32_t>(cursor.Number(4));
                entry.size = static_cast<uint32_t>(cursor.Number(4));
                entry.versionMs = static_cast<uint32_t>(cursor.Number(4));
                entry.versionLs = static_cast<uint32_t>(cursor.Number(4));
                entry.dataLength = static_cast<uint32_t>(cursor.Number(4));
                // dataOffset is an absolute file offset, unlike entry.offset, so ExtractEntry can
                // index the file with it directly.
                entry.dataOffset = cursor.position;
                if (cursor.ok && !cursor.Has(entry.dataLength)) {
                    view.problems.push_back("the data of '" + entry.name + "' runs past its group's end");
                    cursor.ok = false;
                }
                // position moves on even after a failure; the check below then ends the loop.
                cursor.position += entry.dataLength;
            }
            if (!cursor.ok) {
                view.problems.push_back("the entry at +" + std::to_string(entry.offset) + " is cut short");
                break;
            }
            // An entry at a level with no named folder is reported but kept. Its path is built
            // from the slots that do exist.
            if (entry.level < 0 || static_cast<size_t>(entry.level) >= folders.size()) {
                view.problems.push_back("'" + entry.name + "' lies at level " + std::to_string(entry.level) +
                                        " below a folder that was never named");
            }
            // The installer's folder stack: slot L+1 holds the folder entry at level L.
            std::string path;
            // Example: with group folder "App", folder "bin" at level 0 fills slot 1, and a file
            // "x.dll" at level 1 joins slots 0 and 1 into App\bin\x.dll. Empty slots add no
            // backslash.
            for (size_t slot = 0; slot <= static_cast<size_t>(entry.level < 0 ? 0 : entry.level) && slot < folders.size(); slot++)
                if (!folders[slot].empty())
                    path += folders[slot] + "\\";
            entry.path = path + entry.name;
            if (!entry.IsFile() && entry.level >= 0) {
                // Growing the stack to level + 2 makes slot level + 1 exist. Deeper slots left by
                // earlier folders are not cleared.
                if (folders.size() < static_cast<size_t>(entry.level) + 2)
                    folders.resize(static_cast<size_t>(entry.level) + 2);
                folders[static_cast<size_t>(entry.level) + 1] = entry.name;
            }
            group.entries.push_back(entry);
        }
        view.groups.push_back(group);
        groupStart = groupEnd;
    }
}

void ReadScript(const std::vector<unsigned char>& file, InstallerView& view)
{
    // The script ends at packageEnd, so a certificate table after the package is never read as
    // script.
    Cursor cursor{file, static_cast<uint64_t>(view.packageOffset) + view.scriptOffset, view.packageEnd};
    view.scriptSize = static_cast<uint32_t>(cursor.Number(4));
    if (!cursor.ok) {
        view.problems.push_back("the script block lies outside the file");
        return;
    }
    // The declared size is untrusted: deflate never expands a byte into more
    // than 1032, so a larger size cannot be met and is not allocated.
    const uint64_t compressedLength = view.packageEnd - cursor.position;
    const uint64_t capacity = std::min<uint64_t>(view.scriptSize, compressedLength * 1032);
    view.script.assign(capacity, 0);
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = const_cast<unsigned char*>(file.data() + cursor.position);
    stream.avail_in = static_cast<uInt>(compressedLength);
    stream.next_out = view.script.data();
    stream.avail_out = static_cast<uInt>(capacity);
    // A single inflate call with Z_FINISH means the whole output must fit in capacity. A stream
    // longer than the declared size therefore fails with a problem instead of growing the buffer.
    const int result = inflate(&stream, Z_FINISH);
    const uint64_t consumed = stream.total_in;
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        view.problems.push_back("the script does not inflate to " + std::to_string(view.scriptSize) + " bytes");
    else if (produced != view.scriptSize)
        view.problems.push_back("the script inflates to " + std::to_string(produced) + " bytes, not " +
                                std::to_string(view.scriptSize));
    // Up to 7 zeros may follow: they end the package on an 8-byte boundary.
    const uint64_t after = cursor.position + consumed;
    // The trailing bytes count as padding only when fewer than 8 remain and all of them are zero;
    // otherwise their count is reported.
    bool padding = view.packageEnd - after < 8;
    for (uint64_t at = after; padding && at < view.packageEnd; at++)
        padding = file[at] == 0;
    if (result == Z_STREAM_END && !padding)
        view.problems.push_back(std::to_string(view.packageEnd - after) + " bytes follow the script" +
                                (view.signedFile ? ", before the certificate table" : ""));
    // This compares only after a complete stream; after a failed inflate, total_in cannot be
    // checked against the header.
    if (result == Z_STREAM_END && consumed != view.compressedSize)
        view.problems.push_back("the compressed script is " + std::to_string(consumed) +
                                " bytes but the header says " + std::to_string(view.compressedSize));
    // The partial output of a failed inflate is kept and still split into records.
    view.script.resize(produced);

    Cursor records{view.script, 0, view.script.size()};
    while (records.ok && records.position < view.script.size()) {
        const int32_t type = static_cast<int32_t>(records.Number(4));
        if (!records.ok)
            break;
        // Type -1 is the end record, which has no length field.
        if (type == -1) {
            view.scriptEnded = true;
            if (records.position != view.script.size())
                view.problems.push_back(std::to_string(view.script.size() - records.position) +
                                        " bytes follow the script's end record");
            return;
        }
        const uint64_t length = records.Number(4);
        // A length larger than what remains stops the parsing; the records already read stay in
        // the view.
        if (!records.ok || !records.Has(length)) {
            view.problems.push_back("a record of type " + std::to_string(type) + " runs past the script's end");
            return;
        }
        RecordView record;
        record.type = type;
        record.body.assign(view.script.begin() + static_cast<long>(records.position),
                           view.script.begin() + static_cast<long>(records.position + length));
        records.position += length;
        view.records.push_back(std::move(record));
    }
    // Reached when the records run out without a -1 record, including a script cut off inside a
    // type field.
    view.problems.push_back("the script has no end record");
}

// The Adler-32 of file[40, end), with the fields at zeroed (offset and
// width, in file order, inside that range) counted as zero; read in place.
uint32_t SumCountingAsZero(const std::vector<unsigned char>& file, uint64_t end,
                           std::initializer_list<std::pair<uint64_t, unsigned>> zeroed)
{
    // Eight zero bytes cover the widest field that can be counted as zero.
    static const unsigned char zeros[8] = {};
    // adler32_z with a null buffer returns the starting value 1.
    uLong sum = adler32_z(0, nullptr, 0);
    // Starting at 40 leaves out the header up to and including the stored sum at 0x24 to 0x27, so
    // the sum never covers itself.
    uint64_t at = 40;
    for (const auto& [offset, width] : zeroed) {
        // A field that is out of order, overlapping, wider than 8 bytes or past end is skipped,
        // and its real bytes are summed.
        if (offset < at || width > sizeof zeros || offset + width > end)
            continue;
        sum = adler32_z(sum, file.data() + at, offset - at);
        sum = adler32_z(sum, zeros, width);
        at = offset + width;
    }
    return static_cast<uint32_t>(adler32_z(sum, file.data() + at, end - at));
}

} // namespace

InstallerView ReadInstaller(const std::vector<unsigned char>& file)
{
    InstallerView view;
    view.fileSize = file.size();
    // With fewer than 64 bytes or no MZ, nothing more is read.
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') {
        view.problems.push_back("not a Windows executable (no 64-byte header starting with MZ)");
        return view;
    }
    // These three fields lie inside the 64-byte DOS header: a 2-byte package offset at 0x12, the
    // compressed script size at 0x1C and the stored sum at 0x24. The cursor's end at 64 keeps
    // every read inside that header.
    Cursor header{file, 0x12, 64};
    view.packageOffset = static_cast<uint32_t>(header.Number(2));
    header.position = 0x1C;
    view.compressedSize = static_cast<uint32_t>(header.Number(4));
    header.position = 0x24;
    view.storedSum = static_cast<uint32_t>(header.Number(4));
    view.executionLevel = ManifestExecutionLevel(file);

    // A signing tool sets the PE checksum and the certificate-table entry and
    // appends the table: the sum stops at the table and counts both as zero.
    view.packageEnd = file.size();
    const CertificateTable table = ReadCertificateTable(file);
    if (table.present) {
        view.signedFile = true;
        view.certificateOffset = table.offset;
        view.certificateSize = table.size;
        view.certificateEntries = table.entries;
        // A certificate table that could not be read ends parsing before any sum is computed.
        if (!table.problem.empty()) {
            view.problems.push_back(table.problem);
            return view;
        }
        // Both the package and the sum stop where the table begins.
        view.packageEnd = table.offset;
        const uint64_t pe = FindSignatureFields(file).peAt;
        view.computedSum = SumCountingAsZero(file, view.packageEnd,
                                             {{pe + kPeChecksumAt, 4}, {pe + kCertificateEntryAt, 8}});
    } else {
        view.computedSum = SumCountingAsZero(file, view.packageEnd, {});
    }
    // A mismatch is reported but reading goes on, so the rest of the file can still be shown.
    if (!view.SumMatches())
        view.problems.push_back("the Adler-32 sum is " + Hex(view.computedSum) + " but the header holds " +
                                Hex(view.storedSum));
    if (view.packageOffset == 0) {
        view.problems.push_back("the package offset is 0: this is an uninstaller, not an installer");
        return view;
    }
    Cursor package{file, view.packageOffset, view.packageEnd};
    view.fileDataOffset = static_cast<uint32_t>(package.Number(4));
    view.scriptOffset = static_cast<uint32_t>(package.Number(4));
    view.installedSize = static_cast<uint32_t>(package.Number(4));
    if (!package.ok) {
        view.problems.push_back("the package header lies outside the file");
        return view;
    }
    // The package header is three 4-byte fields, so file data cannot start before +12. The groups
    // must lie before the script, and the script must start inside the package.
    if (view.fileDataOffset < 12 || view.fileDataOffset > view.scriptOffset ||
        static_cast<uint64_t>(view.packageOffset) + view.scriptOffset > view.packageEnd) {
        view.problems.push_back("the package header's offsets do not fit the file");
        return view;
    }
    ReadGroups(file, view);
    ReadScript(file, view);
    return view;
}

std::vector<unsigned char> ExtractEntry(const std::vector<unsigned char>& file, const EntryView& entry,
                                        std::string* problem)
{
    // problem must point to a string: it is written on every failure and left alone on success.
    // The bounds test avoids adding offset and length, so very large values cannot wrap around.
    if (entry.dataOffset > file.size() || entry.dataLength > file.size() - entry.dataOffset) {
        *problem = "the data lies outside the file";
        return {};
    }
    const unsigned char* data = file.data() + entry.dataOffset;
    // Stored data is returned as a copy of its bytes.
    if (!entry.IsCompressed())
        return std::vector<unsigned char>(data, data + entry.dataLength);
    // Rejects a size that deflate could not reach from dataLength bytes before out is allocated,
    // the same bound ReadScript uses.
    if (entry.size > static_cast<uint64_t>(entry.dataLength) * 1032) {
        *problem = "the data cannot inflate to " + std::to_string(entry.size) + " bytes";
        return {};
    }
    // out is exactly entry.size bytes, and inflate must both fill it and end the stream there.
    std::vector<unsigned char> out(entry.size);
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = entry.dataLength;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != entry.size) {
        *problem = "the data does not inflate to " + std::to_string(entry.size) + " bytes";
        return {};
    }
    return out;
}

std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    // Opening in binary mode passes the bytes through unchanged; only a failed open throws Error.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("cannot open '" + path + "'");
    std::ostringstream content;
    // The whole file streams through rdbuf into a string, which is then copied into the vector.
    content << in.rdbuf();
    const std::string bytes = content.str();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

} // namespace marlinpack
