/*
 * Exercises the Windows path, folder, attribute and text calls as this platform layer provides
 * them over a POSIX file system. NativePath maps backslash paths onto real files regardless of
 * case, and the folder and attribute calls follow the Windows return and error conventions. The
 * text functions convert between wide strings, UTF-8 and a settable, process-wide legacy code
 * page. The path tests work inside a TempFolder, which the expected values treat as both the
 * executable's folder and the current directory.
 */
#include "platform/win32/Paths.h"
#include "platform/win32/Text.h"

#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utility>

namespace {

// Relative paths, with or without a leading .\, are taken from the executable's folder. Each
// existing component is matched without regard to case, a trailing separator is dropped and .. is
// resolved. Components that do not exist, such as blue and UserData, keep their spelling.
TEST(PathsTest, RelativePathsResolveInTheExecutablesFolderIgnoringCase) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "Setup/Skins");
    struct Case {
        const wchar_t* path;
        std::filesystem::path expected;
    } cases[] = {
        {L".\\setup\\property.ini", temp / "Setup/property.ini"},
        {L"SETUP/skins\\blue\\", temp / "Setup/Skins/blue"},
        {L".\\Setup\\..\\UserData\\", temp / "UserData"},
        {L"/abs\\x", "/abs/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::NativePath(c.path), c.expected) << platform::ToUtf8(c.path);

    // GetModuleFileNameW returns the character count without the NUL. The executable here is
    // temp/Veloq in backslash form, so its folder plus setup resolves to the existing Setup.
    wchar_t module[512];
    const DWORD n = GetModuleFileNameW(nullptr, module, 512);
    const std::wstring name(module, n);
    EXPECT_EQ(name, platform::BackslashPath(temp / "Veloq"));
    EXPECT_EQ(platform::NativePath(name.substr(0, name.rfind(L'\\') + 1) + L"setup"), temp / "Setup");
    wchar_t small[4];
    // With a 4-character buffer the call writes 3 characters and a NUL, returns the buffer size
    // and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(small), name.substr(0, 3));
}

TEST(PathsTest, FoldersAttributesAndFreeSpace) {
    TempFolder temp;
    EXPECT_TRUE(CreateDirectoryW(L".\\UserData", nullptr));
    EXPECT_FALSE(CreateDirectoryW(L".\\userdata", nullptr)); // the same folder
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A missing parent gives ERROR_PATH_NOT_FOUND; the call does not create both levels.
    EXPECT_FALSE(CreateDirectoryW(L".\\Missing\\Child", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    temp.write("UserData/file", "x");
    // A folder reads as FILE_ATTRIBUTE_DIRECTORY alone and a plain file as FILE_ATTRIBUTE_NORMAL;
    // a missing path gives INVALID_FILE_ATTRIBUTES.
    EXPECT_EQ(GetFileAttributesW(L".\\USERDATA"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(L".\\UserData\\FILE"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(L".\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(PathFileExistsW(L"userdata\\file"));

    // The three figures must satisfy available <= free <= total. The output pointers may be null,
    // and a missing folder still fails.
    ULARGE_INTEGER avail{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L".\\UserData\\", &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(avail.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(L".\\nothing\\", &avail, nullptr, nullptr));
}

// GetTempPathW returns the length without the NUL and ends the path with a backslash. The folder
// must belong to this user with no group or other permission bits, so mode & 077 is zero.
TEST(PathsTest, TempPathIsAPrivateFolderOfThisUser) {
    wchar_t buffer[512];
    const DWORD n = GetTempPathW(512, buffer);
    ASSERT_GT(n, 1u);
    EXPECT_EQ(buffer[n - 1], L'\\');
    struct stat st;
    ASSERT_EQ(::stat(platform::NativePath(buffer).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    wchar_t small[2];
    // Given too small a buffer, the call returns the size needed including the NUL, n + 1.
    EXPECT_EQ(GetTempPathW(2, small), n + 1);
}

// Conversions use the legacy code page set by name. A refused SetLegacyCodePage leaves the
// previous page in force, as the check of LegacyCodePage after NO-SUCH-PAGE shows.
TEST(TextTest, LegacyCodePageAndUtf8) {
    struct Case {
        const char* codePage;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"WINDOWS-1252", "caf\xE9 \x80", L"caf\u00e9 \u20ac"},
        {"WINDOWS-1251", "\xC4\xE0", L"\u0414\u0430"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::SetLegacyCodePage(c.codePage));
        EXPECT_EQ(platform::FromLegacy(c.bytes), c.text) << c.codePage;
        EXPECT_EQ(platform::ToLegacy(c.text), c.bytes) << c.codePage;
    }
    ASSERT_TRUE(platform::SetLegacyCodePage("WINDOWS-1252"));
    EXPECT_FALSE(platform::SetLegacyCodePage("NO-SUCH-PAGE"));
    EXPECT_EQ(platform::LegacyCodePage(), "WINDOWS-1252");
    // A character the page lacks becomes '?' in place.
    EXPECT_EQ(platform::ToLegacy(L"a\u4e2db"), "a?b");
    // What ToLegacy would turn into '?' is found before anything is converted; a '?' typed is kept.
    const std::pair<std::wstring, std::size_t> lacking[] = {
        {L"admin\u03a9", 5},       {L"a\u4e2db\u03a9", 1}, {L"caf\u00e9 \u20ac?", std::wstring::npos},
        {L"", std::wstring::npos}, {L"\U0001F4FA", 0},     {L"\uFFFD", 0},
    };
    // FindNotInLegacy gives the index of the first character the page cannot hold, or npos when
    // every character fits. U+FFFD counts as missing as well.
    for (const auto& [text, at] : lacking)
        EXPECT_EQ(platform::FindNotInLegacy(text), at) << platform::ToUtf8(text);
    ASSERT_TRUE(platform::SetLegacyCodePage("WINDOWS-1251"));
    // Under WINDOWS-1251 the Cyrillic letter fits and é does not, so the index is 1.
    EXPECT_EQ(platform::FindNotInLegacy(L"\u0414\u00e9"), 1u) << "the process's code page decides";
    ASSERT_TRUE(platform::SetLegacyCodePage("WINDOWS-1252"));

    char out[8];
    // A length of -1 includes the terminator: three characters plus the NUL make 4, both for the
    // size query with a null buffer and for the real conversion.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9t\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9t\u00e9", -1, out, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(out, "\xE9t\xE9");
    // é takes two UTF-8 bytes and the buffer holds one, so the call returns 0.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", 1, out, 1, nullptr, nullptr), 0); // too small
    wchar_t wide[8];
    // C3 A9 decodes to é and the lone FF becomes U+FFFD, so 3 bytes yield 2 wide characters.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9\xFF", 3, wide, 8), 2);
    EXPECT_EQ(std::wstring(wide, 2), L"\u00e9\uFFFD");
    EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80")); // an encoded surrogate
    // A four-byte UTF-8 sequence survives the round trip through wide text unchanged.
    EXPECT_EQ(platform::ToUtf8(platform::FromUtf8("\xF0\x9F\x93\xBA")), "\xF0\x9F\x93\xBA");
}

} // namespace
