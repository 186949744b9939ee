// A private file of this user, held under an exclusive lock from Open until the object goes: one file that
// every instance of the program may use in turn (a temporary file of a fixed name). Another holder of the
// same file, in this process or in another, waits in Open until then. The object owns the open file; its
// destruction closes the file and so releases the lock. The file itself stays.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens or creates the file (a path of the code's form; created with mode 0600), refusing a link, or
    // anything but a plain file of this user with one name, in its place; then waits for the lock. False
    // when any of that fails (the object then holds nothing).
    bool Open(std::wstring_view path);
    // Empties the file; writes go on at its end.
    bool Truncate();
    bool Write(const void* bytes, std::size_t size);

private:
    int fd_ = -1;
};

} // namespace platform
