#include "platform/imaging/blob_analysis.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::imaging {

namespace {

static_assert(kFrameWidth % 64 == 0, "rows are masked in whole 64-pixel words");

// Foreground grey levels that form one interval lo..lo + span (every threshold and polarity
// the callers set up does) can be tested sixteen pixels at a time.
struct GreyInterval {
  bool valid = false;
  uint8_t lo = 0;
  uint8_t span = 0;
};

GreyInterval asInterval(const std::array<uint8_t, 256>& isForeground) {
  int first = -1;
  int last = -1;
  for (int g = 0; g < 256; ++g) {
    if (!isForeground[std::size_t(g)]) continue;
    if (first < 0) first = g;
    if (last >= 0 && last != g - 1) return {};
    last = g;
  }
  if (first < 0) return {};
  return {true, uint8_t(first), uint8_t(last - first)};
}

// Bit i set when pixel p[i] is foreground, for 64 pixels.
uint64_t maskOf64(const uint8_t* p, const std::array<uint8_t, 256>& isForeground,
                  GreyInterval interval) {
  uint64_t m = 0;
#if defined(__SSE2__)
  if (interval.valid) {
    const __m128i lo = _mm_set1_epi8(char(interval.lo));
    const __m128i span = _mm_set1_epi8(char(interval.span));
    for (int k = 0; k < 4; ++k) {
      const __m128i v =
          _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), lo);
      const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(v, span), v);  // v <= span, unsigned
      m |= uint64_t(uint32_t(_mm_movemask_epi8(inside))) << (16 * k);
    }
    return m;
  }
#else
  (void)interval;
#endif
  for (int i = 0; i < 64; ++i) m |= uint64_t(isForeground[p[i]]) << i;
  return m;
}

}  // namespace

void BlobAnalysis::clear() {
  runs_.clear();
  rowStart_.clear();
  parent_.clear();
  component_.clear();
  components_.clear();
  blobOf_.clear();
  blobs_.clear();
  blobRuns_.clear();
}

uint32_t BlobAnalysis::findRoot(uint32_t i) {
  while (parent_[i] != i) {
    parent_[i] = parent_[parent_[i]];
    i = parent_[i];
  }
  return i;
}

// The smaller index always becomes the root, so a component's root is its first run in
// raster order; that is what numbers the blobs.
void BlobAnalysis::join(uint32_t a, uint32_t b) {
  uint32_t ra = findRoot(a);
  uint32_t rb = findRoot(b);
  if (ra == rb) return;
  if (ra < rb)
    parent_[rb] = ra;
  else
    parent_[ra] = rb;
}

