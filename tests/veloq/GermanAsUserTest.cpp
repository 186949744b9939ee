// German throughout, as a user switches to it from the menu: the pane titles, the login button's faces,
// the snapshot list, the toolkit's own file dialog; and the settings relabel at once when the language is
// changed inside them. The address field tells a number past 255 in German, and the channel table's file
// type is German. The texts the program fixes ("Error Information", the message-box captions) stay.
#include "UserFixture.h"

#include "app/Panes.h"
#include "app/SnapDialog.h"
#include "dialogs/ChannelPage.h"
#include "dialogs/SavePage.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/win32/Profile.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr unsigned kControl = 0xffe3;
constexpr unsigned kEscape = 0xff1b;
constexpr unsigned kDown = 0xff54;
constexpr unsigned kReturn = 0xff0d;

// Reads the text on the UI thread: with id 0 it reads the window's own text, otherwise that of its
// child control with the id. It yields "?" when the window or control is null or the UI call gives
// nothing, so a comparison then fails instead of dereferencing null.
std::wstring windowText(const std::function<CWnd*()>& window, int id = 0) {
    return onscreen::OnUi([&] {
               CWnd* w = window();
               CWnd* control = w && id ? w->GetDlgItem(id) : w;
               return control ? control->GetWindowText() : std::wstring(L"?");
           })
        .value_or(L"?");
}

class VeloqGermanTest : public VeloqUserTest {
protected:
    // The program starts in German.
    static void startInGerman() {
        // Has to be called before RunAsUser, since the program reads the profile as it starts; the
        // path is relative to the working directory.
        WritePrivateProfileStringW(L"Save", L"Language", L"1", L".\\Setup\\property.ini");
    }
    // Opens the menu from the IDC_BTN_MTS button, then clicks each item of the path in turn. Each
    // text is waited for separately, because a submenu's items only show after the click on its
    // parent.
    void choose(const std::vector<QString>& path) {
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_MTS));
        for (const QString& text : path) {
            QRect item;
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    // The assignment keeps the last rectangle found, so the click after Eventually
                    // uses the place the item was seen; an empty rectangle means not shown yet or
                    // no answer from the UI.
                    return !(item = onscreen::OnUi([&] {
                                        return onscreen::ShownMenuItem(text.toStdWString());
                                    }).value_or(QRect()))
                                .isEmpty();
                },
                kShowTime))
                << text.toStdString();
            user->Click(item.center());
        }
    }
};

TEST_F(VeloqGermanTest, EveryWindowSpeaksGermanOnceChosen) {
    RunAsUser([&] {
        // The language is chosen before the login, so the login pane's texts are checked already
        // relabelled.
        choose({"Language", "Deutsch"});
        EXPECT_TRUE(onscreen::Eventually([&] { return windowText(LoginPane) == L"Anmeldung"; }, kShowTime))
            << "the login pane's title";
        EXPECT_EQ(
            onscreen::OnUi([] { return VeloqApp()->m_pLoginDlg->LoginButton().Caption(); }).value_or(L"?"),
            L"Anmelden");

        // The toolkit's own file dialog.
        user->Click(VideoArea().center());
        user->Key('o', {kControl});
        // Both texts have '&' removed so mnemonic marks don't spoil the comparison; none while no
        // visible QFileDialog is the active modal widget.
        const auto texts = [] {
            return onscreen::OnUi([]() -> std::optional<std::pair<QString, QString>> {
                       auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                       if (!dialog || !dialog->isVisible())
                           return std::nullopt;
                       auto* name = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
                       auto* buttons = dialog->findChild<QDialogButtonBox*>();
                       QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
                       return std::pair{name ? name->text().remove('&') : QString(),
                                        cancel ? cancel->text().remove('&') : QString()};
                   })
                .value_or(std::nullopt);
        };
        ASSERT_TRUE(onscreen::Eventually([&] { return texts().has_value(); }, kShowTime));
        EXPECT_EQ(texts()->first.toStdString(), "Dateiname:");
        EXPECT_EQ(texts()->second.toStdString(), "Abbrechen");
        // Escape closes the dialog, and the wait after it keeps later clicks from landing on it.
        user->Key(kEscape);
        ASSERT_TRUE(onscreen::Eventually([&] { return !texts().has_value(); }, kShowTime));

        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        // Once logged in, the same button shows its other face, so this checks the second
        // translated caption.
        EXPECT_EQ(
            onscreen::OnUi([] { return VeloqApp()->m_pLoginDlg->LoginButton().Caption(); }).value_or(L"?"),
            L"Abmelden");
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_LEFT));
        EXPECT_TRUE(onscreen::Eventually(
            [&] {
                return windowText([]() -> CWnd* { return VeloqApp()->m_pRemotePane; }) == L"Fernbedienung";
            },
            kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_SNAP));
        // The window is looked up by its German title, so finding it at all proves the title is
        // translated.
        const auto list = [] { return onscreen::ShownWindow(L"Schnappschüsse"); };
        EXPECT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(list).value_or(nullptr) != nullptr; },
                                         kShowTime))
            << "the snapshot list's title";
        EXPECT_EQ(windowText(list, IDCANCEL), L"Schließen");
    });
}

