/*
 * Edits the job's feeder table one slot at a time and turns machine positions into its pick
 * points. A chosen slot and currentNode make a row key; selectSlot finds the row and sets the edit
 * flag, which decides whether the fields show their texts or blanks. The register methods read the
 * axes, find the row again and store the point, taking the camera offset off X and Y. Free
 * functions turn node numbers into kinds, keys and default angles. The lane and status calls go to
 * the feeder network instead, and moveToFeeder drives to the current row's point.
 */
#include "setup/feeders/feeder_table.h"

#include "machine/devices/feeder_network.h"
#include "machine/motion/axis_table.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/program/main_tables.h"
#include "machine/run/pick_means.h"
#include "platform/dbase/engine_services.h"

namespace setup {

// 0 means that no node is chosen; nodeKind gives None for it.
int32_t currentNode = 0;
// While false the field texts come out blank, so that another slot's row is not shown as the
// chosen one.
bool trayEditEnabled = false;
// Lowered while selectSlot loads the tick from the row, so that pickupCorrectionClicked does not
// write it back.
bool slotCheckEvents = true;
std::string packageNozzleText;

NodeKind nodeKind(int32_t node) {
  if (node >= 1 && node <= 12) return NodeKind::Electric;
  if (node >= 13 && node <= 32) return NodeKind::Vibratory;
  if (node >= 33 && node <= 64) return NodeKind::Tray;
  return NodeKind::None;
}

// Builds the value searched for in the IDFEED index. Node 5, slot 1 gives 10501 and node 32, slot
// 3 gives 13203; tray node 33, pocket 0 gives 330000. Keys stay distinct as long as slots are
// below 100 and pockets below 10000.
int32_t feederKey(int32_t node, int32_t slotOrPocket) {
  if (node > 32) return node * 10000 + slotOrPocket;
  return 10000 + node * 100 + slotOrPocket;
}

double defaultOrientation(int32_t node) {
  if (node >= 1 && node <= 12) {
    static constexpr double bySide[] = {0, -90, 180, 90};
    // Integer division puts three nodes on a side: node 5 gives (5 - 1) / 3 = 1, so -90.
    return bySide[(node - 1) / 3];
  }
  if (node >= 13 && node <= 32) {
    static constexpr double bySide[] = {-90, 180, 90, 0};
    return bySide[(node - 13) / 5];
  }
  return 0;
}

// Opens SYSSET.DBF anew at each call, so a changed setting is seen at the next one; an unknown id
// gives nullopt.
std::optional<machine::Tsysdata> settingsRow(const std::string& id) {
  auto settings = platform::dbase::openDbaseTable("SYSTEM", "SYSSET.DBF", "ID", "");
  machine::Tsysdata s;
  if (!machine::getSysdata(id, s, *settings)) return std::nullopt;
  s.found = true;
  return s;
}

// Bit 0 belongs to lane 1, so a status of 5 lights entries 0 and 2.
std::array<bool, 8> feederLeds(uint8_t status) {
  std::array<bool, 8> leds{};
  for (int i = 0; i < 8; ++i) leds[size_t(i)] = (status >> i & 1) != 0;
  return leds;
}

FeederSetup::FeederSetup(machine::MachineContext& machine) : machine_(machine) {
  Table1.setDatabaseName("work");
  Table1.setTableName("FEEDER2.DBF");
  Table1.setIndexName("IDFEED");
  Table1.setTag(2);
  Table1.addCalculatedField("prtType", platform::dataset::FieldType::String, 30);
  DataSource1.setTable(&Table1);
}

// An empty function removes the calculation, as deactivated and closed do; otherwise the table
// would go on calling the window's package source.
void FeederSetup::setPackageColumn(std::function<std::string()> package) {
  if (!package) {
    Table1.setOnCalcFields({});
    return;
  }
  Table1.setOnCalcFields([package = std::move(package)](platform::dataset::Table& t) {
    // Shown blank while the selected slot has no row (installFieldTexts).
    t.fieldByName("prtType").setAsString(package());
  });
}

FeederSetup::~FeederSetup() = default;

void FeederSetup::open() {
  if (!Table1.active()) Table1.open();
  installFieldTexts();
}

// The pick point in the chosen units; a slot without a row shows blank fields.
void FeederSetup::installFieldTexts() {
  using platform::dataset::Field;
  for (const char* name : {"PP_X", "PP_Y", "PP_Z"}) {
    Field& f = Table1.fieldByName(name);
    f.setOnGetText([](const Field& field, bool) -> std::string {
      if (!trayEditEnabled) return "";
      return machine::packageLengthText(field.asFloat(), machine::inchUnits);
    });
    f.setOnSetText([](Field& field, const std::string& text) {
      field.setAsFloat(machine::packageLengthValue(text, machine::inchUnits));
    });
  }
  for (const char* name : {"SKU_NBR", "ORENTATION", "PITCH", "COUNT", "prtType"}) {
    Table1.fieldByName(name).setOnGetText([](const Field& field, bool display) {
      return trayEditEnabled ? field.defaultText(display) : std::string();
    });
  }
  Table1.fieldByName("NOZZEL_TYP").setOnGetText([this](const Field&, bool) {
    if (!trayEditEnabled) return std::string();
    // The package column's calculation sets the nozzle: it runs for this row when read.
    (void)Table1.fieldByName("prtType").asString();
    return packageNozzleText;
  });
  Table1.fieldByName("STAT").setOnGetText([](const Field& field, bool display) {
    return trayEditEnabled ? field.defaultText(display) : std::string(" ");
  });
}

void FeederSetup::setEditFlag(bool on) {
  trayEditEnabled = on;
  if (controlsEnabled) controlsEnabled(on);
}

// A pending edit is dealt with before the search moves the cursor. The search uses the current
// index, and other users of the table may have left another one selected, so IDFEED is put back
// first.
bool FeederSetup::slotHasRow(int32_t slot) {
  open();
  Table1.checkBrowseMode();
  if (Table1.indexName() != "IDFEED") Table1.setIndexName("IDFEED");
  return Table1.findKey(double(feederKey(currentNode, slot)));
}

bool FeederSetup::selectSlot(int32_t slot) {
  selectedSlot = slot;
  // The controls show the row once the edit flag says whether it is the slot's own: its texts
  // are blank without it.
  open();
  Table1.disableControls();
  bool found = false;
  try {
    found = slotHasRow(slot);
    setEditFlag(found);
  } catch (...) {
    Table1.enableControls();
    throw;
  }
  Table1.enableControls();
  slotCheckEvents = false;
  // STATE is read just when the row was found, since otherwise the cursor is not on this slot's
  // row.
  pickupCorrection_ = found && Table1.fieldByName("STATE").asFloat() != 0;
  slotCheckEvents = true;
  return found;
}

bool FeederSetup::onSelectedRow() {
  return selectedSlot > 0 && selectSlot(selectedSlot);
}

bool FeederSetup::addFeeder() {
  if (selectedSlot <= 0) {
    machine_.ui().showMessage(kSelectSlotFirst);
    return false;
  }
  if (slotHasRow(selectedSlot)) {
    machine_.ui().showMessage(kAlreadyDefined);
    return false;
  }
  // Trays and a missing settings row leave the height at 0.
  double z = 0;
  if (nodeKind(currentNode) == NodeKind::Electric) {
    if (auto row = settingsRow("ELECTRIC1")) z = row->Z;
  } else if (nodeKind(currentNode) == NodeKind::Vibratory) {
    if (auto row = settingsRow("VIBS1")) z = row->Z;
  }
  // The new row is still being inserted on return: nothing in this method posts it.
  Table1.append();
  Table1.fieldByName("ID").setAsInteger(feederKey(currentNode, selectedSlot));
  Table1.fieldByName("NODE").setAsInteger(currentNode);
  Table1.fieldByName("SLOT").setAsInteger(selectedSlot);
  Table1.fieldByName("PP_Z").setAsFloat(z);
  Table1.fieldByName("PITCH").setAsInteger(1);
  Table1.fieldByName("STAT").setAsString("0");
  Table1.fieldByName("ORENTATION").setAsFloat(defaultOrientation(currentNode));
  setEditFlag(true);
  return true;
}

bool FeederSetup::deleteFeeder() {
  if (selectedSlot <= 0) {
    machine_.ui().showMessage(kNothingSelected);
    return false;
  }
  // The texts go blank first, because after the deletion the cursor no longer stands on this
  // slot's row.
  setEditFlag(false);
  if (!slotHasRow(selectedSlot)) return false;
  Table1.deleteRecord();
  return true;
}

void FeederSetup::clearPickCorrections(int32_t node, int32_t slot) {
  const int i = machine::pickMeanIndex(node, slot);
  if (i < 0) return;
  machine::clearPickMean(machine::pickMeans[size_t(i)][0]);
  machine::clearPickMean(machine::pickMeans[size_t(i)][1]);
}

bool FeederSetup::registerXY() {
  // Only the chosen slot's own row takes the point: whatever row happens to be current may
  // belong to another slot.
  if (!onSelectedRow()) return false;
  if (nodeKind(currentNode) == NodeKind::Electric) clearPickCorrections(currentNode, selectedSlot);
  double x = 0, y = 0;
  machine_.motion().readAxis(machine::kAxisX, x);
  machine_.motion().readAxis(machine::kAxisY, y);
  // The row is found again after the axis reads, so the point lands in the slot's row even if the
  // cursor moved meanwhile.
  if (!onSelectedRow()) return false;
  return storeCameraPickPoint(x, y);
}

bool FeederSetup::registerZ() {
  if (!onSelectedRow()) return false;
  double z = 0;
  machine_.motion().readAxis(machine::kAxisZ, z);
  if (!onSelectedRow()) return false;
  storePickZ(z);
  return true;
}

bool FeederSetup::multiPointDone(double x, double y) {
  if (!onSelectedRow()) return false;
  if (currentNode <= 16) clearPickCorrections(currentNode, selectedSlot);
  return storeCameraPickPoint(x, y);
}

// Turns a camera position into the nozzle's: with an offset of (1.5, 0.5), (11.5, 5.5) becomes
// (10, 5). When CAMOFF is missing, x and y stay as they were.
bool FeederSetup::lessCameraOffset(double& x, double& y) {
  auto offset = settingsRow("CAMOFF");
  if (!offset) {
    machine_.ui().showMessage(kNoCameraOffset);
    return false;
  }
  x -= offset->X;
  y -= offset->Y;
  return true;
}

void FeederSetup::storePickXY(double x, double y) {
  Table1.edit();
  Table1.fieldByName("PP_X").setAsFloat(x);
  Table1.fieldByName("PP_Y").setAsFloat(y);
  Table1.post();
}

bool FeederSetup::storeCameraPickPoint(double x, double y) {
  if (!lessCameraOffset(x, y)) return false;
  storePickXY(x, y);
  return true;
}

void FeederSetup::storePickZ(double z) {
  Table1.edit();
  Table1.fieldByName("PP_Z").setAsFloat(z);
  Table1.post();
  machine_.motion().moveZTo(0);
}

void FeederSetup::pickupCorrectionClicked(bool ticked) {
  pickupCorrection_ = ticked;
  if (!slotCheckEvents || !onSelectedRow()) return;
  Table1.edit();
  Table1.fieldByName("STATE").setAsInteger(ticked ? 1 : 0);
  Table1.post();
}

std::string FeederSetup::getFeederStatus(std::array<bool, 8>& leds) {
  uint8_t status = 0;
  // The network counts nodes from 0, the table from 1.
  const int r = machine_.feederNetwork().feederQuery(currentNode - 1, status);
  leds = feederLeds(status);
  return machine::feederErrorText(r);
}

std::string FeederSetup::advanceLane(int32_t lane) {
  const int pitch =
      int(Table1.active() && !Table1.isEmpty() ? Table1.fieldByName("PITCH").asInteger() : 0);
  uint8_t status = 0;
  const int r = machine_.feederNetwork().feederQuery(currentNode - 1, status);
  if (r != machine::kFeederOk) return machine::feederErrorText(r);
  // The range test comes first and keeps the shift within the status byte: lane 3 tests bit 2.
  if (lane < 1 || lane > 8 || !(status >> (lane - 1) & 1))
    return machine::feederErrorText(machine::kFeederNotInstalled);
  machine_.clock().sleep(200);
  machine_.feederNetwork().feederAdvance(currentNode - 1, lane - 1, pitch);
  return machine::feederErrorText(machine::kFeederOk);
}

int FeederSetup::moveToFeeder(bool centreOnCamera) {
  machine::MotionLayer& motion = machine_.motion();
  // The head goes up, with a pause after it, before any move in X and Y, so that the nozzle is not
  // dragged across the machine.
  motion.moveZTo(0);
  machine_.clock().sleep(300);
  double x = Table1.fieldByName("PP_X").asFloat();
  double y = Table1.fieldByName("PP_Y").asFloat();
  if (centreOnCamera) {
    auto offset = settingsRow("CAMOFF");
    if (!offset) {
      machine_.ui().showMessage(kNoCameraOffset);
    } else {
      x += offset->X;
      y += offset->Y;
    }
  }
  return motion.Move_XY(6000, x, y, 1);
}

void FeederSetup::deactivated() {
  wasDeactivated = true;
  setEditFlag(false);
  setPackageColumn({});
}

// Unlike deactivated, closing also forgets the slot and raises the head.
void FeederSetup::closed() {
  wasDeactivated = false;
  setEditFlag(false);
  setPackageColumn({});
  selectedSlot = 0;
  if (machine_.motion().moveZTo(0) != 0) machine_.ui().showMessage("Head Up Error");
}

}  // namespace setup
