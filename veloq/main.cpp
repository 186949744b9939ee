// The Veloq program: the network environment from the variables (VELOQ_NET=loopback and the port
// variables point it at a box on this machine) and the application object with the program's services,
// run by the framework's loop. The program's box connection manager removes the router mappings that are
// left when it goes.
#include "app/VeloqApp.h"
#include "platform/net/NetEnvironmentVariables.h"
#include "veloq/ProgramServices.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::vector<std::string> problems;
    platform::SetNetEnvironment(platform::NetEnvironmentFromVariables(&problems));
    for (const std::string& problem : problems)
        std::fprintf(stderr, "Veloq: %s\n", problem.c_str());

    KQ_UI_VeloqApp app(ProgramServices());
    return app.Run(argc, argv);
}
