#pragma once
// Reference shapes: a blob taught once and saved to a file, later looked for among the blobs of
// an analysis.
//
// File format, version 1 (all integers little-endian):
//
//   offset  size  content
//   0       4     magic "HWRF"
//   4       2     version, 1
//   6       2     reserved, 0
//   8       4     area in pixels (the sum of the run lengths)
//   12      2     width of the shape's bounding box, 1..640
//   14      2     height of the shape's bounding box, 1..480
//   16      4     run count n, 1..153,600
//   20      6n    runs: x, y, length (16 bits each), relative to the bounding box's top-left
//                 corner, in raster order, a gap of at least one pixel between runs of a row
//   20+6n   4     CRC-32 (the zip polynomial) of bytes 0 .. 20+6n-1
//
// A file is accepted only when every one of these holds (exact size, checksum, runs inside the
// box, raster order, area, box tight around the runs); anything else is refused with a status,
// never read past its end.
//
// Match metric: the mismatch between a reference and a blob is the number of pixels that lie in
// exactly one of the two shapes once the reference is moved so that its centre falls on the
// blob's centre, rounded to whole pixels. Identical shapes give 0; a shape seen half a pixel off
// gives about half its outline length; the unit is pixels, so larger marks take larger limits.
// Whatever the limit, a match never differs from the reference in more than a third of the
// reference's area (maxShapeMismatch): past that the blob is no longer the reference's shape.
//
// The pixel count alone cannot tell a round mark from a square pad or a ring of about the same
// area: their differences are a few pixels at the corners or a hole in the middle, well inside
// any limit that lets a true mark through at a sub-pixel offset under noise. So a match must also
// have the reference's outline (sameOutline): seen from its centre, it reaches as far as the
// reference in every direction, and it has no more and no less hole than the reference. A mark
// partly covered (by solder mask or a scratch) falls short in the covered directions, and the
// centre of what is left of it is not the mark's: it is refused once its centre of area lies
// measurably off the centre of the edge it kept. For the 0.04 in mark at 500 pixels per inch,
// under the simulated camera's noise: a twelfth or more covered is always refused, a sixteenth
// nearly always, and a mark covered less than that is measured within about 0.001 in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/blob_analysis.h"

