// Switching the PC off. The system's power-off ("systemctl poweroff") is asked for and its answer awaited:
// it is refused without the right to power off (no polkit grant), and then the caller keeps running.
// The command is looked up on the PATH, so that a test can put a fake of its own there instead.
#pragma once

#include "platform/win32/Types.h"

constexpr UINT EWX_SHUTDOWN = 0x1;
constexpr UINT EWX_FORCE = 0x4;
constexpr UINT EWX_POWEROFF = 0x8;

// EWX_SHUTDOWN or EWX_POWEROFF (either powers off; EWX_FORCE changes nothing: the system ends the programs
// still running). FALSE when the request was refused or failed; other requests are refused.
BOOL ExitWindowsEx(UINT flags, DWORD reason);
