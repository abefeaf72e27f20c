#pragma once
// The parts a run left unplaced (TForm14, "Components Not Placed List"): every assembly row that
// should have been placed and was not, with its board, part, package, feeder state and failure
// state; and what a double click on one of them opens.

#include <array>
#include <string>
#include <vector>

namespace machine {

struct NotPlacedList {
  static constexpr std::array<const char*, 8> kHeaders = {
      "Count", "Record#", "Board#", "Part#", "Part Type", "Part Ref", "Feeder Status",
      "Part Status"};
  static constexpr std::array<int, 8> kColumnWidths = {43, 43, 50, 120, 128, 117, 97, 108};
  std::vector<std::array<std::string, 8>> rows;
};

// Fills the list from the job's assembly, part and feeder tables; the number of rows. In
// demonstration mode the list is left as it is and 0 is returned.
int fillNotPlacedList(NotPlacedList& list, bool demoMode);

// What a double click on a part opens: the feeder set-up on the one feeder node (1 to 32) that
// holds it, the tray window for a tray node (33 to 64), the feeder list when no feeder or
// several hold it. Nothing in a program whose list has no double-click action.
struct NotPlacedAction {
  enum class Kind { none, feederSetUp, tray, feederList } kind = Kind::none;
  int node = 0;
  int slot = 0;
};
NotPlacedAction notPlacedDoubleClick(const std::string& partNumber);

}  // namespace machine
