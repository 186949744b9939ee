// The remote control for the screenshot tool, in each language of the language file: the Remoter page
// beside the remote pane while the box waits for the remote's signal for a key (the other keys grey), and
// after learning has ended, the pane in use with the profile's learned keys live. The box's answers are
// made up here; nothing is sent.
#pragma once

#include <filesystem>

class KQ_UI_VeloqApp;
class KQ_UI_VeloqDlg;

// Writes the PNG files into out; false when one could not be written.
bool SaveRemoteShots(KQ_UI_VeloqApp& app, KQ_UI_VeloqDlg& main, const std::filesystem::path& out);
