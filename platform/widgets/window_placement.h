#pragma once
// Where a helper window goes when it opens beside the window it serves: next to it, never over
// what it shows, never off the screen.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

class QWidget;

namespace platform::widgets {

// Where a helper window (the jog panel, its read-out, a plot) goes, in rectangles: frames on the
// screen, the helper's size with its frame.
struct PlacementRequest {
  QRect screen;                   // where windows may stand: the helper never leaves it
  QSize size;                     // the helper, frame included
  std::optional<QPoint> current;  // where its frame stands now, when it is up
  std::vector<QRect> served;      // the windows it serves, covered only where nothing else is free
  std::vector<QRect> shown;       // what those show (fields, buttons, pictures, captions) and
                                  // windows that must stay in view: covered last of all
  std::vector<QRect> ratherNot;   // windows that had better stay clear, but move out of the way
};
// The frame's corner for the helper: on the screen; beside the served windows where a side has
// room, else wherever the screen leaves it clear of them; where nothing is free, over the
// least of what they show, then the least of them, against the screen's free side. Where it
// stands now wins among equals, so a helper that is in a good place stays there.
QPoint choosePlace(const PlacementRequest& request);
// Moves `window` by choosePlace: clear of the `served` windows, what they show and `keepInView`,
// and of `ratherNot` where that costs nothing of the others. True when it covers nothing the
// served windows show nor `keepInView`.
bool placeHelper(QWidget& window, const std::vector<const QWidget*>& served,
                 const std::vector<const QWidget*>& keepInView = {},
                 const std::vector<const QWidget*>& ratherNot = {});

// Moves `window` back onto its screen where it runs past an edge, its frame included (a window
// grown after it was placed); one larger than the screen is first made to fit.
void keepOnScreen(QWidget& window);

}  // namespace platform::widgets
