/*
 * Keeps the per-login folders under a user-data root next to the executable. It builds their
 * paths, checks that a login ID names one folder directly inside the root, and creates a login's
 * folder with its channel table and history files. The root is set during static initialization of
 * this file, before main runs.
 */
#include "config/LoginFolder.h"

#include "platform/win32/Paths.h"

std::wstring g_userDataRoot;

namespace {
const bool g_userDataRootSet = (InitUserDataRoot(), true); // after g_userDataRoot: same file, later line
} // namespace

// Keeps the executable's path up to and including its last backslash, e.g. C:\App\box.exe gives
// C:\App\UserData\.
void InitUserDataRoot() {
    g_userDataRoot = L".\\UserData\\";
    wchar_t module[512];
    const DWORD n = GetModuleFileNameW(nullptr, module, 512);
    std::wstring folder(module, n);
    folder.erase(folder.rfind(L'\\') == std::wstring::npos ? 0 : folder.rfind(L'\\') + 1);
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    g_userDataRoot = folder + L"UserData\\";
}

namespace {

// Rejects IDs holding either slash and the two dot names, so the ID cannot leave the root or name
// it; an empty ID passes here.
bool staysInRoot(const std::wstring& loginId) {
    return loginId.find_first_of(L"\\/") == std::wstring::npos && loginId != L"." && loginId != L"..";
}

// Only an attribute value of exactly directory counts: a folder with any further attribute bit, or
// a missing path, is not a folder here.
bool isFolder(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) == FILE_ATTRIBUTE_DIRECTORY;
}

} // namespace

// Empty when the ID is empty, leaves the root or has no folder; otherwise the folder with a
// trailing backslash.
std::wstring GetLoginFolder(const std::wstring& loginId, const std::wstring& root) {
    if (loginId.empty() || !staysInRoot(loginId) || !isFolder(root + loginId))
        return {};
    return root + loginId + L"\\";
}

std::wstring GetProfileArchivePath(const std::wstring& loginId, const std::wstring& root) {
    const std::wstring folder = GetLoginFolder(loginId, root);
    return folder.empty() ? folder : folder + loginId + L".rpl";
}

// Unlike GetLoginFolder, this does not check that the folder exists.
std::wstring GetLoginHistoryPath(const std::wstring& loginId, const std::wstring& root) {
    if (!staysInRoot(loginId))
        return {};
    return root + loginId + L"\\" + L"history.ini";
}

// Returns 1 when anything already exists at the path, without creating the files; 0 for an ID that
// leaves the root or a failed creation.
int EnsureLoginFolder(const std::wstring& loginId, const std::wstring& root) {
    if (!staysInRoot(loginId))
        return 0;
    const std::wstring folder = root + loginId;
    if (PathFileExistsW(folder.c_str()))
        return 1;
    if (!CreateDirectoryW(folder.c_str(), nullptr))
        return 0;
    return CreateLoginFiles(loginId, root);
}

// Both files are opened or created; default.tlb comes first, and a failure there stops before
// history.ini.
int CreateLoginFiles(const std::wstring& loginId, const std::wstring& root) {
    const std::wstring folder = GetLoginFolder(loginId, root);
    if (folder.empty())
        return 0;
    if (!platform::OpenAlways(folder + L"default.tlb"))
        return 0;
    return platform::OpenAlways(folder + L"history.ini") ? 1 : 0;
}
