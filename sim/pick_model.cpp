/*
 * Simulates what the head does with parts and nozzles, judging by the card's outputs and the
 * head's position. Edges of the vacuum and blow bits arrive in onOutputs, which picks through
 * tryPick and holdLocked or lets go through releaseLocked; the start of a move arrives in
 * onMoveStart, which drops parts due to be lost and exchanges nozzles with the pockets. Lanes,
 * pockets, loose parts and the held part share mutex_, and methods ending in Locked expect it to
 * be held. After a change the show methods pass the new state to the scene and, if there is one,
 * the laser sensor.
 */
#include "sim/pick_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/laser_sensor_device.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint8_t kVacuum1 = 0x20;  // port B
constexpr uint8_t kBlow1 = 0x40;    // port A
// How close the head must come to a pocket to take or leave a nozzle there.
constexpr double kPocketReach = 0.02;
// Leaving a nozzle allows this wider reach; taking one needs kPocketReach.
constexpr double kPocketSlideReach = 0.06;
// A slide into a pocket starts at least this far from it.
constexpr double kSlideStart = 0.3;
// Height tolerance at a pocket: a nozzle is taken at or below the pocket's z plus this, and left
// within this much either side of it.
constexpr double kPocketDepth = 0.01;

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// Positive angles turn counterclockwise: (1, 0) by 90 degrees becomes (0, 1).
Point rotate(Point p, double degrees) {
  const double a = radians(degrees);
  return {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)};
}

double distance(Point a, double x, double y) {
  return std::hypot(a.x - x, a.y - y);
}

// True when the whole name is a number from 11 to 20: "15" is, "15A" is not, as stoi stops before
// its end. A name that is no number makes stoi throw and counts as sensed.
bool unsensedNozzle(const std::string& nozzle) {
  try {
    size_t used = 0;
    const int n = std::stoi(nozzle, &used);
    return used == nozzle.size() && n >= 11 && n <= 20;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

PickModel::PickModel(Machine& machine) : machine_(machine) {
  // The card asks this for its vacuum input, so the answer follows the part held at that moment.
  machine_.ioCard().setVacuumModel([this](uint8_t, uint8_t b) { return vacuumSensed(b); });
  machine_.ioCard().onOutputs(
      [this](uint8_t oa, uint8_t ob, uint8_t na, uint8_t nb) { onOutputs(oa, ob, na, nb); });
  machine_.motionBoard().onMoveStart([this](const std::array<double, 4>& at) { onMoveStart(at); });
  if (LaserSensorDevice* laser = machine_.laserSensor()) {
    laser->followHead([this] {
      const auto at = headNow();
      return std::array<double, 2>{at[2], at[3]};
    });
    laser->followTZero([this] {
      const MotionBoard::AxisView t = machine_.motionBoard().axis(4);
      return t.units - t.actualUnits;
    });
  }
  // Show the starting state, so that the laser and the scene agree with the model before the first
  // event.
  std::lock_guard lock(mutex_);
  showNozzleLocked();
  showHeldLocked();
}

PickModel::~PickModel() {
  if (LaserSensorDevice* laser = machine_.laserSensor()) laser->followHead({});
  machine_.motionBoard().onMoveStart({});
  machine_.ioCard().onOutputs({});
  machine_.ioCard().setVacuumModel({});
}

// The held and loose parts refer to lanes by index, so they must go together with the lanes. The
// callbacks and the event hook stay in place.
void PickModel::reset() {
  std::lock_guard lock(mutex_);
  lanes_.clear();
  misses_.clear();
  pockets_.clear();
  nozzle_.clear();
  held_.reset();
  loseIn_ = 0;
  loseAfterPick_ = 0;
  releases_.clear();
  loose_.clear();
  picks_ = 0;
  lastRest_.reset();
  runout_ = {};
  showNozzleLocked();
  showHeldLocked();
  showLanesLocked();
}

int PickModel::addLane(const PickLane& lane) {
  std::lock_guard lock(mutex_);
  lanes_.push_back(lane);
  // misses_ runs parallel to lanes_; the index returned serves for both and stays valid until
  // reset.
  misses_.push_back(0);
  showLanesLocked();
  return int(lanes_.size()) - 1;
}

// Makes one single-part lane per pocket, column by column, so a pocket's lane is first + col *
// rows + row: in a tray of two rows, column 1, row 0 is first + 2. The lock is taken for each
// lane, so that numbering needs no other lane to be added meanwhile. An empty tray gives -1.
int PickModel::addTray(const PickLane& pocketOne, int cols, int rows, Point pitch) {
  int first = -1;
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      PickLane p = pocketOne;
      p.pick = {pocketOne.pick.x + c * pitch.x, pocketOne.pick.y + r * pitch.y};
      p.parts = 1;
      const int n = addLane(p);
      if (first < 0) first = n;
    }
  }
  return first;
}

