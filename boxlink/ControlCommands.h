// The control protocol's commands that the box answers, one row each: how long a request waits for its
// reply and how often it is sent, what its reply reports and what its last time-out posts, and the
// functions that do what is special about it. The request builders (ControlRequests.cpp), the request
// timers (RequestTimer.cpp) and the reply handler (ControlReply.cpp) all read this one table; logout and
// keep-alive wait for nothing and have no row.
#pragma once

#include "boxlink/BoxControlFrame.h"

class KQ_TCP_ControlChannel;

// The pauses before a user, scan or firmware result is reported keep the pace of the box maker's own
// client: the window's next command (the user list read again after a change, the channel list after a
// scan started) reaches the box no sooner after its answer than that client's did. They hold only the
// dispatcher thread; the frames that follow wait in the receive ring.
constexpr DWORD kReportPauseMs = 10;

// How the reply's value reads for a row that has no reply function, or whose function hands the rest on.
enum class ReplyOutcome : BYTE {
    OneSucceeds, // 1 succeeded, anything else failed
    ZeroFails,   // 0 failed, anything else succeeded
    OneOrZero,   // 1 succeeded, 0 failed, anything else is not reported
    Unreported,  // the reply reports nothing
};

// Where the success message's wParam comes from.
enum class ReplyWParam : BYTE {
    Fixed,   // ControlCommand::succeededWParam
    Value,   // the reply's value
    Value2,  // the reply's value2
    Byte175, // the u8 at reply offset 175
};

struct ControlCommand {
    // After its request was claimed, for the window that asked.
    using Reply = void (KQ_TCP_ControlChannel::*)(const ControlCommand&, const BoxControlFrame&, HWND);
    // In place of the lookup too: the reply finds its request itself.
    using OwnReply = void (KQ_TCP_ControlChannel::*)(const ControlCommand&, const BoxControlFrame&);
    // At the last expiry, or when the request's frame lost the link.
    using Expiry = void (KQ_TCP_ControlChannel::*)(const ControlCommand&, HWND);

    DWORD command = 0;
    DWORD timeoutMs = 0; // 0: the box's reply is taken, but no request waits for it
    BYTE maxSends = 1;   // 2 allows one re-send, 0 and 1 none
    // The results posted to the window that asked (0: none). The failure is posted on a refusal and at
    // the last expiry.
    UINT succeeded = 0;
    WPARAM succeededWParam = 0;
    ReplyWParam succeededFrom = ReplyWParam::Fixed;
    UINT failed = 0;
    WPARAM failedWParam = 0;
    ReplyOutcome outcome = ReplyOutcome::OneSucceeds;
    DWORD reportPauseMs = 0;     // before a result is posted
    bool flushOnSuccess = false; // the player's video, then audio input emptied after a success
    bool changesStream = false;  // the reply may restart the stream
    // Special handling, in place of the rules above.
    Reply reply = nullptr;
    OwnReply ownReply = nullptr;
    Expiry expired = nullptr;
};

// The row of a command; null when it has none.
const ControlCommand* FindControlCommand(DWORD command);
