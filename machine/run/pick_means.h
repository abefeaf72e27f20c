#pragma once
// The pick correction means: for every electric feeder slot, five-sample running means of the
// offsets that the laser measured on its parts, X and Y apart. The next pick from that slot
// subtracts them. They live in memory only: every program start begins with zero means.

#include <array>
#include <cstdint>

namespace machine {

struct TpickMean {
  std::array<double, 5> samples{};
  double mean = 0;
};

inline constexpr int kPickMeanEntries = 128;
// Each entry is a pair: X first, then Y.
extern std::array<std::array<TpickMean, 2>, kPickMeanEntries> pickMeans;

void clearPickMean(TpickMean& r);
// The new sample is the whole correction: the mean already subtracted at the pick plus the
// residual x measured after it.
void addPickSample(TpickMean& r, double x);
double getPickMean(const TpickMean& r);
// (node - 1) x 8 + (slot - 1) for nodes 1 to 16 and slots 1 to 8; -1 for anything else, so a
// slot outside the module never reads or trains another slot's means.
int pickMeanIndex(int node, int slot);
void clearPickMeans();

// One laser-measured offset of a part from (node, slot), turned by the slot's orientation
// rounded to a whole degree: 0 (dx, dy), 90 (-dy, dx), 180 (-dx, -dy), 270 or -90 (dy, -dx);
// other orientations and slots without an entry learn nothing.
void learnPickOffset(int node, int slot, double orientation, double dx, double dy);

}  // namespace machine
