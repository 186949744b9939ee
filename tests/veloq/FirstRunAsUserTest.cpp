// A first run from a fresh copy of the runnable folder: the settings can be confirmed at once (the default
// snapshot and record folders are there), and the open-file dialog starts with an empty file name even when
// the record folder the user chose is missing.
#include "UserFixture.h"

#include "app/Menus.h"
#include "dialogs/SavePage.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/win32/Profile.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

namespace {

using VeloqFirstRun = VeloqUserTest;

constexpr unsigned kEscape = 0xff1b;
constexpr unsigned kControl = 0xffe3;

TEST_F(VeloqFirstRun, TheSettingsOfAFreshFolderAreConfirmedWithOk) {
    ASSERT_FALSE(std::filesystem::exists(folder / "snap"));
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
        ASSERT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(sheet).value_or(nullptr) != nullptr; },
                                         kShowTime))
            << "the settings open";
        // The default folders in the system's own form.
        const std::wstring snap = onscreen::OnUi([&] {
                                      auto* s = dynamic_cast<CPropertySheet*>(sheet());
                                      CWnd* page = s ? s->GetActivePage() : nullptr;
                                      CWnd* field = page ? page->GetDlgItem(IDC_SAVE_SNAP) : nullptr;
                                      return field ? field->GetWindowText() : std::wstring();
                                  }).value_or(L"?");
        EXPECT_EQ(snap, (folder / "snap").wstring());
        ASSERT_TRUE(ClickOn(sheet, IDOK));
        EXPECT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(sheet).value_or(nullptr) == nullptr; },
                                         kShowTime))
            << "OK closes the settings";
        EXPECT_EQ(onscreen::OnUi([] { return onscreen::ShownMessage(L"Solvane"); }).value_or(L"?"),
                  std::nullopt)
            << "no message that a folder is missing";
    });
    EXPECT_TRUE(std::filesystem::is_directory(folder / "snap"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "record"));
}

// A folder the user chose is never made behind their back; the dialog opens above it, with no file name.
TEST_F(VeloqFirstRun, TheOpenFileDialogHasNoFileNameWhenTheRecordFolderIsMissing) {
    const std::filesystem::path chosen = folder / "videos" / "record";
    std::filesystem::create_directories(folder / "videos");
    WritePrivateProfileStringW(L"Save", L"Record Path", chosen.wstring().c_str(), L".\\Setup\\property.ini");
    RunAsUser([&] {
        const QRect video = VideoArea();
        ASSERT_FALSE(video.isEmpty());
        user->Click(video.center());
        user->Key('o', {kControl});
        const auto field = [] {
            return onscreen::OnUi([]() -> std::optional<QString> {
                       auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                       auto* name =
                           dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                       if (!name || !dialog->isVisible())
                           return std::nullopt;
                       return name->text();
                   })
                .value_or(std::nullopt);
        };
        ASSERT_TRUE(onscreen::Eventually([&] { return field().has_value(); }, kShowTime))
            << "Ctrl+O opens the file dialog";
        EXPECT_EQ(field().value_or(QStringLiteral("?")), QString()) << "the file name field is empty";
        user->Key(kEscape);
    });
    EXPECT_FALSE(std::filesystem::exists(chosen)) << "the chosen folder is not made";
}

} // namespace
