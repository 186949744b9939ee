// The task dialogs as a user fills them in. The PC task dialog, in each language of the program: the date's
// year and the start time are typed field by field (a click selects the field under it, Home the first;
// digits replace the field and go on to the next), Up and Down step the selected field, the length takes
// what is typed, and OK puts the recording into the PC list as it was typed. A task added on the box with
// the longest name the box task dialog takes shows it whole in the box's task list.
#include "UserFixture.h"

#include "app/Language.h"
#include "dialogs/BoxTaskDialog.h"
#include "dialogs/PcTaskDialog.h"
#include "dialogs/SchedulePage.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/detail/WindowPart.h"
#include "platform/win32/Profile.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>

#include <thread>

namespace {

constexpr unsigned kHome = 0xff50;
constexpr unsigned kUp = 0xff52;
constexpr unsigned kDown = 0xff54;
constexpr unsigned kControl = 0xffe3;

struct Language {
    const char* name;
    const wchar_t* index;    // [Save] Language of property.ini
    const wchar_t* settings; // the settings' title in it
    friend void PrintTo(const Language& language, std::ostream* out) { *out << language.name; }
};

CWnd* pcTaskDialog() {
    return onscreen::ShownWindow(LoadLanguageString(L"KQ_S_PC_TASK_TITLE"));
}
CWnd* boxTaskDialog() {
    return onscreen::ShownWindow(LoadLanguageString(L"KQ_S_TASK_TITLE"));
}
CWnd* schedulePage() {
    auto* sheet = dynamic_cast<CPropertySheet*>(onscreen::ShownWindow(LoadLanguageString(L"KQ_S_SET_TITLE")));
    return sheet ? sheet->GetActivePage() : nullptr;
}

class TaskDialogTest : public VeloqUserTest {
protected:
    // Logged in, the settings open on the schedule page from the popup menu.
    void OpenSchedule() {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_MTS));
        const std::wstring schedule =
            onscreen::OnUi([] { return LoadLanguageString(L"KQ_S_MENU_SCHEDULE"); }).value_or(L"?");
        QRect item;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return !(item = onscreen::OnUi([&] {
                                    return onscreen::ShownMenuItem(schedule);
                                }).value_or(QRect()))
                            .isEmpty();
            },
            kShowTime));
        user->Click(item.center());
        ASSERT_TRUE(
            onscreen::Eventually([&] { return !Place(schedulePage, IDC_SCH_ADD).isEmpty(); }, kShowTime));
    }
    // Where the characters from position on (count of them) of a picker's text are on the screen: its
    // fields as a user sees them.
    static QPoint field(CWnd* (*window)(), int id, int position, int count) {
        return onscreen::OnUi([&] {
                   CWnd* dialog = window();
                   CWnd* control = dialog ? dialog->GetDlgItem(id) : nullptr;
                   auto* picker = control && control->part()
                                      ? qobject_cast<QDateTimeEdit*>(control->part()->face)
                                      : nullptr;
                   if (!picker)
                       return QPoint();
                   const QLineEdit* line = picker->findChild<QLineEdit*>();
                   const QFontMetrics metrics(line->font());
                   const QString text = line->text();
                   const int x = line->textMargins().left() + 4 +
                                 metrics.horizontalAdvance(text.left(position)) +
                                 metrics.horizontalAdvance(text.mid(position, count)) / 2;
                   return line->mapToGlobal(QPoint(x, line->height() / 2));
               })
            .value_or(QPoint());
    }
};

class VeloqPcTask : public TaskDialogTest, public ::testing::WithParamInterface<Language> {
protected:
    static QPoint field(int id, int position, int count) {
        return TaskDialogTest::field(pcTaskDialog, id, position, count);
    }
    // What a picker of the dialog shows, as "yyyy-MM-dd hh:mm".
    static std::string shown(int id) {
        return onscreen::OnUi([&] {
                   CWnd* dialog = pcTaskDialog();
                   auto* picker = dialog ? static_cast<CDateTimeCtrl*>(dialog->GetDlgItem(id)) : nullptr;
                   SYSTEMTIME t{};
                   if (!picker)
                       return std::string("?");
                   picker->GetTime(&t);
                   char text[32];
                   std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.wYear, t.wMonth, t.wDay,
                                 t.wHour, t.wMinute);
                   return std::string(text);
               })
            .value_or("?");
    }
    bool shows(int id, const std::string& part) {
        return onscreen::Eventually([&] { return shown(id).find(part) != std::string::npos; },
                                    std::chrono::seconds(3));
    }
    // The PC list's row as the list shows it: date, time and length.
    static std::vector<std::wstring> pcRow(int row) {
        return onscreen::OnUi([&] {
                   CWnd* page = schedulePage();
                   auto* list = page ? static_cast<CListCtrl*>(page->GetDlgItem(IDC_SCH_PC_LIST)) : nullptr;
                   if (!list || row >= list->GetItemCount())
                       return std::vector<std::wstring>{};
                   return std::vector<std::wstring>{list->GetItemText(row, 0), list->GetItemText(row, 1),
                                                    list->GetItemText(row, 2)};
               })
            .value_or(std::vector<std::wstring>{});
    }
};

