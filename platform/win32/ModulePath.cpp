/*
 * dladdr finds the loaded object that holds an address; its load base serves as the handle, and
 * its file name as the path.
 */
#include "platform/win32/ModulePath.h"

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace platform {

HMODULE ModuleOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info))
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

std::optional<fs::path> ModuleFileOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return std::nullopt;
    std::error_code ec;
    fs::path path = fs::canonical(info.dli_fname, ec);
    // When canonicalisation fails, the name is made absolute against the current directory
    // instead.
    return ec ? fs::absolute(info.dli_fname) : path;
}

} // namespace platform
