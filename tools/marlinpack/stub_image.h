// The PE side of an installer file: the fields a signing tool writes in the
// stub's headers, the certificate table it appends, and the application
// manifest whose execution level the project chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlinpack {

// From the "PE\0\0" signature: the image checksum and the data directory's
// certificate-table entry (file offset and size).
constexpr uint32_t kPeChecksumAt = 24 + 64;
constexpr uint32_t kCertificateEntryAt = 24 + 128;

// The requestedExecutionLevel values, as the manifest spells them.
constexpr const char* kRequireAdministrator = "requireAdministrator";
constexpr const char* kHighestAvailable = "highestAvailable";
constexpr const char* kAsInvoker = "asInvoker";

// Where the signature fields lie in a 32-bit PE file: found is false for
// anything else (marlinpack's tests use stubs that are no PE files).
struct SignatureFields {
    bool found = false;
    uint32_t peAt = 0; // the "PE" signature
    uint32_t certificateOffset = 0, certificateSize = 0;
};
SignatureFields FindSignatureFields(const std::vector<unsigned char>& file);

// The certificate table of a signed installer, checked as the installer
// checks it: 8-byte aligned, running to the end of the file, whole entries
// of revision 2.0 holding PKCS #7 signed data.
struct CertificateTable {
    bool present = false;
    uint64_t offset = 0, size = 0;
    unsigned entries = 0;
    std::string problem; // empty when the installer accepts the table
};
CertificateTable ReadCertificateTable(const std::vector<unsigned char>& file);

// The stub as an installer carries it: the checksum and certificate-table
// entry zero, a certificate table of a signed stub left out (the installer
// is signed as a whole), and the manifest's execution level set to level.
// Throws Error when the stub is a PE file without a manifest that says
// where the level goes.
std::vector<unsigned char> PrepareStub(std::vector<unsigned char> stub, const std::string& level);

// The execution level the manifest of a PE file asks for, "" when it has none.
std::string ManifestExecutionLevel(const std::vector<unsigned char>& file);

} // namespace marlinpack
