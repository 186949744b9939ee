/*
 * Implements the Win32 private-profile calls on INI files. Each call reads the whole file and
 * parses it into a Document. It then either queries that Document or edits it and writes it back
 * whole through ReplaceFileWhole. No parsed state survives between calls. g_profileMutex
 * serialises calls within the process, so one write's read-modify-write can't interleave with
 * another call. Files over kMaxIniBytes are refused both when reading and before writing.
 */
#include "platform/win32/Profile.h"

#include "platform/win32/AtomicFile.h"
#include "platform/win32/IniText.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::ini::Document;

namespace {

// 16 << 20 = 16777216 bytes.
constexpr std::size_t kMaxIniBytes = 16u << 20;

std::mutex g_profileMutex;

enum class ReadResult { Ok, Missing, Failed };

// A missing file is told apart from other failures because writing treats it as an empty document,
// while a read error must leave the file alone.
ReadResult readFile(const fs::path& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st;
    ReadResult result = ReadResult::Ok;
    // Folders, devices, FIFOs and files already over the cap are refused before any read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxIniBytes) {
        result = ReadResult::Failed;
    } else {
        bytes.clear();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The cap is checked again per chunk because the file may grow after fstat; EINTR
            // simply retries the read.
            if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > kMaxIniBytes) {
                result = ReadResult::Failed;
                break;
            }
            if (n == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return result;
}

std::optional<Document> load(LPCWSTR file) {
    if (!file)
        return std::nullopt;
    std::string bytes;
    if (readFile(platform::NativePath(file), bytes) != ReadResult::Ok)
        return std::nullopt;
    return platform::ini::Parse(bytes);
}

// Truncates to size - 1 characters and always terminates, returning the count without the
// terminator. size must be at least 1, which GetPrivateProfileStringW checks.
DWORD copyValue(const std::wstring& value, LPWSTR buffer, DWORD size) {
    const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
    value.copy(buffer, n);
    buffer[n] = L'\0';
    return static_cast<DWORD>(n);
}

// Names, each terminated, then one more terminator; when they don't fit, cut with two terminators at the
// end and the result size - 2.
DWORD copyNames(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
    // Size 1 holds only one terminator; size 0 is ruled out by the caller.
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    std::wstring all;
    for (const auto& name : names) {
        all += name;
        all += L'\0';
    }
    // Example: names a and bc give 'a\0bc\0' of length 5. With size 6 it fits and 5 is returned.
    // With size 5, 'a\0b' is copied, two terminators follow, and 3 is returned.
    if (all.size() + 1 <= size) {
        all.copy(buffer, all.size());
        buffer[all.size()] = L'\0';
        // An empty list writes a single terminator and returns 0.
        return static_cast<DWORD>(all.empty() ? 0 : all.size());
    }
    all.copy(buffer, size - 2);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR file) {
    if (!buffer || size == 0)
        return 0;
    std::lock_guard lock(g_profileMutex);
    const std::optional<Document> doc = load(file);
    // A null section lists section names and a null key lists key names; a missing or unreadable
    // file gives an empty list, not the default.
    if (!section)
        return copyNames(doc ? platform::ini::SectionNames(*doc) : std::vector<std::wstring>{}, buffer, size);
    if (!key)
        return copyNames(doc ? platform::ini::KeyNames(*doc, section) : std::vector<std::wstring>{}, buffer,
                         size);
    if (doc)
        if (std::optional<std::wstring> value = platform::ini::Lookup(*doc, section, key))
            return copyValue(*value, buffer, size);
    // Trailing spaces and tabs are stripped from the default only; stored values and leading
    // blanks are left as they are.
    std::wstring fallback = defaultValue ? defaultValue : L"";
    while (!fallback.empty() && (fallback.back() == L' ' || fallback.back() == L'\t'))
        fallback.pop_back();
    return copyValue(fallback, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR file) {
    if (!section || !key)
        return static_cast<UINT>(defaultValue);
    std::optional<std::wstring> value;
    {
        std::lock_guard lock(g_profileMutex);
        if (std::optional<Document> doc = load(file))
            value = platform::ini::Lookup(*doc, section, key);
    }
    if (!value)
        return static_cast<UINT>(defaultValue);
    // Scans an optional sign and then decimal digits, stopping at the first other character; ' 5'
    // and '0x10' both give 0. The magnitude is capped at 2^32 so it can't overflow, then clamped
    // to the INT range and returned as its bit pattern. Example: '-7' returns 4294967289.
    std::size_t i = 0;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == L'-' || (*value)[i] == L'+'))
        negative = (*value)[i++] == L'-';
    long long magnitude = 0;
    for (; i < value->size() && (*value)[i] >= L'0' && (*value)[i] <= L'9'; ++i)
        magnitude = std::min<long long>(magnitude * 10 + ((*value)[i] - L'0'), 1LL << 32);
    const long long signedValue = std::clamp<long long>(negative ? -magnitude : magnitude, INT_MIN, INT_MAX);
    return static_cast<UINT>(static_cast<INT>(signedValue));
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    if (!section || !file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_profileMutex);
    const fs::path path = platform::NativePath(file);
    std::string bytes;
    Document doc;
    // New files get 0644; an existing file keeps its permission bits, read with a second stat.
    mode_t mode = 0644;
    switch (readFile(path, bytes)) {
    case ReadResult::Ok: {
        doc = platform::ini::Parse(bytes);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
        break;
    }
    case ReadResult::Missing:
        // Removing a key or section from a file that doesn't exist succeeds without creating the
        // file.
        if (!key || !value)
            return TRUE; // nothing to delete
        break;
    case ReadResult::Failed:
        // An unreadable or oversized file is never overwritten.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!key)
        platform::ini::RemoveSection(doc, section);
    else
        platform::ini::SetValue(doc, section, key,
                                value ? std::optional<std::wstring_view>(value) : std::nullopt);
    const std::string out = platform::ini::Serialize(doc);
    if (out.size() > kMaxIniBytes) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    // Passes FileFlush::No, whereas WriteArchiveFile passes FileFlush::BeforeRename.
    return platform::ReplaceFileWhole(path, out.data(), out.size(), mode, platform::FileFlush::No) ? TRUE
                                                                                                   : FALSE;
}
