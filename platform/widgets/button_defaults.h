#pragma once
// Which button the Enter key presses in the program's windows.

class QCoreApplication;

namespace platform::widgets {

// From now on a push button takes Enter only when it is made the default button: Enter ending
// an entry in a grid or a box of a window does not press whichever button had the focus last
// (in the placement editor that was "Register X,Y Coordinates", which wrote the head's position
// over the row). Message boxes and button boxes keep their own default buttons.
void pressOnlyDefaultButtonsOnEnter(QCoreApplication& app);

}  // namespace platform::widgets
