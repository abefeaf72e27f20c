#pragma once
// The job's feeder table FEEDER2.DBF as the set-up windows share it: the keys of slots, lanes
// and tray pockets, the defaults of a new row, and the feeder set-up window's data part
// (`TForm5`): its table `Table1`, which the run, the tray window and the feeder map use too,
// the chosen slot, the refusals of "+ Add" and "- Delete", the teach of a pick point and the
// status lamps of an electric module.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "machine/data/settings.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace machine {
class MachineContext;
}

namespace setup {

// The feeder node the set-up, tray and map windows work on.
extern int32_t currentNode;
// The edit controls of the set-up and tray windows are enabled.
extern bool trayEditEnabled;
// False while the program itself sets the "Pickup Correction" box, so no row is written.
extern bool slotCheckEvents;
// The nozzle of the package of the current row's part.
extern std::string packageNozzleText;

enum class NodeKind { None, Electric, Vibratory, Tray };
NodeKind nodeKind(int32_t node);

// 10000 + node x 100 + slot for a module slot or stick lane; node x 10000 + index for a pocket.
int32_t feederKey(int32_t node, int32_t slotOrPocket);
// The angle of a part in a new row: the side of the machine on which the feeder stands.
double defaultOrientation(int32_t node);

inline constexpr const char* kSelectSlotFirst = "Select a feeder slot before adding a new feeder.";
inline constexpr const char* kNothingSelected = "Nothing selected for deletion.";
inline constexpr const char* kAlreadyDefined = "The feeder is already defined";
inline constexpr const char* kNoCameraOffset = "Camera Offset Not Found";

// A settings row of SYSSET.DBF, or nothing when the key has no row (nothing is appended).
std::optional<machine::Tsysdata> settingsRow(const std::string& id);

// The lamp of each advance button, lanes 1 to 8: lit when the lane's status bit is set.
std::array<bool, 8> feederLeds(uint8_t status);

class FeederSetup {
 public:
  explicit FeederSetup(machine::MachineContext& machine);
  ~FeederSetup();
  FeederSetup(const FeederSetup&) = delete;
  FeederSetup& operator=(const FeederSetup&) = delete;

  platform::dataset::Table Table1{"Form5", "Table1"};  // FEEDER2.DBF of the job, IDFEED
  platform::dataset::DataSource DataSource1;

  int32_t selectedSlot = 0;
  bool wasDeactivated = false;

  // The window's controls follow the edit flag; its slot panels follow `slotHasRow`.
  std::function<void(bool enabled)> controlsEnabled;

  void open();
  bool slotHasRow(int32_t slot);
  // Chooses a slot or lane of `currentNode`: seeks its row; the edit flag := found.
  bool selectSlot(int32_t slot);
  void reselectSlot() {
    if (selectedSlot > 0) selectSlot(selectedSlot);
  }
  // "+ Add" and "- Delete"; false when refused (the operator was told why) or nothing changed.
  bool addFeeder();
  bool deleteFeeder();
  // The teach of the chosen slot's own row: "Register XY" (fiducial camera centred on the pick
  // point), "Register Z" (nozzle at the pick height; head up afterwards) and the point of the
  // multi-point window. With no slot chosen or no row nothing is written.
  bool registerXY();
  bool registerZ();
  bool multiPointDone(double x, double y);
  // The writes of a taught point into the current row, the tray's pockets' too: the pick point;
  // the pick height, then the head up; a camera position less the camera offset "CAMOFF" (the
  // operator is told when there is none, and false returned); and the two together.
  void storePickXY(double x, double y);
  void storePickZ(double z);
  bool lessCameraOffset(double& x, double& y);
  bool storeCameraPickPoint(double x, double y);
  // "Pickup Correction" ticked or not.
  void pickupCorrectionClicked(bool ticked);
  // Sets the box from the row without writing it.
  bool pickupCorrectionShown() const { return pickupCorrection_; }

  // Electric modules: the status query, the advance of lane k (1..8) with the current row's
  // pitch. Each returns the text for the message panel; `leds` gets the lane bits.
  std::string getFeederStatus(std::array<bool, 8>& leds);
  std::string advanceLane(int32_t lane);
  // "Move To Feeder": camera (true) or nozzle over the current row's pick point.
  int moveToFeeder(bool centreOnCamera);

  // The calculated column "prtType": the package of the row's part, recalculated by `package`
  // for every row read (which also sets the nozzle the "Nozzle Id" box shows); an empty
  // function removes the calculation. Installed at activation, removed at deactivation and
  // closing.
  void setPackageColumn(std::function<std::string()> package);

  // Deactivation and closing.
  void deactivated();
  void closed();

 private:
  void setEditFlag(bool on);
  void installFieldTexts();
  void clearPickCorrections(int32_t node, int32_t slot);
  bool onSelectedRow();

  machine::MachineContext& machine_;
  bool pickupCorrection_ = false;
};

}  // namespace setup
