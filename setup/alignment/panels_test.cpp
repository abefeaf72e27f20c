// Panels, step offsets and relocation of the alignment window's module.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/dbase/engine_services.h"
#include "setup/alignment/alignment_setup.h"
#include "setup/alignment/alignment_test_rig.h"

namespace setup {
namespace {

using platform::dataset::KeyValue;
using platform::dataset::Table;
using platform::hw::Answer;
using testing::AlignRig;

// The question buildOffsets() asks before it changes anything; the texts must match for the
// scripted answer to fit.
constexpr const char* kDuplicate =
    "Do you want to duplicate the first offset data to all fiducial marks?";

// A plain copy of a panel row, so results taken before an operation can be compared with those
// after it.
struct PanelRow {
  int key;
  std::string name;
  double x1, y1, x2, y2;
};

// Walks the module's own table and leaves its cursor past the last row, so a test that needs a
// current panel has to find it again afterwards.
std::vector<PanelRow> panels(Table& p) {
  std::vector<PanelRow> out;
  for (p.first(); !p.eof(); p.next()) {
    out.push_back({int(p.fieldByName("KEY").asInteger()), p.fieldByName("NAME").asString(),
                   p.fieldByName("X1_GLOBAL").asFloat(), p.fieldByName("Y1_GLOBAL").asFloat(),
                   p.fieldByName("X2_GLOBAL").asFloat(), p.fieldByName("Y2_GLOBAL").asFloat()});
  }
  return out;
}

struct OffsetRow {
  int key;
  std::string name;
  double x1, y1;
};

// Reads the file through a separate cursor, because Table5 is a detail table and shows only the
// offsets of the current panel.
std::vector<OffsetRow> allOffsets() {
  std::vector<OffsetRow> out;
  auto o = platform::dbase::openDbaseTable("WORK", "OFFSET.DBF", "KEY", "");
  for (o->first(); !o->eof(); o->next()) {
    out.push_back(
        {int(o->getInt("KEY")), o->getString("NAME"), o->getDouble("X1"), o->getDouble("Y1")});
  }
  return out;
}

// Plays the quick setup dialog closed with OK. The edit is left pending on purpose:
// panelQuickSetup() posts it and then builds the array.
void setRepeats(AlignmentSetup& f, int rows, int cols, double rowSpace, double colSpace) {
  f.panelQuickSetup([&] {
    f.Table4.edit();
    f.Table4.fieldByName("ROWS").setAsInteger(rows);
    f.Table4.fieldByName("COLS").setAsInteger(cols);
    f.Table4.fieldByName("ROW_SPACE").setAsFloat(rowSpace);
    f.Table4.fieldByName("COL_SPACE").setAsFloat(colSpace);
    return true;
  });
}

// Adds the offset to whichever panel is current; KEY is not set here because the link to the panel
// table supplies it.
void addOffset(AlignmentSetup& f, double x1, double y1) {
  f.Table5.insert();
  f.Table5.fieldByName("X1").setAsFloat(x1);
  f.Table5.fieldByName("Y1").setAsFloat(y1);
  f.Table5.post();
}

TEST(Panels, ArrayOfThreeByTwoFromTheBasePanel) {
  AlignRig rig;
  setRepeats(rig.form, 2, 3, 4.0, 2.5);
  const auto p = panels(rig.form.Table2);
  ASSERT_EQ(p.size(), 6u);
  for (int n = 1; n <= 6; ++n) {
    // Numbers run along a row first. Panel 5 gives r = 1 and c = 1, so its first fiducial is
    // expected at X 5.2 + 2.5 = 7.7 and Y 5.1 + 4.0 = 9.1.
    const int r = (n - 1) / 3, c = (n - 1) % 3;
    const PanelRow& row = p[size_t(n - 1)];
    EXPECT_EQ(row.key, n);
    EXPECT_EQ(row.name, "B" + std::to_string(n));
    EXPECT_DOUBLE_EQ(row.x1, 5.2 + c * 2.5);
    EXPECT_DOUBLE_EQ(row.y1, 5.1 + r * 4.0);
    EXPECT_DOUBLE_EQ(row.x2, 7.4 + c * 2.5);
    EXPECT_DOUBLE_EQ(row.y2, 7.9 + r * 4.0);
  }
  // A smaller array deletes the panels beyond it.
  setRepeats(rig.form, 1, 2, 0, 2.5);
  EXPECT_EQ(panels(rig.form.Table2).size(), 2u);
  // Automatic numbering must be on after a build, or rows the operator adds later would get no
  // number.
  EXPECT_TRUE(rig.form.keyNumbering);
}

// No rows or no columns build no panel and delete every panel from KEY 1 up.
TEST(Panels, NoRowsOrNoColumnsBuildNoPanel) {
  for (const auto& [rows, cols] : {std::pair{0, 3}, {3, 0}, {0, 0}}) {
    AlignRig rig;
    // Two panels are built first so that there is something for the empty array to delete.
    setRepeats(rig.form, 1, 2, 0, 2.5);
    ASSERT_EQ(panels(rig.form.Table2).size(), 2u);
    setRepeats(rig.form, rows, cols, 1, 1);
    EXPECT_TRUE(panels(rig.form.Table2).empty()) << rows << " x " << cols;
    // A cursor without an index confirms that the file is empty too, not just the module's view of
    // it.
    auto file = platform::dbase::openDbaseTable("WORK", "PANEL.DBF", "", "");
    EXPECT_TRUE(file->eof()) << rows << " x " << cols;
  }
}

TEST(Panels, CancelDropsThePendingRepeatsEdit) {
  AlignRig rig;
  // Posts COLS = 2 as the value that has to survive the cancelled edit.
  setRepeats(rig.form, 1, 2, 0, 2.6);
  rig.form.panelQuickSetup([&] {
    rig.form.Table4.edit();
    rig.form.Table4.fieldByName("COLS").setAsInteger(5);
    // False stands for Cancel while the edit with 5 columns is still open; it must be neither
    // posted nor used to build panels.
    return false;
  });
  ASSERT_TRUE(rig.form.Table4.findKey(KeyValue(std::string("PANEL"))));
  EXPECT_EQ(rig.form.Table4.fieldByName("COLS").asInteger(), 2);
  EXPECT_EQ(panels(rig.form.Table2).size(), 2u);
}

TEST(Panels, NewRowsAreNumberedAndADeletedPanelTakesItsOffsets) {
  AlignRig rig;
  Table& p = rig.form.Table2;
  p.insert();
  // The demonstration job has panels 1 and 2, so the next number is 3. It is already there before
  // the post, as are the two flags.
  EXPECT_EQ(p.fieldByName("KEY").asInteger(), 3);
  EXPECT_FALSE(p.fieldByName("DONE").asBoolean());
  EXPECT_FALSE(p.fieldByName("TRANSLATED").asBoolean());
  p.post();
  ASSERT_TRUE(p.findKey(KeyValue(2.0)));
  addOffset(rig.form, 1, 1);
  addOffset(rig.form, 2, 1);
  // False is the enabled state of an offset, shown as "Yes" by the field's text.
  EXPECT_FALSE(rig.form.Table5.fieldByName("ENABLE").asBoolean());
  EXPECT_EQ(rig.form.Table5.fieldByName("KEY").asInteger(), 2);
  ASSERT_TRUE(p.findKey(KeyValue(2.0)));
  p.deleteRecord();
  // Both offsets belonged to panel 2, so none may remain once that panel is gone.
  EXPECT_TRUE(allOffsets().empty());
  EXPECT_EQ(p.recordCount(), 2u);
  auto file = platform::dbase::openDbaseTable("WORK", "PANEL.DBF", "", "");
  // A deleted dBASE row stays in the file, only marked, until the table is packed; the physical
  // count drops to 2 only after that.
  EXPECT_EQ(file->physicalCount(), 2u);  // packed
}

TEST(Offsets, QuickSetupBuildsTheGridFromTheFirstOffset) {
  AlignRig rig;
  rig.form.Table2.findKey(KeyValue(1.0));
  // Without a first offset nothing is asked.
  rig.op.expect("The first offset needs to be defined");
  bool shown = false;
  // The callback records that it ran, so the check below proves that the dialog was skipped and
  // not merely cancelled.
  rig.form.offsetQuickSetup([&] { return shown = true; });
  EXPECT_FALSE(shown);
  addOffset(rig.form, 0.5, 0.25);
  OffsetsDialog dialog;
  dialog.txt_row = "2";
  dialog.txt_col = "3";
  dialog.txt_offsetX = "1.5";
  dialog.txt_offsetY = "-0.75";
  rig.form.offsetQuickSetup([&] {
    dialog.ok(rig.form);
    return true;
  });
  const auto o = allOffsets();
  ASSERT_EQ(o.size(), 6u);
  for (int m = 1; m <= 6; ++m) {
    // Offsets are numbered along a row like the panels. B6 gives r = 2 and c = 3, so X is 0.5 + 2
    // * 1.5 = 3.5 and Y is 0.25 - 0.75 = -0.5.
    const int r = (m - 1) / 3 + 1, c = (m - 1) % 3 + 1;
    const OffsetRow* row = nullptr;
    // Rows are looked up by name, because all six share KEY 1 and the KEY index says nothing about
    // their order.
    for (const auto& x : o) {
      if (x.name == "B" + std::to_string(m)) row = &x;
    }
    ASSERT_TRUE(row) << m;
    EXPECT_EQ(row->key, 1);
    EXPECT_DOUBLE_EQ(row->x1, 0.5 + (c - 1) * 1.5);
    EXPECT_DOUBLE_EQ(row->y1, 0.25 + (r - 1) * -0.75);
  }
  // Counts of 0 leave one offset at the first one's place.
  dialog.reset();
  // The grid is built from the first offset, which must survive while the other five are removed.
  rig.form.offsetQuickSetup([&] {
    dialog.ok(rig.form);
    return true;
  });
  const auto one = allOffsets();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "B1");
  EXPECT_DOUBLE_EQ(one[0].x1, 0.5);
  EXPECT_DOUBLE_EQ(one[0].y1, 0.25);
  EXPECT_TRUE(rig.op.satisfied());
}

TEST(Offsets, DialogTextsAndKeys) {
  AlignRig rig;
  OffsetsDialog d;
  EXPECT_TRUE(OffsetsDialog::countKey('7'));
  EXPECT_FALSE(OffsetsDialog::countKey('-'));
  EXPECT_TRUE(OffsetsDialog::distanceKey('-'));
  EXPECT_TRUE(OffsetsDialog::distanceKey('.'));
  EXPECT_TRUE(OffsetsDialog::distanceKey('\b'));
  EXPECT_FALSE(OffsetsDialog::distanceKey('e'));
  // A marker value: the dialog's row text is "0", so any copying would replace the 9.
  rig.form.offsetRows = 9;
  // Both dots pass the key filter, which judges single characters; only the conversion in ok()
  // sees that the whole text is no number.
  d.txt_offsetX = "1..2";
  EXPECT_THROW(d.ok(rig.form), platform::dataset::DatasetError);
  EXPECT_EQ(rig.form.offsetRows, 9);  // nothing copied
  // A count past the integer range is refused, not cut to some other count.
  d.reset();
  // Far too large, one above the largest 32-bit int, and empty: each must be refused with the
  // message for integers.
  for (const char* count : {"99999999999", "2147483648", ""}) {
    d.txt_row = count;
    try {
      d.ok(rig.form);
      ADD_FAILURE() << count;
    } catch (const platform::dataset::DatasetError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(count) + "' is not a valid integer value");
    }
    EXPECT_EQ(rig.form.offsetRows, 9) << count;
  }
  // The largest 32-bit int is still accepted, which fixes the limit exactly.
  d.txt_row = "2147483647";
  d.ok(rig.form);
  EXPECT_EQ(rig.form.offsetRows, 2147483647);
}

