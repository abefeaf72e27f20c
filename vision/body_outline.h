#pragma once
// Centre and rotation of a non-leaded component on the component camera, from the blobs of the
// last analysis whose centre lies inside a window: ProcessComponent.
//
// One blob (a chip's body): its centre, and the angle of its outline, traced from the blob's
// runs, split into four edges at the corners of its quadrants and weighted by the edge lengths.
// Two blobs (a chip's two terminals): their mid-point and the direction of the line joining
// them. Blob centres are used as the analysis reports them (no half pixel added); angles are
// radians in image axes (x right, y down).

#include <cstdint>

#include "vision/vp_interface.h"

namespace vision {

// Counts the blobs whose rounded centre lies strictly inside `win` into blobCount; with one or
// two of them also writes bodyX, bodyY and bodyAngle, else leaves those as the caller had them.
void ProcessComponent(const TpixelRect& win, TbodyResult& res);

// The outline angle of one blob of the last analysis around the centre (xc, yc); 0 for a blob
// number out of range or an outline with no edge points.
double blobOutlineAngle(int blob, double xc, double yc);

// The centre of blob `blob` of the last analysis to a fraction of a pixel: each pixel of the
// blob and of its surround weighs by how much of it the blob's brightness covers, so that a
// lead or a terminal lying square to the pixel grid does not snap to whole pixels. Same
// convention as the analysis's own centres (no half pixel added). Falls back to those where the
// blob's level cannot be told from its surround's.
PixelPoint blobGreyCentre(int blob);

// What a caller needs to know before it trusts ProcessComponent's result for the same window.
struct BodyShape {
  // A blob counted inside `win` touches the analysis window's edge: it is only part of what
  // the camera saw, and its centre and outline are not the body's.
  bool cut = false;
  // With exactly one blob: the direction of its longer axis (second moments of its area),
  // radians in image axes within (-pi/2, pi/2], and its longer axis over its shorter one.
  double axisAngle = 0;
  double elongation = 1;
};
BodyShape bodyShape(const TpixelRect& win);

}  // namespace vision
