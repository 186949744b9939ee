/*
 * Builds the AppServices the program runs with: factories that make its box client and player from
 * the config, one that makes the system power object, and the settings-sheet opener.
 */
#include "veloq/ProgramServices.h"

#include "app/PcPower.h"
#include "app/ProgramBoxClient.h"
#include "app/ProgramPlayer.h"
#include "dialogs/SetSheet.h"

AppServices ProgramServices() {
    AppServices services;
    services.makeBoxClient = [](KQ_AppConfig& config) { return std::make_unique<ProgramBoxClient>(config); };
    services.makePlayer = [](KQ_AppConfig& config) { return std::make_unique<ProgramPlayer>(config); };
    services.makePower = [] { return std::make_unique<SystemPower>(); };
    services.openSettings = OpenSettingsSheet;
    return services;
}
