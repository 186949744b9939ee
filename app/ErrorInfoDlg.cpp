/*
 * Chooses the language texts for a failure code and shows them in a dialog that opens collapsed to
 * the summary and grows to its full template height when the detail button is pressed. SummaryKey
 * picks the summary key by the code's range: login codes 1 to 10, relay path codes 1001 to 1013,
 * the player results in the table, else a general player text. DetailText assembles detail lines
 * for the path codes only. OnInitDialog fills both, records the full window rectangle and shrinks
 * the window; toggleDetail then switches between the two heights.
 */
#include "app/ErrorInfoDlg.h"

#include "app/Language.h"
#include "app/Templates.h"

#include <vector>

namespace {

struct PlayerCode {
    std::uint32_t code;
    const wchar_t* key;
};

// Player failure results, each matched exactly; a code not listed gets the general
// KQ_S_AV_INSIDE_ERROR text.
constexpr PlayerCode kPlayerCodes[] = {
    {0x8004021E, L"KQ_S_AV_E_INTERFACE"},
    {0x80040228, L"KQ_S_AV_E_CREATEFILTERGRAPH"},
    {0x80040229, L"KQ_S_AV_E_CREATENETGRAPH"},
    {0x8004022A, L"KQ_S_AV_E_NETGRAPH"},
    {0x8004022B, L"KQ_SAV_E_CREATEFILE"},
    {0x8004022C, L"KQ_S_AV_E_FILE"},
    {0x80040232, L"KQ_S_AV_E_RUN"},
    {0x80040233, L"KQ_S_AV_E_PAUSE"},
    {0x80040234, L"KQ_S_AV_E_STOP"},
    {0x80040235, L"KQ_S_AV_E_MUTE"},
    {0x80040236, L"KQ_S_AV_ERR_AV_INIT_RECORD_FAILED"},
    {0x80040237, L"KQ_S_AV_AV_RECORD_FILE_NAME_EORRE"},
    {0x80040238, L"KQ_S_AV_AV_FILTER_CONNECT_FAILED"},
};

// The login's own failures, each with its own text; 10: no box answered on the LAN and no relay server is
// set up to look further.
constexpr int kLastLoginCode = 10;

// The relay path codes: only these get a formatted summary, a detail text and an enabled detail
// button.
bool isPathCode(int code) {
    return code >= 1001 && code <= 1013;
}

// The relay server found no path: whether this PC's side was open tells what to look at.
bool isNoPathCode(int code) {
    return code == 1004 || code == 1008 || code == 1012;
}

// Codes whose own text speaks of both servers: neither could be reached, or the first could not reach the
// box and the second did not answer.
bool namesBothServers(int code) {
    return code == 1001 || code == 1002;
}

} // namespace

KQ_UI_ErrorInfoDlg::KQ_UI_ErrorInfoDlg(CWnd* parent, int errorCode, const RelayReport& report)
    : CDialog(ErrorDialogTemplate(), parent), code_(errorCode), report_(report) {
    MapCommand(IDC_ERR_MORE, [this] { toggleDetail(); });
}

KQ_UI_ErrorInfoDlg::~KQ_UI_ErrorInfoDlg() {
    DestroyWindow();
}

std::wstring KQ_UI_ErrorInfoDlg::SummaryKey(int code) {
    if (code >= 1 && code <= kLastLoginCode)
        return L"KQ_S_LOGIN_ERR_" + std::to_wstring(code);
    if (isPathCode(code)) {
        if (code == 1001)
            return L"KQ_S_LOGIN_ERR_SERVER_FAIL";
        // From 1002 to 1013 the four summaries repeat in turn.
        static const wchar_t* const kCycle[4] = {L"KQ_S_LOGIN_ERR_BOX_NOT_FOUND", L"KQ_S_LOGIN_ERR_SN_ERROR",
                                                 L"KQ_S_LOGIN_ERR_UPNP_FAIL", L"KQ_S_LOGIN_ERR_LINK_FAIL"};
        // For example 1002, 1006 and 1010 give the box-not-found text, and 1005, 1009 and 1013
        // give the link-failure text.
        return kCycle[(code - 1002) % 4];
    }
    // The int code is compared as unsigned 32 bits, so negative HRESULT values passed in as int
    // match the table's hex entries.
    for (const PlayerCode& p : kPlayerCodes)
        if (static_cast<std::uint32_t>(code) == p.code)
            return p.key;
    return L"KQ_S_AV_INSIDE_ERROR";
}

std::wstring KQ_UI_ErrorInfoDlg::DetailKey(int code) {
    return isPathCode(code) ? L"KQ_S_LOGIN_ERR_" + std::to_wstring(code) : std::wstring();
}

