#pragma once
// Centre and rotation of a leaded component on the component camera, from the lead tips of the
// last analysis (one blob per lead tip): componentOrentation2.
//
// The lead rows are sorted into four side bands around the blob mean, a line is fitted to each
// side and the bands are tightened against those lines; the leads of each side are then paired
// with an ideal lead pattern built from the measured pitch and the distance between opposite
// rows, and a rotation and translation carrying the pattern onto the leads gives the result.
//
// Results are image pixels (x right, y down; blob y centres + 0.5, after the installed lens
// correction) and radians in the same image axes.

#include <cstdint>
#include <functional>

#include "vision/vp_interface.h"

namespace vision {

// Result codes of componentOrentation2. A mismatch of several sides sums their codes.
inline constexpr int32_t kLeadRowsOk = 0;
inline constexpr int32_t kTopRowMismatch = -1;
inline constexpr int32_t kBottomRowMismatch = -2;
inline constexpr int32_t kLeftRowMismatch = -4;
inline constexpr int32_t kRightRowMismatch = -8;
inline constexpr int32_t kNoLeadPairs = -20;
// A lead on a side touching the edge of the analysis window (its tip cut off, its centre
// pulled inwards): no result is written.
inline constexpr int32_t kLeadsNotWhole = -30;

// Fills resX, resY and resAngle of `comp` (and nothing else of it) from the last analysis.
// The sides are counted in the layout the nominal angle chooses: beyond 45 degrees the image
// top shows side 2, the bottom side 4, the left side 1 and the right side 3; else top side 1,
// right side 2, bottom side 3, left side 4. A side whose blob count differs from its expected
// count adds its mismatch code and the fit is still written; kNoLeadPairs leaves the three
// results 0 (no blob, no blob on any side with leads, or leads that fix no rotation), and so
// does kLeadsNotWhole.
int32_t componentOrentation2(TcompParm& comp);

enum class PlotColour { green, purple, fuchsia, red, white, yellow };

// Band limits of the first classification, image pixels: the outer box and the central half.
struct LeadBands {
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// What the set-up window's test analysis installs to watch the work when debugFlag >= 1: the
// band limits, single points and small circles on its image (image pixels). Each routine may
// be left empty. The measured lead centres also go to the first series of the plot window's
// chart when the library's windows exist.
struct LeadRowPlot {
  std::function<void(const LeadBands& bands, PlotColour colour)> bands;
  std::function<void(double x, double y, PlotColour colour)> pixel;
  std::function<void(double left, double top, double right, double bottom, PlotColour colour)>
      circle;
};
void setLeadRowPlot(LeadRowPlot plot);
const LeadRowPlot& leadRowPlot();

}  // namespace vision
