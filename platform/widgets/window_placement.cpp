#include "platform/widgets/window_placement.h"

#include <QApplication>
#include <QGroupBox>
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

// A window's frame as it is or, for a window just shown that the toolkit knows no frame of
// yet, as the window manager will give it: like that of `like`.
struct Frame {
  Frame(const QWidget& window, const QWidget& like) : margins(frameMargins(window)) {
    known = !margins.isNull();
    if (!known) margins = frameMargins(like);
  }
  QRect outer(const QWidget& window) const { return window.geometry().marginsAdded(margins); }
  // Puts the frame's corner at `p`: move() places the frame's corner of a window whose frame
  // is known, else its inside.
  void moveTo(QWidget& window, QPoint p) const {
    window.move(known ? p : p + QPoint(margins.left(), margins.top()));
  }
  QMargins margins;
  bool known = false;
};

QRect screenArea(const QWidget& w) {
  QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}
}  // namespace

bool placeClear(QWidget& window, const std::vector<const QWidget*>& avoid) {
  if (avoid.empty()) return true;
  const Frame frame(window, *avoid.front());
  const QRect mine = frame.outer(window);
  auto clear = [&](const QRect& r) {
    for (const QWidget* w : avoid)
      if (w->isVisible() && r.intersects(w->frameGeometry())) return false;
    return true;
  };
  if (clear(mine)) return true;
  const QRect area = screenArea(*avoid.front());
  if (area.isNull()) return false;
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
        frame.moveTo(window, p);
        return true;
      }
    }
  }
  return false;
}

bool placeOffContents(QWidget& window, const QWidget& other,
                      const std::vector<const QWidget*>& avoid) {
  const QRect area = screenArea(other);
  if (area.isNull() || !other.isVisible()) return false;
  const Frame frame(window, other);
  const QSize size = frame.outer(window).size();
  if (size.width() > area.width() || size.height() > area.height()) return false;
  const QRect there = other.frameGeometry();
  // What the window shows: its innermost visible widgets, as far as they lie inside it.
  std::vector<QRect> contents;
  // Its title bar too, by which the operator moves it.
  if (other.geometry().top() > there.top())
    contents.push_back(QRect(there.topLeft(), QPoint(there.right(), other.geometry().top() - 1)));
  for (const QWidget* w : other.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    // A group's caption names the fields under it.
    if (const auto* group = qobject_cast<const QGroupBox*>(w); group && !group->title().isEmpty())
      contents.push_back(
          QRect(w->mapToGlobal(QPoint(0, 0)), QSize(w->width(), w->fontMetrics().height() + 4))
              .intersected(there));
    bool leaf = true;
    for (const QObject* c : w->children())
      if (c->isWidgetType() && static_cast<const QWidget*>(c)->isVisible() &&
          !static_cast<const QWidget*>(c)->isWindow())
        leaf = false;
    if (leaf) contents.push_back(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).intersected(there));
  }
  const auto covered = [](const QRect& a, const QRect& b) {
    const QRect c = a.intersected(b);
    return c.isEmpty() ? qint64(0) : qint64(c.width()) * c.height();
  };
  // Every place on a fine grid, and the screen's edges.
  constexpr int kStep = 8;
  std::vector<int> xs, ys;
  for (int x = area.left(); x + size.width() <= area.right() + 1; x += kStep) xs.push_back(x);
  for (int y = area.top(); y + size.height() <= area.bottom() + 1; y += kStep) ys.push_back(y);
  xs.push_back(area.right() + 1 - size.width());
  ys.push_back(area.bottom() + 1 - size.height());
  std::optional<QPoint> best;
  qint64 bestContents = 0, bestWindow = 0;
  for (int x : xs) {
    for (int y : ys) {
      const QRect candidate(QPoint(x, y), size);
      qint64 onContents = 0;
      for (const QRect& r : contents) onContents += covered(candidate, r);
      for (const QWidget* w : avoid)
        if (w && w != &window && w->isVisible())
          onContents += covered(candidate, w->frameGeometry());
      const qint64 onWindow = covered(candidate, there);
      if (!best || onContents < bestContents ||
          (onContents == bestContents && onWindow < bestWindow)) {
        best = QPoint(x, y);
        bestContents = onContents;
        bestWindow = onWindow;
      }
    }
  }
  if (!best) return false;
  frame.moveTo(window, *best);
  return bestContents == 0;
}

void keepOnScreen(QWidget& window) {
  const QRect area = screenArea(window);
  if (area.isNull()) return;
  QMargins margins = frameMargins(window);
  // Not yet framed: the window manager will frame it as it framed the other windows (a maximized
  // one has lost its side borders, so it does not count).
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (!margins.isNull()) break;
    if (other != &window && other->isVisible() && !other->isMaximized() && !other->isFullScreen())
      margins = frameMargins(*other);
  }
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
  const QRect area = screenArea(other);
  if (area.isNull()) return false;
  const Frame frame(window, other);
  const QRect mine = frame.outer(window);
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
  frame.moveTo(window, *best);
  return true;
}

}  // namespace platform::widgets
