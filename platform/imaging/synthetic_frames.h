#pragma once
// Drawing helpers for the tests and benchmarks of the blob analysis: frames built from discs
// and rectangles whose areas and centres are known exactly.

#include <cstdint>
#include <vector>

#include "platform/imaging/blob_analysis.h"

namespace platform::imaging::synthetic {

using Frame = std::vector<uint8_t>;

inline Frame blankFrame(uint8_t grey = 0) {
  return Frame(kFramePixels, grey);
}

inline void setPixel(Frame& f, int x, int y, uint8_t grey) {
  if (x >= 0 && x < kFrameWidth && y >= 0 && y < kFrameHeight)
    f[std::size_t(y) * kFrameWidth + std::size_t(x)] = grey;
}

// Every pixel whose centre lies within `radius` of (cx, cy); returns how many of them fell
// inside the frame.
inline uint32_t drawDisc(Frame& f, double cx, double cy, double radius, uint8_t grey) {
  uint32_t count = 0;
  for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y)
    for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      if (dx * dx + dy * dy <= radius * radius && x >= 0 && x < kFrameWidth && y >= 0 &&
          y < kFrameHeight) {
        setPixel(f, x, y, grey);
        ++count;
      }
    }
  return count;
}

// Inclusive corners.
inline void drawRect(Frame& f, int left, int top, int right, int bottom, uint8_t grey) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) setPixel(f, x, y, grey);
}

}  // namespace platform::imaging::synthetic
