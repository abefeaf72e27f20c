#pragma once
// The vision library's two windows on Qt. startLibrary (library.h) creates their data parts;
// once the program's application exists, createVisionWindows puts the windows over them and
// points visionForm of the interface record at the set-up window.

#include <cstdint>
#include <string>

namespace vision {

class TvpForm;
class TFvpChart;

// Needs a QApplication and a started library; does nothing when the windows exist or the
// library is not started.
void createVisionWindows();
// Before stopLibrary: the windows go, visionForm is cleared.
void destroyVisionWindows();
TvpForm* vpFormWindow();
TFvpChart* FvpChartWindow();

// Caption, page (1 "Fiducial Reference", 2 "Camera Setup", 3 "Capture"; other values keep the
// page), the pages shown with their tabs; then the set-up window modally.
void VPShowModal(const std::string& caption, int32_t page, bool showRef, bool showSetup,
                 bool showCapture);

}  // namespace vision