namespace platform::imaging {

inline constexpr uint16_t kReferenceVersion = 1;
// The most runs a blob of one frame can have: every other pixel of every row.
inline constexpr uint32_t kMaxReferenceRuns = uint32_t(kFrameWidth / 2) * kFrameHeight;

// Result of reading a reference; the value is what the reference-load call returns (0 = loaded).
enum class ReferenceStatus : uint16_t {
  loaded = 0,
  cannotRead = 1,          // missing, not a regular file, or unreadable
  notAReference = 2,       // wrong magic
  unsupportedVersion = 3,  // a version this code does not know
  damaged = 4,             // short, long, checksum or contents wrong
};

struct ReferenceShape {
  std::vector<Run> runs;  // relative to the bounding box, raster order
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t area = 0;
  double xc = 0.0;  // centre relative to the bounding box's top-left pixel
  double yc = 0.0;
};

// The shape of a blob from its runs (image coordinates, raster order, at least one run).
ReferenceShape shapeFromRuns(std::span<const Run> runs);

std::vector<uint8_t> encodeReference(const ReferenceShape& shape);
// The checksum that closes a file (CRC-32, zip polynomial).
uint32_t referenceChecksum(std::span<const uint8_t> bytes);
// Fills `shape` only when the bytes are a valid reference.
ReferenceStatus decodeReference(std::span<const uint8_t> bytes, ReferenceShape& shape);

// Writes beside the target and renames over it, so a failed write leaves any old file intact.
// Throws ImagingError on failure.
void writeReferenceFile(const std::filesystem::path& path, const ReferenceShape& shape);
ReferenceStatus readReferenceFile(const std::filesystem::path& path, ReferenceShape& shape);

// The match metric above; `blobRuns` are the blob's runs in image coordinates, raster order.
uint32_t referenceMismatch(const ReferenceShape& reference, const Blob& blob,
                           std::span<const Run> blobRuns);
// The largest mismatch that still counts as the reference's shape.
inline uint32_t maxShapeMismatch(const ReferenceShape& reference) {
  return reference.area / 3;
}

// How a shape lies around its centre: in each of kOutlineSectors equal sectors of directions
// (sector 0 starts at +x, counting towards +y), how far its farthest pixel lies from the
// centre, in pixels (0 where the shape has no pixel); and how many background pixels it
// encloses.
//
// Beside the sectors, how the reach varies with the direction in a regular pattern: the
// amplitudes (pixels) of its harmonics of 3 to 8 cycles per turn, fitted to the points where
// the outer edge crosses between pixels. A round mark has none of them; a regular polygon of
// n sides has one at n cycles (about 2/n^2 of its reach: 3 % for an octagon, 5.6 % for a
// hexagon), a square with rounded corners one at 4. An octagon of a mark's area reaches only
// 0.3 pixels farther at its corners than at its sides when the mark is 20 pixels across, which
// the sectors' farthest pixels cannot show; the harmonics can, once the crossings are placed
// between the pixels by their grey levels (an edge placed only to the half pixel blurs each
// harmonic by about 0.1 pixel, the grey levels under the camera's noise by about 0.03).
// The harmonics below kFirstHarmonic are left out: 1 is where the centre lies, 2 a mark seen
// a little oval (pixels not quite square).
inline constexpr int kOutlineSectors = 32;
inline constexpr int kFirstHarmonic = 3;
inline constexpr int kLastHarmonic = 8;
struct ShapeOutline {
  std::array<float, kOutlineSectors> reach{};
  uint32_t holeArea = 0;
  uint32_t area = 0;
  // Index k - kFirstHarmonic; valid only when the edge had enough crossings to fit them.
  std::array<float, kLastHarmonic - kFirstHarmonic + 1> harmonics{};
  bool harmonicsFitted = false;
  bool edgeFromGrey = false;  // crossings placed by grey levels, not at the half pixel
  float meanReach = 0;        // of the fitted edge, pixels
};
// Where an edge between a shape and its background lies between two pixels: the frame the
// shape was found in and the grey level (of that frame's raw pixels) at which foreground
// turns into background.
struct EdgeGrey {
  std::span<const uint8_t> frame;  // kFrameWidth pixels a row, the runs' coordinates
  double level = 0;
};
// `runs` in raster order, at least one; (xc, yc) the shape's centre in the runs' coordinates.
// Without `grey` every crossing lies half way between the two pixels.
ShapeOutline outlineOf(std::span<const Run> runs, double xc, double yc,
                       const EdgeGrey* grey = nullptr);
ShapeOutline outlineOf(const ReferenceShape& shape);
// The grey level at which a raw pixel turns from background into foreground, when the input
// table followed by the binarisation table switch exactly once over the raw levels; none
// otherwise (the edges are then placed at the half pixel).
std::optional<double> edgeLevel(const std::array<uint8_t, 256>& inputTable,
                                const std::array<uint8_t, 256>& binarisation);
// Whether a blob's outline is the reference's: it has the same holes, to a fiftieth of the
// reference's area (two pixels at least), and, once a difference common to every direction (a
// mark a little larger or smaller) is taken out, its reach differs in no sector by more than
// 1 + R/40 pixels and on average by no more than 0.4 + R/50 pixels, R being the reference's
// mean reach. For the 0.04 in mark seen at 500 pixels per inch (R about 10): a true mark under
// the camera's noise stays within about 0.9 and 0.35, a square pad of its area differs by about
// 1.6 to 2.9 at its corners and 0.9 on average, a mark an eighth covered by 1.6 or more. Shapes
// too small to have an outline of their own (under kSmallestOutline pixels) are left to the
// pixel count; a shape under about 18 pixels across is compared by pairs of sectors,
// so that each has enough edge, and marks only 10 pixels across cannot be told from a square of
// their area with certainty. Then the blob's centre must be that of the edge it kept
// (kLargestCentreShift). Last, its harmonics of 3 to 8 cycles must be the reference's: each
// within harmonicTolerance of it, a harmonic of the reference counting only where it stands
// out of what its own pixels blur (a taught round mark is round). Of round marks 18 to 40
// pixels across under the camera's noise, a gradient of light, a shadow's edge across them,
// scales 3 % off per axis and sizes 5 % off, none differs by more than 0.1 pixel; of the mark's
// area, an octagon differs by 0.23 pixels or more, a rounded square by 0.35 and a hexagon by
// 0.45 (the tolerance is 0.17 pixels for a mark 20 pixels across).
inline constexpr uint32_t kSmallestOutline = 50;
// How far (pixels) the centre of a blob's outline, fitted to the sectors it does not fall short
// in, may lie from the blob's own centre. A mark whose edge is partly covered keeps its round
// edge elsewhere, but its centre of area moves away from the cover, by about this much once a
// sixteenth of it is covered; a whole mark's stays within about a tenth of a pixel.
inline constexpr double kLargestCentreShift = 0.3;
// That distance for the gaps (blob's reach minus the reference's) of equal sectors all round,
// the first starting at +x.
double outlineCentreShift(std::span<const double> gap);
// How far (pixels) a harmonic of an edge found at whole and half pixels, and of one placed by
// grey levels, may lie from the truth, for a shape of mean reach r.
double harmonicTolerance(bool edgeFromGrey, double r);
bool sameOutline(const ShapeOutline& reference, const ShapeOutline& blob);

}  // namespace platform::imaging
