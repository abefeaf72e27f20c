#include "platform/imaging/reference_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <system_error>

namespace platform::imaging {

namespace {

constexpr std::array<uint8_t, 4> kMagic = {'H', 'W', 'R', 'F'};
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kRunSize = 6;
constexpr std::size_t kCrcSize = 4;
constexpr std::size_t kMaxFileSize = kHeaderSize + kRunSize * kMaxReferenceRuns + kCrcSize;

}  // namespace

uint32_t referenceChecksum(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
uint16_t get16(std::span<const uint8_t> b, std::size_t at) {
  return uint16_t(b[at] | (b[at + 1] << 8));
}
uint32_t get32(std::span<const uint8_t> b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

void measureCentre(ReferenceShape& shape) {
  uint64_t sumX = 0;
  uint64_t sumY = 0;
  for (const Run& r : shape.runs) {
    const uint64_t len = r.length;
    sumX += len * r.x + len * (len - 1) / 2;
    sumY += len * r.y;
  }
  shape.xc = double(sumX) / double(shape.area);
  shape.yc = double(sumY) / double(shape.area);
}

// Solves the normal equations m (n rows of n + 1 columns, the right-hand side last) in place
// by Gaussian elimination with partial pivoting; false when they are singular.
template <std::size_t N>
bool solveNormalEquations(std::array<std::array<double, N + 1>, N>& m, std::array<double, N>& x) {
  for (std::size_t c = 0; c < N; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < N; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    if (std::fabs(m[pivot][c]) < 1e-9) return false;
    std::swap(m[c], m[pivot]);
    for (std::size_t r = 0; r < N; ++r) {
      if (r == c) continue;
      const double q = m[r][c] / m[c][c];
      for (std::size_t j = c; j <= N; ++j) m[r][j] -= q * m[c][j];
    }
  }
  for (std::size_t i = 0; i < N; ++i) x[i] = m[i][N] / m[i][i];
  return true;
}

// Adds one observation (terms f, value v) to normal equations.
template <std::size_t N>
void addObservation(std::array<std::array<double, N + 1>, N>& m, const std::array<double, N>& f,
                    double v) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) m[i][j] += f[i] * f[j];
    m[i][N] += f[i] * v;
  }
}

// The reach r(phi) of the outer edge fitted as a mean, harmonics 1 and 2 (the centre, a little
// oval) and those of the outline test, by least squares over the crossings (angle, distance).
void fitHarmonics(const std::vector<std::pair<double, double>>& crossings, ShapeOutline& outline) {
  constexpr std::size_t kTerms = 1 + 2 * kLastHarmonic;
  if (crossings.size() < 3 * kTerms) return;
  std::array<std::array<double, kTerms + 1>, kTerms> m{};
  for (const auto& [angle, reach] : crossings) {
    std::array<double, kTerms> f{};
    f[0] = 1;
    for (int k = 1; k <= kLastHarmonic; ++k) {
      f[std::size_t(2 * k - 1)] = std::cos(k * angle);
      f[std::size_t(2 * k)] = std::sin(k * angle);
    }
    addObservation(m, f, reach);
  }
  std::array<double, kTerms> x{};
  if (!solveNormalEquations(m, x)) return;
  outline.meanReach = float(x[0]);
  for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k)
    outline.harmonics[std::size_t(k - kFirstHarmonic)] =
        float(std::hypot(x[std::size_t(2 * k - 1)], x[std::size_t(2 * k)]));
  outline.harmonicsFitted = true;
}

}  // namespace

