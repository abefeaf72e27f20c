/*
 * Pushes a wait cursor on Qt's override stack and pops it on destruction, so nested objects pair
 * up.
 */
#include "platform/widgets/hourglass_cursor.h"

#include <QApplication>
#include <QCursor>

namespace platform::widgets {

HourglassCursor::HourglassCursor() {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

HourglassCursor::~HourglassCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace platform::widgets
