// Inside of this layer only: where a window stands on the screen, as the window system has it. The toolkit
// believes a top-level window where it last heard it was; under a window manager it can read the place as
// the window is framed, while the frame still stands at 0,0, and hear of no move after. A reading that finds
// the toolkit's belief elsewhere asks the window manager to tell the place once more (a configure request
// that changes nothing, answered with the window's place), so that what the toolkit places by itself over
// the window (a combo box's list) follows. Without an X server the toolkit's belief is all there is.
#pragma once

#include <QRect>
#include <QWidget>

namespace platform::mfc {

// The top-level window's frame on the screen. Read while a move of the program's own is on its way to a
// window manager, it is the place before the move; a dialog is placed on a window that stands still.
QRect FrameOnScreen(const QWidget& window);

} // namespace platform::mfc
