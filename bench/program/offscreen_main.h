#pragma once
// The main of the whole-program benchmarks: the program's windows are made under the offscreen
// platform, never shown on a screen, inside the program's own application object.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/widgets/application.h"

namespace machine {

inline int runOffscreenBenchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::widgets::Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace machine
