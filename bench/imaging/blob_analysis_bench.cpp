// Analysis of whole 640 x 480 frames, the way a measurement runs it: the frame is already in
// frame memory, the window is the whole image. Each frame holds a grid of equal discs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "platform/imaging/image_processor.h"
#include "platform/imaging/synthetic_frames.h"

namespace {

using namespace platform::imaging;

std::unique_ptr<ImageProcessor> processorWithDiscs(int columns, int rows, double radius) {
  synthetic::Frame f = synthetic::blankFrame(30);
  const double dx = double(kFrameWidth) / columns;
  const double dy = double(kFrameHeight) / rows;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      synthetic::drawDisc(f, (c + 0.5) * dx, (r + 0.5) * dy, radius, 220);
  auto ip = std::make_unique<ImageProcessor>();
  ip->loadFrame(f);
  for (int g = 0; g < 256; ++g) ip->setThreshold(g >= 128, int16_t(g));
  ip->setX1(0);
  ip->setX2(kFrameWidth - 1);
  ip->setY1(0);
  ip->setY2(kFrameHeight - 1);
  return ip;
}

void analyseFrame(benchmark::State& state, int columns, int rows, double radius) {
  auto ip = processorWithDiscs(columns, rows, radius);
  for (auto _ : state) {
    ip->freestuff();
    benchmark::DoNotOptimize(ip->processImage(0));
  }
  state.counters["blobs"] = ip->getDmax() - 1;
}

BENCHMARK_CAPTURE(analyseFrame, blobs_1, 1, 1, 60.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(analyseFrame, blobs_100, 10, 10, 15.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(analyseFrame, blobs_1000, 40, 25, 5.5)->Unit(benchmark::kMicrosecond);
// The worst case a low threshold gives: the whole frame one blob of 480 runs.
BENCHMARK_CAPTURE(analyseFrame, white_frame, 1, 1, 1000.0)->Unit(benchmark::kMicrosecond);

void verifyReference(benchmark::State& state) {
  auto ip = processorWithDiscs(40, 25, 5.5);
  ip->processImage(0);
  const auto path = std::filesystem::temp_directory_path() / "blob_analysis_bench.ref";
  ip->fputref(500, path);
  ip->fgetref(path);
  for (auto _ : state) benchmark::DoNotOptimize(ip->verify(50));
  std::filesystem::remove(path);
}
BENCHMARK(verifyReference)->Unit(benchmark::kMicrosecond);

// The costly case of the match: every blob within the pixel limit, so each one's outline is
// measured. A grid of 100 square pads of a round mark's area (the mark's own outline rejects
// them all), against the reference of the mark.
void verifyAmongPadsOfTheMarksArea(benchmark::State& state) {
  synthetic::Frame teach = synthetic::blankFrame(30);
  synthetic::drawDisc(teach, 320, 240, 10, 220);
  auto ip = std::make_unique<ImageProcessor>();
  ip->loadFrame(teach);
  for (int g = 0; g < 256; ++g) ip->setThreshold(g >= 128, int16_t(g));
  ip->setX1(0);
  ip->setX2(kFrameWidth - 1);
  ip->setY1(0);
  ip->setY2(kFrameHeight - 1);
  ip->processImage(0);
  const auto path = std::filesystem::temp_directory_path() / "blob_analysis_bench_pads.ref";
  ip->fputref(1, path);
  ip->fgetref(path);
  synthetic::Frame pads = synthetic::blankFrame(30);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c)
      synthetic::drawRect(pads, 20 + 60 * c, 10 + 46 * r, 37 + 60 * c, 27 + 46 * r, 220);
  ip->loadFrame(pads);
  ip->processImage(0);
  for (auto _ : state) benchmark::DoNotOptimize(ip->verify(1000));
  state.counters["blobs"] = ip->getDmax() - 1;
  std::filesystem::remove(path);
}
BENCHMARK(verifyAmongPadsOfTheMarksArea)->Unit(benchmark::kMicrosecond);

}  // namespace
