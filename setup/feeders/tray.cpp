/*
 * Keeps a tray feeder's pockets as records of the feeder table, keyed by node and pocket index,
 * and its size and spacing in one REPEATS row per node. activate() selects the IDFEED index and
 * fills in missing pockets, and close() puts the caller's index back, so calls that seek pockets
 * belong between the two. Pocket commands go through onPocketRow(), which makes the selected
 * pocket's record current before the feeder code reads or writes it. quickSetup() spreads the
 * first pocket over the grid by the typed spacing; the teach clicks instead collect four camera
 * points, from which computeTeach() derives tilt, pitch and pick points.
 */
#include "setup/feeders/tray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/data/settings.h"
#include "machine/motion/axis_table.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"

namespace setup {

// "N", "Z" and unknown states share the cell "0", so the mapping loses detail: a pocket stored as
// "N" reads as "0", and pocketStatOfCell() turns that into "Z".
std::string pocketCellText(const std::string& stat) {
  if (stat == "0") return "2";
  if (stat == "B") return "1";
  return "0";
}

std::string pocketStatOfCell(const std::string& cell) {
  if (cell == "2") return "0";
  if (cell == "1") return "B";
  return "Z";
}

// Each side is bounded before the product is formed, so rows * cols is at most 10000 * 10000 and
// cannot overflow. The product alone would also let -1 x -1 pass as 1.
bool traySizeKeyable(int64_t rows, int64_t cols) {
  return rows >= 1 && cols >= 1 && rows <= kMaxTrayPockets && cols <= kMaxTrayPockets &&
         rows * cols <= kMaxTrayPockets;
}

// The counts include one extra row and column beyond the pockets, so r - 1 and c - 1 below are the
// tray's own sizes. A 6 x 2 tray gives 7 and 3, which is tall: rowHeight = (494 - 13 - 9) / 6 =
// 78.67, rounded to 79.
TrayGridLayout trayGridLayout(int rows, int cols) {
  TrayGridLayout g;
  g.rowCount = rows + 1;
  g.colCount = cols + 1;
  // Sizes of zero or less leave here with valid still false, which also keeps the divisions below
  // away from zero.
  if (g.rowCount <= 1 || g.colCount <= 1) return g;
  const bool tall = g.rowCount > g.colCount;
  const int areaWidth = tall ? 247 : 494, areaHeight = tall ? 494 : 247;
  g.left = tall ? 344 : 230;
  g.top = tall ? 10 : 99;
  const int r = g.rowCount, c = g.colCount;
  g.rowHeight = int(std::lround(double(areaHeight - 13 - (r + 2)) / (r - 1)));
  g.colWidth = int(std::lround(double(areaWidth - 11 - (c + 2)) / (c - 1)));
  // The outer size is built from the rounded cells, not from the area, so it can pass the area by
  // some pixels: 6 rows of 79 give 474 + 13 + 9 + 6 = 502 against 494.
  g.width = int(std::lround(double((c - 1) * g.colWidth + 11 + (c + 2)))) + 6;
  g.height = int(std::lround(double((r - 1) * g.rowHeight + 13 + (r + 2)))) + 6;
  g.valid = true;
  return g;
}

// The tables, the feeder set-up and the machine are held by reference, so they must outlive this
// object.
TraySetup::TraySetup(FeederSetup& feeders, machine::MachineContext& machine,
                     platform::dataset::Table& repeatsTable,
                     platform::dataset::DataSource& repeatsTableSource)
    : repeats(repeatsTable),
      repeatsSource(repeatsTableSource),
      feeders_(feeders),
      machine_(machine) {}

TraySetup::~TraySetup() = default;

// On success the geometry row is left current in `repeats`; callers read and edit its fields
// straight afterwards.
bool TraySetup::findTrayRow() {
  if (!repeats.active()) repeats.open();
  repeats.checkBrowseMode();
  return repeats.findKey(trayKey());
}

// Without a row, rows_ and cols_ keep their former values and the result is false.
bool TraySetup::readGeometry() {
  if (!findTrayRow()) return false;
  // Kept in the int range: a size past the pocket keys' reach stays one (traySizeKeyable).
  auto count = [&](const char* name) {
    // The clamp comes before the narrowing to int: 99999999999 becomes 10001, still too large,
    // instead of wrapping round to a size that might pass.
    return int(std::clamp<int64_t>(repeats.fieldByName(name).asInteger(), -1, kMaxTrayPockets + 1));
  };
  rows_ = count("ROWS");
  cols_ = count("COLS");
  return true;
}

// COUNT and STAT are set as a pair, 1 with "0" or 0 with "N", the same pairs the toggle and the
// batch edits write. The height comes from the TRAY1 settings row, or is 0 without one; X and Y
// stay 0 until taught or regenerated.
void TraySetup::appendPocket(int32_t index, bool good) {
  platform::dataset::Table& t = feeders_.Table1;
  double z = 0;
  if (auto row = settingsRow("TRAY1")) z = row->Z;
  t.append();
  t.fieldByName("ID").setAsInteger(feederKey(currentNode, index));
  t.fieldByName("NODE").setAsInteger(currentNode);
  t.fieldByName("PP_X").setAsFloat(0);
  t.fieldByName("PP_Y").setAsFloat(0);
  t.fieldByName("PP_Z").setAsFloat(z);
  t.fieldByName("ORENTATION").setAsFloat(0);
  t.fieldByName("COUNT").setAsInteger(good ? 1 : 0);
  t.fieldByName("SKU_NBR").setAsString("");
  t.fieldByName("STAT").setAsString(good ? "0" : "N");
  t.post();
}

void TraySetup::activate() {
  feeders_.open();
  platform::dataset::Table& t = feeders_.Table1;
  // Remembered before the switch to IDFEED, because close() restores it.
  savedIndex_ = t.indexName();
  t.checkBrowseMode();
  t.setIndexName("IDFEED");
  selectedCol_ = selectedRow_ = 1;
  const bool stored = readGeometry();
  // A size whose pocket keys would run into the next node's is no tray either.
  if (!stored || !traySizeKeyable(rows_, cols_)) {
    if (stored) {
      repeats.edit();
    } else {
      repeats.append();
      repeats.fieldByName("KEY").setAsString(trayKey());
    }
    repeats.fieldByName("ROWS").setAsInteger(1);
    repeats.fieldByName("COLS").setAsInteger(1);
    repeats.post();
    rows_ = cols_ = 1;
    // The old first pocket goes before the default one is appended, so two records do not share
    // the key of index 0.
    if (t.findKey(double(feederKey(currentNode, 0)))) t.deleteRecord();
    appendPocket(0, true);
  } else {
    // An existing tray keeps its geometry and its taught pockets; a pocket without a record
    // is added as an empty one rather than starting the tray over.
    for (int32_t i = 0; i < rows_ * cols_; ++i) {
      if (!t.findKey(double(feederKey(currentNode, i)))) appendPocket(i, false);
    }
  }
  trayEditEnabled = true;
  if (feeders_.controlsEnabled) feeders_.controlsEnabled(true);
  // Ends on the first pocket, matching the selection of column 1, row 1 made above; the seeks in
  // between have moved the record.
  t.findKey(double(feederKey(currentNode, 0)));
}

void TraySetup::close() {
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  if (!savedIndex_.empty()) t.setIndexName(savedIndex_);
  trayEditEnabled = false;
}

// Seeks with whatever index is active, so IDFEED must be set, as activate() does. The record last
// found stays current; pocket commands seek their own again.
std::vector<std::vector<std::string>> TraySetup::cells() {
  platform::dataset::Table& t = feeders_.Table1;
  std::vector<std::vector<std::string>> grid(size_t(std::max(cols_, 0)));
  for (int c = 1; c <= cols_; ++c) {
    for (int r = 1; r <= rows_; ++r) {
      const bool found = t.findKey(double(pocketKey(c, r)));
      grid[size_t(c - 1)].push_back(found ? pocketCellText(t.fieldByName("STAT").asString()) : "0");
    }
  }
  return grid;
}

// The selection is kept even when the pocket has no record; toggling, moving and registering then
// return without effect.
bool TraySetup::selectPocket(int col, int row) {
  selectedCol_ = col;
  selectedRow_ = row;
  return onPocketRow();
}

std::string TraySetup::pocketCell(int col, int row) {
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  if (t.indexName() != "IDFEED") t.setIndexName("IDFEED");
  // The text is taken before onPocketRow() moves the table back to the selected pocket.
  const std::string text = t.findKey(double(pocketKey(col, row)))
                               ? pocketCellText(t.fieldByName("STAT").asString())
                               : "0";
  onPocketRow();
  return text;
}

// Returns -1 when the selected pocket has no record, otherwise what moveToFeeder() returns.
int TraySetup::moveToPocket(bool centreOnCamera) {
  if (!onPocketRow()) return -1;
  return feeders_.moveToFeeder(centreOnCamera);
}

// The key follows from rows_: with 4 rows, column 2, row 3 is index (2 - 1) * 4 + 3 - 1 = 6. The
// index is checked each time because a seek by pocket key needs IDFEED.
bool TraySetup::onPocketRow() {
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  if (t.indexName() != "IDFEED") t.setIndexName("IDFEED");
  return t.findKey(double(pocketKey(selectedCol_, selectedRow_)));
}

void TraySetup::toggleSelectedPocket() {
  if (!onPocketRow()) return;
  platform::dataset::Table& t = feeders_.Table1;
  t.edit();
  // Bad, empty and unknown states alike turn good. COUNT is raised to 1 only from zero or below,
  // so a larger count survives.
  if (t.fieldByName("STAT").asString() != "0") {
    t.fieldByName("STAT").setAsString("0");
    if (t.fieldByName("COUNT").asFloat() <= 0) t.fieldByName("COUNT").setAsInteger(1);
  } else {
    t.fieldByName("STAT").setAsString("N");
    t.fieldByName("COUNT").setAsInteger(0);
  }
  t.post();
}

bool TraySetup::quickSetup(const std::function<bool(platform::dataset::Table& row)>& dialog) {
  if (!findTrayRow()) {
    repeats.append();
    repeats.fieldByName("KEY").setAsString(trayKey());
    repeats.post();
  }
  repeats.edit();
  if (!dialog(repeats)) {
    repeats.cancel();
    return false;
  }
  // Tested on the unposted edit and at full 64-bit width, so a refused size is dropped by cancel()
  // and does not reach rows_ and cols_.
  if (!traySizeKeyable(repeats.fieldByName("ROWS").asInteger(),
                       repeats.fieldByName("COLS").asInteger())) {
    repeats.cancel();
    machine_.ui().showMessage(kTraySizeRefused);
    return false;
  }
  repeats.post();
  readGeometry();
  if (!trayGridLayout(rows_, cols_).valid) return false;
  regeneratePockets(std::vector<std::vector<std::string>>(
      size_t(cols_), std::vector<std::string>(size_t(rows_), "2")));
  trayEditEnabled = true;
  if (feeders_.controlsEnabled) feeders_.controlsEnabled(true);
  return true;
}

void TraySetup::regeneratePockets(const std::vector<std::vector<std::string>>& grid) {
  platform::dataset::Table& t = feeders_.Table1;
  // Besides refreshing the size this puts `repeats` on the tray's row, from which the two spacings
  // are read next.
  readGeometry();
  const double rowSpace = repeats.fieldByName("ROW_SPACE").asFloat();
  const double colSpace = repeats.fieldByName("COL_SPACE").asFloat();
  t.checkBrowseMode();
  t.disableControls();
  struct First {
    double x = 0, y = 0, z = 0, angle = 0, nozzleId = 0;
    std::string part, nozzle;
  } first;
  // Copied out before the loop, which moves the record and rewrites pocket 0 as well. Without a
  // first pocket the defaults, zeros and empty texts, are spread instead.
  if (t.findKey(double(feederKey(currentNode, 0)))) {
    first = {t.fieldByName("PP_X").asFloat(),       t.fieldByName("PP_Y").asFloat(),
             t.fieldByName("PP_Z").asFloat(),       t.fieldByName("ORENTATION").asFloat(),
             t.fieldByName("NOZZEL_ID").asFloat(),  t.fieldByName("SKU_NBR").asString(),
             t.fieldByName("NOZZEL_TYP").asString()};
  }
  for (int c = 0; c < cols_; ++c) {
    for (int r = 0; r < rows_; ++r) {
      // Indexes run down a column first. In a 4-row tray with spacings 0.5 and 0.6, index 6 is c =
      // 1, r = 2, so it lies 0.6 to the right of the first pocket and 1.0 below it.
      const int32_t id = feederKey(currentNode, r + rows_ * c);
      if (t.findKey(double(id))) {
        t.edit();
      } else {
        t.append();
        t.fieldByName("ID").setAsInteger(id);
      }
      t.fieldByName("PP_X").setAsFloat(first.x + c * colSpace);
      t.fieldByName("PP_Y").setAsFloat(first.y - r * rowSpace);
      t.fieldByName("PP_Z").setAsFloat(first.z);
      t.fieldByName("ORENTATION").setAsFloat(first.angle);
      t.fieldByName("NOZZEL_ID").setAsFloat(first.nozzleId);
      t.fieldByName("SKU_NBR").setAsString(first.part);
      t.fieldByName("NOZZEL_TYP").setAsString(first.nozzle);
      t.fieldByName("COUNT").setAsInteger(1);
      t.fieldByName("NODE").setAsInteger(currentNode);
      std::string cell = "0";
      // A grid smaller than the tray is allowed: pockets it does not cover count as cell "0" and
      // are stored as "Z".
      if (size_t(c) < grid.size() && size_t(r) < grid[size_t(c)].size())
        cell = grid[size_t(c)][size_t(r)];
      t.fieldByName("STAT").setAsString(pocketStatOfCell(cell));
      t.post();
    }
  }
  for (int32_t i = rows_ * cols_; t.findKey(double(feederKey(currentNode, i))); ++i)
    t.deleteRecord();
  t.enableControls();
}

// The axes give the head's position; lessCameraOffset() corrects x and y in place. On failure p is
// left untouched.
bool TraySetup::cameraPosition(TrayPoint& p) {
  double x = 0, y = 0;
  machine_.motion().readAxis(machine::kAxisX, x);
  machine_.motion().readAxis(machine::kAxisY, y);
  if (!feeders_.lessCameraOffset(x, y)) return false;
  p = {x, y};
  return true;
}

// A full teach takes five clicks: the first starts it and stores no point, the next four store
// points #1 to #4, and the last also computes. If the camera position is unavailable, step and
// caption stay as they are, so the same click can be repeated.
int TraySetup::teachClick(int tag, const std::string& buttonCaption, std::string& caption) {
  if (tag == 0) {
    teachStep_ = 0;
    caption = savedCaption_;
    return teachStep_;
  }
  TrayPoint p;
  if (!cameraPosition(p)) {
    caption = buttonCaption;
    return teachStep_;
  }
  switch (teachStep_) {
    case 0:
      savedCaption_ = buttonCaption;
      // The size is frozen for the whole teach, because the marked corners and the later
      // arithmetic must refer to the same last row and column.
      readGeometry();
      teachRows_ = rows_;
      teachCols_ = cols_;
      break;
    default:
      taught_[size_t(teachStep_ - 1)] = p;
      break;
  }
  if (teachStep_ == 4) {
    computeTeach();
    teachStep_ = 0;
    caption = savedCaption_;
    return teachStep_;
  }
  ++teachStep_;
  caption = "Get #" + std::to_string(teachStep_) + ", click when done";
  return teachStep_;
}

// Points in order: top left and bottom right of the first pocket, top left of the pocket in the
// last column and row, top right of the last pocket in row 1.
TraySetup::TeachMark TraySetup::teachMark() const {
  switch (teachStep_) {
    case 1:
      return {1, 1, false, true};
    case 2:
      return {1, 1, true, false};
    case 3:
      return {teachCols_, teachRows_, false, true};
    case 4:
      return {teachCols_, 1, true, true};
    default:
      return {};
  }
}

void TraySetup::computeTeach() {
  const TrayPoint p1 = taught_[0];
  // Points #1 and #4 both lie on the top edge of row 1, so the slope between them is the tray's
  // tilt and `a` is the turn that levels it. Equal x values would divide by zero and count as no
  // tilt.
  const double a =
      taught_[3].x == p1.x ? 0 : -std::atan((taught_[3].y - p1.y) / (taught_[3].x - p1.x));
  auto turn = [](TrayPoint about, TrayPoint p, double angle) {
    machine::TrotateParm r{about.x, about.y, p.x, p.y, 0, 0, angle};
    machine::rotatePoint(r);
    return TrayPoint{r.rx, r.ry};
  };
  const TrayPoint p2 = turn(p1, taught_[1], a);
  const TrayPoint p3 = turn(p1, taught_[2], a);
  // Points #1 and #3 are the same corner of the first and last pockets, so their levelled distance
  // spans one pitch less than the pocket count. With 3 columns and 4 rows, 1.8 right and 2.1 down
  // give 0.9 and -0.7; a single row or column gets pitch 0.
  const double sx = teachCols_ > 1 ? (p3.x - p1.x) / (teachCols_ - 1) : 0;
  const double sy = teachRows_ > 1 ? (p3.y - p1.y) / (teachRows_ - 1) : 0;
  // Opposite corners of the first pocket: their midpoint is its centre.
  const TrayPoint centre{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  if (t.indexName() != "IDFEED") t.setIndexName("IDFEED");
  for (int c = 0; c < teachCols_; ++c) {
    for (int r = 0; r < teachRows_; ++r) {
      if (!t.findKey(double(feederKey(currentNode, r + teachRows_ * c)))) continue;
      // The pockets were levelled about point #1, so they are turned back about it.
      const TrayPoint at = turn(p1, {centre.x + c * sx, centre.y + r * sy}, -a);
      feeders_.storePickXY(at.x, at.y);
    }
  }
  if (findTrayRow()) {
    repeats.edit();
    // Stored without sign, since regeneratePockets() itself subtracts the row spacing to go down
    // the tray.
    repeats.fieldByName("ROW_SPACE").setAsFloat(std::fabs(sy));
    repeats.fieldByName("COL_SPACE").setAsFloat(std::fabs(sx));
    repeats.post();
  }
}

bool TraySetup::registerXY() {
  if (!onPocketRow()) return false;
  TrayPoint p;
  // Without the camera offset the head's own position is no pick point: nothing is stored.
  if (!cameraPosition(p) || !onPocketRow()) return false;
  feeders_.storePickXY(p.x, p.y);
  return true;
}

bool TraySetup::registerZ() {
  if (!onPocketRow()) return false;
  double z = 0;
  machine_.motion().readAxis(machine::kAxisZ, z);
  feeders_.storePickZ(z);
  return true;
}

bool TraySetup::multiPointDone(double x, double y) {
  if (!onPocketRow()) return false;
  return feeders_.storeCameraPickPoint(x, y);
}

bool TraySetup::batchEdit(TrayBatch kind) {
  platform::dataset::Table& t = feeders_.Table1;
  t.checkBrowseMode();
  // The edit reads the node's first pocket and walks every other: the fields go on showing the
  // highlighted pocket meanwhile, the question's too, and show it again afterwards.
  t.disableControls();
  // Runs on every way out, after the index has been restored on the normal path. The seek comes
  // before enableControls() so that the controls wake on the selected pocket, and its exceptions
  // are swallowed because one leaving a destructor would end the program.
  struct ShowSelected {
    TraySetup& tray;
    platform::dataset::Table& t;
    ~ShowSelected() {
      try {
        tray.onPocketRow();
      } catch (...) {
        // The batch's own error is the one the operator hears of.
      }
      t.enableControls();
    }
  } showSelected{*this, t};
  const std::string index = t.indexName();
  // Ordered by node, the tray's records lie next to each other and next() can walk them. The edits
  // below do not touch NODE, so posting does not move a record within that order.
  t.setIndexName("NODE");
  bool changed = false;
  t.findNearest(double(currentNode));
  // findNearest() can land on another node's record when this one has no pockets, hence the
  // comparison.
  if (!t.eof() && t.fieldByName("NODE").asInteger() == currentNode) {
    const double z = t.fieldByName("PP_Z").asFloat();
    const std::string part = t.fieldByName("SKU_NBR").asString();
    const double angle = t.fieldByName("ORENTATION").asFloat();
    std::string question = "Do you wish to continue ?";
    if (kind == TrayBatch::CopyZ) {
      char height[32];
      // Four decimals are for the question alone; the pockets receive the unrounded z.
      std::snprintf(height, sizeof height, "%.4f", z);
      question = "All pick heights will be set to \n" + std::string(height) + "\n" + question;
    } else if (kind == TrayBatch::CopyPartNumber) {
      question = "All part numbers will be set to \n" + part + "\n" + question;
    }
    if (machine_.ui().messageBox(platform::hw::BoxKind::Confirmation, question, "",
                                 platform::hw::Buttons::YesNo) == platform::hw::Answer::Yes) {
      while (!t.eof() && t.fieldByName("NODE").asInteger() == currentNode) {
        t.edit();
        switch (kind) {
          case TrayBatch::ReplaceTray:
            t.fieldByName("COUNT").setAsInteger(1);
            t.fieldByName("STAT").setAsString("0");
            break;
          case TrayBatch::CopyZ:
            t.fieldByName("PP_Z").setAsFloat(z);
            break;
          case TrayBatch::CopyPartNumber:
            t.fieldByName("SKU_NBR").setAsString(part);
            break;
          case TrayBatch::CopyOrientation:
            t.fieldByName("ORENTATION").setAsFloat(angle);
            break;
          case TrayBatch::Empty:
            t.fieldByName("COUNT").setAsInteger(0);
            t.fieldByName("STAT").setAsString("N");
            break;
        }
        t.post();
        t.next();
      }
      changed = true;
    }
  }
  t.setIndexName(index);
  return changed;
}

}  // namespace setup