std::wstring KQ_UI_ErrorInfoDlg::DetailText(int code, const RelayReport& report) {
    if (!isPathCode(code))
        return {};
    // Lines come in a fixed order: the unresolved server names, the code's own text, whether ports
    // were open (no-path codes only), then the server the attempt ended with; server 0 adds
    // neither of the last two. For 1004 with server 2 and ports open, the keys are
    // KQ_S_LOGIN_ERR_1004, KQ_S_LOGIN_ERR_PORTS_OPEN and KQ_S_LOGIN_ERR_SECOND_SERVER.
    std::vector<std::wstring> keys;
    if (report.firstUnresolved)
        keys.push_back(L"KQ_S_LOGIN_ERR_FIRST_NAME");
    if (report.secondUnresolved)
        keys.push_back(L"KQ_S_LOGIN_ERR_SECOND_NAME");
    keys.push_back(DetailKey(code));
    if (report.server != 0 && isNoPathCode(code))
        keys.push_back(report.portsOpen ? L"KQ_S_LOGIN_ERR_PORTS_OPEN" : L"KQ_S_LOGIN_ERR_PORTS_CLOSED");
    if (report.server != 0 && !namesBothServers(code))
        keys.push_back(report.server == 2 ? L"KQ_S_LOGIN_ERR_SECOND_SERVER" : L"KQ_S_LOGIN_ERR_FIRST_SERVER");
    std::wstring text;
    for (const std::wstring& key : keys) {
        const std::wstring line = LoadLanguageString(key);
        // A key missing from the language file adds no empty line.
        if (line.empty())
            continue;
        if (!text.empty())
            text += L"\r\n";
        text += line;
    }
    return text;
}

std::wstring KQ_UI_ErrorInfoDlg::FormatSummary(const std::wstring& text, int code) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone '%', or one before any other letter, is copied as it is. For example, "Code %d
        // (%%)" with 1004 gives "Code 1004 (%)".
        if (text[i] == L'%' && i + 1 < text.size() && (text[i + 1] == L'd' || text[i + 1] == L'%')) {
            out += text[i + 1] == L'd' ? std::to_wstring(code) : L"%";
            ++i;
        } else {
            out += text[i];
        }
    }
    if (out.size() > 255)
        out.resize(255);
    return out;
}

BOOL KQ_UI_ErrorInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(IDI_INFORMATION, TRUE);
    GetDlgItem(IDC_ERR_MORE)->SetWindowText(LoadLanguageString(L"KQ_S_LOGIN_ERR_MORE_INFO"));
    GetDlgItem(IDOK)->SetWindowText(LoadLanguageString(L"KQ_S_SET_OK"));
    const std::wstring summary = LoadLanguageString(SummaryKey(code_));
    if (isPathCode(code_)) {
        GetDlgItem(IDC_ERR_SUMMARY)->SetWindowText(FormatSummary(summary, code_));
        GetDlgItem(IDC_ERR_DETAIL)->SetWindowText(DetailText(code_, report_));
        GetDlgItem(IDC_ERR_MORE)->EnableWindow(TRUE);
    } else {
        GetDlgItem(IDC_ERR_SUMMARY)->SetWindowText(summary);
        GetDlgItem(IDC_ERR_MORE)->EnableWindow(FALSE);
    }
    GetWindowRect(&full_);
    expanded_ = false;
    // The window opens collapsed; full_ keeps the template's size for toggleDetail to return to.
    SetWindowPos(nullptr, 0, 0, full_.right - full_.left, collapsedHeight(), SWP_NOMOVE | SWP_NOZORDER);
    GetDlgItem(IDOK)->SetFocus(); // Enter presses OK, not the detail button
    // FALSE because focus was placed on OK here; TRUE would let the dialog move focus to its first
    // control.
    return FALSE;
}

// Only the summary and the two buttons show: the client area ends at the separator.
int KQ_UI_ErrorInfoDlg::collapsedHeight() const {
    RECT client, window, separator{0, 0, 0, 0};
    GetClientRect(&client);
    GetWindowRect(&window);
    if (CWnd* line = GetDlgItem(IDC_ERR_SEPARATOR)) {
        line->GetWindowRect(&separator);
        ScreenToClient(&separator);
    }
    // client.bottom is the client height, since the client rectangle starts at 0; the difference
    // is the caption and borders. Without a separator control, the height is the frame alone.
    const int frame = (window.bottom - window.top) - client.bottom;
    return frame + separator.top;
}

void KQ_UI_ErrorInfoDlg::toggleDetail() {
    expanded_ = !expanded_;
    const int height = expanded_ ? full_.bottom - full_.top : collapsedHeight();
    SetWindowPos(nullptr, 0, 0, full_.right - full_.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

void KQ_UI_ErrorInfoDlg::OnDestroy() {
    CDialog::OnDestroy();
    // Ends the modal loop also when the window is destroyed without OK being pressed.
    EndDialog(IDOK);
}
