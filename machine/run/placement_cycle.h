#pragma once
// What the run engine asks of the pick-and-place cycle and the vision link: one placement, the
// part on the nozzle put back, the nozzle put away, the head parked, the camera offset, the
// calibration targets reloaded, and a vision row set up on a camera. The run is written against
// this interface only.

#include <string>

#include "platform/dataset/table.h"
#include "platform/dbase/table.h"

namespace machine {

class PlacementCycle {
 public:
  virtual ~PlacementCycle() = default;

  // The cycle for the record in hand (the part, feeder, pick, inspection, placement); -100 when
  // the part is switched off. Raises GetPartError, abortAssemblyError, MotionError, DoorError.
  virtual int placePart(platform::dataset::Table& record) = 0;
  // Puts the part on the nozzle back where it came from (or in the trash).
  virtual int putBackPart() = 0;
  // Whether a part is held on the nozzle.
  virtual bool partOnNozzle() = 0;
  // Makes the put-back point of the part on the nozzle one of this installation's (the trash
  // instead of a point that is not); false when no place here can take it.
  virtual bool fitPutBack() { return true; }
  virtual int putAwayNozzle() = 0;
  virtual void moveToPark() = 0;
  // Adds the fiducial camera's offset from the head to (x, y).
  virtual int addCameraOffset(double& x, double& y) = 0;
  // Reloads the calibration vision rows before a pass.
  virtual void loadCalTargets() = 0;
  // Camera-select output := camera, vision row objRef of `table` into the library; with live
  // video for presetVision.
  virtual void presetCamera(int camera, const std::string& objRef,
                            platform::dbase::Cursor* table) = 0;
  virtual void presetVision(int camera, const std::string& objRef,
                            platform::dbase::Cursor* table) = 0;
};

}  // namespace machine
