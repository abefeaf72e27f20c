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

}  // namespace vision