ReferenceShape shapeFromRuns(std::span<const Run> runs) {
  ReferenceShape shape;
  if (runs.empty()) return shape;
  int left = runs.front().x;
  int right = runs.front().x + runs.front().length - 1;
  for (const Run& r : runs) {
    left = std::min<int>(left, r.x);
    right = std::max<int>(right, r.x + r.length - 1);
  }
  const int top = runs.front().y;
  shape.width = uint16_t(right - left + 1);
  shape.height = uint16_t(runs.back().y - top + 1);
  shape.runs.reserve(runs.size());
  for (const Run& r : runs) {
    shape.runs.push_back(Run{uint16_t(r.x - left), uint16_t(r.y - top), r.length});
    shape.area += r.length;
  }
  measureCentre(shape);
  return shape;
}

std::vector<uint8_t> encodeReference(const ReferenceShape& shape) {
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(kHeaderSize + kRunSize * shape.runs.size() + kCrcSize);
  put16(out, kReferenceVersion);
  put16(out, 0);
  put32(out, shape.area);
  put16(out, shape.width);
  put16(out, shape.height);
  put32(out, uint32_t(shape.runs.size()));
  for (const Run& r : shape.runs) {
    put16(out, r.x);
    put16(out, r.y);
    put16(out, r.length);
  }
  put32(out, referenceChecksum(out));
  return out;
}

ReferenceStatus decodeReference(std::span<const uint8_t> bytes, ReferenceShape& shape) {
  if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return ReferenceStatus::notAReference;
  if (bytes.size() < 6) return ReferenceStatus::damaged;  // a cut-off header
  if (get16(bytes, 4) != kReferenceVersion) return ReferenceStatus::unsupportedVersion;
  if (bytes.size() < kHeaderSize + kCrcSize || get16(bytes, 6) != 0 || bytes.size() > kMaxFileSize)
    return ReferenceStatus::damaged;
  const uint32_t count = get32(bytes, 16);
  if (count == 0 || count > kMaxReferenceRuns) return ReferenceStatus::damaged;
  const std::size_t body = kHeaderSize + kRunSize * count;
  if (bytes.size() != body + kCrcSize) return ReferenceStatus::damaged;
  if (referenceChecksum(bytes.first(body)) != get32(bytes, body)) return ReferenceStatus::damaged;

  ReferenceShape s;
  s.width = get16(bytes, 12);
  s.height = get16(bytes, 14);
  if (s.width == 0 || s.width > kFrameWidth || s.height == 0 || s.height > kFrameHeight)
    return ReferenceStatus::damaged;
  s.runs.resize(count);
  uint64_t area = 0;
  int right = 0;
  int left = kFrameWidth;
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + kRunSize * i;
    Run r{get16(bytes, at), get16(bytes, at + 2), get16(bytes, at + 4)};
    if (r.length == 0 || r.y >= s.height || int(r.x) + r.length > s.width)
      return ReferenceStatus::damaged;
    if (i > 0) {
      const Run& prev = s.runs[i - 1];
      const bool laterRow = r.y > prev.y;
      const bool gapOnRow = r.y == prev.y && int(r.x) > prev.x + prev.length;
      if (!laterRow && !gapOnRow) return ReferenceStatus::damaged;
    }
    left = std::min<int>(left, r.x);
    right = std::max<int>(right, r.x + r.length);
    area += r.length;
    s.runs[i] = r;
  }
  if (area != get32(bytes, 8) || s.runs.front().y != 0 || s.runs.back().y != s.height - 1 ||
      left != 0 || right != s.width)
    return ReferenceStatus::damaged;
  s.area = uint32_t(area);
  measureCentre(s);
  shape = std::move(s);
  return ReferenceStatus::loaded;
}

void writeReferenceFile(const std::filesystem::path& path, const ReferenceShape& shape) {
  if (shape.runs.empty()) throw ImagingError("an empty shape cannot be a reference");
  const std::vector<uint8_t> bytes = encodeReference(shape);
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw ImagingError("cannot write the reference file " + path.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw ImagingError("cannot write the reference file " + path.string() + ": " + ec.message());
  }
}

