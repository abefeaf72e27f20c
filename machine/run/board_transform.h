#pragma once
// Board coordinates and machine coordinates of a job, and the one transform between them that
// the run, the place table, the panel pages and the feeder and tray windows all use.
//
// Machine coordinates are inches of the X and Y axes. Board coordinates have their origin at
// global fiducial 1 as it was measured when the job was translated and their X axis along the
// line from alignment mark 1 to alignment mark 2. A panel's global fiducials (PANEL.DBF
// X1_GLOBAL .. Y2_GLOBAL) are always machine coordinates; the angle between the line through
// them and the taught one is the panel's board-angle correction.
//
// The board angle (mark 1 to mark 2) comes from the plain arctangent of a ratio, as the stored
// board frames of the jobs in the field were made with. The fiducial lines (the taught one and
// each panel's) take their direction from fiducial 1 to fiducial 2: a line near vertical that
// tips past vertical between teaching and the run must not turn the board by half a turn.

#include <string>

#include "machine/data/run_state.h"
#include "machine/motion/motion.h"  // Point
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace machine {

// The alignment row of a job (align.DBF) with the angles derived from it.
struct TalignArray {
  double BA1X = 0, BA1Y = 0, BA2X = 0, BA2Y = 0;  // alignment marks 1 and 2
  double GF1X = 0, GF1Y = 0, GF2X = 0, GF2Y = 0;  // global fiducials 1 and 2
  double boardAngle = 0;                          // radians: the line from mark 1 to mark 2
  double designAngle = 0;  // radians: the global fiducials' line against the board angle
  double sinBoard = 0;     // sin(-boardAngle)
  double cosBoard = 1;     // cos(-boardAngle)
};

// The program's alignment array, refreshed by CoordArray before every board transform.
extern TalignArray alignArray;

// atan(dy / dx), or 0 when dx is 0.
double lineAngle(double dx, double dy);
// The direction of (dx, dy), -pi..pi; 0 for no direction.
double directionAngle(double dx, double dy);
// boardAngle, designAngle and the sine and cosine of -boardAngle from the marks of `a`.
void computeAlignAngles(TalignArray& a);

// A machine point as taught, in board coordinates (the translation of a taught job).
Point translateToBoard(const TalignArray& a, Point machinePoint);

// The global fiducials of one panel, machine coordinates.
struct PanelFiducials {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// Board to machine for one panel: origin at the panel's global fiducial 1, turned by `angle`
// (radians, the design angle minus the measured angle of the panel's fiducial line).
struct PanelTransform {
  double x0 = 0, y0 = 0;
  double angle = 0;
  double sin = 0, cos = 1;
};

PanelTransform panelTransformOf(const PanelFiducials& f, double designAngle);
Point toMachine(const PanelTransform& t, Point board);
Point toBoard(const PanelTransform& t, Point machinePoint);

// The tables of the fiducial alignment window: the job's alignment row, its panels, its fiducial
// vision rows and the step offsets of the current panel. The current panel row is the panel of
// every transform made through them.
class AlignmentTables {
 public:
  static constexpr const char* kOwner = "Form8";

  AlignmentTables();
  AlignmentTables(const AlignmentTables&) = delete;
  AlignmentTables& operator=(const AlignmentTables&) = delete;

  platform::dataset::Table Table1{kOwner, "Table1"};  // align.DBF
  platform::dataset::Table Table2{kOwner, "Table2"};  // PANEL.DBF, index KEY
  platform::dataset::Table Table3{kOwner, "Table3"};  // FIDTYPES.DBF of the job, index OBJ_REF
  platform::dataset::Table Table5{kOwner, "Table5"};  // offset.dbf, the current panel's images
  platform::dataset::DataSource DataSource2{"DataSource2"};  // of Table2

  // Opens the four tables (the window's creation does so).
  void open();

  // Reads the current alignment row into alignArray and derives its angles; 0.
  int CoordArray();
  // TRANSLATED of the alignment row (False without a row).
  bool translated();
  // The global fiducials of the current panel row.
  PanelFiducials currentPanel();
};

// The job's board thickness (align.DBF THICKNESS), refreshed by readBoardThickness.
extern double boardThickness;
void readBoardThickness(AlignmentTables& t);

// The transform of panel pp.panelKey into pp (panelX0, panelY0, panelAngle, panelSin,
// panelCos) with the design angle in force, the panel row becoming current. False, with pp
// untouched, when the panel table has no such panel.
bool panelTransform(AlignmentTables& t, Tpp& pp);

// The transform in force for a record of panel `key`: computed when the key differs from
// as.lastPanelKey, else the outcome of the last computation. A panel whose transform failed
// stays failed for its records, so they are never placed with another panel's transform.
bool transformForPanel(AlignmentTables& t, Tpp& pp, Tassembly& as, int32_t key);
// Forgets the transform in force (lastPanelKey -1), at the start of every run.
void forgetPanelTransform(Tassembly& as);

// A board point to the machine with the current panel; also left in pp.placeX, pp.placeY.
void boardToMachine(AlignmentTables& t, double& x, double& y, Tpp& pp);
// The step of the current offset row from the panel's first one (0, 0 without offsets).
Point offsetStep(AlignmentTables& t);
// The same after adding the step of the current offset row from the panel's first one.
void offsetBoardToMachine(AlignmentTables& t, double& x, double& y, Tpp& pp);
// A machine point into board coordinates with the current panel; unchanged while the job is
// not translated.
void machineToBoard(AlignmentTables& t, double& x, double& y);

}  // namespace machine
