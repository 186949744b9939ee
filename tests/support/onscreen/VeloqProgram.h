// Test support: Veloq as its main puts it together (its own box connection manager, player and settings
// sheet; a power-off that only counts), started in a fresh copy of the runnable folder: the shipped settings
// and language file are copied, with an empty user data folder, the skins and the decode filter
// library are linked, and libTessane.so is registered in a registry of the copy's own. The network
// environment is the caller's (a test box's).
#pragma once

#include "tests/support/fakes/TempFolder.h"

#include <filesystem>

class VeloqFolder {
public:
    VeloqFolder();
    VeloqFolder(const VeloqFolder&) = delete;
    VeloqFolder& operator=(const VeloqFolder&) = delete;
    ~VeloqFolder();

    const std::filesystem::path& Root() const { return folder_.root(); }
    std::filesystem::path operator/(std::string_view relative) const { return folder_ / relative; }
    // Starts the program there and runs it on this thread until it ends; answers its exit code. May run
    // again (a restart of the program).
    int Run();
    // How often the program asked to switch the PC off.
    int Shutdowns() const { return shutdowns_; }

private:
    TempFolder folder_;
    int shutdowns_ = 0;
};
