/*
 * Saves two PNG files for each of two languages: the settings sheet's Remoter page beside the
 * remote pane while learning waits on the first key, and again after learning has stopped. Each
 * round the main window's settings command opens the sheet, and a modal hook takes over in place
 * of its modal loop. The hook selects the profile, drives the page and the pane with sent
 * messages, saves the pictures and returns IDCANCEL. The hook is cleared after each round, and the
 * result is false if any save failed.
 */
#include "tools/screenshots/RemoteShots.h"

#include "app/Language.h"
#include "app/Menus.h"
#include "app/Panes.h"
#include "app/UiMessages.h"
#include "app/VeloqApp.h"
#include "app/VeloqDlg.h"
#include "dialogs/RemoterPage.h"
#include "dialogs/SetSheet.h"
#include "platform/mfc/App.h"
#include "records/IrProfileStore.h"
#include "tools/screenshots/Shots.h"

#include <QPainter>

#include <string>

namespace fs = std::filesystem;

namespace {

// The same name is added to the profile store and matched against the list's first column, so a
// change to one alone leaves no row selected before the learn click.
constexpr const wchar_t* kProfile = L"Living room TV";
// Power, the arrows and OK, mute, volume and channel up and down, the digits.
constexpr int kLearned[] = {1064, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054,
                            1069, 1070, 1071, 1072, 1073, 1074, 1075, 1076, 1077, 1078};

// SendMessage runs the handler before it returns, so the next step sees the click's effect.
void click(CWnd& window, int id) {
    window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// The sheet in its frame and the pane beside it, tops level.
QImage besideSheet(KQ_UI_Set_Sheet& sheet, CWnd& pane) {
    const QImage left = framed(sheet);
    const QImage right = shot(pane);
    // The canvas has 12 pixels of margin on each side and a 12 pixel gap between the two pictures.
    // For example, a 400 by 300 sheet beside a 200 by 500 pane gives 636 by 524.
    QImage out(left.width() + right.width() + 36, std::max(left.height(), right.height()) + 24,
               QImage::Format_RGB32);
    out.fill(QColor(236, 236, 236));
    QPainter p(&out);
    p.drawImage(12, 12, left);
    p.drawImage(left.width() + 24, 12, right);
    return out;
}

} // namespace

bool SaveRemoteShots(KQ_UI_VeloqApp& app, KQ_UI_VeloqDlg& main, const fs::path& out) {
    bool ok = true;
    KQ_UI_RemotePaneDlg& pane = *app.m_pRemotePane;
    // The sheet is opened through this service, so the settings command reaches OpenSettingsSheet
    // and the modal hook below.
    app.m_services.openSettings = [](CWnd* parent, int firstPage) { OpenSettingsSheet(parent, firstPage); };
    g_irProfileStore.AddProfile(kProfile);
    main.SendMessage(WM_UI_SET_STATE, UI_STATE_CV_PLAY, 0);
    const char* const suffixes[] = {"en", "de"};
    for (int language = 0; language < 2; ++language) {
        // Language menu ids run on from kLanguageMenuFirst in the order of suffixes: 0 is en and 1
        // is de.
        main.SendMessage(WM_COMMAND, MAKEWPARAM(kLanguageMenuFirst + language, 0), 0);
        const std::string suffix = std::string("_") + suffixes[language] + ".png";
        // The hook's return value becomes the dialog's result. Any dialog that is not the settings
        // sheet is cancelled at once.
        platform::mfc::SetModalHook([&](CDialog& dialog) {
            auto* sheet = dynamic_cast<KQ_UI_Set_Sheet*>(&dialog);
            if (!sheet)
                return INT_PTR{IDCANCEL};
            sheet->ShowWindow(SW_SHOW);
            KQ_UI_Remoter_Page& page = sheet->m_remoterPage;
            sheet->SetActivePage(&page);
            auto& list = *static_cast<CListCtrl*>(page.GetDlgItem(IDC_IR_LIST));
            for (int row = 0; row < list.GetItemCount(); ++row)
                if (list.GetItemText(row, 0) == kProfile)
                    list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            click(page, IDC_IR_LEARN);
            for (const int key : kLearned) {
                click(pane, key);
                // The first picture is taken after the first key's click and before its answer, so
                // the pane shows the box waiting for that key.
                if (key == kLearned[0]) {
                    platform::mfc::PumpUiFor(100);
                    ok &= save(besideSheet(*sheet, pane), out / ("remote_learning" + suffix));
                }
                // A made-up learn result is sent for every key in kLearned, so all of them have an
                // answer before the stop.
                pane.SendMessage(WM_BOX_IR_LEARN_RESULT, 1, 0);
            }
            click(page, IDC_IR_STOP);
            platform::mfc::PumpUiFor(100);
            ok &= save(besideSheet(*sheet, pane), out / ("remote_pane_in_use" + suffix));
            return INT_PTR{IDCANCEL};
        });
        // This returns only after the hook has finished.
        main.SendMessage(WM_COMMAND, MAKEWPARAM(ID_MENU_SETTING, 0), 0);
        platform::mfc::SetModalHook(nullptr);
        // The side panes are hidden so the next round starts from the same layout.
        main.HideSidePanes();
    }
    // The first language is restored for the shots that follow.
    main.SendMessage(WM_COMMAND, MAKEWPARAM(kLanguageMenuFirst, 0), 0);
    return ok;
}
