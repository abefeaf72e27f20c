/*
 * Collects a board's marks at their taught positions and moves each one through the placement when
 * a scene is filled. The stored list stays in taught coordinates, so the placement may change and
 * placeOn() may run again without turns or shifts adding up.
 */
#include "sim/board_fixture.h"

#include <cmath>

namespace sim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kMarkDiameter = 0.04;
}  // namespace

void BoardFixture::addGlobalFiducial(Point taught) {
  marks_.push_back({MarkKind::boardFiducial, taught, kMarkDiameter});
}

void BoardFixture::addAlignmentMark(Point taught) {
  marks_.push_back({MarkKind::boardFiducial, taught, kMarkDiameter});
}

void BoardFixture::addLocalFiducial(Point taught) {
  marks_.push_back({MarkKind::localFiducial, taught, kMarkDiameter});
}

void BoardFixture::addRejectMark(Point taught, double diameter) {
  marks_.push_back({MarkKind::rejectMark, taught, diameter});
}

Point BoardFixture::where(Point p) const {
  // std::cos and std::sin take radians.
  const double a = placement_.rotationDegrees * kPi / 180;
  const double dx = p.x - placement_.pivot.x, dy = p.y - placement_.pivot.y;
  return {placement_.pivot.x + dx * std::cos(a) - dy * std::sin(a) + placement_.offset.x,
          placement_.pivot.y + dx * std::sin(a) + dy * std::cos(a) + placement_.offset.y};
}

void BoardFixture::placeOn(Scene& scene) const {
  // Clearing these kinds first makes a repeated call replace the marks instead of doubling them;
  // system fiducials stay, as they belong to no board.
  for (MarkKind k : {MarkKind::boardFiducial, MarkKind::localFiducial, MarkKind::rejectMark}) {
    scene.removeMarks(k);
  }
  // A copy is moved, so marks_ keeps the taught position.
  for (Mark m : marks_) {
    m.position = where(m.position);
    scene.addMark(m);
  }
}

}  // namespace sim