TEST(Offsets, BuildOffsetsCopiesToEveryOtherPanelByItsOwnKey) {
  AlignRig rig;
  // Panels numbered 3, 5 and 8; the first one (3) has two offsets, 8 an old one.
  Table& p = rig.form.Table2;
  // Deletes from the front until nothing is left, so the keys below are the only ones in the
  // table.
  while (!p.isEmpty()) {
    p.first();
    p.deleteRecord();
  }
  // The gaps are deliberate: copies numbered by counting panels would land on keys 1, 2, 3 instead
  // of 3, 5, 8.
  for (int key : {3, 5, 8}) {
    p.insert();
    p.fieldByName("KEY").setAsInteger(key);
    p.post();
  }
  ASSERT_TRUE(p.findKey(KeyValue(8.0)));
  addOffset(rig.form, 9, 9);
  ASSERT_TRUE(p.findKey(KeyValue(3.0)));
  addOffset(rig.form, 0.5, 0.5);
  addOffset(rig.form, 2.5, 0.5);
  rig.op.expect(kDuplicate, Answer::No);
  rig.form.buildOffsets();
  // After No, the two offsets of panel 3 and the old one of panel 8 are still there.
  EXPECT_EQ(allOffsets().size(), 3u);
  rig.op.expect(kDuplicate, Answer::Yes);
  rig.form.buildOffsets();
  const auto o = allOffsets();
  // Two offsets for each of three panels. Panel 8's old offset at 9 has to be replaced, not
  // joined, by the copies.
  ASSERT_EQ(o.size(), 6u);
  for (int key : {3, 5, 8}) {
    std::vector<double> xs;
    for (const auto& r : o) {
      if (r.key == key) xs.push_back(r.x1);
    }
    EXPECT_EQ(xs, (std::vector<double>{0.5, 2.5})) << key;
  }
  EXPECT_TRUE(rig.op.satisfied());
}

