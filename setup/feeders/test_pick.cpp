/*
 * Lets the set-up window try out a taught feeder row with the run's own pick-and-place cycle. The
 * row of `currentNode` is copied into the shared run state `pp_`, from which the cycle fetches the
 * nozzle and picks the part. The part then stays on the nozzle, to be shown to the component
 * camera or put back at the point the pick recorded in `pp_`. The part and package look-ups move
 * the cursors in `t_`, and later steps read the rows found there, so a look-up has to come before
 * the values taken from it.
 */
#include "setup/feeders/test_pick.h"

#include "machine/devices/io_card.h"
#include "machine/motion/axis_table.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_means.h"
#include "machine/run/system_values.h"
#include "platform/dbase/engine_services.h"

namespace setup {

// Feeder set-up, machine, cycle and run state are held by reference and must outlive this object.
// `pp` has to be the run state that `cycle` works on, or the values set here would not reach its
// pick.
FeederTestPick::FeederTestPick(FeederSetup& feeders, machine::MachineContext& machine,
                               machine::PickPlaceCycle& cycle, machine::RunTables tables,
                               machine::Tpp& pp)
    : feeders_(feeders), machine_(machine), cycle_(cycle), t_(tables), pp_(pp) {}

// On success both cursors are left on the rows found, and callers read the package's fields from
// there.
bool FeederTestPick::lookUpPackage(const std::string& part) {
  if (!t_.parts->findKey(part)) return false;
  return t_.packages->findKey(t_.parts->getString("PKG_TYPE"));
}

void FeederTestPick::loadSystemValues() {
  machine::getSystemValues(*t_.settings, pp_, machine::assemblyData);
}

int FeederTestPick::testPick(int32_t n) {
  platform::dataset::Table& t = feeders_.Table1;
  feeders_.open();
  t.checkBrowseMode();
  // Whatever way the pick ends (a refused row, a motion error, a missing nozzle), the run
  // state and the shared table are left as they were found.
  struct Restore {
    machine::Tpp& pp;
    platform::dataset::Table& t;
    double x, y, z;
    std::string index;
    // Runs on every return and while an exception passes through. The pick point goes back first,
    // so it is restored even if the table steps throw; such an error is swallowed because one
    // leaving a destructor would end the program. Delays, speed, node, slot and part number keep
    // the test pick's values.
    ~Restore() {
      pp.pickX = x;
      pp.pickY = y;
      pp.pickZ = z;
      try {
        t.checkBrowseMode();
        t.setIndexName(index);
      } catch (...) {
      }
    }
  } restore{pp_, t, pp_.pickX, pp_.pickY, pp_.pickZ, t.indexName()};
  // The seek needs the index on the feeder key: node 1, slot 2 is sought as 10102. The former
  // index name is already saved in `restore`.
  t.setIndexName("IDFEED");
  if (!t.findKey(double(feederKey(currentNode, n)))) {
    machine_.ui().showMessage(kFeederDataNotFound);
    return 1;
  }
  pp_.placeDelay = 200;
  pp_.pickDelay = 200;
  pp_.speed = 1.0;
  pp_.feederNode = uint32_t(currentNode);
  pp_.feederSlot = n;
  pp_.feederPitch = int32_t(t.fieldByName("PITCH").asInteger());
  pp_.pickX = t.fieldByName("PP_X").asFloat();
  pp_.pickY = t.fieldByName("PP_Y").asFloat();
  pp_.pickZ = t.fieldByName("PP_Z").asFloat();
  pp_.feederAngle = t.fieldByName("ORENTATION").asFloat();
  pp_.placeAngle = 0;
  // The part is named in the put-back record, and the row it leaves counts it, as in a run.
  pp_.partNumber = t.fieldByName("SKU_NBR").asString();
  const auto row = std::int32_t(t.fieldByName("ID").asInteger());
  if (lookUpPackage(pp_.partNumber)) cycle_.getPackageValues();
  cycle_.selectNozzle();
  cycle_.chooseFeederRow(row);
  // A failure code is both shown and returned, so a caller need not tell the operator again. An
  // exception from the nozzle change passes through without a message here.
  const int code = cycle_.getPart();
  if (code != 0) machine_.ui().showMessage("Get Part Failure " + std::to_string(code));
  return code;
}

int FeederTestPick::testPickButton(int32_t n) {
  if (currentNode <= 16) {
    const int i = machine::pickMeanIndex(currentNode, feeders_.selectedSlot);
    // A negative index means there is no entry for this slot; cast to `size_t` it would point far
    // outside the array.
    if (i >= 0) {
      machine::clearPickMean(machine::pickMeans[size_t(i)][0]);
      machine::clearPickMean(machine::pickMeans[size_t(i)][1]);
    }
  }
  return testPick(n);
}

int FeederTestPick::dropThePart(bool centreOnCamera) {
  // The cycle puts the part down at the pick point, so the recorded put-back point is copied there
  // first. It stays in `pp_` afterwards. The code returned is that of the put-back, not of the
  // move that follows.
  pp_.pickX = pp_.putBackX;
  pp_.pickY = pp_.putBackY;
  pp_.pickZ = pp_.putBackZ;
  machine_.ioCard().setCamera(0);
  machine_.clock().sleep(1200);
  const int r = cycle_.putBackPart();
  feeders_.moveToFeeder(centreOnCamera);
  return r;
}

bool FeederTestPick::moveToCamera() {
  platform::dataset::Table& t = feeders_.Table1;
  pp_.partNumber = t.fieldByName("SKU_NBR").asString();
  // The viewing height is the placement height above the board base: the settings as they
  // are now, not what a run last read (after a start no run has).
  machine::getSystemValues(*t_.settings, pp_, machine::assemblyData);
  if (!t_.parts->findKey(pp_.partNumber)) {
    machine_.ui().showMessage("Error: No " + pp_.partNumber + " in inventory table");
    return false;
  }
  pp_.packageType = t_.parts->getString("PKG_TYPE");
  if (!t_.packages->findKey(pp_.packageType)) {
    machine_.ui().showMessage("Error: No " + pp_.packageType + " in component table");
    return false;
  }
  // Has to follow the settings and both look-ups, since the placement height copied next builds on
  // the board base and the rows found.
  cycle_.getPartValues();
  pp_.camZ = pp_.placeZ;
  auto camera = settingsRow("CAM2COORDS");
  // Without a camera position the method ends silently, before the camera is switched or the head
  // moves.
  if (!camera) return false;
  machine_.ioCard().setCamera(machine_.config().componentCamera);
  machine_.clock().sleep(600);
  pp_.camX = camera->X;
  pp_.camY = camera->Y;
  pp_.camT = camera->T;
  // The head carries the part at reduced speed. The former speed is put back before the result is
  // looked at, so a failed move does not leave it slow.
  const double speed = pp_.speed;
  pp_.speed = 0.3;
  machine::MotionLayer& motion = machine_.motion();
  const auto& axes = motion.axisTable();
  const auto& z = axes[machine::kAxisZ];
  const auto& turn = axes[machine::kAxisT];
  motion.moveZTo(pp_.laserHeight - 0.2);
  int r =
      motion.Move_XYZT(1, 6000, pp_.camX, pp_.camY, 0, 0, 0, 0, turn.vel, turn.acc * 0.3, 1 / 0.3);
  // A large package is viewed from further up so the whole body fits the camera's field.
  const double viewZ = pp_.pkgLength > 1.6 || pp_.pkgWidth > 1.6 ? pp_.camZ + 0.5 : pp_.camZ;
  // Z goes to the viewing height only once the part is over the camera. With `camZ` at -1.0, a
  // package 2.0 long is viewed at -0.5; one of exactly 1.6 still at -1.0.
  if (r == 0) r = motion.Move_AXIS(machine::kAxisZ, 6000, viewZ, z.vel, z.acc, 1);
  pp_.speed = speed;
  if (r != 0) return false;
  if (componentSetup) componentSetup(pp_.packageType);
  pp_.placeAngle = 0;
  return true;
}

void FeederTestPick::getNozzle() {
  if (lookUpPackage(feeders_.Table1.fieldByName("SKU_NBR").asString())) cycle_.getPackageValues();
  cycle_.selectNozzle();
}

void FeederTestPick::putAwayNozzle() {
  // When the nozzle could not be put away, the menu entry stays as it is and the head does not go
  // to park.
  if (cycle_.putAwayNozzle() != 0) return;
  if (putAwayNozzleEnabled) putAwayNozzleEnabled(false);
  cycle_.moveToPark();
}

std::string FeederTestPick::associatedPackage(bool windowActive) {
  // Cleared first, so that each early return leaves the "Nozzle Id" box blank instead of showing
  // the previous part's nozzle.
  packageNozzleText.clear();
  if (!windowActive || !feeders_.Table1.active() || feeders_.Table1.isEmpty())
    return kNoAssociatedPackage;
  if (!lookUpPackage(feeders_.Table1.fieldByName("SKU_NBR").asString()))
    return kNoAssociatedPackage;
  packageNozzleText = t_.packages->getString("NOZZEL_TYP");
  return t_.packages->getString("PKG_TYPE");
}

std::string indexRegeneratedMessage(const std::string& package) {
  return "The Component Library Index has been automatically regenerated.\nIf this message "
         "presists please make sure that part " +
         package + "\nhas been correctly entered in the Component Library.";
}

void FeederTestPick::partChosen(const std::string& part) {
  std::string nozzle;
  if (t_.parts->findKey(part)) {
    const std::string package = t_.parts->getString("PKG_TYPE");
    // Stays false when the search throws: the look-up is not repeated after the rebuild, so the
    // nozzle is stored blank and the part can be chosen again.
    bool found = false;
    try {
      found = t_.packages->findKey(package);
    } catch (const std::exception&) {
      // An index the engine cannot search is rebuilt from its key expressions; the row still
      // gets its part, without a nozzle.
      platform::dbase::regenIndexes(*t_.packages);
      t_.packages->open();
      machine_.ui().showMessage(indexRegeneratedMessage(package));
    }
    if (found) nozzle = t_.packages->getString("NOZZEL_TYP");
  }
  platform::dataset::Table& t = feeders_.Table1;
  // An unknown part is stored as well, with an empty nozzle, so the nozzle of the part before it
  // does not remain in the row.
  t.edit();
  t.fieldByName("SKU_NBR").setAsString(part);
  t.fieldByName("NOZZEL_TYP").setAsString(nozzle);
  t.post();
}

}  // namespace setup
