#pragma once
// A board on the conveyor of the simulated machine: its marks as they were taught (machine
// coordinates of a board lying exactly as when the job was made) and where the conveyor really
// put it, turned by a known angle about a known point and shifted by a known offset. The scene
// shows the marks where the board really lies; a test asks the fixture where any taught point
// really is and compares the machine's work with that.

#include <vector>

#include "sim/scene.h"

namespace sim {

class BoardFixture {
 public:
  // How the real board lies against the taught one: turned `rotationDegrees` counter-clockwise
  // about `pivot`, then shifted by `offset`.
  struct Placement {
    Point offset;
    double rotationDegrees = 0;
    Point pivot;
  };

  BoardFixture() = default;
  explicit BoardFixture(Placement placement) : placement_(placement) {}

  // Marks at their taught positions.
  void addGlobalFiducial(Point taught);
  // The board angle marks the alignment is taught with.
  void addAlignmentMark(Point taught);
  void addLocalFiducial(Point taught);
  // Reject marks are often larger than fiducials; `diameter` in inches.
  void addRejectMark(Point taught, double diameter = 0.04);

  const Placement& placement() const { return placement_; }
  void setPlacement(Placement p) { placement_ = p; }
  // Where a taught point of the board really lies.
  Point where(Point taught) const;
  // A taught angle (degrees) as the part must really be turned.
  double angle(double taughtDegrees) const { return taughtDegrees + placement_.rotationDegrees; }

  // Replaces the scene's board, local-fiducial and reject marks with this board's.
  void placeOn(Scene& scene) const;

 private:
  Placement placement_;
  std::vector<Mark> marks_;  // taught positions
};

}  // namespace sim
