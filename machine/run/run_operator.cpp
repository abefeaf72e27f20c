#include "machine/run/run_operator.h"

#include "machine/run/load_board_wait.h"
#include "machine/run/not_placed_list.h"

namespace machine {

using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

bool UiRunOperator::manualFiducial() {
  return ui_.messageBox(BoxKind::Information, kManualFiducialCaption, kManualFiducialCaption,
                        Buttons::OkCancel) == Answer::Ok;
}

void UiRunOperator::loadBoard(LoadBoardWait& wait) {
  wait.activate();
}

void UiRunOperator::showNotPlacedList(const NotPlacedList& list, bool) {
  std::string text = kNotPlacedCaption;
  for (const auto& row : list.rows) {
    text += "\n";
    for (size_t c = 0; c < row.size(); ++c) text += (c ? "|" : "") + row[c];
  }
  ui_.messageBox(BoxKind::Information, text, kNotPlacedCaption, Buttons::Ok);
}

FeederErrorChoice UiRunOperator::feederError(const std::string& message) {
  switch (ui_.messageBox(BoxKind::Error, "Message: " + message, kFeederErrorCaption,
                         Buttons::YesNoAbort)) {
    case Answer::Yes:
      return FeederErrorChoice::FixFeeder;
    case Answer::No:
      return FeederErrorChoice::Skip;
    default:
      return FeederErrorChoice::Abort;
  }
}

}  // namespace machine
