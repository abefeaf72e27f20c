#pragma once
// The vision code serves two programs: the machine program loads it as a library, the older
// machine program carries an older variant of it inside. The program chooses the variant once,
// before the set-up window exists; the code that behaves differently asks for its switch.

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

  static VisionVariant older();
};

const VisionVariant& visionVariant();
void setVisionVariant(const VisionVariant& variant);

}  // namespace vision
