#pragma once
// Where a helper window goes when it opens beside the window it serves: next to it, not over
// its buttons.

#include <vector>

class QWidget;

namespace platform::widgets {

// Moves `window` beside `other` when it lies over it: to the right when that is on the screen,
// else to the left, else below, else above. When no side has room it is left where it is, or,
// given a part of the other window that must stay in view (its buttons), put against the edge
// of the screen where it hides least of the other window and none of that part. True when
// the window ends clear of the other, or of the part kept in view.
bool placeBeside(QWidget& window, const QWidget& other, const QWidget* keepInView = nullptr);
// The same with several windows to keep clear of, each tried as the one to go beside.
bool placeClear(QWidget& window, const std::vector<const QWidget*>& avoid);
// For a window that no side of `other` has room for: moves `window` to the place on the screen
// where it covers nothing `other` shows (its fields, labels, buttons, pictures: every visible
// widget without visible widgets of its own, and the captions of its groups) and none of the
// windows in `avoid`, and the least of `other` besides. True when such a place was found; otherwise
// it goes where it covers the least of those, and false.
bool placeOffContents(QWidget& window, const QWidget& other,
                      const std::vector<const QWidget*>& avoid = {});
// Moves `window` back onto its screen where it runs past an edge, its frame included (a window
// grown after it was placed); one larger than the screen is first made to fit.
void keepOnScreen(QWidget& window);

}  // namespace platform::widgets
