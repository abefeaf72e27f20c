/*
 * Puts the run's questions to the operator as message boxes of the UI services and turns each
 * answer into the value the run works with. The load-board wait gets no box from this code: it is
 * activated directly and does its own waiting.
 */
#include "machine/run/run_operator.h"

#include "machine/run/load_board_wait.h"
#include "machine/run/not_placed_list.h"
#include "machine/run/run_dialogs.h"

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

std::string notPlacedText(const NotPlacedList& list) {
  std::string text = kNotPlacedCaption;
  for (const auto& row : list.rows) {
    text += "\n";
    // The separator goes in front of every column but the first, so cells A, B and C give "A|B|C".
    for (size_t c = 0; c < row.size(); ++c) text += (c ? "|" : "") + row[c];
  }
  return text;
}

void UiRunOperator::showNotPlacedList(const NotPlacedList& list, bool) {
  ui_.messageBox(BoxKind::Information, notPlacedText(list), kNotPlacedCaption, Buttons::Ok);
}

FeederErrorChoice UiRunOperator::feederError(const std::string& message) {
  switch (askFeederError(ui_, message)) {
    case FeederErrorAnswer::FixFeeder:
      return FeederErrorChoice::FixFeeder;
    case FeederErrorAnswer::Skip:
      return FeederErrorChoice::Skip;
    case FeederErrorAnswer::Abort:
      break;
  }
  // Abort leaves the switch and is returned here, so an answer outside the three cases also ends
  // as Abort.
  return FeederErrorChoice::Abort;
}

}  // namespace machine
