#pragma once
// The plain logic of the two dialogs the place table opens: the multi-point teaching dialog
// (Tfrm_multipoint) and the look-up dialog (TLukUp1), which other editors use too.

#include <array>
#include <functional>
#include <string>

#include "machine/program/machine_context.h"
#include "platform/dataset/table.h"

namespace setup {

// The result of the last multi-point teaching.
extern bool multiPointDone;
extern double multiPointX, multiPointY;
// Whether the look-up dialog is taking typed keys into its search box.
extern bool lookUpTyping;

// Tfrm_multipoint "MultiPoint Teaching".
class MultiPointTeach {
 public:
  explicit MultiPointTeach(machine::MachineContext& context) : ctx_(context) {}

  std::string partLine;  // "Part REF: ..., SKU #: ..."
  bool fourPoints = false;
  std::array<std::array<std::string, 2>, 4> points{};  // X and Y texts of points 1..4
  std::array<std::string, 2> result{};
  int highlighted = 0;  // 0..3

  // Activation and the teach-mode buttons: points 3 and 4 usable only in 4-point teaching;
  // a highlighted point 3 or 4 gives way to point 1 in 2-point teaching.
  void setMode(bool four);
  bool pointEnabled(int point) const { return fourPoints || point < 2; }
  // Entering a point's X or Y box.
  void enterPoint(int point) { highlighted = point; }
  // "Get XY": the head position into the highlighted point, 4 decimals.
  void getXY();
  // Double click on a point's box: the head to that point.
  void moveToPoint(int point);
  // "Find Center": the mean of the points in use into the result, then the head there. A box
  // that holds no number throws and nothing moves.
  void findCenter();
  // "Register Center": the result becomes the program's multi-point result. Returns true
  // (the dialog closes).
  bool registerCenter();
  // "CANCEL"
  bool cancel();
  // "CLEAR"
  void clear();

 private:
  machine::MachineContext& ctx_;
};

// TLukUp1: a search box over `lookupTable` with type-ahead, and "Pick".
class LookUpDialog {
 public:
  static constexpr const char* kPrompt =
      "Enter the first few letters of the Component you are looking for.";

  platform::dataset::Table* lookupTable = nullptr;
  platform::dataset::Table* targetTable = nullptr;
  std::string sourceField, targetField;
  std::string caption;
  std::string searchText;
  bool pickVisible = false;

  void activate() { lookUpTyping = false; }
  void deactivate();
  // A key typed anywhere in the window (it sees every key first), or in the grid.
  void keyPress(char key, bool gridFocused);
  // Every change of the search box: the nearest key to the upper-cased text.
  void searchChanged(const std::string& text);
  // "Pick": the chosen row's field into the target row, the dialog stays.
  void pick();
};

}  // namespace setup
