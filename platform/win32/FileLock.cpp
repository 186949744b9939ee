/*
 * Holds a per-user file under an exclusive flock. Open creates or opens the file without following
 * links and checks what was opened. It then blocks until the lock is held; Truncate and Write work
 * on that descriptor, and the destructor closes it, which drops the lock.
 */
#include "platform/win32/FileLock.h"

#include "platform/win32/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

LockedFile::~LockedFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool LockedFile::Open(std::wstring_view path) {
    // Reopening first closes the old descriptor, which drops its lock.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false;
    struct stat st {};
    int locked = -1;
    // Checked on the opened descriptor, not the path, so the checked file is the one locked;
    // st_nlink 1 refuses a hard link. When a check fails, locked stays -1.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::getuid())
        while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
    if (locked == 0)
        return true;
    ::close(fd_);
    fd_ = -1;
    return false;
}

bool LockedFile::Truncate() {
    // The offset returns to 0, so the next Write starts at the new end instead of leaving a hole
    // of zeros.
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool LockedFile::Write(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (fd_ >= 0 && size > 0) {
        const ssize_t written = ::write(fd_, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    // False when no file is open, even for zero bytes.
    return fd_ >= 0;
}

} // namespace platform