TEST(Offsets, BuildOffsetsWithOnePanelOrNoOffsets) {
  AlignRig rig;
  // The operator confirms first; the missing offsets are reported only after that.
  rig.op.expect(kDuplicate, Answer::Yes);
  rig.op.expect("No Offset data on the first set fiducial marks");
  rig.form.buildOffsets();
  // Shrinks the job to one panel, which leaves no target for the copies. Its own offset must be
  // neither doubled nor deleted.
  setRepeats(rig.form, 1, 1, 0, 0);
  rig.form.Table2.first();
  addOffset(rig.form, 1, 2);
  rig.op.expect(kDuplicate, Answer::Yes);
  rig.form.buildOffsets();
  const auto o = allOffsets();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].key, 1);
  EXPECT_TRUE(rig.op.satisfied());
}

TEST(Offsets, GetOffsetStoresBoardCoordinates) {
  AlignRig rig;
  rig.form.Table2.findKey(KeyValue(2.0));
  // The head over panel 2's fiducial 1 plus (0.4, 0.3): the demonstration panels lie as taught.
  rig.lookAt(7.8 + 0.4, 5.1 + 0.3);
  rig.form.getOffset();
  // The stored offset is relative to the panel's first fiducial, here (7.8, 5.1), and not a
  // machine position.
  EXPECT_NEAR(rig.form.Table5.fieldByName("X1").asFloat(), 0.4, 1e-3);
  EXPECT_NEAR(rig.form.Table5.fieldByName("Y1").asFloat(), 0.3, 1e-3);
  EXPECT_EQ(rig.form.Table5.fieldByName("KEY").asInteger(), 2);
  // Takes the head away first, so reaching the target proves that moveToOffset() really moved it.
  rig.lookAt(1, 1);
  rig.form.moveToOffset();
  double x = 0, y = 0;
  rig.ctx->motion().readAxis(1, x);
  rig.ctx->motion().readAxis(2, y);
  // The fiducial plus the offset, 7.8 + 0.4 and 5.1 + 0.3. The camera offset is then added in
  // place to get the expected head position.
  double tx = 8.2, ty = 5.4;
  rig.cycle->addCameraOffset(tx, ty);
  EXPECT_NEAR(x, tx, 1e-3);
  EXPECT_NEAR(y, ty, 1e-3);
}

