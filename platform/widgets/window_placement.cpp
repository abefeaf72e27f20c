#include "platform/widgets/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace platform::widgets {

void placeBeside(QWidget& window, const QWidget& other) {
  const QRect there = other.frameGeometry();
  const QRect mine = window.frameGeometry();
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
      // move() places the frame's corner for a window that has one.
      window.move(p);
      return;
    }
  }
}

}  // namespace platform::widgets
