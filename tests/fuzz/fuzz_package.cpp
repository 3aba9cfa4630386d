// Fuzz target: LoadPackage over an installer image. The first input byte
// picks how the image is made, so that half of the inputs get past the
// integrity sum and reach the header, inflate and script paths:
//   0: the rest as it is (the sum almost never matches)
//   1: the rest with its sum patched in
//   2: an image around the rest after 8 bytes: scriptSize, compressedSize
//   3: a well-formed image whose inflated script is the rest
#include "fuzz_common.h"

namespace {

uint32_t Le32(const uint8_t* p) { return ReadLe32(p); }

fuzz::Bytes MakeImage(const uint8_t* data, size_t size)
{
    const unsigned mode = data[0] & 3;
    const uint8_t* const rest = data + 1;
    const size_t restSize = size - 1;
    switch (mode) {
    case 0: return fuzz::Bytes(rest, rest + restSize);
    case 1: {
        fuzz::Bytes file(rest, rest + restSize);
        fuzz::PatchSum(file);
        return file;
    }
    case 2:
        if (restSize < 8) return {};
        return fuzz::ImageAround(rest + 8, restSize - 8, Le32(rest), Le32(rest + 4), false);
    default:
        return fuzz::ImageAround(rest, restSize, static_cast<uint32_t>(restSize), 0, true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const fuzz::Bytes file = MakeImage(data, size);
    // The entry reads 64 header bytes before it calls the loader.
    if (file.size() < kDosHeaderSize) return 0;

    if (InitSetupState()) {
        fuzz::FillFolders();
        fuzz::InstallHost();
        fuzz::MemoryFile memory{file.data(), file.size(), 0};
        const PackageResult result = LoadPackage(memory.Source(), file.data());
        if (result == PACKAGE_LOADED && setup.scriptSize > file.size() * 1032ull) __builtin_trap();
        if (result != PACKAGE_LOADED && setup.productName) __builtin_trap();
    }
    ReleaseSetupState();
    fieldList.Destroy();
    return 0;
}
