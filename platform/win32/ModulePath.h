// The loaded modules of the process (the executable and the shared libraries) found by an address inside
// them, for a library to learn its own handle and file. Nothing is owned: a handle stays valid while its
// module stays loaded and is never freed. (GetModuleFileNameW of Paths.h gives the executable's path.)
#pragma once

#include "platform/win32/Types.h"

#include <filesystem>
#include <optional>

namespace platform {

// The module that holds the address, as a library's entry point is handed it (its load address); null
// when no loaded module holds it.
HMODULE ModuleOf(const void* address);

// The file of the module that holds the address (canonical where it can be); empty when none holds it.
std::optional<std::filesystem::path> ModuleFileOf(const void* address);

} // namespace platform
