/*
 * Measures nozzles with the laser sensor and locates the pockets of the nozzle changer, storing
 * both in the nozzle table. NozzleLaserCalibration works on the cursor's current row: it lowers
 * the nozzle until the beam sees its tip, then turns it through four angles to find its centre.
 * The centre search descends to the stored height, so the height has to be found first. Stored
 * laser values are copied to the run state as well, where the pick and place code reads them.
 * NozzleLocator fills a grid with pocket positions as the camera sees them, and done() converts
 * them to head positions when it saves.
 */
#include "setup/camera_calibration/nozzle_calibration.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "machine/data/settings.h"
#include "machine/devices/laser_sensor.h"
#include "machine/devices/motion_board.h"
#include "machine/devices/motion_lock.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/run/vision_link.h"
#include "platform/dbase/engine_services.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"

namespace setup {

// While true, ask() answers Yes without showing its question. nozzleEdge and nozzleCenter set it
// through AutoAnswers.
bool laserCalAuto = false;

namespace {

// Z gets more negative on the way down. A search that passes this depth without a good reading
// reports that there is no nozzle.
constexpr double kLowestSearch = -0.7;
constexpr const char* kCaption = "Laser Calibration";

std::string fixed(double v, int decimals) {
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

// Clears a flag on every way out.
struct AutoAnswers {
  AutoAnswers() { laserCalAuto = true; }
  // Sets false rather than the earlier value, so these objects must not be nested: the inner one
  // would end the outer one's automatic answers.
  ~AutoAnswers() { laserCalAuto = false; }
};

}  // namespace

double nozzleCentreFromReadings(const std::array<double, 4>& r) {
  if (std::fabs(r[2] - r[0]) >= std::fabs(r[3] - r[1])) return (r[0] + r[2]) / 2;
  return (r[1] + r[3]) / 2;
}

NozzleLaserCalibration::NozzleLaserCalibration(machine::MachineContext& machine,
                                               platform::dbase::Cursor& nozzles,
                                               machine::PickPlaceCycle& cycle, machine::Tpp& pp)
    : m_(machine), nozzles_(nozzles), cycle_(cycle), pp_(pp) {}

bool NozzleLaserCalibration::ask(const std::string& question, bool noIsDefault) {
  (void)noIsDefault;
  if (laserCalAuto) return true;
  return m_.ui().messageBox(platform::hw::BoxKind::Confirmation, question, kCaption,
                            platform::hw::Buttons::YesNo) == platform::hw::Answer::Yes;
}

double NozzleLaserCalibration::headZ() {
  double z = 0;
  m_.motion().readAxis(machine::kAxisZ, z);
  return z;
}

void NozzleLaserCalibration::pump() {
  if (statusChanged) statusChanged();
  m_.ui().processMessages();
}

// Two results: the returned code is nonzero when the scan itself failed, and `status` is written
// only when it is 0. The callers take a status of 1 as a good reading.
int NozzleLaserCalibration::measure(int& status) {
  const int code = m_.laserSensor().laserMeasure(14);
  if (code != 0) return code;
  status = m_.laserSensor().laserReadResult(0);
  return 0;
}

void NozzleLaserCalibration::velocityZ(double velocity) {
  machine::MotionLayer& motion = m_.motion();
  // Held from selecting the axis to applying the profile, so that other code taking this lock
  // can't select another axis in between.
  std::lock_guard guard(machine::motionLock);
  motion.selectAxis(machine::kAxisZ);
  // Velocity mode takes the direction from the acceleration's sign: negative goes down.
  m_.motionBoard().loadVelocityProfile(motion.axisTable().velToCounts(machine::kAxisZ, velocity),
                                       -motion.axisTable().accToCounts(machine::kAxisZ, 50));
  m_.motionBoard().applyProfile();
}

// Lowers Z by `step` and scans, until a reading is good, and returns the Z read after that scan.
// It has to start above the edge it looks for. `phase` only marks the error message, to tell which
// search failed.
std::optional<double> NozzleLaserCalibration::stepDown(double step, int phase) {
  int status = 0;
  double z = headZ();
  while (true) {
    m_.motion().delayMs(200);
    // Read again after the wait, so each step counts from where Z really stands and not from the
    // last commanded height.
    z = headZ();
    m_.motion().Move_AXIS(machine::kAxisZ, 1000, z - step, 10, 200, 1.0);
    const int code = measure(status);
    if (code != 0) {
      m_.ui().showMessage("Laser Reponse error: (" + std::to_string(code) + ")");
      return std::nullopt;
    }
    z = headZ();
    statusBar1 = "Scan Status: " + std::to_string(status) + ", Z pos: " + fixed(z, 3);
    pump();
    // Tested before the depth limit, so a good reading just below the limit still counts.
    if (status == 1) return z;
    if (z < kLowestSearch) {
      m_.ui().showMessage("Error: No Nozzle on the head " + std::to_string(phase));
      return std::nullopt;
    }
  }
}

// Finds the edge three times, each time more finely and from above. If the slow descent stops at
// -0.450, Z rises to -0.350; steps of 0.01 may then find -0.410, Z rises to -0.400, and steps of
// 0.002 may find -0.406, which is stored as -0.405. Returns nothing when a search fails.
std::optional<double> NozzleLaserCalibration::findScanHeight() {
  m_.motion().moveZTo(0);
  int status = 0;
  double z = 0;
  {
    // Z descends slowly until the beam sees the tip; it is stopped on every way out, a silent
    // laser included, so that Z never goes on down unattended.
    velocityZ(0.1);
    struct Stop {
      NozzleLaserCalibration& self;
      ~Stop() { self.velocityZ(0); }
    } stop{*this};
    while (true) {
      m_.motion().delayMs(200);
      const int code = measure(status);
      if (code != 0) {
        m_.ui().showMessage("Laser Reponse error: (" + std::to_string(code) + ")");
        return std::nullopt;
      }
      z = headZ();
      statusBar1 = "Scan Status: " + std::to_string(status) + ", Z pos: " + fixed(z, 3);
      pump();
      if (status == 1 || z < kLowestSearch) break;
    }
  }
  // The loop ends on a good reading or at the depth limit; the status tells which, so a good
  // reading at the limit is accepted.
  if (status != 1) {
    m_.ui().showMessage("Error: No Nozzle on the head 1");
    return std::nullopt;
  }
  // The guard's block has closed, so the slow descent has been told to stop before the positioned
  // moves begin. Z is read again because it kept moving after the last scan.
  z = headZ();
  m_.motion().Move_AXIS(machine::kAxisZ, 1000, z + 0.1, 10, 200, 1.0);
  auto fine = stepDown(0.01, 2);
  if (!fine) return std::nullopt;
  m_.motion().Move_AXIS(machine::kAxisZ, 1000, *fine + 0.01, 10, 200, 1.0);
  auto finer = stepDown(0.002, 3);
  if (!finer) return std::nullopt;
  // Answering No skips only the storing; the height found is still returned.
  if (ask("Do you want save the Nozzle Height?")) {
    nozzles_.edit();
    nozzles_.setDouble("LAZER_HGT", *finer + 0.001);
    nozzles_.post();
    pp_.laserHeight = *finer + 0.001;
  }
  return finer;
}

// Needs the row's LAZER_HGT, read here before the head moves. Each failed scan ends the search
// with nothing stored, since the centre needs readings from all four angles.
std::optional<double> NozzleLaserCalibration::findCenter() {
  machine::MotionLayer& motion = m_.motion();
  machine::LaserSensor& laser = m_.laserSensor();
  motion.Move_AXIS(machine::kAxisT, 1000, 0, 4500, 90000, 1.0);
  const double h = nozzles_.getDouble("LAZER_HGT");
  motion.delayMs(200);
  motion.homeZ();
  // Makes the present angle T 0, from which the four angles below are counted.
  motion.zeroAxis(machine::kAxisT);
  laser.laserZero();
  laser.laserZero();
  motion.delayMs(300);
  // Goes 0.1 below the scan height, so that the beam crosses the nozzle above its tip and not
  // right at the edge.
  motion.Move_AXIS(machine::kAxisZ, 1000, h - 0.1, 1.0, 20, 1.0);
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i) {
    // The first reading needs no turn, as T was zeroed just before; the others follow at 90, 180
    // and 270 degrees. nozzleCentreFromReadings relies on this order.
    if (i > 0) motion.Move_AXIS(machine::kAxisT, 1000, i * 90.0, 720, 3600, 1.0);
    motion.delayMs(500);
    const int code = laser.laserMeasure(14);
    if (code != 0) {
      m_.ui().showMessage(machine::laserStatusText(code));
      return std::nullopt;
    }
    motion.delayMs(50);
    const int status = laser.laserReadResult(0);
    // A failed reading gives no centre: the previous scan's centre would pass for this one.
    if (status != 1) {
      m_.ui().showMessage(machine::laserErrorText(status) + " (" + std::to_string(status) + ")");
      return std::nullopt;
    }
    r[size_t(i)] = laser.laserResult(0).centre;
  }
  const double centre = nozzleCentreFromReadings(r);
  // Kept before the question is asked, so saveNozzleCenter can still store it after a No here.
  lastCentre_ = centre;
  txtCenter = fixed(centre, 3);
  if (ask("Do you want save the Nozzle Center?")) {
    nozzles_.edit();
    nozzles_.setDouble("LAZER_CTR", centre);
    nozzles_.post();
    pp_.laserCentre = centre;
  }
  return centre;
}

void NozzleLaserCalibration::saveNozzleHeight() {
  if (!ask("Do you want to update the scan height to current z position", true)) return;
  const double z = headZ();
  nozzles_.edit();
  nozzles_.setDouble("LAZER_HGT", z);
  nozzles_.post();
  // pickTargetForLaser lifts the target to this value, so the run state has to follow the table.
  pp_.laserHeight = z;
}

void NozzleLaserCalibration::saveNozzleCenter() {
  if (!lastCentre_) return;  // nothing found yet: nothing to store
  if (!ask("Do you want to update the nozzle center?", true)) return;
  nozzles_.edit();
  nozzles_.setDouble("LAZER_CTR", *lastCentre_);
  nozzles_.post();
  pp_.laserCentre = *lastCentre_;
}

void NozzleLaserCalibration::getPutNozzle() {
  // The button's caption may be older than the head: another window may have changed the
  // nozzle since. What the head carries decides.
  changeNozzle(pp_.nozzleOnHead.empty());
}

void NozzleLaserCalibration::getSelectedNozzle() {
  if (!pp_.nozzleOnHead.empty() && pp_.nozzleOnHead == nozzles_.getString("ID")) {
    getNozzleCaption = "Put Nozzle";
    return;  // already on the head
  }
  // Another nozzle on the head is exchanged for the selected one, not put away.
  changeNozzle(true);
}

// Fetches the selected row's nozzle or puts away the one on the head, then takes the head back to
// the XY it started from.
void NozzleLaserCalibration::changeNozzle(bool get) {
  std::array<double, 2> start{};
  m_.motion().readXY(start);
  // Its destructor makes the return travel after either branch, using the XY read before the
  // change.
  struct Return {
    NozzleLaserCalibration& self;
    std::array<double, 2> at;
    ~Return() {
      // Travel back only with the nozzle clear of the changer.
      double z = self.headZ();
      // A Z of -0.65 is raised to 0 first; at -0.30 the head travels as it is.
      if (z < -0.61) self.m_.motion().moveZTo(0);
      self.m_.motion().Move_XY(5000, at[0], at[1], 2.0);
    }
  } back{*this, start};
  if (get) {
    // selectNozzle takes no argument: the wanted ID reaches it through the run state, so it is set
    // first.
    pp_.requiredNozzle = nozzles_.getString("ID");
    cycle_.selectNozzle();
    getNozzleCaption = "Put Nozzle";
  } else {
    getNozzleCaption = "Get Nozzle";
    cycle_.putAwayNozzle();
  }
}

void NozzleLaserCalibration::nozzleEdge() {
  getSelectedNozzle();
  // From here the height is stored without questions; the nozzle change above ran before automatic
  // answers were on.
  AutoAnswers autoAnswers;
  // A search that found nothing stores nothing: the head's Z at that moment is no scan height.
  if (findScanHeight()) saveNozzleHeight();
  m_.ui().showMessage("Laser Calibration on Nozzle " + nozzles_.getString("ID") + " is done");
}

void NozzleLaserCalibration::nozzleCenter() {
  if (m_.ui().messageBox(platform::hw::BoxKind::Confirmation,
                         "To Calibrate the Nozzle Center,\n the #3 Nozzle (with three dots) has to "
                         "be used\nIf the nozzle is in the selected location, select Yes\nelse "
                         "select No",
                         kCaption, platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes)
    return;
  AutoAnswers autoAnswers;
  getSelectedNozzle();
  // Read before the search, because findCenter writes a new centre to this row while answers are
  // automatic.
  const double before = nozzles_.getDouble("LAZER_CTR");
  if (!findCenter()) return;
  // Switched off for one question, which the operator must answer in person, and on again for
  // saveNozzleCenter.
  laserCalAuto = false;
  if (!ask("Center Calibration done, Do you want to SAVE the data?")) return;
  laserCalAuto = true;
  saveNozzleCenter();
  // Centre and ID are read now because the loop moves the cursor off the selected row. The centre
  // found with one nozzle goes to each row, and findKey then returns to the selected one.
  const double centre = nozzles_.getDouble("LAZER_CTR");
  const std::string selected = nozzles_.getString("ID");
  for (nozzles_.first(); !nozzles_.eof(); nozzles_.next()) {
    nozzles_.edit();
    nozzles_.setDouble("LAZER_CTR", centre);
    nozzles_.post();
  }
  nozzles_.findKey(selected);
  // The calibration by laser measures the camera offset against this centre: one it measured
  // before is off by as much as the centre moved, and only running it again puts it right.
  constexpr double kCentreMoved = 0.0002;
  // A move from 0.5000 to 0.5003 brings the warning, one to 0.5001 doesn't. The direction doesn't
  // matter here, but the message shows the sign.
  if (std::fabs(centre - before) > kCentreMoved)
    m_.ui().showMessage(centreMovedText(centre - before));
}

std::string NozzleLaserCalibration::centreMovedText(double moved) {
  return "The nozzle center moved " + fixed(moved, 4) +
         " in.\nA camera offset found by \"Calibration by laser\" before now is off by as "
         "much:\nrun \"Calibration by laser\" again.";
}

// Shows one scan and stores nothing. The values appear whatever the status is, so the error code
// has to be read with them; T as the axis reports it stands beside the measured angle for
// comparison.
void NozzleLaserCalibration::testScan() {
  machine::LaserSensor& laser = m_.laserSensor();
  const int code = laser.laserMeasure(14);
  if (code != 0) {
    m_.ui().showMessage("Laser Scan Error = " + std::to_string(code));
    return;
  }
  const int status = laser.laserReadResult(0);
  const machine::LaserChannel& r = laser.laserResult(0);
  double t = 0;
  m_.motion().readAxis(machine::kAxisT, t);
  m_.ui().showMessage("Error Code = " + std::to_string(status) + "\nFisrt Angle:  " +
                      fixed(r.angle, 3) + "\nFirst Width:  " + fixed(r.width, 3) +
                      "\nFirst Center: " + fixed(r.centre, 3) + "\nActual T Angle: " + fixed(t, 3));
}

NozzleLocator::NozzleLocator(machine::MachineContext& machine, platform::dbase::Cursor& nozzles)
    : m_(machine), nozzles_(nozzles) {}

// Takes the head's XY as the reference point or, with `vision`, corrects it by the target's offset
// in the camera image. Each grid row is that point plus the pocket's fixed offset, as text with
// four decimals. When no target is found the grid keeps its old contents.
void NozzleLocator::autoLocate(bool vision) {
  std::array<double, 2> at{};
  m_.motion().readXY(at);
  double ox = 0, oy = 0;
  if (vision) {
    auto fidTypes = platform::dbase::openDbaseTable("SYSTEM", "FIDTYPES.DBF", "OBJ_REF", "");
    machine::presetVision(machine::kFiducialCamera, "CALB", fidTypes.get());
    double dx = 0, dy = 0, area = 0;
    vision::getTargetCenter(dx, dy, area);
    if (area < 5000) {
      m_.ui().messageBox(platform::hw::BoxKind::Warning, "No Target found!", "Calibration",
                         platform::hw::Buttons::Ok);
      return;
    }
    machine::Tsysdata pix;
    machine::readSysdata("CAMPIX", pix);
    // Pixels divided by pixels per inch: 50 pixels at 1000 per inch are 0.05.
    ox = dx / pix.X;
    oy = dy / pix.Y;
  }
  for (size_t i = 0; i < grid.size(); ++i) {
    grid[i] = {fixed(at[0] + ox + kPocketOffsets[i][0], 4),
               fixed(at[1] + oy + kPocketOffsets[i][1], 4)};
  }
  m_.motion().delayMs(500);
  if (!m_.offlineMode()) vision::LiveVideo(machine::kFiducialCamera);
}

// Rows count from 1. An unknown row or an empty cell moves nothing, and std::stod would throw on
// empty text. The position is used without the camera offset, which brings the camera over the
// pocket and not the head.
void NozzleLocator::moveToRow(int row) {
  if (row < 1 || row > int(grid.size())) return;
  const auto& cell = grid[size_t(row - 1)];
  if (cell[0].empty() || cell[1].empty()) return;
  m_.motion().Move_XY(1000, std::stod(cell[0]), std::stod(cell[1]), 2.0);
}

void NozzleLocator::clear() {
  for (auto& row : grid) row = {};
}

void NozzleLocator::done() {
  // autoLocate fills all rows together and clear() empties them together, so the first cell stands
  // for the whole grid.
  if (grid[0][0].empty()) {
    m_.ui().showMessage("There is no data to save!!");
    return;
  }
  if (m_.ui().messageBox(platform::hw::BoxKind::Confirmation,
                         "Do you want to save the new nozzle location?", "",
                         platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes)
    return;
  machine::Tsysdata camOff;
  machine::readSysdata("CAMOFF", camOff);
  // Without the camera offset the pockets cannot be told from where the camera saw them.
  if (!camOff.found) {
    m_.ui().showMessage("Camera Offset Not Found");
    return;
  }
  for (size_t i = 0; i < grid.size(); ++i) {
    char id[8];
    // Grid index 0 belongs to nozzle "01", index 1 to "02". An ID that the table lacks is skipped
    // and the others are still saved.
    std::snprintf(id, sizeof id, "%02d", int(i + 1));
    if (!nozzles_.findKey(std::string(id))) continue;
    nozzles_.edit();
    // Turns the camera's position into the head's: 6.05 seen with an offset of 1.5 is stored as
    // 4.55.
    nozzles_.setDouble("X_LOC", std::stod(grid[i][0]) - camOff.X);
    nozzles_.setDouble("Y_LOC", std::stod(grid[i][1]) - camOff.Y);
    nozzles_.post();
  }
  nozzles_.first();
}

}  // namespace setup
