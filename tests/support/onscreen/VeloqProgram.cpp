#include "tests/support/onscreen/VeloqProgram.h"

#include "app/VeloqApp.h"
#include "tests/support/fakes/FakeServices.h"
#include "veloq/ProgramServices.h"

#include <cstdlib>
#include <string>

namespace {

// What the program writes to is copied from the shipped data (never from the built folder, where a run of
// the program leaves its settings and logins); what it only reads is linked from the built folder.
constexpr const char* kCopied[] = {"Setup", "configure.ini"};
constexpr const char* kLinked[] = {"skins", "res", "libTessane.so"};

} // namespace

VeloqFolder::VeloqFolder() {
    namespace fs = std::filesystem;
    const fs::path dist(VELOQ_DIST_DIR);
    for (const char* name : kCopied)
        fs::copy(fs::path(VELOQ_DATA_DIR) / name, folder_ / name, fs::copy_options::recursive);
    fs::create_directory(folder_ / "UserData");
    for (const char* name : kLinked)
        fs::create_symlink(dist / name, folder_ / name);
    setenv("VELOQ_COM_REGISTRY", (folder_ / "classes.ini").c_str(), 1);
    const std::string regsvr =
        std::string(VELOQ_TOOLS_DIR) + "/regsvr -s '" + (folder_ / "libTessane.so").string() + "'";
    if (std::system(regsvr.c_str()) != 0)
        std::fprintf(stderr, "VeloqFolder: %s failed\n", regsvr.c_str());
}

VeloqFolder::~VeloqFolder() {
    unsetenv("VELOQ_COM_REGISTRY");
}

int VeloqFolder::Run() {
    AppServices services = ProgramServices();
    services.makePower = [this] {
        auto power = std::make_unique<FakePower>();
        power->shutdowns = &shutdowns_;
        return power;
    };
    KQ_UI_VeloqApp app(std::move(services));
    char name[] = "Veloq";
    char* argv[] = {name, nullptr};
    return app.Run(1, argv);
}
