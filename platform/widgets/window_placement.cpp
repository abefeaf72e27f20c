#include "platform/widgets/window_placement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace platform::widgets {

namespace {
QMargins frameMargins(const QWidget& w) {
  const QRect inner = w.geometry(), outer = w.frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}
}  // namespace

void placeBeside(QWidget& window, const QWidget& other) {
  // A window just shown has no frame yet as far as the toolkit knows; the window manager will
  // give it one like the other window's.
  QMargins margins = frameMargins(window);
  const bool frameKnown = !margins.isNull();
  if (!frameKnown) margins = frameMargins(other);
  const QRect there = other.frameGeometry();
  const QRect mine = window.geometry().marginsAdded(margins);
  if (!mine.intersects(there)) return;
  QScreen* screen = other.screen() ? other.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const int top = std::clamp(there.top(), area.top(), std::max(area.top(), area.bottom() + 1 - mine.height()));
  const int left =
      std::clamp(there.left(), area.left(), std::max(area.left(), area.right() + 1 - mine.width()));
  const QPoint places[] = {{there.right() + 1, top},
                           {there.left() - mine.width(), top},
                           {left, there.bottom() + 1},
                           {left, there.top() - mine.height()}};
  for (const QPoint& p : places) {
    if (area.contains(QRect(p, mine.size()))) {
      // move() places the frame's corner of a window whose frame is known, else its inside.
      window.move(frameKnown ? p : p + QPoint(margins.left(), margins.top()));
      return;
    }
  }
}

}  // namespace platform::widgets
