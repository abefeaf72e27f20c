#pragma once
// The data of the "System Settings" window `TForm13`: its settings table (SYSSET.DBF, one row
// per key) with the laser-type texts, and what choosing a setting shows. Plain C++; the window
// only lays it out.

#include <array>
#include <string>

#include "machine/data/settings.h"
#include "machine/devices/io_card.h"
#include "machine/devices/laser_sensor.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/hw/ui_services.h"

namespace machine {

class MotionLayer;

inline constexpr const char* kHeadNotRead =
    "The head position could not be read from the motion board; nothing was stored.";

inline constexpr const char* kSystemSettingsWindowName = "Form13";

// S1 of "LASERSET": "LP" is shown "Low Profile Laser", "HD" "High Density Laser", other text "".
std::string laserTypeText(const std::string& stored);
// The text stored for an entered laser type: the two names give "LP" and "HD", anything else "".
std::string laserTypeValue(const std::string& entered);

// What choosing a setting shows: its key, the four labels (Label1 with the X edit, Label2 Y,
// Label3 T, Label4 Z), which edits are visible, whether the laser-type combo box replaces them
// and whether the "Read" button applies.
struct SettingView {
  int tag = 0;
  const char* key = "";
  std::array<const char*, 4> labels{"", "", "", ""};
  bool showX = false, showY = false, showT = false, showZ = false;
  bool combo = false;
  bool read = false;
};

// The setting a button's Tag chooses; nullptr for a Tag no button carries.
const SettingView* settingForTag(int tag);
// The setting a page chooses when it becomes the active page (by the page's Tag); 0 for none.
int settingTagOfPage(int pageTag);

class SystemSettingsTables {
 public:
  SystemSettingsTables();

  platform::dataset::Table Table1{kSystemSettingsWindowName, "Table1"};  // SYSSET.DBF, Tag 9
  platform::dataset::DataSource DataSource1{"DataSource1"};

  // Opens the table (the window keeps it open from its creation) with the laser-type texts of
  // S1 and the display format of X and Y.
  void open();

  // Goes to the row of the setting, appending and posting a row holding only its ID when the
  // key is missing, so that the edits show it. Returns what the window shows for it.
  const SettingView* chooseSetting(int tag);

  // Values of a settings row without moving the window's current row: X, Y, Z, T and S1 of the
  // key, zeros and "Fail" when it is missing; `found` tells which.
  using Row = Tsysdata;
  Row read(const std::string& key);

  // The laser type of the "LASERSET" row (the current row is kept).
  LaserSettings laserType();

  // The "Read" button: the head position (X, Y, Z in inches) into the current row, as the
  // setting of `tag` takes it, posted. Positions the camera is pointed at ("TRASHCORD",
  // "PARKHEAD") are the head position minus "CAMOFF"; "Camera Offset Not Found" is told to
  // `ui` when that row is missing. False for a Tag without "Read".
  struct HeadPosition {
    double x = 0, y = 0, z = 0;
  };
  bool storeHeadPosition(int tag, const HeadPosition& head, platform::hw::UiServices& ui);
  // The whole "Read": X, Y and Z read from `motion`, stored by storeHeadPosition, then the head
  // goes up. A position that cannot be read is told to `ui` (kHeadNotRead) and nothing is
  // stored or moved. False when nothing was stored.
  bool readHead(int tag, MotionLayer& motion, platform::hw::UiServices& ui);

  // Three vacuum pulses that clear the nozzle. Each half pulse is a count to the "VACUUM"
  // row's X (a row with 10000 is appended when it is missing). Leaves the table on its first
  // row, as the nozzle changer and the calibration expect.
  void purgeVacuum(IoCard& card);

 private:
  bool handlersInstalled_ = false;
};

}  // namespace machine
