/*
 * Turns port accesses into register changes and pixel transfers on one image memory. Word calls
 * dispatch to the registers, and byte calls are built on them except for data, which has a side
 * effect. acquire() fills the memory from the scene when a row is addressed while live, when live
 * is switched off, or at the first pixel access if nothing was rendered yet. It compares a key of
 * everything the view depends on with the last one and skips equal views.
 */
#include "sim/frame_grabber.h"

namespace sim {

FrameGrabber::FrameGrabber(const Scene& scene, const FiducialCameraOptics& fiducial,
                           const ComponentCameraOptics& component)
    : scene_(scene), fiducial_(fiducial), component_(component), memory_(kFramePixels, 0) {}

void FrameGrabber::setHeadPosition(std::function<Point()> source) {
  headSource_ = std::move(source);
}

void FrameGrabber::setNozzleAngle(std::function<double()> source) {
  angleSource_ = std::move(source);
}

void FrameGrabber::selectCamera(int channel) {
  // currentCamera() prefers a source, so it must go for the fixed channel to count.
  cameraSource_ = nullptr;
  camera_ = channel;
}

void FrameGrabber::setCameraSource(std::function<int()> source) {
  cameraSource_ = std::move(source);
}

void FrameGrabber::setFiducialOptics(const FiducialCameraOptics& optics) {
  fiducial_ = optics;
  // The version is part of the view key, so new optics force a render although nothing in the
  // scene moved.
  ++opticsVersion_;
}

void FrameGrabber::setComponentOptics(const ComponentCameraOptics& optics) {
  component_ = optics;
  ++opticsVersion_;
}

int FrameGrabber::currentCamera() const {
  const int channel = cameraSource_ ? cameraSource_() : camera_.load();
  // Folding the other channels into one value also keeps a switch between two of them from
  // rendering again.
  return channel == kComponentCamera ? kComponentCamera : kFiducialCamera;
}

void FrameGrabber::acquire() {
  ViewKey view;
  view.camera = currentCamera();
  view.head = headSource_ ? headSource_() : Point{};
  // The angle stays 0 for the fiducial camera, so turning the nozzle does not make its view look
  // changed.
  view.angle = view.camera == kComponentCamera && angleSource_ ? angleSource_() : 0.0;
  view.sceneVersion = scene_.version();
  view.opticsVersion = opticsVersion_;
  if (rendered_ && view == lastView_) return;

  const SceneSnapshot snapshot = scene_.snapshot();
  // The scene may have changed since version() was read; the key must name the contents really
  // drawn, or a later change could be missed or drawn twice.
  view.sceneVersion = snapshot.version;
  if (view.camera == kComponentCamera)
    renderComponentView(snapshot, component_, view.head, view.angle, renders_, memory_);
  else
    renderFiducialView(snapshot, fiducial_, view.head, renders_, memory_);
  ++renders_;
  rendered_ = true;
  lastView_ = view;
}

void FrameGrabber::writeControl(uint16_t value) {
  // Taken before the register is overwritten: only the step from live to frozen grabs, and writing
  // a clear live bit again keeps the frame.
  const bool wasLive = live();
  control_ = value;
  // The frame frozen is the one the camera shows at the moment of the freeze.
  if (wasLive && !live()) acquire();
}

void FrameGrabber::stepColumn() {
  // After column 639 of row 479 comes (0, 0). With a row outside the image the column just counts
  // on and the row stays.
  if (++column_ >= kFrameWidth && row_ < kFrameHeight) {
    column_ = 0;
    row_ = uint16_t((row_ + 1) % kFrameHeight);
  }
}

uint8_t FrameGrabber::readData() {
  if (!rendered_) acquire();
  uint8_t value = 0;
  if (column_ < kFrameWidth && row_ < kFrameHeight)
    value = memory_[size_t(row_) * kFrameWidth + column_];
  stepColumn();
  return value;
}

void FrameGrabber::writeData(uint8_t value) {
  if (!rendered_) acquire();
  if (column_ < kFrameWidth && row_ < kFrameHeight)
    memory_[size_t(row_) * kFrameWidth + column_] = value;
  stepColumn();
}

uint16_t FrameGrabber::readWord(uint16_t offset) {
  switch (offset) {
    case kControl:
      return control_;
    case kColumn:
      return column_;
    case kRow:
      return row_;
    case kData:
      return readData();
    default:
      return 0xFFFF;
  }
}

void FrameGrabber::writeWord(uint16_t offset, uint16_t value) {
  switch (offset) {
    case kControl:
      writeControl(value);
      break;
    case kColumn:
      column_ = value;
      break;
    case kRow:
      row_ = value;
      // Pixel reads do not refresh a rendered view, so a row read after this write comes from one
      // picture.
      if (live()) acquire();
      break;
    case kData:
      writeData(uint8_t(value & 0xFF));
      break;
    default:
      break;
  }
}

// Byte access reaches the halves of the registers; only the data register's low byte moves
// the address, so a byte-wide driver steps once per pixel.
uint8_t FrameGrabber::readByte(uint16_t offset) {
  const uint16_t reg = uint16_t(offset & ~1u);
  const bool high = offset & 1u;
  if (reg == kData) return high ? 0 : readData();
  // Offsets without a register read 0xFFFF as a word, hence 0xFF in either half.
  const uint16_t value = readWord(reg);
  return uint8_t(high ? value >> 8 : value & 0xFF);
}

void FrameGrabber::writeByte(uint16_t offset, uint8_t value) {
  const uint16_t reg = uint16_t(offset & ~1u);
  const bool high = offset & 1u;
  // Data is handled before the read-and-merge below, because reading that register would itself
  // step the column.
  if (reg == kData) {
    if (!high) writeData(value);
    return;
  }
  if (reg != kControl && reg != kColumn && reg != kRow) return;
  const uint16_t old = readWord(reg);
  // Column 300 (0x012C) can arrive as 0x2C, then 0x01 in the high half. Each half passes through
  // writeWord(), so its effects, such as the refresh on a row write, happen per byte.
  writeWord(reg, high ? uint16_t((old & 0x00FF) | (value << 8)) : uint16_t((old & 0xFF00) | value));
}

}  // namespace sim
