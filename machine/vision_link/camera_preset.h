#pragma once
// Pointing the vision library at a vision row before a measurement, for code that has no
// vision window of its own (homing on the system fiducial).

#include <string>

namespace machine {

class IoCard;

// The camera-select output := `camera`; vision row `objRef` of the "SYSTEM" fiducial table
// (the empty record when it is missing) into the library's curVision; its threshold and
// polarity into the threshold tables. No live video.
void presetCamera(IoCard& card, int camera, const std::string& objRef);

}  // namespace machine
