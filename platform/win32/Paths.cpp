/*
 * Maps the code's backslash path strings onto the native file system and implements Win32 path and
 * file calls on POSIX. NativePath is the hub that most of the Win32 calls here go through. It
 * turns backslashes into slashes, anchors relative paths at the executable's folder, and walks the
 * path one component at a time, taking a case-insensitive match from disk whenever the exact name
 * is missing. The executable path is a lazily initialised static guarded by g_exeMutex;
 * ExecutableFolder and GetModuleFileNameW read it and SetExecutablePath replaces it. Failures are
 * reported through SetLastError, with errno translated by errnoToError.
 */
#include "platform/win32/Paths.h"
#include "platform/win32/PathsHooks.h"

#include "platform/win32/Text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Guards the static path behind exePath; every read and write of it, including the one in
// GetModuleFileNameW below, holds this lock.
std::mutex g_exeMutex;

fs::path& exePath() {
    // Set once, on the first call, to the /proc/self/exe link target. When that link can't be read
    // it becomes a file named program in the working directory, so its parent folder is still
    // meaningful.
    static fs::path path = [] {
        std::error_code ec;
        fs::path p = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::current_path() / "program" : p;
    }();
    return path;
}

// The entry of folder whose name equals name case-insensitively; empty when none.
fs::path findNoCase(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    const std::wstring wanted = FromUtf8(name);
    // The loop stops quietly at the first iteration error, so an unreadable folder yields an empty
    // path as if nothing matched.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // Both names are decoded from UTF-8 and compared with FoldCase, so only ASCII and Latin-1
        // letters match across case.
        if (EqualsNoCase(FromUtf8(entry), wanted))
            return it->path();
    }
    return {};
}

} // namespace

fs::path ExecutableFolder() {
    std::lock_guard lock(g_exeMutex);
    return exePath().parent_path();
}

void SetExecutablePath(const fs::path& path) {
    std::lock_guard lock(g_exeMutex);
    // Made absolute against the working directory at the moment of the call, so later directory
    // changes don't move it.
    exePath() = fs::absolute(path);
}

