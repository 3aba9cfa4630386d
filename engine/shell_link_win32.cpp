// The shell link object behind shortcut creation.
#include "engine/shell_link.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shobjidl.h>

namespace {

// CLSID_ShellLink, defined here rather than taken from a GUID library.
const CLSID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr int kLinkPathCapacity = 1024;

} // namespace

bool CreateShellLink(const ShellLinkFields& fields)
{
    // S_FALSE: OLE was up on this thread already; the session still counts
    // and is ended below like a new one.
    if (FAILED(OleInitialize(nullptr))) return false;
    IShellLinkA* link = nullptr;
    HRESULT result = CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IShellLinkA), reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result)) {
        IPersistFile* file = nullptr;
        result = link->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(&file));
        if (SUCCEEDED(result)) {
            result = link->SetPath(fields.target);
            if (SUCCEEDED(result)) {
                link->SetWorkingDirectory(fields.folder);
                if (fields.showCommand) link->SetShowCmd(fields.showCommand);
                if (fields.hotkey & 0xFFFF) link->SetHotkey(static_cast<WORD>(fields.hotkey));
                if (fields.icon[0]) link->SetIconLocation(fields.icon, fields.iconIndex);
                link->SetArguments(fields.arguments);
                WCHAR path[kLinkPathCapacity];
                result = MultiByteToWideChar(CP_ACP, 0, fields.link, -1, path, kLinkPathCapacity)
                             ? file->Save(path, TRUE)
                             : E_FAIL;
            }
            file->Release();
        }
        link->Release();
    }
    OleUninitialize();
    return SUCCEEDED(result);
}
