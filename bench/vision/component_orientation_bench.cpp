// The two component analyses on whole 640 x 480 frames of the simulated component camera:
// the lead-row orientation of a 4 x 25-lead flat pack and the body outline of a turned chip,
// each on the analysis already held, and each together with that analysis (analyze2).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/imaging/image_processor.h"
#include "sim/scene.h"
#include "sim/scene_renderer.h"
#include "vision/body_outline.h"
#include "vision/lead_row_orientation.h"
#include "vision/measuring.h"
#include "vision/vp_interface.h"

namespace {

constexpr double kPixPerInch = 500;

// Renders the part straight into the image-processing layer's frame memory, as a grab leaves
// it, with the whole image as the inspection window.
void showPart(const sim::PartOnNozzle& part, double turn) {
  sim::SceneSnapshot scene;
  scene.part = part;
  scene.part->angle = turn;
  scene.part->offset = {0.0123, -0.0071};
  sim::Frame frame;
  sim::renderComponentView(scene, {{0, 0}, kPixPerInch, kPixPerInch, 0}, {0, 0}, 0, 0, frame);
  platform::imaging::loadFrame(frame);
  vision::Tvision& v = vision::getVpInterface()->curVision;
  v.threshold = 128;
  v.polarity = 0;
  v.xc = 320;
  v.yc = 240;
  v.xl = 640;
  v.yl = 480;
  v.minArea = 5;
}

sim::PartOnNozzle flatPack(int leadsPerSide) {
  std::vector<sim::LeadRow> rows;
  for (const sim::LeadSide side :
       {sim::LeadSide::top, sim::LeadSide::right, sim::LeadSide::bottom, sim::LeadSide::left})
    rows.push_back({side, leadsPerSide, 0.02, 0.03, 0.01});
  const double body = 0.02 * leadsPerSide + 0.04;
  return sim::makeLeadedPart(body, body, rows);
}

vision::TcompParm flatPackParm(int leadsPerSide) {
  vision::TcompParm c;
  c.pixPerInchX = kPixPerInch;
  c.pixPerInchY = kPixPerInch;
  c.pkgLength = c.pkgWidth = 0.02 * leadsPerSide + 0.04;
  c.leads.leadCount = {leadsPerSide, leadsPerSide, leadsPerSide, leadsPerSide};
  return c;
}

void leadRows(benchmark::State& state) {
  const int leads = int(state.range(0));
  showPart(flatPack(leads), 3.0);
  vision::analyze2();
  int32_t code = 0;
  for (auto _ : state) {
    vision::TcompParm c = flatPackParm(leads);
    benchmark::DoNotOptimize(code = vision::componentOrentation2(c));
  }
  state.counters["blobs"] = double(platform::imaging::getDmax()) - 1;
  state.counters["code"] = code;
}
BENCHMARK(leadRows)->Arg(10)->Arg(25)->Unit(benchmark::kMicrosecond);

void analyzeAndLeadRows(benchmark::State& state) {
  const int leads = int(state.range(0));
  showPart(flatPack(leads), 3.0);
  for (auto _ : state) {
    vision::analyze2();
    vision::TcompParm c = flatPackParm(leads);
    benchmark::DoNotOptimize(vision::componentOrentation2(c));
  }
}
BENCHMARK(analyzeAndLeadRows)->Arg(25)->Unit(benchmark::kMicrosecond);

// A bright 0.4 x 0.3 in chip body (200 x 150 pixels), or a two-terminal chip.
sim::PartOnNozzle chip(bool terminals) {
  return terminals ? sim::makeTwoTerminalPart(0.4, 0.2, 0.08)
                   : sim::makeLeadedPart(0.4, 0.3, {}, 230);
}

void bodyOutline(benchmark::State& state) {
  showPart(chip(state.range(0) == 2), 5.0);
  vision::analyze2();
  for (auto _ : state) {
    vision::TbodyResult r;
    vision::ProcessComponent({0, 0, 639, 479}, r);
    benchmark::DoNotOptimize(r);
  }
  state.counters["blobs"] = double(platform::imaging::getDmax()) - 1;
}
BENCHMARK(bodyOutline)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void analyzeAndBodyOutline(benchmark::State& state) {
  showPart(chip(false), 5.0);
  for (auto _ : state) {
    vision::analyze2();
    vision::TbodyResult r;
    vision::ProcessComponent({0, 0, 639, 479}, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(analyzeAndBodyOutline)->Unit(benchmark::kMicrosecond);

}  // namespace