fs::path NativePath(std::wstring_view path) {
    std::string text = ToUtf8(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    fs::path given(text);
    // Relative inputs resolve against the executable's folder, never the working directory;
    // absolute inputs start at the root.
    fs::path result = given.is_absolute() ? fs::path("/") : ExecutableFolder();
    bool onDisk = true; // whether result still names something that exists
    // relative_path drops the root, so for an absolute input only the components after it are
    // walked.
    for (const fs::path& part : given.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        // '..' is applied lexically to the result built so far, so it goes to the link's parent,
        // not the target's; at the root it stays at the root.
        if (name == "..") {
            result = result.parent_path();
            continue;
        }
        fs::path next = result / part;
        std::error_code ec;
        // symlink_status makes a dangling link count as present. Once a component is missing in
        // every case, lookup stops for the rest, which are appended as given. Example:
        // Setup\NEW\a.ini with only setup on disk gives .../setup/NEW/a.ini.
        if (onDisk && !fs::exists(fs::symlink_status(next, ec))) {
            fs::path other = findNoCase(result, name);
            if (!other.empty())
                next = other;
            else
                onDisk = false;
        }
        result = next;
    }
    return result;
}

std::wstring BackslashPath(const fs::path& path) {
    std::wstring text = FromUtf8(path.string());
    for (wchar_t& c : text)
        if (c == L'/')
            c = L'\\';
    return text;
}

bool OpenAlways(std::wstring_view path) {
    // The file is opened without O_TRUNC, so existing content stays; the descriptor only proves
    // success and is closed at once.
    const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace platform

namespace {

// When text fits it is copied with a terminator and its length is returned. Otherwise
// ERROR_INSUFFICIENT_BUFFER is set. Without truncate, the size needed including the terminator
// comes back. With truncate, size - 1 characters and a terminator are written and size comes back.
// Example: 10 characters into size 8 returns 8 truncated, or 11 when not truncating.
DWORD copyPath(const std::wstring& text, LPWSTR buffer, DWORD size, bool truncate) {
    // The comparison is strict because the terminator needs one more slot; size 0 never fits.
    if (text.size() < size) {
        text.copy(buffer, text.size());
        buffer[text.size()] = L'\0';
        return static_cast<DWORD>(text.size());
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    if (!truncate)
        return static_cast<DWORD>(text.size() + 1);
    if (size == 0)
        return 0;
    text.copy(buffer, size - 1);
    buffer[size - 1] = L'\0';
    return size;
}

// Every errno not listed becomes ERROR_WRITE_FAULT.
DWORD errnoToError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_WRITE_FAULT;
    }
}

} // namespace

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    fs::path exe;
    {
        std::lock_guard lock(platform::g_exeMutex);
        // The path is copied under the lock and converted to backslash form after the lock is
        // released.
        exe = platform::exePath();
    }
    return copyPath(platform::BackslashPath(exe), buffer, size, true);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    // Chosen once per process: a per-user folder named with the uid, under XDG_RUNTIME_DIR or,
    // when that is unset or empty, the system temp folder. mkdir's result is ignored because the
    // folder may already exist; the lstat check decides.
    static const fs::path folder = [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        fs::path base = runtime && *runtime ? fs::path(runtime) : fs::temp_directory_path();
        fs::path own = base / ("veloq-" + std::to_string(getuid()));
        ::mkdir(own.c_str(), 0700);
        struct stat st;
        // Use it only when it is our own real folder that nobody else can enter.
        if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
            (st.st_mode & 077) != 0) {
            // A symlink, non-folder, foreign owner or any group/other permission bit makes mkdtemp
            // create a fresh folder instead; if that fails too, base itself is used.
            char pattern[] = "/tmp/veloq-XXXXXX";
            const char* made = ::mkdtemp(pattern);
            own = made ? fs::path(made) : base;
        }
        return own;
    }();
    std::wstring text = platform::BackslashPath(folder);
    // The trailing backslash counts both in the returned length and in the size needed.
    text += L'\\';
    return copyPath(text, buffer, size, false);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, ULARGE_INTEGER* freeBytesAvailable, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes) {
    // A null folder becomes '.', which NativePath resolves to the executable's folder.
    const fs::path path = platform::NativePath(folder ? folder : L".");
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) {
        SetLastError(errnoToError(errno));
        return FALSE;
    }
    // Block counts are in f_frsize units; f_bsize is used only when f_frsize is 0. Example: 4096
    // times 1000 available blocks gives 4096000 bytes.
    const ULONGLONG unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    // f_bavail counts blocks open to unprivileged users and f_bfree all free blocks, so the first
    // value can be smaller than the last.
    if (freeBytesAvailable)
        freeBytesAvailable->QuadPart = unit * st.f_bavail;
    if (totalBytes)
        totalBytes->QuadPart = unit * st.f_blocks;
    if (totalFreeBytes)
        totalFreeBytes->QuadPart = unit * st.f_bfree;
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const fs::path native = platform::NativePath(path);
    // The mode is reduced by the umask. Only the last component is created, so a missing parent
    // fails with ENOENT and reports ERROR_PATH_NOT_FOUND.
    if (::mkdir(native.c_str(), 0777) != 0) {
        SetLastError(errnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (!path)
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    // stat follows symlinks, so a link reports its target's type and a dangling link counts as
    // missing.
    if (::stat(platform::NativePath(path).c_str(), &st) != 0) {
        // ENOENT becomes file-not-found here, while ENOTDIR still maps to path-not-found through
        // errnoToError.
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errnoToError(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Only folder versus normal is told apart; no other attribute bit is ever reported.
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL PathFileExistsW(LPCWSTR path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

BOOL DeleteFileW(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A folder makes unlink fail, and its errno is translated like any other failure.
    if (::unlink(platform::NativePath(path).c_str()) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errnoToError(errno));
        return FALSE;
    }
    return TRUE;
}