void BlobAnalysis::analyse(std::span<const uint8_t, kFramePixels> frame,
                           const std::array<uint8_t, 256>& binary, PixelBox window,
                           uint32_t minArea) {
  clear();
  window.left = std::max(window.left, 0);
  window.top = std::max(window.top, 0);
  window.right = std::min(window.right, kFrameWidth - 1);
  window.bottom = std::min(window.bottom, kFrameHeight - 1);
  if (window.empty()) throw ImagingError("the inspection window is empty or outside the image");

  // Runs, row by row. Each row of the window becomes a bit mask first, so that finding the
  // runs costs per run rather than per pixel.
  std::array<uint8_t, 256> isForeground;
  for (std::size_t g = 0; g < 256; ++g) isForeground[g] = binary[g] != 0 ? 1 : 0;
  const GreyInterval interval = asInterval(isForeground);
  constexpr int kWords = (kFrameWidth + 63) / 64;
  const int firstWord = window.left / 64;
  const int lastWord = window.right / 64;
  std::array<uint64_t, kWords + 1> bits{};  // the extra word stays 0: every run ends
  std::array<uint64_t, kWords> windowMask{};
  for (int w = firstWord; w <= lastWord; ++w) {
    const int from = std::max(window.left - w * 64, 0);
    const int to = std::min(window.right - w * 64, 63);
    const uint64_t upTo = to == 63 ? ~uint64_t(0) : (uint64_t(1) << (to + 1)) - 1;
    windowMask[std::size_t(w)] = upTo & (~uint64_t(0) << from);
  }
  for (int y = window.top; y <= window.bottom; ++y) {
    rowStart_.push_back(uint32_t(runs_.size()));
    const uint8_t* row = frame.data() + std::size_t(y) * kFrameWidth;
    for (int w = firstWord; w <= lastWord; ++w) {
      bits[std::size_t(w)] =
          maskOf64(row + w * 64, isForeground, interval) & windowMask[std::size_t(w)];
    }
    int w = firstWord;
    uint64_t word = bits[std::size_t(w)];
    while (true) {
      while (word == 0 && w < lastWord) word = bits[std::size_t(++w)];
      if (word == 0) break;
      const int start = w * 64 + std::countr_zero(word);
      // The run ends at the first clear bit at or after its start.
      uint64_t gaps = ~word & (~uint64_t(0) << (start - w * 64));
      while (gaps == 0) gaps = ~bits[std::size_t(++w)];
      const int end = w * 64 + std::countr_zero(gaps);
      runs_.push_back(Run{uint16_t(start), uint16_t(y), uint16_t(end - start)});
      word = bits[std::size_t(w)] & (end - w * 64 == 63 ? 0 : ~uint64_t(0) << (end - w * 64 + 1));
    }
  }
  rowStart_.push_back(uint32_t(runs_.size()));

  // Join runs of neighbouring rows that touch, diagonals included.
  const uint32_t runCount = uint32_t(runs_.size());
  parent_.resize(runCount);
  for (uint32_t i = 0; i < runCount; ++i) parent_[i] = i;
  for (std::size_t r = 1; r + 1 < rowStart_.size(); ++r) {
    uint32_t i = rowStart_[r - 1];
    const uint32_t iEnd = rowStart_[r];
    uint32_t j = rowStart_[r];
    const uint32_t jEnd = rowStart_[r + 1];
    while (i < iEnd && j < jEnd) {
      const Run& above = runs_[i];
      const Run& here = runs_[j];
      const int aboveEnd = above.x + above.length - 1;
      const int hereEnd = here.x + here.length - 1;
      if (above.x <= hereEnd + 1 && here.x <= aboveEnd + 1) join(i, j);
      if (aboveEnd < hereEnd)
        ++i;
      else
        ++j;
    }
  }

  // Measure each component; a run's root precedes it, so components appear in first-run order.
  component_.resize(runCount);
  for (uint32_t i = 0; i < runCount; ++i) {
    const uint32_t root = findRoot(i);
    if (root == i) {
      component_[i] = uint32_t(components_.size());
      components_.push_back(Component{});
      const Run& run = runs_[i];
      components_.back().box = PixelBox{run.x, run.y, run.x, run.y};
    } else {
      component_[i] = component_[root];
    }
    Component& c = components_[component_[i]];
    const Run& run = runs_[i];
    const uint64_t len = run.length;
    c.area += len;
    c.sumX += len * run.x + len * (len - 1) / 2;
    c.sumY += len * run.y;
    c.box.left = std::min<int>(c.box.left, run.x);
    c.box.right = std::max<int>(c.box.right, run.x + run.length - 1);
    c.box.bottom = run.y;  // rows only grow
    ++c.runCount;
  }

  // Keep the components that reach the minimum area, numbered in first-run order.
  blobOf_.assign(components_.size(), -1);
  uint32_t keptRuns = 0;
  for (std::size_t k = 0; k < components_.size(); ++k) {
    const Component& c = components_[k];
    if (c.area < minArea) continue;
    if (blobs_.size() == kMaxBlobs) {
      clear();
      throw ImagingError("more blobs than can be numbered: the threshold is too low");
    }
    Blob b;
    b.area = uint32_t(c.area);
    b.xc = double(c.sumX) / double(c.area);
    b.yc = double(c.sumY) / double(c.area);
    b.box = c.box;
    b.firstRun = keptRuns;
    b.runCount = 0;  // counts up while the runs are copied below
    keptRuns += c.runCount;
    blobOf_[k] = int32_t(blobs_.size());
    blobs_.push_back(b);
  }

  blobRuns_.resize(keptRuns);
  for (uint32_t i = 0; i < runCount; ++i) {
    const int32_t b = blobOf_[component_[i]];
    if (b < 0) continue;
    Blob& blob = blobs_[std::size_t(b)];
    blobRuns_[blob.firstRun + blob.runCount++] = runs_[i];
  }
}

}  // namespace platform::imaging
