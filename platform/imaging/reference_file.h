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

#include <cstdint>
#include <filesystem>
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

}  // namespace platform::imaging
