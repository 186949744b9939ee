// The login pane's address field keeps what the user types: a number past 255 is refused with a message,
// a pasted address fills the four fields, an address typed over another replaces it, and the login then
// reaches the box at the address on the screen.
#include "UserFixture.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

constexpr unsigned kControl = 0xffe3; // XK_Control_L

using VeloqLoginAddress = VeloqUserTest;

TEST_F(VeloqLoginAddress, TheAddressFieldKeepsWhatIsTypedPastedAndTypedOver) {
    const auto shown = [&] {
        return onscreen::OnUi([] {
                   CWnd* pane = LoginPane();
                   CWnd* field = pane ? pane->GetDlgItem(IDC_LOGIN_IP) : nullptr;
                   return field ? onscreen::ShownText(*field) : std::wstring();
               })
            .value_or(L"");
    };
    RunAsUser([&] {
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_RADIO_IP));
        const QRect address = Place(LoginPane, IDC_LOGIN_IP);
        ASSERT_FALSE(address.isEmpty());
        // The fields lie side by side, a quarter of the control each.
        const auto field = [&](int i) {
            return QPoint(address.left() + address.width() * (2 * i + 1) / 8, address.center().y());
        };

        user->Click(field(0));
        user->Type("300");
        const std::optional<std::wstring> told = onscreen::AnswerMessage(*user, kShowTime);
        ASSERT_TRUE(told.has_value()) << "a number past 255 is refused with a message";
        EXPECT_NE(told->find(L"300"), std::wstring::npos);
        user->Type(".20.30.40");
        EXPECT_EQ(shown(), L"255.20.30.40");

        // An address copied elsewhere, pasted into any field.
        ASSERT_TRUE(
            onscreen::RunOnUi([] { QGuiApplication::clipboard()->setText(QStringLiteral("127.1.2.3")); }));
        user->Click(field(2));
        user->Key('v', {kControl});
        EXPECT_EQ(shown(), L"127.1.2.3");

        // Typed over, from the first field's number selected.
        user->DoubleClick(field(0));
        user->Type("127.0.0.1");
        ASSERT_EQ(shown(), L"127.0.0.1") << "the login goes to loopback only";

        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_USER));
        user->Type("guest");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_PASSWORD));
        user->Type("any");
        ASSERT_TRUE(ClickOn(LoginPane, IDC_LOGIN_BUTTON));
        EXPECT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "the login reaches the box at 127.0.0.1";
    });
}

} // namespace
