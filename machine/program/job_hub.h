#pragma once
// The job hub "Program" (`TForm15`): each of its buttons opens one editor of the job with the
// yellow tower light on, and marks the job unsaved.

#include <functional>

namespace machine {

class MachineContext;

enum class JobHubEditor { PlacementEditor, FeederEditor, BoardAlignment, JobInformation };

// Shows the editor (through `showModal`) with the yellow light on; afterwards, also when the
// editor raises, the yellow and the red/green lights go off. The placement editor and the board
// alignment mark the job unsaved before they open, the feeder editor and the job information
// after they close.
void runJobHubEditor(MachineContext& context, JobHubEditor editor,
                     const std::function<void()>& showModal);

}  // namespace machine
