// desktopshots: the settings sheet as a desktop shows it, in the frame of a window manager, over the main
// window, in each language of the language file, saved as PNG files so a person can look at them. It runs
// on an X server of its own with the window manager that VELOQ_TEST_WM names (openbox), with fake
// services; where that cannot start it says so and writes nothing. Usage: desktopshots <runnable folder>
// <output folder>.
#include "app/Language.h"
#include "app/Menus.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"
#include "dialogs/SetSheet.h"
#include "platform/mfc/App.h"
#include "platform/mfc/detail/WindowPart.h"
#include "tests/support/fakes/FakeServices.h"
#include "tests/support/onscreen/TestDisplay.h"
#include "tests/support/onscreen/XUser.h"
#include "tests/support/onscreen/XWindows.h"
#include "tools/screenshots/Shots.h"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr int kMargin = 16;             // of the desktop around the windows
constexpr DWORD kFramedWithinMs = 5000; // the window manager frames a window in far less

// The window's frame as the X server has it once the window manager has framed it and it stands still.
std::optional<QRect> frameOnDesktop(CWnd& window) {
    std::optional<QRect> before;
    std::optional<QRect> seen;
    platform::mfc::PumpUiUntil(
        [&] {
            platform::mfc::PumpUiFor(100);
            before = seen;
            const std::optional<onscreen::XWindow> x = onscreen::ReadXWindow(onscreen::XWindowOf(window));
            seen = x && x->viewable ? std::optional<QRect>(x->frame) : std::nullopt;
            return seen && before == seen;
        },
        kFramedWithinMs);
    return before == seen ? seen : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktopshots <runnable folder> <output folder>\n");
        return 2;
    }
    if (onscreen::TestDisplay().empty() || !onscreen::WindowManagerRuns()) {
        std::fprintf(stderr, "desktopshots: no desktop with a window manager (%s); no shots taken\n",
                     onscreen::Problem().empty() ? "VELOQ_TEST_WM names none" : onscreen::Problem().c_str());
        return 0;
    }
    const fs::path dist = fs::absolute(argv[1]);
    const fs::path out = fs::absolute(argv[2]);
    fs::create_directories(out);
    const fs::path home = makeProgramFolder(dist, out);

    platform::mfc::EnsureToolkit();
    AppServices services;
    services.makeBoxClient = [](KQ_AppConfig&) { return std::make_unique<FakeBoxClient>(); };
    services.makePlayer = [](KQ_AppConfig&) { return std::make_unique<FakePlayerPort>(); };
    services.openSettings = [](CWnd* parent, int firstPage) { OpenSettingsSheet(parent, firstPage); };
    KQ_UI_VeloqApp app(std::move(services));
    app.StartUp();
    app.m_config.m_channelTable = {
        {1, L"Das Erste", 2, 3000}, {0, L"ZDF", 5, 3480}, {0, L"arte", 12, 7520}, {0, L"3sat", 21, 7984}};
    onscreen::XUser screen(onscreen::TestDisplay());
    bool ok = true;
    {
        KQ_UI_VeloqDlg main;
        app.m_pMainWnd = &main;
        main.Create();
        main.SetWindowPos(nullptr, 220, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        main.ShowWindow(SW_SHOW);
        main.SendMessage(WM_UI_SET_STATE, UI_STATE_TV_PLAY, 0);
        const char* const suffixes[] = {"en", "de"};
        for (int language = 0; language < 2; ++language) {
            main.SendMessage(WM_COMMAND, MAKEWPARAM(kLanguageMenuFirst + language, 0), 0);
            platform::mfc::SetModalHook([&](CDialog& sheet) {
                sheet.ShowWindow(SW_SHOW);
                sheet.SetForegroundWindow();
                const std::optional<QRect> owner = frameOnDesktop(main);
                const std::optional<QRect> frame = frameOnDesktop(sheet);
                if (!owner || !frame) {
                    std::fprintf(stderr, "desktopshots: the window manager did not frame the settings\n");
                    ok = false;
                } else {
                    const QRect area = (*owner | *frame).adjusted(-kMargin, -kMargin, kMargin, kMargin);
                    ok &= save(screen.Grab(area & screen.Screen()),
                               out / (std::string("settings_desktop_") + suffixes[language] + ".png"));
                }
                return INT_PTR{IDCANCEL};
            });
            main.SendMessage(WM_COMMAND, MAKEWPARAM(ID_MENU_SETTING, 0), 0);
            platform::mfc::SetModalHook(nullptr);
        }
        main.SendMessage(WM_COMMAND, MAKEWPARAM(kLanguageMenuFirst, 0), 0);
        main.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
    app.ExitInstance();
    fs::remove_all(home);
    return ok ? 0 : 1;
}
