#pragma once
// The feeder set-up window's checks of a taught slot or pocket: a test pick with the run's own
// pick routine, "Drop the Part" back where it came from, "Move To Camera" to show the part to
// the component camera, the nozzle menu, the package of the slot's part and the part look-up.

#include <cstdint>
#include <functional>
#include <string>

#include "machine/run/pick_place.h"
#include "setup/feeders/feeder_table.h"

namespace setup {

inline constexpr const char* kFeederDataNotFound = "Feeder data Not Found.";
inline constexpr const char* kNoAssociatedPackage = "No Associated Package";
// Told after the part look-up found the package table's index unusable and rebuilt it.
std::string indexRegeneratedMessage(const std::string& package);

class FeederTestPick {
 public:
  FeederTestPick(FeederSetup& feeders, machine::MachineContext& machine,
                 machine::PickPlaceCycle& cycle, machine::RunTables tables,
                 machine::Tpp& pp = machine::ppData);

  // The component camera's vision set-up of a package ("Move To Camera" ends in it).
  std::function<void(const std::string& package)> componentSetup;
  // "Put Away Nozzle" of the menus.
  std::function<void(bool enabled)> putAwayNozzleEnabled;

  // The settings the checks use (the trash, travel height, board base) as they are now: read
  // whenever the window is shown, since a test pick before any run has nothing else to go by.
  void loadSystemValues();
  // Test pick of slot, lane or pocket `n` of `currentNode`; the result of the pick (0 picked),
  // or 1 when the row is missing. The run state's pick point and the feeder table's index
  // are back as they were however it ends.
  int testPick(int32_t n);
  // The "Test Pick" buttons: the learned corrections of the slot cleared first.
  int testPickButton(int32_t n);
  // Whether a part is on the nozzle now (a test pick's, unless something put it back since).
  bool partHeld() { return cycle_.partHeld(); }
  // Puts the part back where the last pick took it from, then back over the slot.
  int dropThePart(bool centreOnCamera = true);
  // The part over the component camera at its viewing height; false when the part, its
  // package or the camera's position is missing.
  bool moveToCamera();
  void getNozzle();
  void putAwayNozzle();
  // The package of the current row's part; sets `packageNozzleText`.
  std::string associatedPackage(bool windowActive = true);
  // The part look-up closed with OK on `part`: the row takes the part and its package's nozzle.
  void partChosen(const std::string& part);

 private:
  bool lookUpPackage(const std::string& part);

  FeederSetup& feeders_;
  machine::MachineContext& machine_;
  machine::PickPlaceCycle& cycle_;
  machine::RunTables t_;
  machine::Tpp& pp_;
};

}  // namespace setup
