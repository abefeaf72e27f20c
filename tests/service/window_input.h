#pragma once
// The operator's input to the running program's windows as the window system delivers it.

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace machine::testing {

// A click (or press and release) as the window system delivers it: through the window, so
// that a window blocked by a modal one does not get it.
inline void pressThroughWindow(QAbstractButton* b) {
  QWidget* top = b->window();
  QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, b->mapTo(top, b->rect().center()));
}
inline void releaseThroughWindow(QAbstractButton* b) {
  QWidget* top = b->window();
  QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, b->mapTo(top, b->rect().center()));
}
inline void clickThroughWindow(QAbstractButton* b) {
  pressThroughWindow(b);
  releaseThroughWindow(b);
}

// The window's button that shows the jog panel.
inline QPushButton* jogButtonOf(QWidget* w) {
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    if (!b->isVisible() || !b->isEnabled()) continue;
    if (b->text() == "Jog" || b->toolTip() == "Jog Panel" || b->toolTip() == "Get Jog Panel")
      return b;
  }
  return nullptr;
}

}  // namespace machine::testing
