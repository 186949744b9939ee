// A file replaced whole: the bytes go to a new temporary file in the same folder, which is then renamed over
// the old one, so that a reader, or a crash or a full disk during the write, sees the old file or the new
// one, never a part of either. The caller keeps its bytes; the file is the file system's.
#pragma once

#include "platform/win32/Types.h"

#include <cstddef>
#include <filesystem>

namespace platform {

// Whether the bytes reach the disk before the rename, so that a crash of the whole system, too, leaves the
// old file or the new one; that costs a wait for the disk on every write.
enum class FileFlush { No, BeforeRename };

// Writes the file (a native path) with the permission bits `mode`; creates it when missing, but not its
// folder. On failure the old file is left as it was, no temporary file remains and the last error is
// ERROR_PATH_NOT_FOUND (no such folder) or ERROR_WRITE_FAULT.
bool ReplaceFileWhole(const std::filesystem::path& file, const void* bytes, std::size_t size, unsigned mode,
                      FileFlush flush);

} // namespace platform