ReferenceStatus readReferenceFile(const std::filesystem::path& path, ReferenceShape& shape) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return ReferenceStatus::cannotRead;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReferenceStatus::cannotRead;
  // One byte more than the largest valid file tells an over-long file from a valid one.
  std::vector<uint8_t> bytes(kMaxFileSize + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (in.bad()) return ReferenceStatus::cannotRead;
  bytes.resize(std::size_t(in.gcount()));
  return decodeReference(bytes, shape);
}

uint32_t referenceMismatch(const ReferenceShape& reference, const Blob& blob,
                           std::span<const Run> blobRuns) {
  const int dx = int(std::nearbyint(blob.xc - reference.xc));
  const int dy = int(std::nearbyint(blob.yc - reference.yc));
  uint64_t common = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < blobRuns.size() && j < reference.runs.size()) {
    const Run& a = blobRuns[i];
    const Run& r = reference.runs[j];
    const int ry = r.y + dy;
    if (a.y < ry) {
      ++i;
    } else if (a.y > ry) {
      ++j;
    } else {
      const int aEnd = a.x + a.length;  // one past the run
      const int rStart = r.x + dx;
      const int rEnd = rStart + r.length;
      const int overlap = std::min(aEnd, rEnd) - std::max<int>(a.x, rStart);
      if (overlap > 0) common += uint64_t(overlap);
      if (aEnd < rEnd)
        ++i;
      else
        ++j;
    }
  }
  return uint32_t(uint64_t(blob.area) + reference.area - 2 * common);
}

ShapeOutline outlineOf(std::span<const Run> runs, double xc, double yc, const EdgeGrey* grey) {
  ShapeOutline outline;
  if (runs.empty()) return outline;
  int left = runs.front().x;
  int right = left;
  for (const Run& r : runs) {
    left = std::min<int>(left, r.x);
    right = std::max<int>(right, r.x + r.length - 1);
  }
  const int top = runs.front().y;
  const int bottom = runs.back().y;
  constexpr double kSectorsPerRadian = kOutlineSectors / (2 * std::numbers::pi);
  // The shape on a grid one pixel wider on every side, so that the background around it is
  // one piece that reaches every edge.
  const int w = right - left + 3;
  const int h = bottom - top + 3;
  std::vector<uint8_t> grid(std::size_t(w) * std::size_t(h), 0);
  for (const Run& r : runs) {
    const double dy = r.y - yc;
    for (int x = r.x; x < r.x + r.length; ++x) {
      const double dx = x - xc;
      const double reach = std::hypot(dx, dy);
      double a = std::atan2(dy, dx);
      if (a < 0) a += 2 * std::numbers::pi;
      const int sector = std::min(kOutlineSectors - 1, int(a * kSectorsPerRadian));
      float& s = outline.reach[std::size_t(sector)];
      s = std::max(s, float(reach));
      grid[std::size_t(r.y - top + 1) * std::size_t(w) + std::size_t(x - left + 1)] = 1;
    }
    outline.area += r.length;
  }
  // Background reached from the edge through 4-neighbours (the shape joins through
  // 8-neighbours, so a hole closed by a diagonal step is a hole); what is left is hole.
  std::vector<int> stack{0};
  grid[0] = 2;
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    const int x = k % w;
    const int y = k / w;
    auto visit = [&](int nx, int ny) {
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
      uint8_t& g = grid[std::size_t(ny) * std::size_t(w) + std::size_t(nx)];
      if (g != 0) return;
      g = 2;
      stack.push_back(ny * w + nx);
    };
    visit(x - 1, y);
    visit(x + 1, y);
    visit(x, y - 1);
    visit(x, y + 1);
  }
  outline.holeArea = uint32_t(std::count(grid.begin(), grid.end(), uint8_t(0)));

  // Every side between a pixel of the shape and the background outside it: the edge crosses
  // there, half way between the two pixels or, by their grey levels, where the level lies.
  std::vector<std::pair<double, double>> crossings;
  const bool byGrey = grey && grey->frame.size() >= kFramePixels;
  std::size_t placedByGrey = 0;
  for (int gy = 1; gy < h - 1; ++gy) {
    for (int gx = 1; gx < w - 1; ++gx) {
      if (grid[std::size_t(gy) * std::size_t(w) + std::size_t(gx)] != 1) continue;
      const int x = gx - 1 + left;
      const int y = gy - 1 + top;
      constexpr int kStep[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& [sx, sy] : kStep) {
        if (grid[std::size_t(gy + sy) * std::size_t(w) + std::size_t(gx + sx)] != 2) continue;
        double t = 0.5;
        const int ox = x + sx, oy = y + sy;
        if (byGrey && ox >= 0 && ox < kFrameWidth && oy >= 0 && oy < kFrameHeight) {
          const double in = grey->frame[std::size_t(y) * kFrameWidth + std::size_t(x)];
          const double out = grey->frame[std::size_t(oy) * kFrameWidth + std::size_t(ox)];
          if (in != out) t = std::clamp((in - grey->level) / (in - out), 0.0, 1.0);
          if (std::fabs(t - 0.5) > 1e-3) ++placedByGrey;
        }
        const double dx = x + t * sx - xc, dy = y + t * sy - yc;
        crossings.emplace_back(std::atan2(dy, dx), std::hypot(dx, dy));
      }
    }
  }
  // An image whose edges jump from the shape's grey to the background's within one pixel
  // (drawn, not seen through a lens) says no more of where they lie than the pixels do.
  outline.edgeFromGrey = placedByGrey * 2 > crossings.size();
  fitHarmonics(crossings, outline);
  return outline;
}

