// Writes a small seed corpus for both fuzz targets: a script with one record
// of every type, and installer images around it.
#include "fuzz_common.h"

#include <cstdio>
#include <string>

namespace {

// Writes the text and its NUL terminator, the form every text field of a script record takes.
void PutText(fuzz::Bytes& out, const char* text)
{
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

// Frames a record as a little-endian 32-bit type, then a 32-bit body length, then the body; the
// record walk reads records in this order.
void Record(fuzz::Bytes& out, int type, const fuzz::Bytes& body)
{
    fuzz::PutLe32(out, static_cast<uint32_t>(type));
    fuzz::PutLe32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

fuzz::Bytes TextBody(const char* text)
{
    fuzz::Bytes body;
    PutText(body, text);
    return body;
}

fuzz::Bytes SampleScript()
{
    fuzz::Bytes s;
    fuzz::Bytes variable;
    PutText(variable, "%INSTALLPATH%");
    PutText(variable, "<ProgramFiles>\\App");
    Record(s, RECORD_VARIABLE, variable);
    fuzz::Bytes product;
    PutText(product, "App");
    PutText(product, "App 1.0");
    PutText(product, "spare");
    // The 8 and 5 filler bytes stand where the binary fields of a product record lie, so the texts
    // after them line up.
    product.insert(product.end(), 8, 0x11);
    PutText(product, "spare");
    product.insert(product.end(), 5, 0x22);
    PutText(product, "2,Software\\App,Dir");
    PutText(product, "<ProgramFiles>\\App\\app.exe");
    PutText(product, "<Windows>\\readme.txt");
    product.push_back(0x3F);
    Record(s, RECORD_PRODUCT, product);
    Record(s, RECORD_PAGES, fuzz::Bytes{1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1});
    // An automatic-selection byte, then each language id as a little-endian 16-bit value: here 9
    // and 7.
    Record(s, RECORD_LANGUAGES, fuzz::Bytes{1, 9, 0, 7, 0});
    // Language (16 bits), group byte, index byte, then the text.
    Record(s, RECORD_TEXT, fuzz::Bytes{9, 0, 1, 1, 'H', 'i', ' ', '<', 'W', 'i', 'n', 'd', 'o', 'w', 's', '>', 0});
    Record(s, RECORD_TEXT, fuzz::Bytes{7, 0, 0x60, 9, 'F', 'e', 'h', 'l', 'e', 'r', 0});
    Record(s, RECORD_LICENCE, TextBody("licence"));
    Record(s, RECORD_README, TextBody("readme"));
    Record(s, RECORD_BACKGROUND, fuzz::Bytes{0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0});
    Record(s, RECORD_ACCENT, fuzz::Bytes{0, 0x8C, 0xC8, 0});
    Record(s, RECORD_SHORTCUT, TextBody("%SHORTCUTSGROUP%\\App.lnk,%INSTALLPATH%\\app.exe,<Desktop>"));
    Record(s, RECORD_REGISTRY, TextBody("2,Software\\App,Dir,%INSTALLPATH%"));
    Record(s, RECORD_INI, TextBody("<Windows>\\app.ini,Section,Key,Value"));
    Record(s, RECORD_RUN, TextBody("<Windows>\\notepad.exe,a.txt,,11,1,0"));
    Record(s, RECORD_CALL, TextBody("<System>\\x.dll,DllRegisterServer,,,-1,0"));
    Record(s, RECORD_ASSOCIATION, TextBody(".app,App.File,App file,%INSTALLPATH%\\app.exe"));
    Record(s, RECORD_CAPTION, TextBody("\"App\",10,10,0xFFFFFF,24"));
    // A record of a type not among those above, with a three-byte body.
    Record(s, 17, fuzz::Bytes{1, 2, 3});
    // The 0xFFFFFFFF type that ends the record walk.
    fuzz::PutLe32(s, 0xFFFFFFFFu);
    return s;
}

bool Write(const std::string& path, const fuzz::Bytes& bytes)
{
    FILE* const file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write; the result is true only when every byte was
    // written and the close succeeded.
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds SCRIPT_CORPUS PACKAGE_CORPUS\n");
        return 2;
    }
    const std::string scripts = argv[1];
    const std::string packages = argv[2];
    const fuzz::Bytes script = SampleScript();
    bool ok = Write(scripts + "/seed-script", script);

    // The first byte picks the image mode in the package target: 3 wraps the rest in a well-formed
    // image.
    fuzz::Bytes wellFormed{3};
    wellFormed.insert(wellFormed.end(), script.begin(), script.end());
    // Write comes before ok, so every seed is still written after an earlier one fails.
    ok = Write(packages + "/seed-well-formed", wellFormed) && ok;

    // Mode 2: scriptSize 100 too large, compressedSize 0xFFFFFFFF, then the script.
    fuzz::Bytes sized{2};
    fuzz::PutLe32(sized, static_cast<uint32_t>(script.size()) + 100);
    fuzz::PutLe32(sized, 0xFFFFFFFFu);
    sized.insert(sized.end(), script.begin(), script.end());
    ok = Write(packages + "/seed-sized", sized) && ok;

    const fuzz::Bytes image = fuzz::ImageAround(script.data(), script.size(),
                                                static_cast<uint32_t>(script.size()), 0, true);
    // Mode 1 patches the sum in again; the image already holds it, so the seed passes the
    // integrity check.
    fuzz::Bytes raw{1};
    raw.insert(raw.end(), image.begin(), image.end());
    ok = Write(packages + "/seed-raw", raw) && ok;
    return ok ? 0 : 1;
}
