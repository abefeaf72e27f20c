#pragma once
// Draws what a camera sees into a 640 x 480 grey frame. Pixel (i, j) covers the square
// [i - 0.5, i + 0.5] x [j - 0.5, j + 0.5]; discs are drawn with their exact area coverage, so
// the intensity-weighted centroid of a drawn mark is its sub-pixel centre. That is what lets a
// test put the head at a known offset from a mark and expect the vision library to measure it.
//
// Camera geometry, inches and degrees, Y up in the machine:
//   fiducial camera (rides on the head, looks down): a mark at machine position m is seen at
//     e = m + camOff - head, pixel (320 + e.x * ppiX, 239.5 - e.y * ppiY);
//   component camera (fixed, looks up at the part): a point p of the part is seen at
//     e = p - position, pixel (320 + e.x * ppiX, 239.5 + e.y * ppiY). Seen from below the part
//     is mirrored: machine Y runs down the image, so a part turned counter-clockwise in the
//     machine shows turned by the same positive angle in image axes (x right, y down), and a
//     part offset on the nozzle shows offset with the same signs in x and y.
// The optional image rotation turns e counter-clockwise before the scale is applied. Either
// camera's optional radial distortion then moves every pixel offset d from the image centre to
// d * (1 + distortion * |d|^2 / 320^2); shapes are moved by it, not bent, which is true to well
// within a pixel for lead tips and marks. The distortion is the lens's: it reaches only as far
// as the lens sees (800 pixels out); farther away the stretch stays the one at that edge, so
// nothing far off is ever folded into the picture.

#include <cstdint>
#include <vector>

#include "sim/scene.h"

namespace sim {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;
inline constexpr int kFramePixels = kFrameWidth * kFrameHeight;

// Row after row from the top, 8-bit grey.
using Frame = std::vector<uint8_t>;

struct FiducialCameraOptics {
  Point camOff;  // "CAMOFF": head position that centres a mark, minus the mark's position
  double pixPerInchX = 1000;
  double pixPerInchY = 1000;
  double rotation = 0;
  double distortion = 0;  // radial: fractional stretch 320 pixels out from the centre
};

struct ComponentCameraOptics {
  Point position;  // nozzle position at which the nozzle centre is seen at the image centre
  double pixPerInchX = 500;
  double pixPerInchY = 500;
  double rotation = 0;
  double distortion = 0;  // radial: fractional stretch 320 pixels out from the centre
};

Point fiducialPixel(const FiducialCameraOptics& optics, Point head, Point machine);
Point componentPixel(const ComponentCameraOptics& optics, Point machine);
// The offset from the component camera's position (machine inches) of a fixed mark whose centre
// the vision code reports at `pixel` (x, and y + 0.5): where a mark fixed in its view
// (Mark::position of a component mark) must lie to show there. `raw`: the pixel as grabbed,
// through the camera's distortion; otherwise as a lens correction gives it, without the
// distortion.
Point componentOffsetOfPixel(const ComponentCameraOptics& optics, Point pixel, bool raw);

// `frameNumber` varies the noise from one acquisition to the next; the rest is a pure function
// of its inputs. `out` is resized to a whole frame.
void renderFiducialView(const SceneSnapshot& scene, const FiducialCameraOptics& optics, Point head,
                        uint64_t frameNumber, Frame& out);
void renderComponentView(const SceneSnapshot& scene, const ComponentCameraOptics& optics,
                         Point nozzle, double nozzleAngle, uint64_t frameNumber, Frame& out);

// Fraction of pixel (px, py) covered by the axis-aligned ellipse of centre (cx, cy) and
// semi-axes rx, ry (pixels). Exact up to rounding.
double ellipseCoverage(double cx, double cy, double rx, double ry, int px, int py);

}  // namespace sim
