/*
 * The teaching dialog gathers point texts from the axes, averages the ones in use and hands the
 * mean over through the multiPoint globals. The look-up dialog turns typed keys into a search
 * text, moves the look-up table to the nearest key and can copy a field of that row into the
 * target table.
 */
#include "setup/place/place_dialogs.h"

#include <cstdio>

#include "machine/motion/motion.h"
#include "platform/dataset/field.h"
#include "platform/dataset/float_format.h"
#include "setup/alignment/alignment_setup.h"

namespace setup {

bool multiPointDone = false;
double multiPointX = 0, multiPointY = 0;
bool lookUpTyping = false;

namespace {

std::string fixed4(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

}  // namespace

// --- multi-point teaching ----------------------------------------------------------------------

void MultiPointTeach::setMode(bool four) {
  fourPoints = four;
  // getXY writes to the highlighted point, so it must not stay on one that is out of use.
  if (!four && highlighted >= 2) highlighted = 0;
}

void MultiPointTeach::getXY() {
  double x = 0, y = 0;
  ctx_.motion().readAxis(1, x);
  ctx_.motion().readAxis(2, y);
  points[size_t(highlighted)] = {fixed4(x), fixed4(y)};
}

void MultiPointTeach::moveToPoint(int point) {
  const auto& p = points[size_t(point)];
  // Both texts are converted before any motion starts.
  const double x = dialogNumber(p[0]), y = dialogNumber(p[1]);
  machine::MotionLayer& motion = ctx_.motion();
  // Z goes to 0 before the XY travel.
  motion.moveZTo(0);
  motion.Move_XY(2000, x, y, 3.0);
}

void MultiPointTeach::findCenter() {
  const int n = fourPoints ? 4 : 2;
  double sx = 0, sy = 0;
  for (int i = 0; i < n; ++i) {
    sx += dialogNumber(points[size_t(i)][0]);
    sy += dialogNumber(points[size_t(i)][1]);
  }
  // Points (10, 20) and (14, 26) give the centre (12, 23).
  const double x = sx / n, y = sy / n;
  result = {platform::dataset::shortestFloat(x), platform::dataset::shortestFloat(y)};
  ctx_.ui().processMessages();
  machine::MotionLayer& motion = ctx_.motion();
  motion.moveZTo(0);
  motion.Move_XY(2000, x, y, 3.0);
}

bool MultiPointTeach::registerCenter() {
  // Cleared first, so an exception from findCenter leaves no result marked as done.
  multiPointDone = false;
  findCenter();
  multiPointX = dialogNumber(result[0]);
  multiPointY = dialogNumber(result[1]);
  multiPointDone = true;
  return true;
}

bool MultiPointTeach::cancel() {
  multiPointDone = false;
  return true;
}

void MultiPointTeach::clear() {
  for (auto& p : points) p = {};
  result = {};
}

// --- look-up -------------------------------------------------------------------------------------

void LookUpDialog::deactivate() {
  lookUpTyping = false;
  searchText.clear();
}

void LookUpDialog::keyPress(char key, bool gridFocused) {
  // The first key after activation, or a key from the grid, starts a new search text.
  if (!lookUpTyping || gridFocused) {
    searchText = std::string(1, key);
    lookUpTyping = true;
  } else if (key == '\b') {
    if (!searchText.empty()) searchText.pop_back();
  } else {
    searchText += key;
  }
  searchChanged(searchText);
}

void LookUpDialog::searchChanged(const std::string& text) {
  searchText = text;
  if (!lookupTable || !lookupTable->active()) return;
  std::string key = text;
  // toupper is undefined for negative values, which a plain char can hold.
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  lookupTable->findNearest(platform::dataset::KeyValue(key));
}

void LookUpDialog::pick() {
  if (!lookupTable || !targetTable || lookupTable->isEmpty()) return;
  // Read before edit(), so a failure here does not leave the target row in edit state.
  const std::string value = lookupTable->fieldByName(sourceField).asString();
  targetTable->edit();
  targetTable->fieldByName(targetField).setAsString(value);
  targetTable->post();
}

}  // namespace setup
