#pragma once
// The vision code serves two programs: the machine program loads it as a library, the older
// machine program carries an older variant of it inside. The program chooses the variant once,
// before the set-up window exists; the code that behaves differently asks for its switch.

#include <string>

namespace vision {

struct VisionVariant {
  // The set-up window's creation starts the grabber and goes live (the library's start-up).
  // The older program starts the grabber itself, at its main window's first activation.
  bool grabberAtCreation = true;

  // Lead-row orientation: after the band classification the older variant tightens the side
  // lists twice (3 pixels, then a looser 5) instead of once at 6 and three times at 3, and with
  // the debug flag it finally draws the fitted lead pattern on the image.
  bool twoReclassificationPasses = false;
  bool drawFittedPattern = false;

  // The set-up window: a pop-up menu (raw images, cursor defaults, debug image capture) in
  // place of the menu bar; "Get Reference", "Verify" and a look-up by fiducial name on the
  // reference page; "Test Analyze" and a four-angle "Component  Angle" box on the capture page;
  // a "Center Cursor" button on the window.
  bool olderSetupWindow = false;
  // Where the set-up window's component check keeps its last good and bad image (the
  // installation folder); empty: the current folder.
  std::string imageFolder;

  static VisionVariant older(const std::string& imageFolder = {});
};

const VisionVariant& visionVariant();
void setVisionVariant(const VisionVariant& variant);

}  // namespace vision