// Numbers its lanes as addTray does, but the tray places the pockets, and its angle is added to
// the part's own. The recess is set too, which makes the pockets visible on the table.
int PickModel::addTurnedTray(const PickLane& pocketOne, int cols, int rows,
                             const TrayGeometry& tray) {
  int first = -1;
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      PickLane p = pocketOne;
      p.pick = tray.centre(c, r);
      p.angle = pocketOne.angle + tray.angle;
      p.recess = tray.pocket;
      p.recessAngle = tray.angle;
      p.parts = 1;
      const int n = addLane(p);
      if (first < 0) first = n;
    }
  }
  return first;
}

namespace {
// Turns an offset in the tray's own axes by the tray's angle and adds it to the first pocket's
// centre.
Point turned(const TrayGeometry& t, double dx, double dy) {
  const double a = t.angle * std::numbers::pi / 180;
  return {t.first.x + std::cos(a) * dx - std::sin(a) * dy,
          t.first.y + std::sin(a) * dx + std::cos(a) * dy};
}
}  // namespace

// Rows run towards negative y. With the first pocket at (100, 50), pitch 10 and no turn, column 1,
// row 2 is at (110, 30); with the tray turned 90 degrees it is at (120, 60).
Point TrayGeometry::centre(int col, int row) const {
  return turned(*this, col * pitch.x, -row * pitch.y);
}

// Half the pocket's size is added before turning, so the corners turn with the tray.
Point TrayGeometry::corner(int col, int row, bool right, bool top) const {
  return turned(*this, col * pitch.x + (right ? 0.5 : -0.5) * pocket.x,
                -row * pitch.y + (top ? 0.5 : -0.5) * pocket.y);
}

int PickModel::partsLeft(int lane) const {
  std::lock_guard lock(mutex_);
  // An unknown lane number throws std::out_of_range here and in the other lane setters that use
  // at().
  return lanes_.at(size_t(lane)).parts;
}

void PickModel::setParts(int lane, int parts) {
  std::lock_guard lock(mutex_);
  lanes_.at(size_t(lane)).parts = parts;
  showLanesLocked();
}

void PickModel::setRunout(Point runout) {
  std::lock_guard lock(mutex_);
  runout_ = runout;
  showNozzleLocked();
}

int PickModel::addNozzlePocket(const NozzlePocket& pocket) {
  std::lock_guard lock(mutex_);
  pockets_.push_back(pocket);
  return int(pockets_.size()) - 1;
}

// One entry per pocket in the order they were added, empty for a pocket without a nozzle.
std::vector<std::string> PickModel::pocketContents() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& p : pockets_) out.push_back(p.nozzle);
  return out;
}

// Puts a nozzle on the head without taking it from a pocket; an empty name leaves the head bare.
void PickModel::setNozzleOnHead(const std::string& nozzle, double beamCentre, double diameter) {
  std::lock_guard lock(mutex_);
  nozzle_ = nozzle;
  beamCentre_ = beamCentre;
  nozzleDiameter_ = diameter;
  scanHeight_ = 1e300;
  showNozzleLocked();
}

std::string PickModel::nozzleOnHead() const {
  std::lock_guard lock(mutex_);
  return nozzle_;
}

bool PickModel::holdingPart() const {
  std::lock_guard lock(mutex_);
  return held_.has_value();
}

void PickModel::missPicks(int lane, int count) {
  std::lock_guard lock(mutex_);
  // tryPick uses up one of these for each attempt that would have succeeded; the part stays in its
  // lane.
  misses_.at(size_t(lane)) = count;
}

void PickModel::misplaceParts(int lane, Point misplace, double turn) {
  std::lock_guard lock(mutex_);
  PickLane& l = lanes_.at(size_t(lane));
  l.misplace = misplace;
  // The turn adds up over calls, while the displacement replaces the earlier one: two calls with a
  // turn of 5 leave the part at 10 degrees more.
  l.angle += turn;
  showLanesLocked();
}

