#include "platform/widgets/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <vector>

namespace platform::widgets {

namespace {
QMargins frameMargins(const QWidget& w) {
  const QRect inner = w.geometry(), outer = w.frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}
}  // namespace

bool placeClear(QWidget& window, const std::vector<const QWidget*>& avoid) {
  if (avoid.empty()) return true;
  // A window just shown has no frame yet as far as the toolkit knows; the window manager will
  // give it one like the others'.
  QMargins margins = frameMargins(window);
  const bool frameKnown = !margins.isNull();
  if (!frameKnown) margins = frameMargins(*avoid.front());
  const QRect mine = window.geometry().marginsAdded(margins);
  auto clear = [&](const QRect& r) {
    for (const QWidget* w : avoid)
      if (w->isVisible() && r.intersects(w->frameGeometry())) return false;
    return true;
  };
  if (clear(mine)) return true;
  const QWidget& first = *avoid.front();
  QScreen* screen = first.screen() ? first.screen() : QGuiApplication::primaryScreen();
  if (!screen) return false;
  const QRect area = screen->availableGeometry();
  for (const QWidget* anchor : avoid) {
    if (!anchor->isVisible()) continue;
    const QRect there = anchor->frameGeometry();
    const int top =
        std::clamp(there.top(), area.top(), std::max(area.top(), area.bottom() + 1 - mine.height()));
    const int left = std::clamp(there.left(), area.left(),
                                std::max(area.left(), area.right() + 1 - mine.width()));
    const QPoint places[] = {{there.right() + 1, top},
                             {there.left() - mine.width(), top},
                             {left, there.bottom() + 1},
                             {left, there.top() - mine.height()}};
    for (const QPoint& p : places) {
      const QRect candidate(p, mine.size());
      if (area.contains(candidate) && clear(candidate)) {
        // move() places the frame's corner of a window whose frame is known, else its inside.
        window.move(frameKnown ? p : p + QPoint(margins.left(), margins.top()));
        return true;
      }
    }
  }
  return false;
}

void keepOnScreen(QWidget& window) {
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QMargins margins = frameMargins(window);
  // Not yet framed: the window manager will frame it as it framed the other windows (a maximized
  // one has lost its side borders, so it does not count).
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (!margins.isNull()) break;
    if (other != &window && other->isVisible() && !other->isMaximized() && !other->isFullScreen())
      margins = frameMargins(*other);
  }
  const QRect area = screen->availableGeometry();
  const QSize inside = area.size().shrunkBy(margins);
  if (window.width() > inside.width() || window.height() > inside.height())
    window.resize(window.size().boundedTo(inside));
  const QRect outer = window.geometry().marginsAdded(margins);
  QPoint shift;
  if (outer.right() > area.right()) shift.rx() = area.right() - outer.right();
  if (outer.left() + shift.x() < area.left()) shift.rx() = area.left() - outer.left();
  if (outer.bottom() > area.bottom()) shift.ry() = area.bottom() - outer.bottom();
  if (outer.top() + shift.y() < area.top()) shift.ry() = area.top() - outer.top();
  if (!shift.isNull()) window.move(window.pos() + shift);
}

bool placeBeside(QWidget& window, const QWidget& other, const QWidget* keepInView) {
  if (placeClear(window, {&other})) return true;
  if (!keepInView || !keepInView->isVisible() || !other.isVisible()) return false;
  // No side has room: against the edge of the screen where it hides least of the other window,
  // never over the part of it that must stay in view.
  QScreen* screen = other.screen() ? other.screen() : QGuiApplication::primaryScreen();
  if (!screen) return false;
  QMargins margins = frameMargins(window);
  const bool frameKnown = !margins.isNull();
  if (!frameKnown) margins = frameMargins(other);
  const QRect mine = window.geometry().marginsAdded(margins);
  const QRect area = screen->availableGeometry();
  if (mine.width() > area.width() || mine.height() > area.height()) return false;
  const QRect there = other.frameGeometry();
  const QRect inView(keepInView->mapToGlobal(QPoint(0, 0)), keepInView->size());
  const int top = std::clamp(there.top(), area.top(), area.bottom() + 1 - mine.height());
  const int left = std::clamp(there.left(), area.left(), area.right() + 1 - mine.width());
  const QPoint places[] = {{area.right() + 1 - mine.width(), top},
                           {area.left(), top},
                           {left, area.bottom() + 1 - mine.height()},
                           {left, area.top()}};
  std::optional<QPoint> best;
  qint64 hidden = 0;
  for (const QPoint& p : places) {
    const QRect candidate(p, mine.size());
    if (candidate.intersects(inView)) continue;
    const QRect covered = candidate.intersected(there);
    const qint64 size = qint64(covered.width()) * covered.height();
    if (!best || size < hidden) best = p, hidden = size;
  }
  if (!best) return false;
  window.move(frameKnown ? *best : *best + QPoint(margins.left(), margins.top()));
  return true;
}

}  // namespace platform::widgets