// No startInGerman here: the sheet opens under its English title, and the check is that the open
// sheet itself takes the German title after the choice.
TEST_F(VeloqGermanTest, TheSettingsRelabelAtOnceWhenTheLanguageChangesInThem) {
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        const auto sheet = [] { return onscreen::ShownWindow(L"Settings"); };
        ASSERT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(sheet).value_or(nullptr) != nullptr; },
                                         kShowTime));
        // Evaluated anew at each use, since the active page changes; null while no "Settings"
        // sheet is shown.
        const auto page = [] {
            auto* s = dynamic_cast<CPropertySheet*>(onscreen::ShownWindow(L"Settings"));
            return s ? s->GetActivePage() : nullptr;
        };
        // Deutsch is the second language of the list: down from English.
        ASSERT_TRUE(ClickOn(page, IDC_SAVE_LANGUAGE));
        // Down then Return moves one entry down the opened list and takes it.
        user->Key(kDown);
        user->Key(kReturn);
        const auto german = [] { return onscreen::ShownWindow(L"Einstellungen"); };
        EXPECT_TRUE(onscreen::Eventually([&] { return onscreen::OnUi(german).value_or(nullptr) != nullptr; },
                                         kShowTime))
            << "the sheet's title";
        EXPECT_EQ(windowText(german, IDCANCEL), L"Abbrechen");
        EXPECT_EQ(windowText(german, ID_APPLY_NOW), L"Übernehmen");
        // Cancel closes the sheet so no settings are saved.
        ASSERT_TRUE(ClickOn(german, IDCANCEL));
    });
}

TEST_F(VeloqGermanTest, TheAddressFieldTellsANumberPast255InGerman) {
    startInGerman();
    RunAsUser([&] {
        TypeAddress("300");
        // TypeAddress asserts inside a helper, which does not end this lambda; a fatal failure
        // there stops the test here.
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(
            onscreen::AnswerMessage(*user, kShowTime),
            std::wstring(
                L"300 ist kein gültiger Eintrag. Geben Sie in diesem Feld eine Zahl von 0 bis 255 ein."));
    });
}

TEST_F(VeloqGermanTest, TheChannelTableFilesAreNamedInGerman) {
    startInGerman();
    WritePrivateProfileStringW(L"Last Source", L"Source", L"2", L".\\Setup\\property.ini"); // the tuner
    // The file dialog's file type once it has the keyboard.
    const auto filter = [] {
        return onscreen::OnUi([]() -> std::optional<QString> {
                   auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                   if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow())
                       return std::nullopt;
                   return dialog->selectedNameFilter();
               })
            .value_or(std::nullopt);
    };
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        // An empty channel table asks to open the settings: not now.
        if (onscreen::Eventually(
                [] {
                    return onscreen::OnUi([] { return onscreen::ShownMessage(); })
                        .value_or(std::nullopt)
                        .has_value();
                },
                std::chrono::seconds(3)))
            user->Key(kEscape);
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_PROPERTY));
        const auto page = [] {
            auto* sheet = dynamic_cast<CPropertySheet*>(onscreen::ShownWindow(L"Einstellungen"));
            return sheet ? sheet->GetActivePage() : nullptr;
        };
        // The sheet was found under its German title, so the program did start in German.
        ASSERT_TRUE(ClickOn(page, IDC_CHN_LOAD)); // "Tabelle laden..."
        ASSERT_TRUE(onscreen::Eventually([&] { return filter().has_value(); }, kShowTime));
        EXPECT_EQ(filter()->toStdString(), "Kanaltabelle (*.tlb)");
        user->Key(kEscape);
        // Waits until no modal widget is left, so the test ends with the file dialog closed.
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return onscreen::OnUi([] { return QApplication::activeModalWidget(); }).value_or(nullptr) ==
                       nullptr;
            },
            kShowTime));
    });
}

} // namespace
