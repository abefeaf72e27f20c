/*
 * Runs one modal job editor between switching the yellow light on and clearing both lights, and
 * marks the job unsaved.
 */
#include "machine/program/job_hub.h"

#include "machine/program/machine_context.h"
#include "machine/program/table_commands.h"

namespace machine {

void runJobHubEditor(MachineContext& context, JobHubEditor editor,
                     const std::function<void()>& showModal) {
  IoCard& card = context.ioCard();
  const bool unsavedBefore =
      editor == JobHubEditor::PlacementEditor || editor == JobHubEditor::BoardAlignment;
  const auto lightsOff = [&card] {
    card.setYellowLight(false);
    card.setRedGreenLight(false);
  };
  card.setYellowLight(true);
  try {
    if (unsavedBefore) jobSaved = false;
    showModal();
  } catch (...) {
    lightsOff();
    throw;
  }
  lightsOff();
  // Skipped when the editor throws, so the flag then stays as it was.
  if (!unsavedBefore) jobSaved = false;
}

}  // namespace machine
