/*
 * The application object's start-up, main loop and teardown. StartUp makes the program's folder
 * the working folder, loads and bounds the settings, and constructs the panes, whose windows the
 * main dialog creates later. It also builds the box connection manager, player and power service
 * through the optional AppServices factories. InitInstance runs the main dialog modally and
 * returns FALSE, so MFC goes straight to ExitInstance. ExitInstance deletes the panes, then ends
 * the services through EndServices, then frees the skin.
 */
#include "app/VeloqApp.h"

#include "app/FullScreenDlg.h"
#include "app/Language.h"
#include "app/LoginDialog.h"
#include "app/Panes.h"
#include "app/SnapDialog.h"
#include "app/VeloqDlg.h"
#include "config/LoginFolder.h"
#include "platform/mfc/Controls.h"
#include "platform/win32/Paths.h"

#include <filesystem>
#include <vector>

// Starts at 0, which leaves the settings button enabled.
int g_settingsButtonLock = 0;

namespace {

// The program's folder as the code spells it, with a trailing backslash.
std::wstring programFolder() {
    // The module path is cut just after its last backslash: "C:\Prog\run.exe" gives "C:\Prog\". A
    // path with no backslash gives an empty string.
    std::vector<wchar_t> module(512, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, module.data(), 512);
    std::wstring folder(module.data(), n);
    const std::size_t cut = folder.rfind(L'\\');
    folder.erase(cut == std::wstring::npos ? 0 : cut + 1);
    return folder;
}

// Nulling after delete keeps the null tests of later users valid and makes a second call harmless.
template <class T> void deleteAndClear(T*& p) {
    delete p;
    p = nullptr;
}

} // namespace

KQ_UI_VeloqApp::KQ_UI_VeloqApp(AppServices services) : m_services(std::move(services)) {
    // The language code writes the chosen language name into the settings. The sink is cleared in
    // the destructor so it never writes into a destroyed object.
    SetLanguageNameSink(&m_config.m_strLanguage);
}

KQ_UI_VeloqApp::~KQ_UI_VeloqApp() {
    SetLanguageNameSink(nullptr);
}

KQ_UI_VeloqApp* VeloqApp() {
    return static_cast<KQ_UI_VeloqApp*>(AfxGetApp());
}

void KQ_UI_VeloqApp::StartUp() {
    // Every relative path of the program (Setup, skins, UserData, snap, record) means the program's folder.
    std::error_code ec;
    // A failure is only recorded in ec; the working folder then stays as it was.
    std::filesystem::current_path(platform::NativePath(programFolder()), ec);
    InitUserDataRoot();
    m_config.Load();
    m_config.MakeDefaultFolders(); // so that the settings can be confirmed on a first run
    // Held to the volume slider's 0..1000 range: 1500 becomes 1000 and -5 becomes 0.
    m_config.m_volume = std::clamp(m_config.m_volume, 0, 1000);
    // A negative stored language falls back to index 0.
    g_languageIndex = std::max(0, m_config.m_language); // the language chosen last time
    // The address fields tell a number past 255 in the program's language.
    platform::mfc::SetAddressRangeText([] { return LoadLanguageString(L"KQ_S_IP_FIELD_RANGE"); });
    m_uiState = 0;
    // Only the C++ objects are made here; their windows are created by the main dialog's
    // OnInitDialog.
    m_pLoginDlg = new KQ_UI_CLoginDialog();
    m_pTvPane = new KQ_UI_TVPaneDlg();
    m_pRemotePane = new KQ_UI_RemotePaneDlg();
    m_pSnapDlg = new KQ_UI_SnapDialog();
    m_pFullScreenDlg = new KQ_UI_FullScreenDlg();
    // A missing factory leaves its pointer null. The released pointer is owned here and deleted in
    // EndServices.
    if (m_services.makeBoxClient)
        m_pBoxClient = m_services.makeBoxClient(m_config).release();
    if (m_services.makePlayer)
        m_pPlayer = m_services.makePlayer(m_config).release();
    // The box client is given the player's control only when both exist.
    if (m_pBoxClient && m_pPlayer)
        m_pBoxClient->SetPlayer(m_pPlayer->Control());
    if (m_services.makePower)
        power_ = m_services.makePower();
}

BOOL KQ_UI_VeloqApp::InitInstance() {
    StartUp();
    {
        // The main dialog lives only in this block. Its destructor detaches the services from it,
        // and m_pMainWnd is cleared so nothing points at the destroyed window.
        KQ_UI_VeloqDlg main;
        m_pMainWnd = &main;
        main.DoModal();
        m_pMainWnd = nullptr;
    }
    // Returning FALSE makes MFC skip its message loop and call ExitInstance.
    return FALSE;
}

// The order is panes first, then the services and saved settings, then the skin bitmaps.
int KQ_UI_VeloqApp::ExitInstance() {
    deleteAndClear(m_pLoginDlg);
    deleteAndClear(m_pTvPane);
    deleteAndClear(m_pRemotePane);
    deleteAndClear(m_pSnapDlg);
    deleteAndClear(m_pFullScreenDlg);
    EndServices();
    FreeSkinBitmaps(m_skin);
    return CWinApp::ExitInstance();
}

void KQ_UI_VeloqApp::EndServices() {
    if (m_pLoginDlg)
        m_pLoginDlg->JoinWorker(); // the worker's login uses the box connection manager
    // The box client goes before the player whose control it was given in StartUp.
    deleteAndClear(m_pBoxClient);
    deleteAndClear(m_pPlayer);
    m_config.Save();
}

void KQ_UI_VeloqApp::RestartLiveOnNewStream() {
    if (!m_pPlayer || !m_pBoxClient)
        return;
    m_pPlayer->SetSizeClass(m_pBoxClient->CurrentSizeClass());
    m_pPlayer->SetStandard(m_pBoxClient->VideoStandard());
    m_pPlayer->RestartLive();
    m_pBoxClient->RaiseRestartedGeneration();
}

int KQ_UI_VeloqApp::ShutDownWindows() {
    m_config.Save();
    // The settings are saved even when no power service exists, in which case the result is 0.
    return power_ ? power_->ShutDown() : 0;
}
