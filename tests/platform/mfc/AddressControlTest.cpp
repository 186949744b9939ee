// The IP-address control keeps what is typed: a number past 255 is refused with a message and 255, typing
// over an address replaces it field by field, paste of a dotted address fills the four fields, and a
// disabled control shows no white between its fields.
#include "UiFixture.h"

#include "platform/mfc/Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>

#include <array>
#include <optional>

namespace {

DialogTemplate hostTemplate() {
    DialogTemplate t;
    t.id = 902;
    t.caption = L"Address";
    t.cx = 120;
    t.cy = 40;
    t.items = {{L"SysIPAddress32", 201, 5, 5, 100, 13, WS_VISIBLE | WS_TABSTOP, L""}};
    return t;
}

class AddressControlTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        platform::mfc::SetMessageBoxHook(
            [this](HWND, const std::wstring& text, const std::wstring& caption, UINT) {
                messages.push_back(text);
                captions.push_back(caption);
                return IDOK;
            });
        ASSERT_TRUE(dialog.Create());
        dialog.ShowWindow(SW_SHOW);
        ip = static_cast<CIPAddressCtrl*>(dialog.GetDlgItem(201));
        const QList<QLineEdit*> found = ip->part()->face->findChildren<QLineEdit*>();
        ASSERT_EQ(found.size(), 4);
        std::copy(found.begin(), found.end(), fields.begin());
    }
    void TearDown() override {
        dialog.DestroyWindow();
        UiTest::TearDown();
    }

    // The field where typing starts, with its text selected (as a double click or Tab leaves it) or the
    // caret at its end (as a click there leaves it).
    void startIn(int field, bool selected) {
        QLineEdit* f = fields[static_cast<std::size_t>(field)];
        f->window()->activateWindow();
        f->setFocus();
        ASSERT_TRUE(platform::mfc::PumpUiUntil([&] { return f->hasFocus(); }, 2000));
        if (selected)
            f->selectAll();
        else
            f->end(false);
    }
    // Keys as the keyboard sends them to the focused field: digits, '.', and 'V' for Ctrl+V.
    void type(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            if (*k == 'V') {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
                QApplication::sendEvent(target, &press);
                continue;
            }
            const int key = *k == '.' ? Qt::Key_Period : Qt::Key_0 + (*k - '0');
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(*k)));
            QApplication::sendEvent(target, &press);
        }
    }
    std::array<std::string, 4> shown() const {
        std::array<std::string, 4> texts;
        for (std::size_t i = 0; i < 4; ++i)
            texts[i] = fields[i]->text().toStdString();
        return texts;
    }

    class Host : public CDialog {
    public:
        Host() : CDialog(hostTemplate()) {}
    } dialog;
    CIPAddressCtrl* ip = nullptr;
    std::array<QLineEdit*, 4> fields{};
    std::vector<std::wstring> messages, captions;
};

struct Typing {
    const char* name;
    std::optional<DWORD> before; // the address already there
    int startField;
    bool selected;
    const char* clipboard;
    const char* keys;
    std::array<std::string, 4> fields;
    int refused; // the number the message names; 0: no message
};

void PrintTo(const Typing& t, std::ostream* os) {
    *os << t.name;
}

class AddressTypingTest : public AddressControlTest, public ::testing::WithParamInterface<Typing> {};

TEST_P(AddressTypingTest, TheFieldsKeepWhatIsTyped) {
    const Typing& t = GetParam();
    if (t.before)
        ip->SetAddress(*t.before);
    QApplication::clipboard()->setText(QString::fromUtf8(t.clipboard));
    startIn(t.startField, t.selected);
    type(t.keys);
    EXPECT_EQ(shown(), t.fields);
    if (t.refused == 0) {
        EXPECT_TRUE(messages.empty());
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(std::to_wstring(t.refused)), std::wstring::npos);
    EXPECT_NE(messages[0].find(L"255"), std::wstring::npos);
    EXPECT_EQ(captions[0], L"Address"); // the caption of the control's window
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressTypingTest,
    ::testing::Values(
        // A digit that passes 255 is refused, not carried into the next field.
        Typing{"Over255", {}, 0, false, "", "300.1.1.1", {"255", "1", "1", "1"}, 300},
        Typing{"Over255InTheLastField", {}, 0, false, "", "127.1.1.256", {"127", "1", "1", "255"}, 256},
        Typing{"FullAt255MovesOn", {}, 0, false, "", "2551", {"255", "1", "", ""}, 0},
        // Over an address: each field typed into is replaced; the '.' after a full field is the one that
        // moved on already.
        Typing{"OverTyped", 0x0AA8141E, 0, true, "", "192.168.1.50", {"192", "168", "1", "50"}, 0},
        Typing{"OverTypedShorter", 0xC0A80132, 0, true, "", "127.0.0.1", {"127", "0", "0", "1"}, 0},
        // A full field with the caret at its end takes no more digits.
        Typing{"FullFieldAtItsEnd", 0xC0A80132, 0, false, "", "7", {"192", "168", "1", "50"}, 0},
        Typing{"Pasted", {}, 0, false, "192.168.1.50", "V", {"192", "168", "1", "50"}, 0},
        Typing{"PastedIntoAnyField", 0x7F000001, 2, false, " 127.16.0.9\n", "V", {"127", "16", "0", "9"}, 0},
        Typing{"PastedOver255", {}, 0, false, "127.300.1.1", "V", {"127", "255", "1", "1"}, 300},
        Typing{"PastedNumber", {}, 0, false, "42", "V.7", {"42", "7", "", ""}, 0},
        Typing{"PastedText", 0x7F000001, 0, true, "router", "V", {"127", "0", "0", "1"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddressControlTest, TheProgramsTextTellsTheRefusal) {
    platform::mfc::SetAddressRangeText([] { return std::wstring(L"%1 passt nicht: 0 bis 255."); });
    startIn(0, false);
    type("999");
    platform::mfc::SetAddressRangeText(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], L"999 passt nicht: 0 bis 255.");
    EXPECT_EQ(shown()[0], "255");
}

// How many pixels inside the control's frame are white.
int whiteInside(QWidget& face) {
    const QImage image = face.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int white = 0;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            white += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return white;
}

TEST_F(AddressControlTest, DisabledFieldsAndTheSpaceBetweenThemLookAlike) {
    ip->SetAddress(0xC0A80132);
    QWidget& face = *ip->part()->face;
    ASSERT_GT(whiteInside(face), 0); // enabled, the fields are white
    ip->EnableWindow(FALSE);
    // Disabled, the fields are grey, and so is the space around and between them.
    EXPECT_EQ(whiteInside(face), 0);
}

} // namespace
