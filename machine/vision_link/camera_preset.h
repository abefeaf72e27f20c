#pragma once
// Pointing the vision library at a vision row before a measurement, and the camera's live
// video: for the run, the start-up and code that has no vision window of its own (homing on
// the system fiducial).

#include <string>

#include "machine/data/run_state.h"
#include "platform/dbase/table.h"

namespace machine {

class IoCard;

inline constexpr int kFiducialCamera = 0;
inline constexpr int kComponentCamera = 1;
inline constexpr int kCameraUnchanged = 2;

void setCurVision(const Tvision& v);
// Row objRef of `table` (index OBJ_REF; a missing row gives the empty record) into the library's
// curVision, its threshold and polarity into the threshold tables. No live video.
void loadVisionRow(const std::string& objRef, platform::dbase::Cursor* table);
// The camera-select output := `camera`, then row objRef of `table` loaded as above.
void presetCamera(IoCard& card, int camera, const std::string& objRef,
                  platform::dbase::Cursor* table);
// The same on the "SYSTEM" fiducial table.
void presetCamera(IoCard& card, int camera, const std::string& objRef);
// Live video on `camera` when online and camera is 0 or 1 (2 = no change).
void showLiveVideo(int camera, bool offline);

}  // namespace machine
