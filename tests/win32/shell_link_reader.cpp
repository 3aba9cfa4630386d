// Reading a .lnk file through IShellLinkA and IPersistFile.
#include "shell_link_reader.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shobjidl.h>

namespace {

// Class id handed to CoCreateInstance below together with the IShellLinkA interface id; it is the
// only object ReadShellLink creates.
const CLSID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The show command as the file's header stores it (offset 0x3C of the
// shell link header); the link object of some systems reads it back as 1.
int HeaderShowCommand(const std::string& path)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    unsigned char header[0x40] = {};
    DWORD done = 0;
    ReadFile(file, header, sizeof header, &done, nullptr);
    CloseHandle(file);
    // A file shorter than the 0x40-byte header gives -1, the same as one that cannot be opened, so
    // the caller cannot tell the two apart.
    if (done < sizeof header) return -1;
    // The four bytes are put together lowest first: 0x07 0x00 0x00 0x00 gives 7, and 0x01 0x02
    // 0x00 0x00 gives 0x0201.
    return header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | header[0x3F] << 24;
}

} // namespace

ShellLinkContents ReadShellLink(const std::string& path)
{
    ShellLinkContents contents;
    // Both S_OK and S_FALSE count as success and are balanced by OleUninitialize at the end; a
    // failed call is not balanced.
    const HRESULT ole = OleInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IShellLinkA), reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(&file)))) {
            WCHAR wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
            // loaded turns true only once Load succeeds; each getter after it may still fail on
            // its own, leaving that field at its default.
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                contents.loaded = true;
                char text[1024];
                if (SUCCEEDED(link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH))) contents.target = text;
                if (SUCCEEDED(link->GetArguments(text, sizeof text))) contents.arguments = text;
                if (SUCCEEDED(link->GetWorkingDirectory(text, sizeof text))) contents.folder = text;
                int index = -1;
                if (SUCCEEDED(link->GetIconLocation(text, sizeof text, &index))) {
                    contents.icon = text;
                    contents.iconIndex = index;
                }
                // Taken from the file's bytes, not from the link object, so it is -1 when the file
                // is shorter than its header.
                contents.showCommand = HeaderShowCommand(path);
                WORD hotkey = 0;
                if (SUCCEEDED(link->GetHotkey(&hotkey))) contents.hotkey = hotkey;
            }
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(ole)) OleUninitialize();
    return contents;
}
