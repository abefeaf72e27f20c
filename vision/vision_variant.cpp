#include "vision/vision_variant.h"

namespace vision {
namespace {

VisionVariant& current() {
  static VisionVariant variant;
  return variant;
}

}  // namespace

VisionVariant VisionVariant::older() {
  VisionVariant v;
  v.grabberAtCreation = false;
  v.twoReclassificationPasses = true;
  v.drawFittedPattern = true;
  return v;
}

const VisionVariant& visionVariant() {
  return current();
}

void setVisionVariant(const VisionVariant& variant) {
  current() = variant;
}

}  // namespace vision