std::optional<double> edgeLevel(const std::array<uint8_t, 256>& inputTable,
                                const std::array<uint8_t, 256>& binarisation) {
  std::optional<double> level;
  bool previous = binarisation[inputTable[0]] != 0;
  for (int g = 1; g < 256; ++g) {
    const bool now = binarisation[inputTable[std::size_t(g)]] != 0;
    if (now == previous) continue;
    if (level) return std::nullopt;  // switches more than once
    level = g - 0.5;
    previous = now;
  }
  return level;
}

ShapeOutline outlineOf(const ReferenceShape& shape) {
  return outlineOf(shape.runs, shape.xc, shape.yc);
}

double outlineCentreShift(std::span<const double> gap) {
  // The gap of a shape seen from a point d off its own centre is about s + d . u(phi) in the
  // direction u(phi); a mark drawn a little oval (pixels not quite square, a lens) adds a term
  // in 2 phi. Fit them by least squares over the sectors that are not short (a cover only ever
  // takes reach away), leaving out those more than half a pixel below the fit.
  constexpr double kTwoPi = 2 * std::numbers::pi;
  constexpr std::size_t kTerms = 5;
  const int sectors = int(gap.size());
  auto terms = [&](int k) {
    const double a = (k + 0.5) * kTwoPi / sectors;
    return std::array<double, kTerms>{1.0, std::cos(a), std::sin(a), std::cos(2 * a),
                                      std::sin(2 * a)};
  };
  std::vector<bool> used(gap.size(), true);
  double shift = 0;
  for (int pass = 0; pass < 5; ++pass) {
    std::array<std::array<double, kTerms + 1>, kTerms> m{};
    int n = 0;
    for (int k = 0; k < sectors; ++k) {
      if (!used[std::size_t(k)]) continue;
      addObservation(m, terms(k), gap[std::size_t(k)]);
      ++n;
    }
    // Too few sectors left to place a centre: nothing of the edge to trust.
    if (n < sectors / 2) return std::numeric_limits<double>::infinity();
    std::array<double, kTerms> x{};
    if (!solveNormalEquations(m, x)) return std::numeric_limits<double>::infinity();
    shift = std::hypot(x[1], x[2]);
    bool changed = false;
    for (int k = 0; k < sectors; ++k) {
      const std::array<double, kTerms> f = terms(k);
      double fit = 0;
      for (std::size_t i = 0; i < kTerms; ++i) fit += x[i] * f[i];
      const bool keep = gap[std::size_t(k)] - fit >= -0.5;
      changed = changed || keep != used[std::size_t(k)];
      used[std::size_t(k)] = keep;
    }
    if (!changed) break;
  }
  return shift;
}

