// KQ_UI_ErrorInfoDlg: the modal dialog that turns a failure code (a login failure of the box link, or a
// failure result of the player) into a one-line summary and, for the connection-path codes 1001 to 1013,
// a longer explanation behind the "more information" button. Texts come from the language file.
#pragma once

#include "boxlink/RelayReport.h"
#include "platform/mfc/Dialog.h"

#include <string>

class KQ_UI_ErrorInfoDlg : public CDialog {
public:
    // report: what the box link told beside a relay code (WM_BOX_LOGIN_FAILED's lParam).
    KQ_UI_ErrorInfoDlg(CWnd* parent, int errorCode, const RelayReport& report = {});
    ~KQ_UI_ErrorInfoDlg() override;

    BOOL OnInitDialog() override;

    // The language keys of a code: the summary, and the detail ("" when the code has none).
    static std::wstring SummaryKey(int code);
    static std::wstring DetailKey(int code);
    // The detail of a relay code, line by line: the server names that gave no address, the code's own
    // text, for the codes of no path whether this PC's side was open, and the server the attempt ended
    // with (1001 and 1002 speak of both). Empty for other codes.
    static std::wstring DetailText(int code, const RelayReport& report);
    // The summary line: the code put in place of "%d" ("%%" gives "%"), at most 255 characters.
    static std::wstring FormatSummary(const std::wstring& text, int code);

    bool IsExpanded() const { return expanded_; }

protected:
    void OnDestroy() override;

private:
    void toggleDetail();
    int collapsedHeight() const;

    int code_;
    RelayReport report_;
    RECT full_{};
    bool expanded_ = false;
};
