#pragma once
// What the two cameras of the simulated machine can see: round (or square) marks on the
// machine table for the fiducial camera, and for the component camera the part on the nozzle
// plus anything fixed in its own field of view (its reference mark). Lengths are inches,
// angles degrees, grey levels 0..255.
//
// The scene is shared between the code that sets up a test or a demonstration (marks,
// boards, the part the pick model puts on the nozzle) and the frame grabber that renders it,
// possibly on different threads: every change goes through a lock and bumps a version number,
// so the grabber re-renders only when something it shows has changed.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Point {
  double x = 0;
  double y = 0;
};

// Marks are told apart only for the convenience of whoever builds a scene (remove all reject
// marks, move the system fiducial); the renderer draws every kind the same way.
enum class MarkKind {
  systemFiducial,
  boardFiducial,
  localFiducial,
  rejectMark,
  decoy,
  fineReference,      // the component camera's own reference mark ("FP1")
  calibrationTarget,  // a target lying where it can be picked (kept by the pick model)
  other
};
// Beside round marks and square pads, the nearly round pads a board carries that a round mark
// must be told from: regular octagons and hexagons, and squares whose corners are rounded to
// three quarters of their half side.
enum class MarkShape { round, square, octagon, hexagon, roundedSquare };

struct Mark {
  MarkKind kind = MarkKind::other;
  Point position;          // machine position (fiducial camera), or for a fixed mark of the
                           // component camera its offset from the camera position in machine
                           // inches (drawn through that camera's mirrored view)
  double diameter = 0.04;  // or the side of a square mark; for an octagon, a hexagon or a
                           // rounded square, the diameter of the round mark of its area
  uint8_t brightness = 220;
  MarkShape shape = MarkShape::round;
  double angle = 0;  // degrees, counter-clockwise: how an octagon, hexagon or rounded square
                     // lies (at 0 a side faces +x)
};

// A rectangle or a disc in the part's own frame (inches, centred on the part's origin).
struct PartShape {
  enum class Kind { rectangle, disc } kind = Kind::rectangle;
  Point centre;
  double length = 0;  // along the part's X (a disc's diameter)
  double width = 0;   // along the part's Y (unused for a disc)
  double angle = 0;   // degrees, counter-clockwise, in the part's frame
  uint8_t brightness = 200;
};

// The part held by the nozzle, as the component camera sees it from below: its shapes are
// painted in order, so leads listed after the body are drawn over it.
struct PartOnNozzle {
  Point offset;      // part origin from the nozzle centre, inches, in the nozzle's frame
  double angle = 0;  // part turned about its origin on the nozzle, degrees counter-clockwise;
                     // the nozzle's own angle turns part and offset together
  std::vector<PartShape> shapes;
};

// Side of a rectangular body that a row of leads sticks out of.
enum class LeadSide { right, top, left, bottom };

struct LeadRow {
  LeadSide side = LeadSide::right;
  int count = 0;
  double pitch = 0;   // centre to centre, inches
  double length = 0;  // how far the lead sticks out of the body
  double width = 0;
};

// A body of length (X) by width (Y) with rows of leads centred along its sides, each lead a
// rectangle `length` out from the body edge; with no rows, a plain body (give it a bright
// brightness to show a chip's body as one blob).
PartOnNozzle makeLeadedPart(double length, double width, const std::vector<LeadRow>& rows,
                            uint8_t bodyBrightness = 60, uint8_t leadBrightness = 230);
// A two-terminal chip along its X: a dark body of length by width whose two ends, each
// `terminal` long, are bright metal.
PartOnNozzle makeTwoTerminalPart(double length, double width, double terminal,
                                 uint8_t bodyBrightness = 60, uint8_t terminalBrightness = 230);
// Where a row of the lead table (1 top, 2 right, 3 bottom, 4 left, as the component camera
// shows the part at angle 0) lies in the part's own frame: the camera looks from below, so
// row 1 is the part's -Y side and row 3 its +Y side. 0 rows give LeadSide::right.
LeadSide leadSideOfRow(int row);
// The component camera's reference mark "FP1": a bright disc fixed in its view, `position`
// inches from the camera position in machine axes.
Mark fineReferenceMark(Point position, double diameter = 0.03, uint8_t brightness = 230);
// A plate of cols x rows discs on a square pitch centred on the part origin: the dot-grid
// calibration target shown to the component camera.
PartOnNozzle makeDotPlate(int cols, int rows, double pitch, double dotDiameter,
                          uint8_t plateBrightness = 30, uint8_t dotBrightness = 230);

// A turned rectangle lying on the machine table, as the fiducial camera sees it from above: a
// feeder lane's or tray pocket's recess, or the part lying in it.
struct TableShape {
  Point centre;       // machine position, inches
  double length = 0;  // along the shape's own X
  double width = 0;
  double angle = 0;  // degrees, counter-clockwise in the machine
  uint8_t brightness = 200;
};

struct SceneLook {
  uint8_t tableBrightness = 40;      // what the fiducial camera sees between marks
  uint8_t componentBackground = 10;  // the component camera looking up into the dark
  double noiseSigma = 0;             // grey levels, Gaussian, added to every pixel
  uint32_t noiseSeed = 1;
  // Uneven light: it falls off by `lightFalloff` (a fraction of the grey level) every 100
  // pixels along +x from the image centre, as a lamp to one side gives it; and a shadow (the
  // head's or a tall part's) takes `shadowDepth` (a fraction) of the light from every pixel
  // right of the straight edge through pixel (shadowX, 240) turned `shadowAngle` degrees from
  // the image's columns. Both act on everything the camera sees, background and marks alike.
  double lightFalloff = 0;
  double shadowDepth = 0;
  double shadowX = 320;
  double shadowAngle = 0;
  double nozzleTipDiameter = 0;  // drawn under the part when non-zero
  uint8_t nozzleTipBrightness = 120;
};

// The tip of the nozzle on the head as the component camera sees it from below: a bright
// disc, `runout` off the T axis at T 0, turning with T.
struct NozzleTip {
  double diameter = 0.04;
  uint8_t brightness = 200;
  Point runout;
};

// A consistent copy of the scene for one render.
struct SceneSnapshot {
  std::vector<TableShape> tableShapes;  // painted in order, under the marks
  std::vector<Mark> marks;
  std::vector<Mark> componentMarks;
  std::optional<NozzleTip> nozzleTip;  // drawn under the part
  std::optional<PartOnNozzle> part;
  SceneLook look;
  uint64_t version = 0;
};

class Scene {
 public:
  void addMark(const Mark& mark);
  void removeMarks(MarkKind kind);
  void clearMarks();
  // Marks fixed in the component camera's view (its reference mark).
  void addComponentMark(const Mark& mark);
  void clearComponentMarks();
  // What lies in the feeders, replaced as a whole by whoever keeps it (the pick model).
  void setTableShapes(std::vector<TableShape> shapes);
  // The nozzle the head carries; none: the head carries no nozzle.
  void setNozzleTip(std::optional<NozzleTip> tip);
  void setPart(const PartOnNozzle& part);
  void clearPart();
  bool hasPart() const;
  void setLook(const SceneLook& look);

  SceneSnapshot snapshot() const;
  uint64_t version() const;

 private:
  mutable std::mutex mutex_;
  SceneSnapshot state_;
};

}  // namespace sim
