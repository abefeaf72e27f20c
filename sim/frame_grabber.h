#pragma once
// The simulated frame grabber: one 640 x 480 x 8-bit image memory behind a 16-port window
// (attach it at 0x240..0x24F). Registers, 16-bit, at offsets from the base:
//
//   +0  control  bit 2 (0x0004) = live: while set the memory follows the selected camera;
//                clearing it freezes the frame last seen, so that reads and writes of the
//                memory are stable. Other bits are kept and read back. Power-up: live.
//   +8  column   address of the next data access (0..639); reads back
//   +10 row      address of the next data access (0..479); reads back
//   +14 data     one pixel in the low byte (writes keep the low byte, reads give the high
//                byte 0); every data access steps the column, past the last column to column
//                0 of the next row. Addresses outside the image read 0 and drop writes.
//
// The vision library freezes (control AND NOT 4), then for each row writes the row, writes
// column 0 and moves 640 pixels through the data register. Writing control with bit 2 set goes
// live again; a fresh grab is therefore "set bit 2, then clear it", which is what the freeze of
// the image-processing library did on the real card.
//
// Rendering is lazy and cheap: while live, the view is re-rendered only when something it shows
// changed (camera, head position, nozzle angle, scene contents) and only when the driver asks
// for pixels (a row address write) or freezes. A frozen frame never changes except by data
// writes.
//
// Only the thread that runs the vision library (which has no threads) reaches the grabber's
// ports, so its accesses come one at a time without a lock: the bus takes none. The camera
// selection may be changed from another device's port write (the I/O card's camera-select
// output) and is atomic.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/hw/port_bus.h"
#include "sim/scene.h"
#include "sim/scene_renderer.h"

namespace sim {

class FrameGrabber final : public platform::hw::PortDevice {
 public:
  static constexpr uint16_t kBase = 0x240;
  static constexpr uint16_t kLast = 0x24F;
  static constexpr uint16_t kControl = 0;
  static constexpr uint16_t kColumn = 8;
  static constexpr uint16_t kRow = 10;
  static constexpr uint16_t kData = 14;
  static constexpr uint16_t kLiveBit = 0x0004;
  // Camera channels as the machine program numbers them.
  static constexpr int kFiducialCamera = 0;
  static constexpr int kComponentCamera = 1;

  FrameGrabber(const Scene& scene, const FiducialCameraOptics& fiducial,
               const ComponentCameraOptics& component);

  // Head (nozzle) X, Y in inches; the motion simulator supplies it. Without one the head
  // stays at (0, 0).
  void setHeadPosition(std::function<Point()> source);
  // Nozzle (T axis) angle in degrees; 0 without a source.
  void setNozzleAngle(std::function<double()> source);
  // Channel 1 shows the component camera, every other channel the fiducial camera, as the
  // camera-select output of the I/O card is wired. Either a fixed channel or a source read at
  // each acquisition (the latest call wins).
  void selectCamera(int channel);
  void setCameraSource(std::function<int()> source);

  void setFiducialOptics(const FiducialCameraOptics& optics);
  void setComponentOptics(const ComponentCameraOptics& optics);

  // The image memory as it stands, for tests and for a display of the simulated monitor.
  const Frame& frame() const { return memory_; }
  bool live() const { return (control_ & kLiveBit) != 0; }
  // How many times the view was rendered: lets a test prove that nothing re-renders needlessly.
  uint64_t renderCount() const { return renders_; }

  uint8_t readByte(uint16_t offset) override;
  void writeByte(uint16_t offset, uint8_t value) override;
  uint16_t readWord(uint16_t offset) override;
  void writeWord(uint16_t offset, uint16_t value) override;

 private:
  struct ViewKey {
    int camera = -1;
    Point head;
    double angle = 0;
    uint64_t sceneVersion = 0;
    uint64_t opticsVersion = 0;
    bool operator==(const ViewKey& o) const {
      return camera == o.camera && head.x == o.head.x && head.y == o.head.y && angle == o.angle &&
             sceneVersion == o.sceneVersion && opticsVersion == o.opticsVersion;
    }
  };

  void writeControl(uint16_t value);
  uint8_t readData();
  void writeData(uint8_t value);
  void stepColumn();
  // Brings the memory up to date with the view, rendering only when the view changed.
  void acquire();
  int currentCamera() const;

  const Scene& scene_;
  FiducialCameraOptics fiducial_;
  ComponentCameraOptics component_;
  uint64_t opticsVersion_ = 0;
  std::function<Point()> headSource_;
  std::function<double()> angleSource_;
  std::function<int()> cameraSource_;
  std::atomic<int> camera_{kFiducialCamera};

  uint16_t control_ = kLiveBit;
  uint16_t column_ = 0;
  uint16_t row_ = 0;
  Frame memory_;
  bool rendered_ = false;
  ViewKey lastView_;
  uint64_t renders_ = 0;
};

}  // namespace sim
