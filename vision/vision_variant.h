#pragma once
// The vision code serves two programs: the machine program loads it as a library, the older
// machine program carries an older variant of it inside. The program chooses the variant once,
// before the set-up window exists; the code that behaves differently asks for its switch.

namespace vision {

struct VisionVariant {
  // The set-up window's creation starts the grabber and goes live (the library's start-up).
  // The older program starts the grabber itself, at its main window's first activation.
  bool grabberAtCreation = true;

  static VisionVariant older();
};

const VisionVariant& visionVariant();
void setVisionVariant(const VisionVariant& variant);

}  // namespace vision