TEST(Relocation, RotationAndScaleCarryBothPointsOntoTheNewOnes) {
  AlignRig rig;
  rig.form.visionOn = false;
  Table& p = rig.form.Table2;
  const auto before = panels(p);
  // Panel 1's fiducials measured again where the carrier now puts them: turned 3 degrees about
  // fiducial 1, moved, and 1% larger.
  const double a = 3 * 3.14159265358979323846 / 180, k = 1.01;
  // The expected mapping: turn by a and scale by k about (5.2, 5.1), then put that point at (5.3,
  // 5.0). Panel 1's first fiducial therefore maps exactly to (5.3, 5.0).
  auto moved = [&](double x, double y) {
    const double dx = x - 5.2, dy = y - 5.1;
    return MarkPoint{5.3 + k * (dx * std::cos(a) - dy * std::sin(a)),
                     5.0 + k * (dx * std::sin(a) + dy * std::cos(a))};
  };
  // panels() left the cursor at the end, and the old points must come from panel 1.
  p.findKey(KeyValue(1.0));
  EXPECT_FALSE(rig.form.relocateEnabled());
  const MarkPoint n2 = moved(7.4, 7.9);
  rig.lookAt(n2.x, n2.y);
  rig.form.relocateGet(1);
  // The state gathers one bit for each point, 1 for the first and 2 for the second, so they may be
  // measured in either order and 3 means both are present.
  EXPECT_EQ(rig.form.relocateState, 2);
  rig.lookAt(5.3, 5.0);
  rig.form.relocateGet(0);
  EXPECT_TRUE(rig.form.relocateEnabled());
  EXPECT_EQ(relocationText(rig.form.relocateNew[0].x), "5.3000");
  rig.form.relocateFiducials();
  EXPECT_FALSE(rig.form.relocateEnabled());
  // The cosine term is 1.01 * cos 3°, about 1.0086. Beyond the arccosine's range the text shows
  // the limit 1 instead of an angle.
  EXPECT_EQ(rig.form.relocateAngle, "1.0000");  // scaled: c above 1
  const auto after = panels(p);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // The mapping found on panel 1 applies to every panel, so the others are compared with the
    // same formula.
    const MarkPoint f1 = moved(before[i].x1, before[i].y1);
    const MarkPoint f2 = moved(before[i].x2, before[i].y2);
    EXPECT_NEAR(after[i].x1, f1.x, 1e-3);
    EXPECT_NEAR(after[i].y1, f1.y, 1e-3);
    EXPECT_NEAR(after[i].x2, f2.x, 1e-3);
    EXPECT_NEAR(after[i].y2, f2.y, 1e-3);
  }
}

