/*
 * Replaces a file whole: the bytes go to a hidden temporary file beside the target, which is
 * created with mkostemp and given the requested mode. After the write and an optional fsync it is
 * closed and renamed over the target. Any failed step unlinks the temporary file and sets the
 * Win32 last error.
 */
#include "platform/win32/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Loops over short writes and retries EINTR; a write of 0 bytes counts as failure so the loop
// cannot spin.
bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool ReplaceFileWhole(const std::filesystem::path& file, const void* bytes, std::size_t size, unsigned mode,
                      FileFlush flush) {
    // mkostemp replaces the six X's, e.g. /d/a.cfg gets /d/.a.cfg.k3Zq9P; staying in the target's
    // folder keeps the rename on one file system.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // mkostemp fails with ENOENT or ENOTDIR when the folder is missing.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_WRITE_FAULT);
        return false;
    }
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
              writeAll(fd, static_cast<const unsigned char*>(bytes), size);
    if (flush == FileFlush::BeforeRename)
        ok = ::fsync(fd) == 0 && ok;
    // The close always runs, so the descriptor is released on every path.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), file.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    SetLastError(ERROR_WRITE_FAULT);
    return false;
}

} // namespace platform
