#pragma once
// Blob analysis of one 640 x 480 grey frame: binarise through a 256-entry table, cut each row of
// the inspection window into runs of foreground pixels, join touching runs into blobs and
// measure each blob.
//
// Conventions every caller relies on:
// - Pixel (column c, row r) sits at the point (c, r); row 0 is the top row. A blob's centre is
//   the plain mean of its pixels' coordinates, so a shape symmetric about a whole or half pixel
//   has exactly that centre. Callers that want a y-up or half-pixel-shifted centre add their own
//   offset.
// - Foreground pixels touch when they are 8-connected (diagonal neighbours join).
// - Runs are kept in raster order (top row first, left to right). A run covers the pixels
//   x .. x + length - 1 of row y.
// - Blobs are numbered in the raster order of their first run, i.e. of the top-most,
//   left-most pixel run of each blob, starting at 1.
// - Pixels outside the inspection window are background, so a blob that crosses the window's
//   edge is measured as clipped by it.
// - Blobs smaller than the minimum area are dropped before numbering.
//
// Work is linear in pixels plus runs: each row is scanned once, runs of neighbouring rows are
// merged with a union-find whose root is always the component's first run, and the buffers are
// kept between analyses so a steady stream of frames allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace platform::imaging {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;
inline constexpr std::size_t kFramePixels = std::size_t(kFrameWidth) * kFrameHeight;

// Raised when an analysis cannot be made (empty window, more blobs than can be numbered).
class ImagingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Run {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t length = 0;
};

// Inclusive pixel rectangle.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  bool empty() const { return left > right || top > bottom; }
};

struct Blob {
  uint32_t area = 0;
  double xc = 0.0;
  double yc = 0.0;
  PixelBox box;
  uint32_t firstRun = 0;  // index into BlobAnalysis::runs() of this blob's first run
  uint32_t runCount = 0;
  int width() const { return box.right - box.left + 1; }
  int height() const { return box.bottom - box.top + 1; }
};

class BlobAnalysis {
 public:
  // Blob numbers must fit a signed 16-bit argument of the older callers.
  static constexpr std::size_t kMaxBlobs = 32767;

  // Analyses `frame` (kFramePixels bytes, rows top first) inside `window` (clipped to the
  // frame). `binary[g]` != 0 makes grey level g foreground. Throws ImagingError when the
  // clipped window is empty or more than kMaxBlobs blobs reach `minArea`; the previous
  // result is then gone.
  void analyse(std::span<const uint8_t, kFramePixels> frame, const std::array<uint8_t, 256>& binary,
               PixelBox window, uint32_t minArea);
  void clear();

  // Blobs in number order: blob n is blobs()[n - 1].
  std::span<const Blob> blobs() const { return blobs_; }
  // The runs of one blob, raster order.
  std::span<const Run> runsOf(const Blob& blob) const {
    return std::span<const Run>(blobRuns_).subspan(blob.firstRun, blob.runCount);
  }

 private:
  uint32_t findRoot(uint32_t i);
  void join(uint32_t a, uint32_t b);

  std::vector<Run> runs_;           // every foreground run of the window, raster order
  std::vector<uint32_t> rowStart_;  // first run of each window row, plus an end marker
  std::vector<uint32_t> parent_;    // union-find over runs_
  struct Component {
    uint64_t area = 0;
    uint64_t sumX = 0;
    uint64_t sumY = 0;
    PixelBox box;
    uint32_t runCount = 0;
  };
  std::vector<uint32_t> component_;    // per run: component number in first-run order
  std::vector<Component> components_;  // every component, before the area filter
  std::vector<int32_t> blobOf_;        // per component: blob index, or -1 when dropped
  std::vector<Blob> blobs_;
  std::vector<Run> blobRuns_;  // runs_ regrouped blob by blob
};

}  // namespace platform::imaging