// The part leaves the simulation: no release is recorded and nothing is left lying loose.
bool PickModel::takeHeldPart() {
  std::lock_guard lock(mutex_);
  if (!held_) return false;
  held_.reset();
  loseIn_ = 0;
  showHeldLocked();
  return true;
}

// Uses the first empty pocket, wherever the head stands and whichever pocket the nozzle came from.
bool PickModel::putNozzleBackByHand() {
  std::lock_guard lock(mutex_);
  if (nozzle_.empty()) return false;
  for (auto& pocket : pockets_) {
    if (!pocket.nozzle.empty()) continue;
    leaveNozzleInLocked(pocket);
    return true;
  }
  return false;
}

bool PickModel::restoreHead(const std::string& nozzle, int heldLane) {
  std::lock_guard lock(mutex_);
  if (!nozzle.empty()) {
    auto pocket = std::find_if(pockets_.begin(), pockets_.end(),
                               [&](const NozzlePocket& p) { return p.nozzle == nozzle; });
    if (pocket == pockets_.end()) return false;
    nozzle_ = pocket->nozzle;
    beamCentre_ = pocket->beamCentre;
    nozzleDiameter_ = pocket->diameter;
    scanHeight_ = pocket->scanHeight;
    pocket->nozzle.clear();
    showNozzleLocked();
  }
  // A negative lane means that no part is held.
  if (heldLane < 0) return true;
  if (size_t(heldLane) >= lanes_.size()) return false;
  const PickLane& from = lanes_[size_t(heldLane)];
  // The part hangs with its default offset and turn. The lane's stock and the pick count are not
  // touched, unlike in holdLocked.
  Held h;
  h.lane = heldLane;
  h.length = from.length;
  h.width = from.width;
  h.shapes = from.shapes;
  held_ = h;
  showHeldLocked();
  return true;
}

int PickModel::heldLane() const {
  std::lock_guard lock(mutex_);
  return held_ ? held_->lane : -1;
}

void PickModel::loseAfterPick(int moves) {
  std::lock_guard lock(mutex_);
  // Waits for the next successful pick, where holdLocked moves it to loseIn_.
  loseAfterPick_ = moves;
}

std::vector<Release> PickModel::releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

int PickModel::picks() const {
  std::lock_guard lock(mutex_);
  return picks_;
}

std::vector<LoosePart> PickModel::looseParts() const {
  std::lock_guard lock(mutex_);
  return loose_;
}

bool PickModel::takeLoosePart(size_t index) {
  std::lock_guard lock(mutex_);
  if (index >= loose_.size()) return false;
  // Later parts move down by one, so indexes from an earlier looseParts() no longer fit.
  loose_.erase(loose_.begin() + long(index));
  showLanesLocked();
  return true;
}

int PickModel::layBackLooseTargets() {
  std::lock_guard lock(mutex_);
  int laid = 0;
  // Runs backwards so that erasing does not shift the entries still to be visited. If two targets
  // of one lane lie loose, the one released last goes back and fills the lane, and the other
  // stays.
  for (size_t i = loose_.size(); i-- > 0;) {
    const int lane = loose_[i].lane;
    if (lane < 0) continue;
    PickLane& l = lanes_[size_t(lane)];
    if (l.markDiameter <= 0 || !l.returnable || l.parts >= 1) continue;
    ++l.parts;
    loose_.erase(loose_.begin() + long(i));
    ++laid;
  }
  if (laid > 0) showLanesLocked();
  return laid;
}

std::array<double, 4> PickModel::headNow() {
  std::array<double, 4> at{};
  for (int axis = 1; axis <= 4; ++axis)
    at[size_t(axis - 1)] = machine_.motionBoard().axis(axis).units;
  return at;
}

bool PickModel::vacuumSensed(uint8_t portB) const {
  std::lock_guard lock(mutex_);
  // A held part is reported only while the vacuum is on, and not with the nozzles numbered 11 to
  // 20.
  return (portB & kVacuum1) != 0 && held_ && !unsensedNozzle(nozzle_);
}

