#include "machine/program/simulated_parts.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine/data/settings.h"
#include "machine/data/simulated_truth.h"
#include "platform/dbase/engine_services.h"
#include "sim/machine.h"
#include "sim/pick_model.h"
#include "sim/scene.h"

namespace machine {

namespace {

std::unique_ptr<platform::dbase::Cursor> tryOpen(const char* alias, const char* table,
                                                 const char* index) {
  try {
    return platform::dbase::openDbaseTable(alias, table, index, "");
  } catch (const std::exception&) {
    return nullptr;
  }
}

constexpr double kRecessMargin = 0.06;

// What the component camera sees of a part of the package: its body with the leads of the
// package's lead rows (sizes there in thousandths of an inch); nothing for a package without
// lead rows.
std::vector<sim::PartShape> leadedShapes(const std::string& package, double length,
                                         double width, platform::dbase::Cursor* leads) {
  TdbLeadRows rows{};
  if (!leads || getLeadParm(package, leads, rows) != 0) return {};
  std::vector<sim::LeadRow> out;
  for (const TdbLeadParm& r : rows) {
    if (r.REAL_NBR <= 0) continue;
    out.push_back({sim::leadSideOfRow(r.ROW), r.REAL_NBR, r.LEAD_PITCH / 1000,
                   r.LEADLENGTH / 1000, r.LEADWIDTH / 1000});
  }
  if (out.empty()) return {};
  return sim::makeLeadedPart(length, width, out).shapes;
}

// A package without lead rows is a chip: a dark body whose two ends are bright metal, each a
// fifth of its length, as the component camera sees a diode or a resistor from below.
std::vector<sim::PartShape> chipShapes(double length, double width) {
  if (length <= 0 || width <= 0) return {};
  constexpr double kTerminalShare = 0.2;
  return sim::makeTwoTerminalPart(length, width, length * kTerminalShare).shapes;
}

// Every package has a body the component camera can see.
std::vector<sim::PartShape> packageShapes(const std::string& package, double length, double width,
                                          platform::dbase::Cursor* leads) {
  std::vector<sim::PartShape> shapes = leadedShapes(package, length, width, leads);
  return shapes.empty() ? chipShapes(length, width) : shapes;
}

// A calibration row of the system feeder table with its package: where it is picked, and the
// body its package gives. Nothing when a table or row is missing or the body is empty.
struct CalibrationRow {
  sim::Point pick;
  double z = 0;
  double length = 0, width = 0;
  std::string nozzle;
};

std::optional<CalibrationRow> calibrationRow(double id, platform::dbase::Cursor* parts,
                                             platform::dbase::Cursor* packages) {
  auto rows = tryOpen("system", "FEEDER2.DBF", "IDFEED");
  if (!rows || !parts || !packages || !rows->findKey(id)) return std::nullopt;
  if (!parts->findKey(rows->getString("SKU_NBR"))) return std::nullopt;
  if (!packages->findKey(parts->getString("PKG_TYPE"))) return std::nullopt;
  CalibrationRow r{.pick = {rows->getDouble("PP_X"), rows->getDouble("PP_Y")},
                   .z = rows->getDouble("PP_Z"),
                   .length = packages->getDouble("PKG_LENGTH"),
                   .width = packages->getDouble("PKG_WIDTH"),
                   .nozzle = packages->getString("NOZZEL_TYP")};
  if (r.length <= 0 || r.width <= 0) return std::nullopt;
  return r;
}

// The calibration target lies at its pick point (row 2 of the system feeder table): a round
// part whose face the fiducial camera sees PKG_WIDTH across and the component camera PKG_LENGTH
// across, put back where it is put down near that point. The machine's own truth lays it where
// it truly lies, wherever the row says it is.
void addCalibrationTarget(sim::PickModel& model, platform::dbase::Cursor* parts,
                          platform::dbase::Cursor* packages, const SimulatedTruth* truth) {
  const std::optional<CalibrationRow> row = calibrationRow(2.0, parts, packages);
  if (!row) return;
  sim::PartShape face{.kind = sim::PartShape::Kind::disc,
                      .centre = {0, 0},
                      .length = row->length,
                      .width = 0,
                      .angle = 0,
                      .brightness = 200};
  model.addLane({.pick = truth ? sim::Point{truth->targetX, truth->targetY} : row->pick,
                 .z = row->z,
                 .parts = 1,
                 .misplace = {},
                 .angle = 0,
                 .length = row->length,
                 .width = row->length,
                 .nozzles = {row->nozzle},
                 .shapes = {face},
                 .markDiameter = row->width,
                 .returnable = true});
}

// The component camera's dot plate (row 4): dots 0.1 in apart, five along its length and four
// across, on a dark plate that covers the camera's view; put back where it is put down.
void addDotPlate(sim::PickModel& model, platform::dbase::Cursor* parts,
                 platform::dbase::Cursor* packages, const SimulatedTruth* truth) {
  const std::optional<CalibrationRow> row = calibrationRow(4.0, parts, packages);
  if (!row) return;
  constexpr double kDotPitch = 0.1;
  constexpr double kDotDiameter = 0.03;
  model.addLane({.pick = truth ? sim::Point{truth->dotPlateX, truth->dotPlateY} : row->pick,
                 .z = row->z,
                 .parts = 1,
                 .misplace = {},
                 .angle = 0,
                 .length = row->length,
                 .width = row->width,
                 .nozzles = {row->nozzle},
                 .shapes = sim::makeDotPlate(5, 4, kDotPitch, kDotDiameter).shapes,
                 .returnable = true});
}

}  // namespace

void fitSimulatedParts(sim::Machine& machine, const SimulatedTruth* truth) {
  sim::PickModel& model = machine.pickModel();
  model.reset();
  if (auto nozzles = tryOpen("system", "NozLoc.DBF", "")) {
    for (; !nozzles->eof(); nozzles->next()) {
      sim::NozzlePocket pocket{.nozzle = nozzles->getString("ID"),
                               .position = {nozzles->getDouble("X_LOC"), nozzles->getDouble("Y_LOC")},
                               .z = nozzles->getDouble("Z_LOC"),
                               .beamCentre = nozzles->getDouble("LAZER_CTR")};
      // The machine's own truth keeps every nozzle the table names where it truly is.
      for (const auto& n : truth ? truth->nozzles : std::vector<SimulatedNozzleTruth>{}) {
        if (n.id != pocket.nozzle) continue;
        pocket.position = {n.pocketX, n.pocketY};
        pocket.z = n.pocketZ;
        pocket.scanHeight = n.scanHeight;
        pocket.beamCentre = n.laserCentre;
      }
      model.addNozzlePocket(pocket);
    }
  }
  if (truth) model.setRunout({truth->runoutX, truth->runoutY});
  auto parts = tryOpen("system", "SKULIB.DBF", "PARTNBR");
  auto packages = tryOpen("system", "CMPLIB.DBF", "CMPTYPE");
  auto feeders = tryOpen("work", "FEEDER2.DBF", "");
  if (!feeders) {
    addCalibrationTarget(model, parts.get(), packages.get(), truth);
    addDotPlate(model, parts.get(), packages.get(), truth);
    return;
  }
  auto leads = tryOpen("system", "RLEADS.DBF", "CMPTYPE");
  std::set<int> modules;
  size_t laneIndex = 0;
  for (; !feeders->eof(); feeders->next(), ++laneIndex) {
    const int node = int(feeders->getInt("NODE"));
    sim::PickLane lane{.pick = {feeders->getDouble("PP_X"), feeders->getDouble("PP_Y")},
                       .z = feeders->getDouble("PP_Z"),
                       .parts = node >= 33 ? 1 : int(feeders->getInt("COUNT")),
                       .misplace = {},
                       .angle = feeders->getDouble("ORENTATION"),
                       .length = 0.08,
                       .width = 0.05,
                       .nozzles = {},
                       .shapes = {}};
    if (parts && packages && parts->findKey(feeders->getString("SKU_NBR")) &&
        packages->findKey(parts->getString("PKG_TYPE"))) {
      lane.length = packages->getDouble("PKG_LENGTH");
      lane.width = packages->getDouble("PKG_WIDTH");
      lane.nozzles = {packages->getString("NOZZEL_TYP")};
      lane.shapes =
          packageShapes(parts->getString("PKG_TYPE"), lane.length, lane.width, leads.get());
    }
    // The lane's recess, or the tray's pocket, a little larger than the part and square to it.
    lane.recess = {lane.length + kRecessMargin, lane.width + kRecessMargin};
    if (truth && !truth->partOffsets.empty()) {
      const auto& o = truth->partOffsets[laneIndex % truth->partOffsets.size()];
      lane.misplace = {o.dx, o.dy};
    }
    lane.recessAngle = lane.angle;
    // A part put back into its pocket lies there again.
    lane.returnable = node >= 33;
    model.addLane(lane);
    if (node >= 1 && node <= 12) modules.insert(node);
  }
  // After the feeder lanes: lane i stays the work feeder table's row i.
  addCalibrationTarget(model, parts.get(), packages.get(), truth);
  addDotPlate(model, parts.get(), packages.get(), truth);
  if (sim::FeederLineDevice* line = machine.feederLine()) {
    for (int node : modules) line->addNode(node - 1);
  }
}

}  // namespace machine
