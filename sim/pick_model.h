#pragma once
// The part-on-nozzle model of the simulated machine: where parts wait to be picked (feeder
// lanes, stick feeder lanes, tray pockets), the nozzle changer's pockets, and what the head
// holds. It watches the machine only from outside, like the real mechanics:
//
// - Vacuum 1 switched on with the nozzle at a lane's pick point and depth picks that lane's
//   next part, when the lane still holds one and the nozzle on the head fits it. The part then
//   sits on the nozzle where it lay relative to the nozzle at the pick (offset and turn), and
//   the laser sensor and the component camera see it there.
// - Vacuum 1 switched off, or blow 1 switched on, releases the part where the nozzle is. Every
//   release is logged with the head's X, Y, Z and T and where the part came down. A part put
//   down stays where it came down, as on a real machine: back in its lane when it is put back
//   at the lane's pick point (lanes that take parts back), otherwise loose on the machine,
//   where the fiducial camera sees it and a later pick takes it when the tip lands on it at
//   its height. A part that falls off in travel is gone.
// - The vacuum sensor shows vacuum while vacuum 1 is on and a part closes the nozzle. Nozzles
//   11 to 20 have no sensing: the sensor never shows vacuum with them.
// - The head takes a nozzle when it comes down onto a full pocket, and leaves the nozzle it
//   carries in an empty pocket that it slides into at the pocket's height.
//
// Faults: a lane can be told to miss its next picks, and a held part can be lost at the start
// of a later move.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/scene.h"

namespace sim {

class Machine;

struct PickLane {
  Point pick;            // where the nozzle must stand to pick (machine X, Y, inches)
  double z = 0;          // pick depth (Z)
  int parts = 0;         // parts left; each pick takes one
  Point misplace;        // where the part's centre lies from the pick point (machine frame)
  double angle = 0;      // the part's angle in the lane (machine degrees)
  double length = 0.08;  // body size, as the laser sees it
  double width = 0.05;
  std::vector<std::string> nozzles;  // nozzles that can pick it; empty = any
  std::vector<PartShape> shapes;     // what the component camera sees, in the part's frame
  // A calibration target: while it lies in the lane the fiducial camera sees it as a round
  // mark of this diameter (0: not seen from above), and a pick takes it only where the tip
  // lands on that face. Put down again within kReturnReach of the pick point, a returnable
  // part lies in its lane for the next pick.
  double markDiameter = 0;
  bool returnable = false;
  // What the fiducial camera sees of the lane from above: its recess, `recess` long (along
  // `recessAngle`) and wide, centred on the pick point, and the body of the part lying in it
  // while it holds one. A lane without a recess is not drawn.
  Point recess{};
  double recessAngle = 0;
};

// Grey levels of a drawn lane: the recess darker than the table, the part brighter.
inline constexpr uint8_t kRecessBrightness = 12;
inline constexpr uint8_t kPartTopBrightness = 170;

// A tray laid on the machine: pocket (1, 1) centred at `first`, columns `pitch.x` apart along
// the tray's X, rows `pitch.y` apart going down its Y, the whole turned `angle` degrees
// counter-clockwise about `first`; each pocket `pocket` wide and high.
struct TrayGeometry {
  Point first;
  Point pitch;
  double angle = 0;
  Point pocket{0.4, 0.4};
  // Columns and rows counted from 0.
  Point centre(int col, int row) const;
  // A corner of a pocket: `right` and `top` pick the side.
  Point corner(int col, int row, bool right, bool top) const;
};

struct NozzlePocket {
  std::string nozzle;  // the nozzle it holds; empty = an empty pocket
  Point position;
  double z = 0;
  double beamCentre = 0;  // where the laser beam sees this nozzle's axis
  double diameter = 0.04;
  double scanHeight = 1e300;  // head Z at which its tip reaches the beam (its length)
};

struct Release {
  std::array<double, 4> head{};  // X, Y, Z, T at the release
  Point partCentre;              // where the part came down (machine frame)
  double partAngle = 0;          // its angle: head T plus its turn on the nozzle
  int lane = -1;
  bool lost = false;  // fell off in travel
};

// A part put down away from any lane that takes it back: where it lies, and the lane it came
// from (its body, its faces and the nozzles that fit it).
struct LoosePart {
  Point centre;
  double angle = 0;
  double z = 0;  // the head's Z when it was put down: where a nozzle meets it again
  int lane = -1;
};

class PickModel {
 public:
  // Installs itself on the machine's I/O card, motion board and (when fitted) laser sensor.
  explicit PickModel(Machine& machine);
  ~PickModel();
  PickModel(const PickModel&) = delete;
  PickModel& operator=(const PickModel&) = delete;

  // Forgets every lane, pocket and release; the head holds nothing.
  void reset();

