#include "platform/widgets/window_placement.h"

#include <QAbstractItemView>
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
  // Puts the frame's corner at `p`. move() places a window's frame, also one the window manager
  // has not framed yet (the toolkit asks for the frame's position then): adding the margins
  // for it put a panel placed against the bottom of the screen a title bar below it.
  void moveTo(QWidget& window, QPoint p) const { window.move(p); }
  QMargins margins;
  bool known = false;
};

QRect screenArea(const QWidget& w) {
  QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}
}  // namespace

namespace {
// What a window shows: its innermost visible widgets, as far as they lie inside it, the captions
// of its groups, which name the fields under them, and its title bar, by which the operator moves
// it.
std::vector<QRect> shownBy(const QWidget& other) {
  const QRect there = other.frameGeometry();
  std::vector<QRect> contents;
  if (other.geometry().top() > there.top())
    contents.push_back(QRect(there.topLeft(), QPoint(there.right(), other.geometry().top() - 1)));
  for (const QWidget* w : other.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    if (const auto* group = qobject_cast<const QGroupBox*>(w); group && !group->title().isEmpty())
      contents.push_back(
          QRect(w->mapToGlobal(QPoint(0, 0)), QSize(w->width(), w->fontMetrics().height() + 4))
              .intersected(there));
    // A table shows its rows: the empty stretch of its viewport under the last one hides nothing.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w->parentWidget());
        view && view->viewport() == w && view->model()) {
      const QModelIndex root = view->rootIndex();
      const int rows = view->model()->rowCount(root), columns = view->model()->columnCount(root);
      if (rows == 0 || columns == 0) continue;
      const QRect used =
          view->visualRect(view->model()->index(0, 0, root))
              .united(view->visualRect(view->model()->index(rows - 1, columns - 1, root)))
              .intersected(w->rect());
      if (!used.isEmpty())
        contents.push_back(QRect(w->mapToGlobal(used.topLeft()), used.size()).intersected(there));
      continue;
    }
    bool leaf = true;
    for (const QObject* c : w->children())
      if (c->isWidgetType() && static_cast<const QWidget*>(c)->isVisible() &&
          !static_cast<const QWidget*>(c)->isWindow())
        leaf = false;
    if (leaf) contents.push_back(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).intersected(there));
  }
  return contents;
}

qint64 overlap(const QRect& a, const QRect& b) {
  const QRect c = a.intersected(b);
  return c.isEmpty() ? qint64(0) : qint64(c.width()) * c.height();
}

qint64 overlap(const QRect& a, const std::vector<QRect>& rects) {
  qint64 sum = 0;
  for (const QRect& r : rects) sum += overlap(a, r);
  return sum;
}

// How far apart two rectangles stand (0 when they touch or overlap), in pixels along each axis.
qint64 gap(const QRect& a, const QRect& b) {
  const int dx = std::max({0, b.left() - a.right() - 1, a.left() - b.right() - 1});
  const int dy = std::max({0, b.top() - a.bottom() - 1, a.top() - b.bottom() - 1});
  return qint64(dx) + dy;
}
}  // namespace

QPoint choosePlace(const PlacementRequest& r) {
  const QRect& area = r.screen;
  if (area.isEmpty()) return r.current.value_or(QPoint());
  const QSize size = r.size.boundedTo(area.size());
  const int right = area.right() + 1 - size.width(), bottom = area.bottom() + 1 - size.height();
  const auto onScreen = [&](QPoint p) {
    return QPoint(std::clamp(p.x(), area.left(), right), std::clamp(p.y(), area.top(), bottom));
  };
  // Every place on a fine grid and against every edge, beside each served window, and where it
  // stands now.
  constexpr int kStep = 8;
  std::vector<QPoint> places;
  std::vector<int> xs, ys;
  for (int x = area.left(); x < right; x += kStep) xs.push_back(x);
  for (int y = area.top(); y < bottom; y += kStep) ys.push_back(y);
  xs.push_back(right);
  ys.push_back(bottom);
  for (int x : xs)
    for (int y : ys) places.push_back({x, y});
  for (const QRect& w : r.served) {
    for (const QPoint& p :
         {QPoint(w.right() + 1, w.top()), QPoint(w.left() - size.width(), w.top()),
          QPoint(w.left(), w.bottom() + 1), QPoint(w.left(), w.top() - size.height())})
      places.push_back(onScreen(p));
  }
  std::optional<QPoint> current;
  if (r.current && QRect(*r.current, size).intersected(area) == QRect(*r.current, size)) {
    current = r.current;
    places.push_back(*current);
  }
  struct Cost {
    qint64 shown, served, ratherNot;
    bool moved;
    qint64 fromServed, fromCurrent;
    auto operator<=>(const Cost&) const = default;
  };
  std::optional<Cost> best;
  QPoint bestPlace;
  for (const QPoint& p : places) {
    const QRect candidate(p, size);
    Cost c{overlap(candidate, r.shown),
           overlap(candidate, r.served),
           overlap(candidate, r.ratherNot),
           !current || p != *current,
           0,
           0};
    for (const QRect& w : r.served) c.fromServed = std::max(c.fromServed, gap(candidate, w));
    if (r.current) c.fromCurrent = (p - *r.current).manhattanLength();
    if (!best || c < *best) {
      best = c;
      bestPlace = p;
    }
  }
  return bestPlace;
}

bool placeHelper(QWidget& window, const std::vector<const QWidget*>& served,
                 const std::vector<const QWidget*>& keepInView,
                 const std::vector<const QWidget*>& ratherNot) {
  const QWidget* like = nullptr;
  for (const QWidget* w : served)
    if (w && w->isVisible()) like = w;
  const QRect area = screenArea(like ? *like : window);
  if (area.isNull()) return false;
  const Frame frame(window, like ? *like : window);
  PlacementRequest request;
  request.screen = area;
  request.size = frame.outer(window).size();
  if (window.isVisible()) request.current = frame.outer(window).topLeft();
  for (const QWidget* w : served) {
    if (!w || !w->isVisible() || w == &window) continue;
    request.served.push_back(w->frameGeometry());
    const std::vector<QRect> shown = shownBy(*w);
    request.shown.insert(request.shown.end(), shown.begin(), shown.end());
  }
  for (const QWidget* w : keepInView)
    if (w && w->isVisible() && w != &window) request.shown.push_back(w->frameGeometry());
  for (const QWidget* w : ratherNot)
    if (w && w->isVisible() && w != &window) request.ratherNot.push_back(w->frameGeometry());
  const QPoint p = choosePlace(request);
  const QRect placed(p, request.size);
  if (!request.current || p != *request.current) frame.moveTo(window, p);
  return overlap(placed, request.shown) == 0;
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

}  // namespace platform::widgets
