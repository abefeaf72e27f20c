/*
 * Keeps the one process-wide variant in a function-local static, built at first use with the
 * library's defaults; the setter overwrites it in place, so references handed out earlier see new
 * values.
 */
#include "vision/vision_variant.h"

namespace vision {
namespace {

VisionVariant& current() {
  static VisionVariant variant;
  return variant;
}

}  // namespace

VisionVariant VisionVariant::older(const std::string& imageFolder) {
  VisionVariant v;
  v.grabberAtCreation = false;
  v.twoReclassificationPasses = true;
  v.drawFittedPattern = true;
  v.olderSetupWindow = true;
  v.imageFolder = imageFolder;
  return v;
}

const VisionVariant& visionVariant() {
  return current();
}

void setVisionVariant(const VisionVariant& variant) {
  current() = variant;
}

}  // namespace vision