  int addLane(const PickLane& lane);
  // A tray: cols x rows pockets of one part each, column 1 first, `pitch` apart from `first`
  // (columns along X, rows along Y). Returns the lane number of the first pocket.
  int addTray(const PickLane& pocketOne, int cols, int rows, Point pitch);
  // A tray turned as `tray` says: pocket index row + rows x column is lane first + index; each
  // pocket drawn as a recess of the tray's pocket size.
  int addTurnedTray(const PickLane& pocketOne, int cols, int rows, const TrayGeometry& tray);
  int partsLeft(int lane) const;
  void setParts(int lane, int parts);

  int addNozzlePocket(const NozzlePocket& pocket);
  // The nozzle each pocket holds now (empty when none).
  std::vector<std::string> pocketContents() const;
  void setNozzleOnHead(const std::string& nozzle, double beamCentre, double diameter = 0.04);
  std::string nozzleOnHead() const;

  // The nozzle tip's offset from the T axis at T 0 (runout): the tip turns about the axis with
  // T. A part is picked where it lies relative to the axis, so runout only moves what the tip
  // reaches.
  void setRunout(Point runout);

  bool holdingPart() const;
  // The next `count` picks from `lane` find nothing.
  void missPicks(int lane, int count);
  // From now on the parts of `lane` lie `misplace` off its pick point, turned `turn` degrees
  // from the lane's angle.
  void misplaceParts(int lane, Point misplace, double turn = 0);
  // The operator takes the part off the nozzle by hand (it is not released anywhere); false
  // when the head held none.
  bool takeHeldPart();
  // The operator takes the nozzle off the head by hand and puts it into the first empty pocket;
  // false when the head carries none or no pocket is empty.
  bool putNozzleBackByHand();
  // The head as another copy of this machine left it (a program killed on a machine that a test
  // rebuilds): nozzle `nozzle` taken from its pocket onto the head (none when empty), and, when
  // `heldLane` is a lane, a part of that lane on it, centred and unturned (the lane's count is
  // left alone). False when no pocket holds the nozzle or the lane does not exist.
  bool restoreHead(const std::string& nozzle, int heldLane);
  // The lane the held part came from; -1 when none is held.
  int heldLane() const;
  // The next part picked drops off at the start of the `moves`th move after its pick (1 = the
  // first).
  void loseAfterPick(int moves);

  std::vector<Release> releases() const;
  int picks() const;
  std::vector<LoosePart> looseParts() const;
  // The operator takes loose part `index` (of looseParts()) off the machine by hand; false when
  // there is none.
  bool takeLoosePart(size_t index);
  // The operator lays every calibration target lying loose (a part of a lane that is seen from
  // above as a mark and takes its part back) back in its empty lane by hand, where the lane
  // held it; returns how many.
  int layBackLooseTargets();

  // Called after every pick that took a part and every release of a held part (not one lost
  // in travel), outside the model's lock: a test acts at those moments of a run.
  enum class Event { Pick, Release };
  void onEvent(std::function<void(Event)> hook);

  // Tolerances of a pick: how far off the nozzle may stand.
  static constexpr double kPickReach = 0.02;
  static constexpr double kReturnReach = 0.1;

 private:
  struct Held {
    int lane = -1;
    Point offset;  // part centre from the nozzle axis, in the nozzle's frame
    double turn = 0;
    double length = 0, width = 0;
    std::vector<PartShape> shapes;
  };
  void onOutputs(uint8_t oldA, uint8_t oldB, uint8_t newA, uint8_t newB);
  void onMoveStart(const std::array<double, 4>& at);
  std::array<double, 4> headNow();
  void tryPick(const std::array<double, 4>& at);
  void releaseLocked(const std::array<double, 4>& at, bool lost);
  void showHeldLocked();
  void showNozzleLocked();
  // The nozzle on the head lies in `pocket` from now on; the head holds none.
  void leaveNozzleInLocked(NozzlePocket& pocket);
  void showLanesLocked();
  bool vacuumSensed(uint8_t portB) const;
  bool fitsNozzle(const PickLane& lane) const;
  // Where the tip stands, a loose part it lands on (nearest first); -1 when none.
  int looseUnderTip(Point tip, double z) const;
  void holdLocked(int lane, Point centre, double angle, const std::array<double, 4>& at);

  Machine& machine_;
  mutable std::mutex mutex_;
  std::vector<PickLane> lanes_;
  std::vector<int> misses_;
  std::vector<NozzlePocket> pockets_;
  std::string nozzle_;
  double beamCentre_ = 0;
  double nozzleDiameter_ = 0.04;
  double scanHeight_ = 1e300;
  std::optional<Held> held_;
  int loseIn_ = 0;
  int loseAfterPick_ = 0;
  std::vector<Release> releases_;
  std::vector<LoosePart> loose_;
  int picks_ = 0;
  std::optional<std::array<double, 4>> lastRest_;
  Point runout_;
  std::function<void(Event)> eventHook_;
};

}  // namespace sim