TEST(Relocation, IdenticalOldPointsChangeNothing) {
  AlignRig rig;
  // The state and the points are set directly, because measuring could not easily give two
  // identical old points.
  rig.form.relocateState = 3;
  rig.form.relocateOld = {MarkPoint{1, 1}, MarkPoint{1, 1}};
  rig.form.relocateNew = {MarkPoint{2, 2}, MarkPoint{3, 3}};
  const auto before = panels(rig.form.Table2);
  rig.form.relocateFiducials();
  // The points count as used even though nothing moved: both must be measured again before another
  // relocation.
  EXPECT_FALSE(rig.form.relocateEnabled());
  const auto after = panels(rig.form.Table2);
  EXPECT_EQ(after[0].x1, before[0].x1);
  EXPECT_EQ(after[1].y2, before[1].y2);
}

TEST(Relocation, AngleShownWithinTheArccosineRange) {
  AlignRig rig;
  struct Case {
    MarkPoint n2;
    const char* shown;
  };
  // Old points (0, 0) and (1, 0); new point 1 at (0, 0).
  const Case cases[] = {{{1, 0}, "0.0000"},      // unchanged
                        {{0, 1}, "90.0000"},     // quarter turn
                        {{-2, 0}, "-1.0000"},    // half turn and twice the size
                        {{-1, 0}, "180.0000"}};  // half turn
  for (const Case& c : cases) {
    // A relocation clears the state, so every case has to set it again.
    rig.form.relocateState = 3;
    // Both second points are negated. This turns the old and the new line by the same half turn,
    // so the angle and the scale between them stay those of the listed case.
    rig.form.relocateOld = {MarkPoint{0, 0}, MarkPoint{-1, 0}};
    rig.form.relocateNew = {MarkPoint{0, 0}, MarkPoint{-c.n2.x, -c.n2.y}};
    rig.form.relocateFiducials();
    // The cosine term is the new X over the old length of 1: 0 gives 90 degrees and -1 gives 180,
    // while -2 is out of range and shows the limit -1.
    EXPECT_EQ(rig.form.relocateAngle, c.shown);
  }
}

}  // namespace
}  // namespace setup