TEST_P(VeloqPcTask, TheStartIsTypedFieldByField) {
    WritePrivateProfileStringW(L"Save", L"Language", GetParam().index, L".\\Setup\\property.ini");
    RunAsUser([&] {
        OpenSchedule();
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return onscreen::OnUi([] { return onscreen::ShownWindow(GetParam().settings); })
                    .value_or(nullptr);
            },
            kShowTime))
            << "the settings in the language chosen";
        ASSERT_TRUE(ClickOn(schedulePage, IDC_SCH_ADD));
        ASSERT_TRUE(onscreen::Eventually([&] { return !field(IDC_PT_TIME, 0, 2).isNull(); }, kShowTime));

        user->Click(field(IDC_PT_DATE, 0, 4)); // a year far off: the schedule never starts it
        user->Type("2099");
        EXPECT_TRUE(shows(IDC_PT_DATE, "2099-")) << shown(IDC_PT_DATE);
        user->Click(field(IDC_PT_TIME, 0, 2));
        user->Type("023800");
        EXPECT_TRUE(shows(IDC_PT_TIME, " 02:38")) << shown(IDC_PT_TIME);
        user->Click(field(IDC_PT_TIME, 0, 2));
        user->Type("0415");
        EXPECT_TRUE(shows(IDC_PT_TIME, " 04:15")) << shown(IDC_PT_TIME);
        user->Click(field(IDC_PT_TIME, 3, 2));
        user->Type("45");
        EXPECT_TRUE(shows(IDC_PT_TIME, " 04:45")) << shown(IDC_PT_TIME);
        user->Key(kHome);
        user->Type("05"); // the hours, and on to the minutes
        EXPECT_TRUE(shows(IDC_PT_TIME, " 05:45")) << shown(IDC_PT_TIME);
        user->Key(kUp);
        EXPECT_TRUE(shows(IDC_PT_TIME, " 05:46")) << shown(IDC_PT_TIME);
        user->Key(kDown);
        EXPECT_TRUE(shows(IDC_PT_TIME, " 05:45")) << shown(IDC_PT_TIME);

        ASSERT_TRUE(ClickOn(pcTaskDialog, IDC_PT_LENGTH));
        user->Key('a', {kControl});
        user->Type("90");
        ASSERT_TRUE(ClickOn(pcTaskDialog, IDOK));
        std::vector<std::wstring> row;
        EXPECT_TRUE(onscreen::Eventually([&] { return (row = pcRow(0)).size() == 3; }, kShowTime))
            << "the recording is in the PC list";
        if (row.size() == 3) {
            EXPECT_EQ(row[0].substr(0, 5), L"2099-");
            EXPECT_EQ(row[1], L"5:45");
            EXPECT_EQ(row[2].substr(0, 3), L"90 ");
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, VeloqPcTask,
                         ::testing::Values(Language{"English", L"0", L"Settings"},
                                           Language{"German", L"1", L"Einstellungen"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return info.param.name; });

using VeloqBoxTask = TaskDialogTest;

TEST_F(VeloqBoxTask, TheLongestFileNameShowsWholeInTheBoxsTaskList) {
    const std::string name = "Sunday_evening_concert_1"; // 24 characters
    RunAsUser([&] {
        OpenSchedule();
        // The radio button as a user clicks it: on its round box, once the window stands still.
        QRect radio, before;
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                before = radio;
                radio = Place(schedulePage, IDC_SCH_AT_BOX);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return !radio.isEmpty() && radio == before;
            },
            kShowTime));
        user->Click(QPoint(radio.left() + 7, radio.center().y()));
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                return onscreen::OnUi([] {
                           CWnd* page = schedulePage();
                           auto* stores =
                               page ? static_cast<CComboBox*>(page->GetDlgItem(IDC_SCH_STORE)) : nullptr;
                           return stores && stores->GetCount() > 0;
                       })
                    .value_or(false);
            },
            kShowTime))
            << "the box's stores are in";
        ASSERT_TRUE(ClickOn(schedulePage, IDC_SCH_ADD));
        ASSERT_TRUE(onscreen::Eventually([&] { return !field(boxTaskDialog, IDC_BT_DATE, 0, 4).isNull(); },
                                         kShowTime));
        user->Click(field(boxTaskDialog, IDC_BT_DATE, 0, 4)); // a year far off: later than the box's time
        user->Type("2099");
        ASSERT_TRUE(ClickOn(boxTaskDialog, IDC_BT_HOURS));
        user->Key('a', {kControl});
        user->Type("1");
        ASSERT_TRUE(ClickOn(boxTaskDialog, IDC_BT_NAME));
        user->Key('a', {kControl});
        user->Type(name);
        ASSERT_TRUE(ClickOn(boxTaskDialog, IDC_BT_OK));
        // The file column's cell as the list draws it: cut with an ellipsis where it has no room.
        const auto cell = [] {
            return onscreen::OnUi([] {
                       CWnd* page = schedulePage();
                       CWnd* list = page ? page->GetDlgItem(IDC_SCH_BOX_LIST) : nullptr;
                       auto* table = list ? platform::mfc::FaceAs<QTableWidget>(list) : nullptr;
                       const int file = table ? table->columnCount() - 1 : -1;
                       for (int row = 0; table && row < table->rowCount(); ++row) {
                           const QString text = table->item(row, file)->text();
                           if (text.startsWith(QStringLiteral("Sunday"))) {
                               const int margin =
                                   table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
                               return table->fontMetrics()
                                   .elidedText(text, Qt::ElideRight, table->columnWidth(file) - 2 * margin)
                                   .toStdString();
                           }
                       }
                       return std::string();
                   })
                .value_or(std::string());
        };
        std::string shown;
        EXPECT_TRUE(onscreen::Eventually([&] { return !(shown = cell()).empty(); }, kShowTime))
            << "the task is in the list";
        EXPECT_EQ(shown, name);
    });
}

} // namespace
