// What a failed relay attempt tells beside its code (1001 to 1013), which alone names neither the server
// nor the PC's side: the relay server the attempt ended with, the configured names that gave no address,
// and whether this PC could be reached on the two ports it announced. It travels packed as the lParam of
// WM_BOX_LOGIN_FAILED; 0 tells nothing.
#pragma once

#include "platform/win32/Types.h"

struct RelayReport {
    int server = 0;                // 1 first, 2 second: the one asked last; 0 when none could be asked
    bool firstUnresolved = false;  // the first server's name (empty, or not found) gave no address
    bool secondUnresolved = false; // the same for the second server
    bool portsOpen = false;        // the router forwarded both ports, or this PC needs no forwarding

    LPARAM Pack() const {
        return static_cast<LPARAM>((server & 3) | (firstUnresolved ? 4 : 0) | (secondUnresolved ? 8 : 0) |
                                   (portsOpen ? 16 : 0));
    }
    static RelayReport Unpack(LPARAM value) {
        return RelayReport{static_cast<int>(value & 3), (value & 4) != 0, (value & 8) != 0,
                           (value & 16) != 0};
    }
    bool operator==(const RelayReport&) const = default;
};
