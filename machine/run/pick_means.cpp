/*
 * Learns from each laser measurement how far a slot's parts sit off: learnPickOffset turns the
 * offset, then feeds both axes into the shared pickMeans through addPickSample.
 */
#include "machine/run/pick_means.h"

#include <cmath>

namespace machine {

std::array<std::array<TpickMean, 2>, kPickMeanEntries> pickMeans{};

void clearPickMean(TpickMean& r) {
  r = TpickMean{};
}

void addPickSample(TpickMean& r, double x) {
  // The oldest sample drops out. Unfilled places count as zero, so a steady 0.010 offset is taken
  // up in fifths: mean 0.002 first, then 0.004 after a residual of 0.008.
  for (size_t i = 0; i + 1 < r.samples.size(); ++i) r.samples[i] = r.samples[i + 1];
  r.samples.back() = r.mean + x;
  double sum = 0;
  for (double s : r.samples) sum += s;
  r.mean = sum / double(r.samples.size());
}

double getPickMean(const TpickMean& r) {
  return r.mean;
}

int pickMeanIndex(int node, int slot) {
  if (node < 1 || node > 16 || slot < 1 || slot > 8) return -1;
  return (node - 1) * 8 + (slot - 1);
}

void clearPickMeans() {
  for (auto& pair : pickMeans) {
    clearPickMean(pair[0]);
    clearPickMean(pair[1]);
  }
}

void learnPickOffset(int node, int slot, double orientation, double dx, double dy) {
  const int i = pickMeanIndex(node, slot);
  if (i < 0) return;
  double x = 0, y = 0;
  // Rounding lets 89.6 count as 90.
  switch (long(std::lround(orientation))) {
    case 0:
      x = dx, y = dy;
      break;
    case 90:
      x = -dy, y = dx;
      break;
    case 180:
      x = -dx, y = -dy;
      break;
    case 270:
    case -90:
      x = dy, y = -dx;
      break;
    default:
      return;
  }
  addPickSample(pickMeans[size_t(i)][0], x);
  addPickSample(pickMeans[size_t(i)][1], y);
}

}  // namespace machine
