/*
 * Carries points between a job's board frame and the machine axes. The alignment row yields the
 * board and design angles, held in the shared alignArray; each panel's measured fiducials then
 * give an origin and a turn against that design angle. Point conversions rebuild this transform
 * from the tables on each call, while the per-record path keeps it in Tpp until the panel key
 * changes. That path uses the design angle already in alignArray, so CoordArray has to run first.
 */
#include "machine/run/board_transform.h"

#include <cmath>

namespace machine {

TalignArray alignArray;

double lineAngle(double dx, double dy) {
  return dx == 0 ? 0.0 : std::atan(dy / dx);
}

double directionAngle(double dx, double dy) {
  return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
}

// boardAngle must be set first, since the design angle and the sine and cosine are derived from
// it.
void computeAlignAngles(TalignArray& a) {
  a.boardAngle = lineAngle(a.BA2X - a.BA1X, a.BA2Y - a.BA1Y);
  a.designAngle = directionAngle(a.GF2X - a.GF1X, a.GF2Y - a.GF1Y) - a.boardAngle;
  a.sinBoard = std::sin(-a.boardAngle);
  a.cosBoard = std::cos(-a.boardAngle);
}

Point translateToBoard(const TalignArray& a, Point p) {
  const double dx = p.x - a.GF1X, dy = p.y - a.GF1Y;
  // Turns by -boardAngle: at 45 degrees an offset of (1, 1) becomes (1.414, 0), a point on the
  // board's X axis.
  return {dx * a.cosBoard - dy * a.sinBoard, dx * a.sinBoard + dy * a.cosBoard};
}

PanelTransform panelTransformOf(const PanelFiducials& f, double designAngle) {
  PanelTransform t;
  t.x0 = f.X1;
  t.y0 = f.Y1;
  // Taught at 89.5 degrees and measured at 90.5 gives -1 degree; toMachine turns points by the
  // opposite sign, so they follow the board's +1.
  t.angle = designAngle - directionAngle(f.X2 - f.X1, f.Y2 - f.Y1);
  t.sin = std::sin(t.angle);
  t.cos = std::cos(t.angle);
  return t;
}

Point toMachine(const PanelTransform& t, Point b) {
  return {t.x0 + b.x * t.cos + b.y * t.sin, t.y0 - b.x * t.sin + b.y * t.cos};
}

Point toBoard(const PanelTransform& t, Point m) {
  const double dx = m.x - t.x0, dy = m.y - t.y0;
  // The transposed rotation of toMachine, an exact inverse only while sin and cos belong to the
  // same angle.
  return {dx * t.cos - dy * t.sin, dx * t.sin + dy * t.cos};
}

// --- the alignment window's tables ---------------------------------------------------------

AlignmentTables::AlignmentTables() {
  Table1.setDatabaseName("work");
  Table1.setTableName("align.DBF");
  Table1.setTag(0);
  Table2.setDatabaseName("work");
  Table2.setTableName("PANEL.DBF");
  Table2.setIndexName("KEY");
  Table2.setTag(0);
  Table3.setDatabaseName("work");
  Table3.setTableName("FIDTYPES.DBF");
  Table3.setIndexName("OBJ_REF");
  Table3.setTag(2);
  Table5.setDatabaseName("work");
  Table5.setTableName("offset.dbf");
  Table5.setIndexName("KEY");
  Table5.setTag(0);
  // Ties the offset rows to the current panel row through KEY, so moving Table2 also changes which
  // offsets Table5 shows.
  DataSource2.setTable(&Table2);
  Table5.setMasterSource(&DataSource2);
  Table5.setMasterFields("KEY");
}

void AlignmentTables::open() {
  for (auto* t : {&Table1, &Table2, &Table3, &Table5}) {
    if (!t->active()) t->open();
  }
}

int AlignmentTables::CoordArray() {
  // Starts from defaults, so an empty table replaces the previous job's values with zero angles
  // instead of leaving them in force.
  TalignArray a;
  if (!Table1.active()) Table1.open();
  if (!Table1.isEmpty()) {
    auto v = [&](const char* name) { return Table1.fieldByName(name).asFloat(); };
    a.BA1X = v("BA1X");
    a.BA1Y = v("BA1Y");
    a.BA2X = v("BA2X");
    a.BA2Y = v("BA2Y");
    a.GF1X = v("GF1X");
    a.GF1Y = v("GF1Y");
    a.GF2X = v("GF2X");
    a.GF2Y = v("GF2Y");
  }
  computeAlignAngles(a);
  alignArray = a;
  return 0;
}

bool AlignmentTables::translated() {
  if (!Table1.active()) Table1.open();
  return !Table1.isEmpty() && Table1.fieldByName("TRANSLATED").asBoolean();
}

PanelFiducials AlignmentTables::currentPanel() {
  if (!Table2.active()) Table2.open();
  PanelFiducials f;
  if (Table2.isEmpty()) return f;
  f.X1 = Table2.fieldByName("X1_GLOBAL").asFloat();
  f.Y1 = Table2.fieldByName("Y1_GLOBAL").asFloat();
  f.X2 = Table2.fieldByName("X2_GLOBAL").asFloat();
  f.Y2 = Table2.fieldByName("Y2_GLOBAL").asFloat();
  return f;
}

double boardThickness = 0;

namespace {
// Outcome belonging to as.lastPanelKey; the two must change together.
bool panelInForceValid = false;
}

void readBoardThickness(AlignmentTables& t) {
  if (!t.Table1.active()) t.Table1.open();
  t.Table1.first();
  boardThickness = t.Table1.isEmpty() ? 0.0 : t.Table1.fieldByName("THICKNESS").asFloat();
}

bool panelTransform(AlignmentTables& t, Tpp& pp) {
  if (!t.Table2.active()) t.Table2.open();
  if (!t.Table2.locate("KEY", double(pp.panelKey))) {
    // A failed locate still passes if the current row's KEY, read as an integer, matches;
    // emptiness is tested before the field is read.
    if (t.Table2.isEmpty() || t.Table2.fieldByName("KEY").asInteger() != pp.panelKey) return false;
  }
  const PanelTransform p = panelTransformOf(t.currentPanel(), alignArray.designAngle);
  pp.panelX0 = p.x0;
  pp.panelY0 = p.y0;
  pp.panelAngle = p.angle;
  pp.panelSin = p.sin;
  pp.panelCos = p.cos;
  return true;
}

bool transformForPanel(AlignmentTables& t, Tpp& pp, Tassembly& as, int32_t key) {
  pp.panelKey = key;
  // Keys 1, 1, 2 compute twice. Edits to a panel row go unnoticed until the key changes or the
  // transform is forgotten.
  if (key != as.lastPanelKey) {
    as.lastPanelKey = key;
    panelInForceValid = panelTransform(t, pp);
  }
  return panelInForceValid;
}

void forgetPanelTransform(Tassembly& as) {
  as.lastPanelKey = -1;
  panelInForceValid = false;
}

namespace {

PanelTransform currentTransform(AlignmentTables& t) {
  t.CoordArray();
  return panelTransformOf(t.currentPanel(), alignArray.designAngle);
}

}  // namespace

void boardToMachine(AlignmentTables& t, double& x, double& y, Tpp& pp) {
  const Point m = toMachine(currentTransform(t), {x, y});
  x = pp.placeX = m.x;
  y = pp.placeY = m.y;
}

Point offsetStep(AlignmentTables& t) {
  platform::dataset::Table& offsets = t.Table5;
  if (!offsets.active() || offsets.isEmpty()) return {0, 0};
  const double cx = offsets.fieldByName("X1").asFloat();
  const double cy = offsets.fieldByName("Y1").asFloat();
  // first() moves the shared cursor, so the caller's row is remembered and restored. With rows at
  // X1 2.0 and 3.5, the second gives a step of 1.5.
  const auto here = offsets.bookmark();
  offsets.first();
  const Point step{cx - offsets.fieldByName("X1").asFloat(), cy - offsets.fieldByName("Y1").asFloat()};
  offsets.gotoBookmark(here);
  return step;
}

void offsetBoardToMachine(AlignmentTables& t, double& x, double& y, Tpp& pp) {
  const Point step = offsetStep(t);
  // Added in board coordinates, before the transform, so the step turns with the panel.
  x += step.x;
  y += step.y;
  boardToMachine(t, x, y, pp);
}

void machineToBoard(AlignmentTables& t, double& x, double& y) {
  if (!t.translated()) return;
  const Point b = toBoard(currentTransform(t), {x, y});
  x = b.x;
  y = b.y;
}

}  // namespace machine
