/*
 * Asks the system for a forced shutdown: 1 on success, otherwise 0.
 */
#include "app/PcPower.h"

#include "platform/win32/PowerOff.h"

int SystemPower::ShutDown() {
    return ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE, 0) ? 1 : 0;
}