void PickModel::onOutputs(uint8_t oldA, uint8_t oldB, uint8_t newA, uint8_t newB) {
  const bool vacuumOn = (newB & kVacuum1) && !(oldB & kVacuum1);
  const bool vacuumOff = !(newB & kVacuum1) && (oldB & kVacuum1);
  const bool blowOn = (newA & kBlow1) && !(oldA & kBlow1);
  // Only edges count: writing the same vacuum and blow bits again neither picks nor releases.
  if (!vacuumOn && !vacuumOff && !blowOn) return;
  // Ask the board before taking mutex_. The board calls onMoveStart from inside its own lock, and
  // that takes mutex_, so the order has to stay board first, model second.
  const auto at = headNow();
  int picksBefore = 0;
  {
    std::lock_guard lock(mutex_);
    picksBefore = picks_;
  }
  // Picking comes before releasing: if one write turns on both vacuum and blow, a part is taken
  // and let go again at the same place.
  if (vacuumOn) tryPick(at);
  bool released = false;
  if (vacuumOff || blowOn) {
    std::lock_guard lock(mutex_);
    released = held_.has_value();
    if (held_) releaseLocked(at, false);
  }
  std::function<void(Event)> hook;
  bool picked = false;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied under the lock and called after it is released, so it may call back into
    // the model.
    hook = eventHook_;
    picked = picks_ != picksBefore;
  }
  if (hook && picked) hook(Event::Pick);
  if (hook && released) hook(Event::Release);
}

void PickModel::onEvent(std::function<void(Event)> hook) {
  std::lock_guard lock(mutex_);
  eventHook_ = std::move(hook);
}

bool PickModel::fitsNozzle(const PickLane& lane) const {
  // A lane that names no nozzles accepts any.
  if (lane.nozzles.empty()) return true;
  for (const auto& n : lane.nozzles)
    if (n == nozzle_) return true;
  return false;
}

// Index of the nearest loose part that the tip can take, or -1. At equal distance the part
// released earlier wins. The caller holds mutex_.
int PickModel::looseUnderTip(Point tip, double z) const {
  int best = -1;
  double bestDistance = 0;
  for (size_t i = 0; i < loose_.size(); ++i) {
    const LoosePart& part = loose_[i];
    // The index is valid because releaseLocked lays down only parts that came from a lane.
    const PickLane& lane = lanes_[size_t(part.lane)];
    // The tip must land on the part: on a target's face, or within the narrower half of a body.
    const double reach = lane.markDiameter > 0
                             ? lane.markDiameter / 2
                             : std::max(kPickReach, std::min(lane.length, lane.width) / 2);
    const double d = distance(part.centre, tip.x, tip.y);
    if (d > reach || std::fabs(z - part.z) > kPickReach || !fitsNozzle(lane)) continue;
    if (best < 0 || d < bestDistance) {
      best = int(i);
      bestDistance = d;
    }
  }
  return best;
}

void PickModel::holdLocked(int lane, Point centre, double angle, const std::array<double, 4>& at) {
  const PickLane& from = lanes_[size_t(lane)];
  ++picks_;
  Held h;
  h.lane = lane;
  // The offset is kept in the head's own axes, so it turns with the head until releaseLocked turns
  // it back. With the head at (10, 10) turned 90 degrees and the part at (10, 11), it is (1, 0);
  // released at (50, 50) with no turn, the part lies at (51, 50).
  h.offset = rotate({centre.x - at[0], centre.y - at[1]}, -at[3]);
  h.turn = angle - at[3];
  h.length = from.length;
  h.width = from.width;
  h.shapes = from.shapes;
  held_ = h;
  // The loss is armed for this part alone; clearing loseAfterPick_ spares the next one.
  loseIn_ = loseAfterPick_;
  loseAfterPick_ = 0;
  showHeldLocked();
  showLanesLocked();
}

