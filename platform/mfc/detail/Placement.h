// Inside of this layer only: where a dialog opens. Its frame is centred on its owner's frame where the window
// system has it (on the work area of the screen when the owner is not shown), and stays so until the window
// is shown in its frame: a size given after the placing (a dialog that shrinks as it starts, a message box
// that takes the size of its text when it shows) and the frame a window manager gives it count. Until a
// window manager has framed one window, the frame of the next one is taken to be like the last one seen (none
// at first); a window is placed once more when its own frame is known.
#pragma once

#include <QWidget>

namespace platform::mfc {

void CentreOverOwner(QWidget& window, QWidget* owner);
// The program places the window itself from now on.
void StopCentring(QWidget& window);

} // namespace platform::mfc
