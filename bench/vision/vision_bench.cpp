// One measurement through the library: the frame transfer from the simulated grabber (307,200
// word-port calls through the interface record) and the analysis of the inspection window.
// The analysis alone is measured by the image-processing layer's own benchmark.
#include <benchmark/benchmark.h>

#include "platform/imaging/image_processor.h"
#include "sim/bus.h"
#include "sim/frame_grabber.h"
#include "sim/scene.h"
#include "vision/frame_grabber.h"
#include "vision/measuring.h"
#include "vision/vp_interface.h"

namespace {

// Connects the library's interface record to a simulated grabber viewing marksPerSide squared
// marks. The port lambdas capture this, so a Rig must stay alive and in place while the library is
// called. scene is declared before grabber because grabber is constructed from it.
struct Rig {
  sim::Scene scene;
  sim::FrameGrabber grabber{scene, {{0, 0}, 1000, 1000, 0}, {{0, 0}, 500, 500, 0}};
  sim::Bus bus;
  explicit Rig(int marksPerSide) {
    bus.attach(sim::FrameGrabber::kBase, sim::FrameGrabber::kLast, grabber);
    vision::TvpInterface& vp = *vision::getVpInterface();
    vp.inWord = [this](uint16_t port) { return bus.inWord(port); };
    vp.outWord = [this](uint16_t port, uint16_t value) { bus.outWord(port, value); };
    // Spreads the marks evenly over 0.6 by 0.44. With 10 per side the pitch is 0.06, so x runs
    // from -0.27 to 0.27.
    const double pitch = 0.6 / marksPerSide;
    for (int i = 0; i < marksPerSide; ++i)
      for (int j = 0; j < marksPerSide; ++j)
        scene.addMark({sim::MarkKind::other,
                       {-0.3 + pitch * (i + 0.5), -0.22 + 0.44 / marksPerSide * (j + 0.5)},
                       pitch * 0.5,
                       220});
    vision::Tvision& v = vp.curVision;
    v.threshold = 128;
    v.xc = 320;
    v.yc = 240;
    v.xl = 640;
    v.yl = 480;
  }
};

void grabOnly(benchmark::State& state) {
  Rig rig(1);
  for (auto _ : state) vision::grabFrame();
}
BENCHMARK(grabOnly)->Unit(benchmark::kMillisecond);

// The argument is marks per side, so 30 gives 900 marks. Building the Rig stays outside the timed
// loop.
void analyzeFrame(benchmark::State& state) {
  Rig rig(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vision::analyze());
  // Read after the loop, so it describes the last analysis.
  state.counters["blobs"] = double(platform::imaging::getDmax()) - 1;
}
BENCHMARK(analyzeFrame)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// Grabs one frame before the loop, which keeps that transfer out of the timing.
void analyzeInMemory(benchmark::State& state) {
  Rig rig(int(state.range(0)));
  vision::grabFrame();
  for (auto _ : state) benchmark::DoNotOptimize(vision::analyze2());
  state.counters["blobs"] = double(platform::imaging::getDmax()) - 1;
}
BENCHMARK(analyzeInMemory)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace
