/*
 * Implements ExitWindowsEx by spawning systemctl poweroff, found through PATH, and waiting for it
 * to finish. Only a normal exit with status 0 counts as success; a failed spawn, a signal or a
 * non-zero exit all report ERROR_ACCESS_DENIED.
 */
#include "platform/win32/PowerOff.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

BOOL ExitWindowsEx(UINT flags, DWORD) {
    if (!(flags & (EWX_SHUTDOWN | EWX_POWEROFF))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char program[] = "systemctl";
    char verb[] = "poweroff";
    char* argv[] = {program, verb, nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
