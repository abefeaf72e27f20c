#pragma once
// Test rig of the motion layer: the simulated machine on a virtual clock, a scripted operator,
// the "system" tables of a new installation in a temporary folder, and a fiducial finder that
// answers what the real camera would from the simulated head position.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/devices/io_card.h"
#include "machine/motion/motion.h"
#include "machine/devices/motion_board.h"
#include "machine/data/run_state.h"
#include "machine/data/table_schema.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/table.h"
#include "platform/dbase/test_folder.h"
#include "platform/hw/scripted_operator.h"
#include "sim/machine.h"

namespace machine::testing {

// Creates `fileName` of the "system" alias in `folder` with the rows a new installation has.
inline void createSystemTable(const std::filesystem::path& folder, const std::string& fileName) {
  const TableSchema* schema = findTableSchema("system", fileName);
  std::vector<platform::dbase::FieldDef> fields;
  for (const FieldSpec& f : schema->fields)
    fields.push_back({f.name, f.type, uint8_t(f.length), uint8_t(f.decimals), 0});
  std::vector<platform::dbase::IndexDef> tags;
  for (const TagSpec& t : schema->tags) tags.push_back({t.name, t.expression, "", false, false});
  const std::filesystem::path file = folder / schema->fileName;
  platform::dbase::createTable(file, fields, tags, true);
  auto cursor = platform::dbase::Cursor::openFile(file);
  for (const TableDefaults& d : defaultRows()) {
    if (d.alias != "system" || d.fileName != schema->fileName) continue;
    for (const DefaultRow& row : d.rows) {
      cursor->append();
      for (const auto& [name, value] : row.values) {
        if (const auto* s = std::get_if<std::string>(&value)) cursor->setString(name, *s);
        if (const auto* v = std::get_if<double>(&value)) cursor->setDouble(name, *v);
        if (const auto* b = std::get_if<bool>(&value)) cursor->setBool(name, *b);
      }
      cursor->post();
    }
  }
}

// The fiducial camera over the simulated machine: the mark is centred when the head stands at
// `mark` (machine frame, inches). It reports what the real camera would: where the head
// should stand, from where it stands now.
struct SimFiducialFinder final : FiducialFinder {
  explicit SimFiducialFinder(sim::MotionBoard& b) : board(b) {}
  void presetCamera(const std::string& visionRow) override { presets.push_back(visionRow); }
  std::optional<Point> findCenter(Point head) override {
    if (++calls == 1) presetsBeforeFirstFind = presets.size();
    if (onFind) onFind();
    if (!visible) return std::nullopt;
    const double hx = board.axis(1).units;
    const double hy = board.axis(2).units;
    const Point seen{head.x + mark.x - hx, head.y + mark.y - hy};
    mark.x += creep.x;
    mark.y += creep.y;
    return seen;
  }
  sim::MotionBoard& board;
  Point mark{11.0, 11.0};
  Point creep{0, 0};  // the mark moves on by this after every measurement
  bool visible = true;
  // Runs at every measurement: a fault that strikes while the head looks at the mark.
  std::function<void()> onFind;
  int calls = 0;
  std::vector<std::string> presets;
  std::size_t presetsBeforeFirstFind = 0;
};

struct MotionRig {
  // Each board poll takes 50 us of machine time: a fraction of the 400 us servo sample.
  platform::hw::VirtualClock clock{0, 50};
  sim::Machine sim{clock};
  sim::MotionBoard& simBoard = sim.motionBoard();
  platform::hw::ScriptedOperator op;
  DevicesContext ctx{&clock, &sim.bus(), &op, false};
  IoCard card{ctx};
  MotionBoard board{ctx};
  Tpp run;
  std::atomic<bool> homed{false};
  MotionLock lock;
  MotionLayer motion{ctx, board, card, run, lock, homed};
  SimFiducialFinder finder{simBoard};
  platform::dbase::testing::TestFolder folder;

  MotionRig() {
    for (const char* table : {"MOTION.DBF", "SYSSET.DBF", "FIDTYPES.DBF"})
      createSystemTable(folder.path(), table);
    platform::dbase::setAlias("system", folder.path());
    sim::useStandardGeometry(simBoard);
    card.initIoCard();
    card.setPower(true);
    motion.setFiducialFinder(&finder);
  }
  ~MotionRig() { platform::dbase::removeAlias("system"); }

  // Board started and every motor on, holding where it stands, the machine taken as homed (no
  // homing). The head stands at the machine frame's origin, so that positions read as they do
  // after homing.
  void start() {
    for (int axis = 1; axis <= 4; ++axis) simBoard.placeAxis(axis, 0);
    motion.initMotion();
    for (int axis = 1; axis <= 4; ++axis) motion.motorOnHolding(axis);
    homed = true;
  }
  // Position in the machine frame, inches (T degrees).
  double physical(int axis) { return simBoard.axis(axis).units; }
  double read(int axis) {
    double p = 0;
    motion.readAxis(axis, p);
    return p;
  }
  // Lets `ms` of machine time pass without the program doing anything.
  void idle(uint32_t ms) { clock.sleep(ms); }
};

}  // namespace machine::testing
