// The services Veloq runs with: its own box connection manager, player, power-off and settings sheet. The
// program's main hands them to the application object; it is the one place that puts the windows of
// dialogs/ together with the application of app/.
#pragma once

#include "app/VeloqApp.h"

AppServices ProgramServices();