void PickModel::tryPick(const std::array<double, 4>& at) {
  std::lock_guard lock(mutex_);
  // A head already holding a part, or without a nozzle, picks nothing.
  if (held_ || nozzle_.empty()) return;
  // The runout turns with the head, so where the tip lands depends on the fourth axis.
  const Point r = rotate(runout_, at[3]);
  const Point tip{at[0] + r.x, at[1] + r.y};
  // A part lying loose where the tip comes down is what the nozzle meets first.
  if (const int k = looseUnderTip(tip, at[2]); k >= 0) {
    // Copied, because the erase below destroys the entry.
    const LoosePart part = loose_[size_t(k)];
    loose_.erase(loose_.begin() + k);
    holdLocked(part.lane, part.centre, part.angle, at);
    return;
  }
  for (size_t i = 0; i < lanes_.size(); ++i) {
    PickLane& lane = lanes_[i];
    const Point centre{lane.pick.x + lane.misplace.x, lane.pick.y + lane.misplace.y};
    // A target is taken only where the tip lands on its face; a part near its pick point.
    if (lane.markDiameter > 0) {
      // Targets are measured from where they really lie, misplacement included; parts from the
      // lane's nominal pick point, so a misplaced part is still picked, but off centre.
      if (distance(centre, tip.x, tip.y) > lane.markDiameter / 2) continue;
    } else if (distance(lane.pick, tip.x, tip.y) > kPickReach) {
      continue;
    }
    if (std::fabs(at[2] - lane.z) > kPickReach) continue;
    if (lane.parts < 1) continue;
    if (!fitsNozzle(lane)) continue;
    // A planned miss ends the attempt, so no later lane within reach can supply a part instead.
    if (misses_[i] > 0) {
      --misses_[i];
      return;
    }
    // Take the part off the lane first, since holdLocked redraws the lanes.
    --lane.parts;
    holdLocked(int(i), centre, lane.angle, at);
    return;
  }
}

// Needs a held part. Works out where it lies from the head's position and the offset stored by
// holdLocked, then records the release.
void PickModel::releaseLocked(const std::array<double, 4>& at, bool lost) {
  Release r;
  r.head = at;
  const Point o = rotate(held_->offset, at[3]);
  r.partCentre = {at[0] + o.x, at[1] + o.y};
  r.partAngle = at[3] + held_->turn;
  r.lane = held_->lane;
  r.lost = lost;
  releases_.push_back(r);
  // A lost part appears only in releases_; it neither returns to its lane nor lies loose.
  if (!lost && r.lane >= 0) {
    PickLane& lane = lanes_[size_t(r.lane)];
    // Put down close enough to its empty lane, a returnable part fills it again, at the place and
    // angle where it really landed. Otherwise it lies loose at the head's present height.
    if (lane.returnable && lane.parts < 1 &&
        distance(lane.pick, r.partCentre.x, r.partCentre.y) <= kReturnReach) {
      ++lane.parts;
      lane.misplace = {r.partCentre.x - lane.pick.x, r.partCentre.y - lane.pick.y};
      lane.angle = r.partAngle;
    } else {
      loose_.push_back({r.partCentre, r.partAngle, at[2], r.lane});
    }
  }
  held_.reset();
  loseIn_ = 0;
  showHeldLocked();
  showLanesLocked();
}

// Runs as a move begins, with the place where the head has been standing, so a nozzle changes
// hands when the head sets off from the pocket. lastRest_ keeps the place where the previous move
// began.
void PickModel::onMoveStart(const std::array<double, 4>& at) {
  std::lock_guard lock(mutex_);
  // With loseIn_ at 2, the first move start after the pick lowers it to 1 and the second drops the
  // part.
  if (held_ && loseIn_ > 0 && --loseIn_ == 0) releaseLocked(at, true);
  const std::optional<std::array<double, 4>> before = lastRest_;
  lastRest_ = at;
  for (auto& pocket : pockets_) {
    const double d = distance(pocket.position, at[0], at[1]);
    if (nozzle_.empty() && !pocket.nozzle.empty() && d <= kPocketReach &&
        at[2] <= pocket.z + kPocketDepth) {
      nozzle_ = pocket.nozzle;
      beamCentre_ = pocket.beamCentre;
      nozzleDiameter_ = pocket.diameter;
      scanHeight_ = pocket.scanHeight;
      pocket.nozzle.clear();
      showNozzleLocked();
      // At most one exchange per move start: going on could leave the nozzle just taken in another
      // pocket.
      return;
    }
    // A nozzle is left only if the previous move began well to the side. One just taken is
    // therefore not put straight back when the head next sets off from above the same pocket.
    // Without an earlier move start this is false.
    const bool slidIn =
        before && distance(pocket.position, (*before)[0], (*before)[1]) >= kSlideStart;
    if (!nozzle_.empty() && pocket.nozzle.empty() && d <= kPocketSlideReach &&
        std::fabs(at[2] - pocket.z) <= kPocketDepth && slidIn) {
      leaveNozzleInLocked(pocket);
      return;
    }
  }
}

