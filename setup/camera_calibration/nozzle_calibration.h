#pragma once
// The nozzle changer's set-up and the laser calibration of the nozzles, as plain units under
// their windows: the pocket positions found from the changer's locating pin, the scan height
// (the head Z at which the laser beam sees the nozzle tip) found by lowering Z through the
// beam, and the nozzle's centre along the laser's measuring axis from four readings a quarter
// turn apart. They work on the current row of NozLoc.DBF (index ID).

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "machine/data/run_state.h"
#include "platform/dbase/table.h"

namespace machine {
class MachineContext;
class PickPlaceCycle;
}  // namespace machine

namespace setup {

// While set, the laser calibration's save questions are answered Yes without asking.
extern bool laserCalAuto;

// The opposite pair of readings (0 and 180, or 90 and 270 degrees) with the larger spread:
// its mean.
double nozzleCentreFromReadings(const std::array<double, 4>& r);

// Pocket offsets of nozzles 1 to 10 from the changer's locating pin, inches.
inline constexpr std::array<std::array<double, 2>, 10> kPocketOffsets = {{{0.625, 0},
                                                                          {0.625, -0.625},
                                                                          {0.625, -1.25},
                                                                          {0.625, -1.875},
                                                                          {0.625, -2.5},
                                                                          {1.8125, 0},
                                                                          {1.8125, -0.625},
                                                                          {1.8125, -1.25},
                                                                          {1.8125, -1.875},
                                                                          {1.8125, -2.5}}};

// `Tfrm_lsr_cal`'s work on the selected nozzle row.
class NozzleLaserCalibration {
 public:
  NozzleLaserCalibration(machine::MachineContext& machine, platform::dbase::Cursor& nozzles,
                         machine::PickPlaceCycle& cycle, machine::Tpp& pp = machine::ppData);

  std::string statusBar1 = "Scan Status:";
  std::string statusBar2 = "Message: No Error";
  std::string txtCenter = "0.000";
  std::string getNozzleCaption = "Get Nozzle";
  // Called before each message pump of a scan: the window shows the status lines as they go.
  std::function<void()> statusChanged;

  // "Find Scan Height": the Z where the laser first saw the tip, nothing when it did not.
  std::optional<double> findScanHeight();
  // "Find Center": the centre, nothing when a reading failed.
  std::optional<double> findCenter();
  void saveNozzleHeight();  // "Save Noz. Hgt.": the head's Z
  void saveNozzleCenter();  // "Save Noz. Ctr.": the last centre found
  // "Get Nozzle" / "Put Nozzle": gets the selected nozzle onto an empty head, else puts the
  // head's nozzle away.
  void getPutNozzle();
  void nozzleEdge();  // "Nozzle Edge"
  // "Nozzle Center"; a centre that moved is told with `centreMovedText`.
  void nozzleCenter();
  static std::string centreMovedText(double moved);
  void testScan();  // the "&Test" menu: one scan told to the operator

 private:
  // The selected row's nozzle onto the head, unless it is there already.
  void getSelectedNozzle();
  // Gets the selected nozzle or puts the head's away; the head returns to where it stood.
  void changeNozzle(bool get);
  bool ask(const std::string& question, bool noIsDefault = false);
  void pump();
  int measure(int& status);
  double headZ();
  void velocityZ(double velocity);
  std::optional<double> stepDown(double step, int phase);

  machine::MachineContext& m_;
  platform::dbase::Cursor& nozzles_;
  machine::PickPlaceCycle& cycle_;
  machine::Tpp& pp_;
  std::optional<double> lastCentre_;
};

// `Tfrm_nozzle`: the ten pockets from the locating pin in the fiducial camera.
class NozzleLocator {
 public:
  NozzleLocator(machine::MachineContext& machine, platform::dbase::Cursor& nozzles);
  // Rows 1 to 10: the camera's position over each pocket, text with 4 decimals; empty until
  // located.
  std::array<std::array<std::string, 2>, 10> grid{};
  void autoLocate(bool vision);  // "Auto Locate"
  void done();                   // "Done"
  // A double click on row 1 to 10 of the grid: there, when the row holds both coordinates.
  void moveToRow(int row);
  void clear();  // the grid emptied as the window closes

 private:
  machine::MachineContext& m_;
  platform::dbase::Cursor& nozzles_;
};

}  // namespace setup