double harmonicTolerance(bool edgeFromGrey, double r) {
  if (r <= 0) return std::numeric_limits<double>::infinity();
  return edgeFromGrey ? 0.12 + r / 200 : 0.1 + 1.5 / r;
}

namespace {

// A harmonic of the reference that its own pixels could give is taken as none: a reference
// taught from a round mark is round, whatever its pixels make of it.
bool sameHarmonics(const ShapeOutline& reference, const ShapeOutline& blob) {
  if (!reference.harmonicsFitted || !blob.harmonicsFitted) return true;
  const double referenceBlur = harmonicTolerance(reference.edgeFromGrey, reference.meanReach);
  const double blobBlur = harmonicTolerance(blob.edgeFromGrey, blob.meanReach);
  for (std::size_t i = 0; i < reference.harmonics.size(); ++i) {
    const double r = reference.harmonics[i];
    const double b = blob.harmonics[i];
    const bool referenceHasIt = r > referenceBlur;
    const double expected = referenceHasIt ? r : 0.0;
    const double tolerance = blobBlur + (referenceHasIt ? referenceBlur : 0.0);
    if (std::fabs(b - expected) > tolerance) return false;
  }
  return true;
}

}  // namespace

bool sameOutline(const ShapeOutline& reference, const ShapeOutline& blob) {
  if (reference.area < kSmallestOutline) return true;
  const uint32_t holeGap = reference.holeArea > blob.holeArea ? reference.holeArea - blob.holeArea
                                                              : blob.holeArea - reference.holeArea;
  if (holeGap > std::max<uint32_t>(2, reference.area / 50)) return false;
  double meanReach = 0;
  for (const float r : reference.reach) meanReach += r;
  meanReach /= kOutlineSectors;
  // The farthest pixel of a sector lies up to a pixel short of the edge, depending on where the
  // pixel grid falls; a sector needs about two pixels of edge for that to average out. A small
  // shape is compared sector pair by sector pair.
  const int pooled = meanReach * 2 * std::numbers::pi / kOutlineSectors < 1.8 ? 2 : 1;
  const int sectors = kOutlineSectors / pooled;
  std::vector<double> gap(std::size_t(sectors), 0.0);
  for (int k = 0; k < sectors; ++k) {
    float b = 0, r = 0;
    for (int i = 0; i < pooled; ++i) {
      b = std::max(b, blob.reach[std::size_t(k * pooled + i)]);
      r = std::max(r, reference.reach[std::size_t(k * pooled + i)]);
    }
    gap[std::size_t(k)] = double(b) - r;
  }
  // A mark a little larger or smaller than the reference (etching, lighting, the threshold) is
  // the same mark: its reach differs by the same amount all round, and the median takes that
  // out, while a corner, a flat side or a covered part stands out in a few sectors.
  std::vector<double> sorted = gap;
  std::nth_element(sorted.begin(), sorted.begin() + sectors / 2, sorted.end());
  const double common = sorted[std::size_t(sectors / 2)];
  double worst = 0;
  double sum = 0;
  for (const double g : gap) {
    worst = std::max(worst, std::fabs(g - common));
    sum += std::fabs(g - common);
  }
  if (worst > 1.0 + meanReach / 40 || sum / sectors > 0.4 + meanReach / 50) return false;
  if (outlineCentreShift(gap) > kLargestCentreShift) return false;
  return sameHarmonics(reference, blob);
}

}  // namespace platform::imaging