void PickModel::showHeldLocked() {
  if (LaserSensorDevice* laser = machine_.laserSensor()) {
    PartInBeam p;
    if (held_) {
      // The beam's coordinate runs against the head's axes.
      p = {.present = true,
           .offsetX = -held_->offset.x,
           .offsetY = -held_->offset.y,
           .angle = held_->turn,
           .width = held_->width,
           .length = held_->length};
    }
    // With no part held, p keeps its defaults and replaces the part shown before.
    laser->setPart(p);
  }
  // A part without shapes is still measured by the laser but does not appear in the scene.
  if (held_ && !held_->shapes.empty()) {
    PartOnNozzle part;
    part.offset = held_->offset;
    part.angle = held_->turn;
    part.shapes = held_->shapes;
    machine_.scene().setPart(part);
  } else {
    machine_.scene().clearPart();
  }
}

// Rebuilds the whole table picture: each recess before the part in it, and loose parts last, so
// that later shapes lie over earlier ones.
void PickModel::showLanesLocked() {
  std::vector<TableShape> shapes;
  for (const PickLane& lane : lanes_) {
    // A lane without a recess adds no shape, not even for its part.
    if (lane.recess.x <= 0 || lane.recess.y <= 0) continue;
    shapes.push_back(
        {lane.pick, lane.recess.x, lane.recess.y, lane.recessAngle, kRecessBrightness});
    // A target lying in its lane shows as its mark, below.
    if (lane.parts < 1 || lane.markDiameter > 0) continue;
    shapes.push_back({{lane.pick.x + lane.misplace.x, lane.pick.y + lane.misplace.y},
                      lane.length,
                      lane.width,
                      lane.angle,
                      kPartTopBrightness});
  }
  // Loose parts lie over whatever is under them.
  for (const LoosePart& part : loose_) {
    const PickLane& lane = lanes_[size_t(part.lane)];
    if (lane.markDiameter > 0) continue;
    shapes.push_back({part.centre, lane.length, lane.width, part.angle, kPartTopBrightness});
  }
  machine_.scene().setTableShapes(std::move(shapes));
  // Targets are added one by one below, so the old ones must go first or they would pile up with
  // each redraw.
  machine_.scene().removeMarks(MarkKind::calibrationTarget);
  auto target = [this](Point centre, double diameter) {
    machine_.scene().addMark(
        {MarkKind::calibrationTarget, centre, diameter, 220, MarkShape::round});
  };
  for (const PickLane& lane : lanes_) {
    if (lane.markDiameter <= 0 || lane.parts < 1) continue;
    target({lane.pick.x + lane.misplace.x, lane.pick.y + lane.misplace.y}, lane.markDiameter);
  }
  for (const LoosePart& part : loose_) {
    const PickLane& lane = lanes_[size_t(part.lane)];
    if (lane.markDiameter > 0) target(part.centre, lane.markDiameter);
  }
}

// The caller makes sure that the pocket is empty. The nozzle's measurements go into the pocket
// with its name, so they come back when it is next taken.
void PickModel::leaveNozzleInLocked(NozzlePocket& pocket) {
  pocket.nozzle = nozzle_;
  pocket.beamCentre = beamCentre_;
  pocket.diameter = nozzleDiameter_;
  pocket.scanHeight = scanHeight_;
  nozzle_.clear();
  showNozzleLocked();
}

void PickModel::showNozzleLocked() {
  if (nozzle_.empty()) {
    machine_.scene().setNozzleTip(std::nullopt);
  } else {
    machine_.scene().setNozzleTip(NozzleTip{.diameter = nozzleDiameter_, .runout = runout_});
  }
  // The laser is told even when the head is bare; present is then false, and the measurements are
  // left over from the last nozzle.
  if (LaserSensorDevice* laser = machine_.laserSensor()) {
    laser->setNozzle({.present = !nozzle_.empty(),
                      .centre = beamCentre_,
                      .diameter = nozzleDiameter_,
                      .scanHeight = scanHeight_,
                      .runoutX = runout_.x,
                      .runoutY = runout_.y});
  }
}

}  // namespace sim
