#pragma once
// The operator's part in a run, one typed call per dialog of the run: the manual fiducial
// alignment (TForm310), the load-board wait (Tfrm_load_board), the not-placed list (TForm14)
// and the feeder error (TpikErrorFrm). The program shows its windows; tests answer through the
// scripted operator, each dialog appearing there as a box with the dialog's caption.

#include <functional>
#include <string>
#include <vector>

#include "platform/hw/ui_services.h"

namespace machine {

class LoadBoardWait;
struct NotPlacedList;

inline constexpr const char* kManualFiducialCaption = "Manual Fiducial Alignment";
inline constexpr const char* kLoadBoardCaption = "Load Board";
inline constexpr const char* kNotPlacedCaption = "Components Not Placed List";
inline constexpr const char* kFeederErrorCaption = "Feeder Error";

// The windows a run opens itself, by the names the UI services know them by.
inline constexpr const char* kNotPlacedDialog = "TForm14";
inline constexpr const char* kFeederSystemDialog = "TForm12";

// The modal results of the feeder error dialog.
enum class FeederErrorChoice { FixFeeder = 1, Skip = 2, Abort = 3 };

class RunOperator {
 public:
  virtual ~RunOperator() = default;
  // TForm310 shown modally: true for OK (the operator has jogged the camera onto the mark).
  virtual bool manualFiducial() = 0;
  // Tfrm_load_board shown modally until the board is in place or the wait is aborted.
  virtual void loadBoard(LoadBoardWait& wait) = 0;
  // TForm14 with the list: modally after a run, without waiting from the menus.
  virtual void showNotPlacedList(const NotPlacedList& list, bool modal) = 0;
  // The list refilled by a run that left nothing unplaced: a list on the screen shows it.
  virtual void notPlacedListChanged(const NotPlacedList&) {}
  // TpikErrorFrm with "Message: " + message in its status line.
  virtual FeederErrorChoice feederError(const std::string& message) = 0;
  // The feeder system window for the part (to fix a feeder); nothing where it does not exist.
  virtual void showFeederSystem(const std::string& partNumber) = 0;
};

// The not-placed list as text: the caption, then the rows, one line each, columns split by "|".
std::string notPlacedText(const NotPlacedList& list);

// The dialogs as boxes of the UI services: the caption is the dialog's, the text what it shows.
// Manual fiducial: OK / Cancel. Load board: the wait runs inside the box (its abort is pressed
// by whoever answers). Not-placed list: the rows, one line each. Feeder error: the "Feeder
// Error" dialog.
class UiRunOperator final : public RunOperator {
 public:
  explicit UiRunOperator(platform::hw::UiServices& ui) : ui_(ui) {}
  bool manualFiducial() override;
  void loadBoard(LoadBoardWait& wait) override;
  void showNotPlacedList(const NotPlacedList& list, bool modal) override;
  FeederErrorChoice feederError(const std::string& message) override;
  void showFeederSystem(const std::string&) override {}

 private:
  platform::hw::UiServices& ui_;
};

}  // namespace machine
