/*
 * Reads and rewrites the headers of a 32-bit PE stub. FindSignatureFields follows the DOS header's
 * pointer to the PE signature and checks the optional-header magic 0x10B and the directory count
 * before reading the certificate-table entry. ReadCertificateTable checks that table entry by
 * entry. PrepareStub cuts off a trailing table, zeroes the header fields and writes the level into
 * the manifest slot found by FindLevelField. ManifestExecutionLevel reads the level back from that
 * same slot. Input that is no 32-bit PE file leaves PrepareStub unchanged and gives not-found
 * results elsewhere.
 */
#include "stub_image.h"

#include "error.h"
#include "support/pe_resources.h"

#include <cstring>

namespace marlinpack {

namespace {

// The DOS header field (e_lfanew) that holds the file offset of the PE signature.
constexpr uint32_t kPeOffsetField = 0x3C;
// The PE signature cannot start inside the DOS header, so smaller offsets are rejected.
constexpr uint32_t kDosHeaderSize = 64;
// NumberOfRvaAndSizes: 24 bytes of signature and file header, then offset 92 in the PE32 optional
// header.
constexpr uint32_t kDirectoryCountAt = 24 + 92;
// A WIN_CERTIFICATE entry must carry revision 2.0 and type PKCS signed data to be counted.
constexpr uint32_t kCertificateRevision = 0x0200;
constexpr uint32_t kCertificateTypePkcs = 2;
constexpr unsigned kManifestType = 24; // RT_MANIFEST
constexpr unsigned kManifestId = 1;    // the process's own manifest
// The attribute's place in the manifest runs from 'level="' to the next
// attribute: the level is written there and padded with blanks, so that it
// can be changed in any copy of the stub without moving a byte.
constexpr char kLevelElement[] = "<requestedExecutionLevel ";
constexpr char kLevelAttribute[] = "level=\"";
// The first occurrence of this text after the element name ends the slot, so the slot's width
// includes the blanks before it.
constexpr char kNextAttribute[] = "uiAccess=";

// Assembles width bytes, least significant first. The caller must have checked that at + width
// lies inside bytes.
uint32_t Le(const std::vector<unsigned char>& bytes, uint64_t at, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width; i++)
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

// The 32-bit counterpart of Le, with the same bounds precondition.
void SetLe32(std::vector<unsigned char>& bytes, uint64_t at, uint32_t value)
{
    for (unsigned i = 0; i < 4; i++)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The manifest's level field: its offset in the file and its width; width 0
// when the file has no manifest or no such field.
struct LevelField {
    uint64_t at = 0;
    size_t width = 0;
};

// Example: for `<requestedExecutionLevel level="asInvoker" uiAccess=`, the slot starts at the l
// and is 18 bytes wide: 7 for level=", 9 for the value, 1 for the quote and 1 blank.
LevelField FindLevelField(const std::vector<unsigned char>& file)
{
    ResourceSpan span{};
    // FindResourceSpan takes an unsigned size, so larger files are treated as having no manifest.
    if (file.size() > 0xFFFFFFFFu ||
        !FindResourceSpan(file.data(), static_cast<unsigned>(file.size()), kManifestType, kManifestId, &span))
        return {};
    // Offsets found in this copy are relative to the manifest and get span.offset added on return.
    const std::string manifest(file.begin() + span.offset, file.begin() + span.offset + span.size);
    const size_t element = manifest.find(kLevelElement);
    if (element == std::string::npos)
        return {};
    const size_t field = element + std::strlen(kLevelElement);
    const size_t next = manifest.find(kNextAttribute, field);
    // level=" must follow the element name and its one blank directly, or no slot is reported.
    if (next == std::string::npos || manifest.compare(field, std::strlen(kLevelAttribute), kLevelAttribute) != 0)
        return {};
    return {span.offset + field, next - field};
}

} // namespace

SignatureFields FindSignatureFields(const std::vector<unsigned char>& file)
{
    SignatureFields fields;
    if (file.size() < kDosHeaderSize)
        return fields;
    const uint32_t pe = Le(file, kPeOffsetField, 4);
    // pe > size is tested before the subtraction so it cannot wrap. The cert entry + 8 bound keeps
    // every header read below, including the magic at pe + 24 and the count at pe + 116, inside
    // the file. A count of 4 or less has no certificate directory entry.
    if (pe < kDosHeaderSize || pe > file.size() || file.size() - pe < kCertificateEntryAt + 8 ||
        Le(file, pe, 4) != 0x00004550 || Le(file, pe + 24, 2) != 0x10B || Le(file, pe + kDirectoryCountAt, 4) <= 4)
        return fields;
    fields.found = true;
    fields.peAt = pe;
    fields.certificateOffset = Le(file, pe + kCertificateEntryAt, 4);
    fields.certificateSize = Le(file, pe + kCertificateEntryAt + 4, 4);
    return fields;
}

CertificateTable ReadCertificateTable(const std::vector<unsigned char>& file)
{
    CertificateTable table;
    const SignatureFields fields = FindSignatureFields(file);
    // An offset and size of zero both mean an unsigned file, so present stays false.
    if (!fields.found || (fields.certificateOffset == 0 && fields.certificateSize == 0))
        return table;
    table.present = true;
    table.offset = fields.certificateOffset;
    table.size = fields.certificateSize;
    if (table.offset % 8 != 0 || table.offset < 40 || table.offset > file.size()) {
        table.problem = "the certificate table does not start on an 8-byte boundary inside the file";
        return table;
    }
    // The table must be exactly the file's tail. Example: an offset of 4096 in a 6000-byte file
    // needs a size of 1904.
    if (table.size != file.size() - table.offset) {
        table.problem = "the certificate table does not run to the end of the file (" +
                        std::to_string(file.size() - table.offset) + " bytes follow its start)";
        return table;
    }
    uint64_t at = table.offset;
    while (at < file.size()) {
        if (file.size() - at < 8) {
            table.problem = "a certificate entry is cut off at the end of the file";
            return table;
        }
        const uint32_t length = Le(file, at, 4);
        if (length < 8 || length > file.size() - at || Le(file, at + 4, 2) != kCertificateRevision ||
            Le(file, at + 6, 2) != kCertificateTypePkcs) {
            table.problem = "the certificate entry at " + std::to_string(at) +
                            " is not whole PKCS #7 signed data of revision 2.0";
            return table;
        }
        table.entries++;
        // Each entry is padded to 8 bytes. A length of 1500 advances by 1504.
        at += (static_cast<uint64_t>(length) + 7) / 8 * 8;
    }
    // The checks above keep at + length inside the file, so only the padding can overshoot, by up
    // to 7 bytes.
    if (at != file.size())
        table.problem = "the last certificate entry's padding runs past the end of the file";
    return table;
}

std::vector<unsigned char> PrepareStub(std::vector<unsigned char> stub, const std::string& level)
{
    const SignatureFields fields = FindSignatureFields(stub);
    // Non-PE stubs come back unchanged, without a level written.
    if (!fields.found)
        return stub;
    if (fields.certificateOffset != 0 || fields.certificateSize != 0) {
        if (fields.certificateOffset < kDosHeaderSize || fields.certificateOffset > stub.size() ||
            fields.certificateSize != stub.size() - fields.certificateOffset)
            throw Error("the stub names a certificate table that does not end it; give an unsigned stub");
        // The table is truncated before FindLevelField runs, so the manifest search sees the
        // unsigned layout.
        stub.resize(fields.certificateOffset);
    }
    SetLe32(stub, fields.peAt + kPeChecksumAt, 0);
    SetLe32(stub, fields.peAt + kCertificateEntryAt, 0);
    SetLe32(stub, fields.peAt + kCertificateEntryAt + 4, 0);

    const LevelField field = FindLevelField(stub);
    const std::string text = std::string(kLevelAttribute) + level + "\"";
    if (field.width == 0)
        throw Error("the stub has no application manifest with a requestedExecutionLevel to set");
    // At least one blank must remain before uiAccess=. Example: requireAdministrator makes text 28
    // bytes long, so it needs a slot of 29 or more.
    if (text.size() + 1 > field.width)
        throw Error("the stub's manifest has no room for the execution level '" + level + "'");
    const std::string padded = text + std::string(field.width - text.size(), ' ');
    // The write happens in place and the file keeps its length, so no offset in the stub moves.
    std::copy(padded.begin(), padded.end(), stub.begin() + static_cast<long>(field.at));
    return stub;
}

std::string ManifestExecutionLevel(const std::vector<unsigned char>& file)
{
    const LevelField field = FindLevelField(file);
    if (field.width == 0)
        return "";
    // The value runs to the closing quote. If there is none, it runs to the slot's end. Example:
    // `level="asInvoker" ` gives asInvoker.
    const uint64_t start = field.at + std::strlen(kLevelAttribute);
    uint64_t end = start;
    while (end < field.at + field.width && file[end] != '"')
        end++;
    return std::string(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(end));
}

} // namespace marlinpack
