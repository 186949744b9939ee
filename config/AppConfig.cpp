/*
 * Reads the program's settings from the property file into the settings object at start-up and
 * writes them back, mostly through the object's own INI access operations with an empty file name,
 * but a few keys through the system's integer profile functions. Load gives absent keys their
 * defaults, derives the channel scan range from the country and falls back to the built-in skin
 * when no skin folder is named. Save writes the same keys and, when the current login's history
 * names a channel table, saves the table there. MakeDefaultFolders creates the snapshot and record
 * folders only while their paths still equal the defaults in the program's folder.
 */
#include "config/AppConfig.h"

#include "config/LoginFolder.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Profile.h"
#include "records/CountryScanRange.h"

namespace {

// The keys that Load and Save read and write "directly" with the system's integer functions, not through
// the access operations: a stored 65535 is a value there.
const wchar_t* const kPropertyFile = L".\\Setup\\property.ini";

// The fallback comes back when the key or the file is absent.
std::int32_t readDirect(const wchar_t* section, const wchar_t* key, INT fallback) {
    return static_cast<std::int32_t>(GetPrivateProfileIntW(section, key, fallback, kPropertyFile));
}

// The value goes in as decimal text; the system creates the file and the section when they are
// missing.
void writeDirect(const wchar_t* section, const wchar_t* key, std::int32_t value) {
    WritePrivateProfileStringW(section, key, std::to_wstring(value).c_str(), kPropertyFile);
}

// Returns the running executable's folder with a trailing backslash, e.g. C:\App\box.exe gives
// C:\App\; the 32768-character buffer covers the longest extended-length path.
std::wstring programFolder() {
    std::vector<wchar_t> module(32768);
    const DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    std::wstring folder(module.data(), n);
    const std::size_t cut = folder.rfind(L'\\');
    folder.erase(cut == std::wstring::npos ? 0 : cut);
    return folder + L"\\";
}

// The folder is created only when both paths match after NativePath; CreateDirectoryW fails and
// changes nothing when the folder already exists.
void makeIfDefault(const std::wstring& path, const std::wstring& fallback) {
    if (platform::NativePath(path) == platform::NativePath(fallback))
        CreateDirectoryW(fallback.c_str(), nullptr);
}

} // namespace

// Until Load runs, the property path, the login reply text and the box address hold these
// placeholders.
KQ_AppConfig::KQ_AppConfig()
    : m_propertyPath(L".\\setup\\property.ini"), m_loginReplyText("0.0.0.0"), m_boxAddress(L"0.0.0.0") {}

int KQ_AppConfig::Load() {
    // Empty, so every access operation below uses m_propertyPath.
    const std::wstring file; // the property file
    // An absent or unreadable SkinDir leaves the skin folder at the current folder and fills the
    // skin records from the built-in skin instead of skin files.
    if (ReadProfilePath(L"Global", L"SkinDir", L".", file, m_skinDir) != kConfigOk) {
        m_skinDir = L".";
        LoadBuiltInSkin();
    }

    ReadProfileInt(L"Channel", L"CountryID", 39, file, m_countryId);
    // This must follow the CountryID read, since the range depends on it; an absent key gives
    // country 39.
    LookupCountryScanRange(m_countryId, &m_scanLow, &m_scanHigh);
    ReadProfileInt(L"Channel", L"TV Mode", 0, file, m_tvMode);
    ReadProfileInt(L"Channel", L"Signal", 1, file, m_signal);
    ReadProfileInt(L"Channel", L"CurChannel", -1, file, m_curChannel);

    // The snapshot and record defaults sit in the program's folder, the same paths
    // MakeDefaultFolders compares against.
    const std::wstring folder = programFolder();
    ReadProfilePath(L"Save", L"Snap Path", folder + L"snap", file, m_snapPath);
    ReadProfilePath(L"Save", L"Record Path", folder + L"record", file, m_recordPath);
    ReadProfileString(L"Save", L"strlanguage", L"", file, m_strLanguage);
    ReadProfileInt(L"Save", L"snap format", 1, file, m_snapFormat);
    ReadProfileInt(L"Save", L"jpeg quality", 1, file, m_jpegQuality);
    ReadProfileInt(L"Save", L"Language", 0, file, m_language);

    ReadProfileInt(L"Video_setting", L"brightness", 32, file, m_brightness);
    ReadProfileInt(L"Video_setting", L"contrast", 32, file, m_contrast);
    ReadProfileInt(L"Video_setting", L"hue", 32, file, m_hue);
    ReadProfileInt(L"Video_setting", L"saturation", 32, file, m_saturation);
    ReadProfileInt(L"Video_setting", L"video_quality", 50, file, m_videoQuality);
    ReadProfileInt(L"Video_setting", L"auto", 1, file, m_qualityAuto);
    ReadProfileInt(L"Video_setting", L"manual", 0, file, m_qualityManual);

    ReadProfileInt(L"Remoter_setting", L"cv", 1, file, m_remoterCv);
    ReadProfileInt(L"Remoter_setting", L"sv", 0, file, m_remoterSv);
    ReadProfileInt(L"Remoter_setting", L"ntsc", 0, file, m_remoterNtsc);
    ReadProfileInt(L"Remoter_setting", L"pal", 1, file, m_remoterPal);
    ReadProfileInt(L"Remoter_setting", L"mute", 0, file, m_remoterMute);

    m_schedule.Load();

    // These keys bypass the access operations; the fallback goes straight to the system.
    m_frameRate = readDirect(L"Video Quality", L"FrameRate", 30);
    m_bitsRate = readDirect(L"Video Quality", L"BitsRate", 0);
    m_resolv = readDirect(L"Video Quality", L"Resolv", 0);
    m_bufferTime = readDirect(L"Video Quality", L"BufferTime", 0);
    m_lastSource = readDirect(L"Last Source", L"Source", 0);
    // The shown source starts as the saved one.
    m_lastSourceShown = m_lastSource;
    m_topMost = readDirect(L"TopMost", L"Switch", 0);
    m_osdEnable = readDirect(L"OSD", L"Enable", 1);
    m_volume = readDirect(L"Volume", L"Value", 500);
    // Load reports 0 whatever the reads returned.
    return 0;
}

