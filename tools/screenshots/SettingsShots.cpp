/*
 * Shoots the settings sheet in two languages with sample data: four channels, a user name, two IR
 * profiles and a box information record with two disks and two tasks. withSheet opens the sheet
 * through a main window command, and a modal hook shows it, lets it paint, runs a shooting
 * callback and cancels it. The schedule command, in the TV play state, yields the schedule page
 * with the box's tasks, the task dialog opened by its add button, and the channel page. The
 * settings command, in the CV play state, yields the Remoter page. Every save is combined into the
 * result.
 */
#include "tools/screenshots/SettingsShots.h"

#include "app/Language.h"
#include "app/Menus.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"
#include "dialogs/BoxTaskDialog.h"
#include "dialogs/SetSheet.h"
#include "platform/mfc/App.h"
#include "records/BoxTasks.h"
#include "records/IrProfileStore.h"
#include "tools/screenshots/Shots.h"

#include <cstring>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The box's information as a box with two stores and two recording tasks would send it.
BoxInfoRecord sampleBoxInfo() {
    // Value-initialisation zeroes every field not set below, including unused disk and task slots.
    BoxInfoRecord info{};
    info.marker = kBoxInfoValid;
    // Each strcpy needs its string, terminator included, to fit the destination array.
    std::strcpy(info.clock, "2008:07:01:18:42");
    info.timeZone = 27;
    info.diskCount = 2;
    const char* disks[2] = {"HDD1", "USB"};
    for (int i = 0; i < 2; ++i) {
        // The disks get keys 1 and 2. Both tasks use diskKey 1, so both point at HDD1.
        info.disks[i].key = static_cast<BYTE>(i + 1);
        std::strcpy(info.disks[i].name, disks[i]);
        info.disks[i].freeMb = i == 0 ? 81920 : 15360;
    }
    info.taskCount = 2;
    const struct {
        const char* start;
        const char* end;
        const char* file;
        WORD channel;
        BYTE days;
    } tasks[2] = {{"2008:7:1:20:15", "2008:7:1:21:45", "news", 5, 0},
                  {"2008:7:2:22:0", "2008:7:2:23:30", "concert", 12, 0x41}};
    for (int i = 0; i < 2; ++i) {
        BoxTaskRecord& t = info.tasks[i];
        t.id = static_cast<BYTE>(i + 1);
        std::strcpy(t.start, tasks[i].start);
        std::strcpy(t.end, tasks[i].end);
        t.diskKey = 1;
        std::strcpy(t.fileName, tasks[i].file);
        t.format = 1;
        t.source = 2;
        t.channel = tasks[i].channel;
        t.dayMask = tasks[i].days;
    }
    return info;
}

void click(CWnd& window, int id) {
    window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Opens the sheet by the main window's command; shoot runs while it is open.
void withSheet(KQ_UI_VeloqDlg& main, UINT command, const std::function<void(KQ_UI_Set_Sheet&)>& shoot) {
    platform::mfc::SetModalHook([&](CDialog& dialog) {
        if (auto* sheet = dynamic_cast<KQ_UI_Set_Sheet*>(&dialog)) {
            sheet->ShowWindow(SW_SHOW);
            // The 50 ms pump lets the newly shown sheet paint before shoot grabs it.
            platform::mfc::PumpUiFor(50);
            shoot(*sheet);
        }
        return INT_PTR{IDCANCEL};
    });
    main.SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
    // Clearing the hook keeps later modal dialogs from being caught by this one.
    platform::mfc::SetModalHook(nullptr);
}

} // namespace

bool SaveSettingsShots(KQ_UI_VeloqApp& app, KQ_UI_VeloqDlg& main, const fs::path& out) {
    bool ok = true;
    app.m_services.openSettings = [](CWnd* parent, int firstPage) { OpenSettingsSheet(parent, firstPage); };
    app.m_config.m_channelTable = {
        {1, L"Das Erste", 2, 3000}, {0, L"ZDF", 5, 3480}, {0, L"arte", 12, 7520}, {0, L"3sat", 21, 7984}};
    app.m_session.countryCode = 49;
    app.m_config.m_userRecord.text2 = L"admin";
    g_irProfileStore.AddProfile(L"Living room TV");
    g_irProfileStore.AddProfile(L"Receiver");
    const BoxInfoRecord info = sampleBoxInfo();
    const char* const suffixes[] = {"en", "de"};
    for (int language = 0; language < 2; ++language) {
        main.SendMessage(WM_COMMAND, MAKEWPARAM(kLanguageMenuFirst + language, 0), 0);
        const std::string suffix = std::string("_") + suffixes[language] + ".png";

        // Each command is preceded by its own UI state: the TV play state here and the CV play
        // state at the settings command.
        main.SendMessage(WM_UI_SET_STATE, UI_STATE_TV_PLAY, 0);
        withSheet(main, ID_MENU_SCHEDULE, [&](KQ_UI_Set_Sheet& sheet) {
            KQ_UI_Schedule_Page& page = sheet.m_schedulePage;
            static_cast<CButton*>(page.GetDlgItem(IDC_SCH_AT_PC))->SetCheck(BST_UNCHECKED);
            static_cast<CButton*>(page.GetDlgItem(IDC_SCH_AT_BOX))->SetCheck(BST_CHECKED);
            // SetCheck alone sends no BN_CLICKED, so the click is sent to make the page's handler
            // act on the box choice.
            click(page, IDC_SCH_AT_BOX);
            // The record's bytes go in wParam and its size in lParam. info lives in the enclosing
            // function, so it outlasts the call.
            page.SendMessage(WM_BOX_INFO, reinterpret_cast<WPARAM>(info.data()), BoxInfoRecord::size());
            platform::mfc::PumpUiFor(100);
            ok &= save(framed(sheet), out / ("settings_schedule_box" + suffix));
            // This hook replaces withSheet's own for the rest of the callback. It catches the task
            // dialog that the add click opens, then withSheet clears it.
            platform::mfc::SetModalHook([&](CDialog& dialog) {
                platform::mfc::PumpUiFor(50);
                ok &= save(framed(dialog), out / ("box_task_dialog" + suffix));
                return INT_PTR{IDCANCEL};
            });
            click(page, IDC_SCH_ADD);
            // The channel page is shown in the same open sheet, so no second command is needed.
            sheet.SetActivePage(&sheet.m_channelPage);
            platform::mfc::PumpUiFor(100);
            ok &= save(framed(sheet), out / ("settings_channel" + suffix));
        });

        main.SendMessage(WM_UI_SET_STATE, UI_STATE_CV_PLAY, 0);
        withSheet(main, ID_MENU_SETTING, [&](KQ_UI_Set_Sheet& sheet) {
            sheet.SetActivePage(&sheet.m_remoterPage);
            platform::mfc::PumpUiFor(100);
            ok &= save(framed(sheet), out / ("settings_remoter" + suffix));
        });
    }
    // The first language is restored once both rounds are done.
    main.SendMessage(WM_COMMAND, MAKEWPARAM(kLanguageMenuFirst, 0), 0);
    return ok;
}