void KQ_AppConfig::MakeDefaultFolders() const {
    const std::wstring folder = programFolder();
    makeIfDefault(m_snapPath, folder + L"snap");
    makeIfDefault(m_recordPath, folder + L"record");
}

int KQ_AppConfig::Save() {
    // Empty: the writes go to m_propertyPath.
    const std::wstring file;
    WriteProfileInt(L"Video_setting", L"brightness", m_brightness, file);
    WriteProfileInt(L"Video_setting", L"contrast", m_contrast, file);
    WriteProfileInt(L"Video_setting", L"hue", m_hue, file);
    WriteProfileInt(L"Video_setting", L"saturation", m_saturation, file);
    WriteProfileInt(L"Video_setting", L"video_quality", m_videoQuality, file);
    // The quality mode always comes back as automatic after a restart.
    WriteProfileInt(L"Video_setting", L"auto", 1, file);
    WriteProfileInt(L"Video_setting", L"manual", 0, file);

    writeDirect(L"Video Quality", L"FrameRate", m_frameRate);
    writeDirect(L"Video Quality", L"BitsRate", m_bitsRate);
    writeDirect(L"Video Quality", L"Resolv", m_resolv);
    writeDirect(L"Video Quality", L"BufferTime", m_bufferTime);

    WriteProfileInt(L"Remoter_setting", L"cv", m_remoterCv, file);
    WriteProfileInt(L"Remoter_setting", L"sv", m_remoterSv, file);
    WriteProfileInt(L"Remoter_setting", L"ntsc", m_remoterNtsc, file);
    WriteProfileInt(L"Remoter_setting", L"pal", m_remoterPal, file);
    WriteProfileInt(L"Remoter_setting", L"mute", m_remoterMute, file);

    // The login's channel table goes back to the file its history names, if it names one.
    const std::wstring history = GetLoginHistoryPath(m_userRecord.text1, g_userDataRoot);
    std::wstring table;
    // The history path comes from the login ID in the user record; an ID with a slash, "." or ".."
    // gives an empty path and no table is saved. Otherwise the table is saved only when the
    // history names one and the current table has entries, and the named path then becomes the
    // current table path.
    if (!history.empty() && ReadProfilePath(L"Channel Table", L"Table", L"", history, table) == kConfigOk &&
        !m_channelTable.empty()) {
        m_channelTablePath = table;
        SaveChannelTable(m_channelTablePath);
    }

    // The scan range is not stored, since Load derives it from CountryID.
    WriteProfileInt(L"Channel", L"CountryID", m_countryId, file);
    WriteProfileInt(L"Channel", L"TV Mode", m_tvMode, file);
    WriteProfileInt(L"Channel", L"Signal", m_signal, file);
    WriteProfileInt(L"Channel", L"CurChannel", m_curChannel, file);

    WriteProfileString(L"Save", L"Snap Path", m_snapPath, file);
    WriteProfileString(L"Save", L"Record Path", m_recordPath, file);
    WriteProfileString(L"Save", L"strlanguage", m_strLanguage, file);
    WriteProfileInt(L"Save", L"snap format", m_snapFormat, file);
    WriteProfileInt(L"Save", L"jpeg quality", m_jpegQuality, file);
    WriteProfileInt(L"Save", L"Language", m_language, file);

    writeDirect(L"Last Source", L"Source", m_lastSource);
    writeDirect(L"TopMost", L"Switch", m_topMost);
    writeDirect(L"OSD", L"Enable", m_osdEnable);
    writeDirect(L"Volume", L"Value", m_volume);
    // Always 0; the results of the writes and of the table save are not passed on.
    return 0;
}
