/*
 * Runs the motion test window's work on the motion layer and reaches the window only through
 * callbacks. The move test has no thread of its own: runTestClicked sets running_ and stays inside
 * runTest until the test ends. While runTest handles window messages, a second click enters
 * runTestClicked again and clears running_. The flag is looked at between moves, so a stop takes
 * effect after the present move.
 */
#include "machine/program/motion_service.h"

#include <cstdio>

#include "platform/hw/detached_process.h"

namespace machine {

using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

MotionService::MotionService(MotionLayer& motion, platform::hw::UiServices& ui, int fiducialCamera,
                             View view, Routines routines, Tuning tuning)
    : motion_(motion),
      ui_(ui),
      fiducialCamera_(fiducialCamera),
      view_(std::move(view)),
      routines_(std::move(routines)),
      tuning_(std::move(tuning)) {
  // Homing is the one routine that must exist, so it gets a default; the other callbacks may stay
  // empty and are tested before each call.
  if (!routines_.homeAll) routines_.homeAll = [this] { return motion_.homeAllAxes(); };
}

const std::array<Point, 20>& MotionService::testPoints() {
  static const std::array<Point, 20> points = {{{6, 6},   {-6, -6}, {-6, 6},  {6, -6}, {6, 6},
                                                {-6, -6}, {6, 6},   {-6, 6},  {6, -6}, {6, 6},
                                                {-6, -6}, {6, -6},  {-6, 6},  {-6, -6}, {6, 6},
                                                {-6, 6},  {6, -6},  {-6, -6}, {-6, 6}, {6, -6}}};
  return points;
}

std::array<MotionService::AxisRow, 4> MotionService::axisRows() {
  std::array<AxisRow, 4> rows;
  for (int axis = 1; axis <= 4; ++axis) {
    // Axes are numbered from 1, rows from 0: axis 4 (T) fills rows[3].
    AxisRow& r = rows[size_t(axis - 1)];
    double pos = 0;
    r.encoder = std::to_string(motion_.readAxis(axis, pos));
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", pos);
    r.distance = text;
    r.home = motion_.homeSwitchOn(axis) ? "On" : "Off";
    r.motor = motion_.motorOnState(axis) ? "On" : "Off";
  }
  return rows;
}

void MotionService::activated() {
  if (view_.setTimer) view_.setTimer(true);
}

void MotionService::closed() {
  if (view_.setTimer) view_.setTimer(false);
}

void MotionService::reset() {
  motion_.initMotion();
  motion_.loadAxisTable();
  // Starts the read-outs again, which runTuning may have stopped.
  if (view_.setTimer) view_.setTimer(true);
}

void MotionService::runTuning() {
  // The timer goes off even when no tool is configured, and stays off until activated or reset
  // turns it on.
  if (view_.setTimer) view_.setTimer(false);
  if (!tuningAvailable()) return;
  if (const auto failure = platform::hw::startDetached(tuning_.program, tuning_.folder)) {
    ui_.showMessage("Can't start the tuning tool: " + *failure);
  }
}

bool MotionService::pump() {
  // Messages come first, so a stop click handled in this very call already counts in the answer.
  ui_.processMessages();
  return running_;
}

void MotionService::runTestClicked() {
  if (running_) {
    running_ = false;  // the test in progress stops after its present move
    return;
  }
  running_ = true;
  if (view_.setTestCaption) view_.setTestCaption(kStopTest);
  // However the test ends, an error included, the button is ready for the next one.
  struct Ready {
    MotionService& s;
    ~Ready() {
      s.running_ = false;
      if (s.view_.setTestCaption) s.view_.setTestCaption(kRunTest);
    }
  } ready{*this};
  runTest();
}

void MotionService::runTest() {
  motion_.initMotion();
  motion_.loadAxisTable();
  // Homing moves the axes before the operator is asked; on failure neither the video nor the
  // question follows.
  if (routines_.homeAll() != 0) {
    ui_.showMessage(kHomeFailureStop);
    return;
  }
  if (routines_.showLiveVideo) routines_.showLiveVideo(fiducialCamera_);
  if (ui_.messageBox(BoxKind::Confirmation, kMoveTestQuestion, "MOVE TEST", Buttons::OkCancel) !=
      Answer::Ok) {
    return;
  }
  // Reset only after the operator agreed, so a cancelled start leaves the earlier count in place.
  counter_ = 0;
  if (view_.showCounter) view_.showCounter(counter_);
  const auto& points = testPoints();
  // The four moves of one point: XY to the point, Z to -1, T to 180, Z back to 0.
  const std::array<std::function<void(const Point&)>, 4> moves = {
      [this](const Point& p) { motion_.Move_XYZT(1, 3000, p.x, p.y, 0, 0, 0, 0, 0, 0, 1); },
      [this](const Point&) { motion_.Move_AXIS(3, 1000, -1.0, 20, 300, 1); },
      [this](const Point&) { motion_.Move_AXIS(4, 1000, 180, 1800, 36000, 1); },
      [this](const Point&) { motion_.Move_AXIS(3, 1000, 0, 20, 300, 1); },
  };
  for (size_t k = 0; running_; k = (k + 1) % points.size()) {
    bool stopped = false;
    for (const auto& move : moves) {
      // A stop click handled here still lets the next move run; the pump after that move then ends
      // the loop.
      ui_.processMessages();
      move(points[k]);
      if (!pump()) {
        stopped = true;
        break;
      }
    }
    if (stopped) break;
    // Makes the reached 180 the new zero of T; otherwise the next point's move to 180 would find
    // the axis already there.
    motion_.zeroAxis(4);
    // Only a point with all four moves done is counted.
    ++counter_;
    if (view_.showCounter) view_.showCounter(counter_);
  }
  // Z goes to 0 before XY travels, because the stop may have come while Z was at -1.
  motion_.Move_AXIS(3, 1000, 0, 20, 200, 1);
  motion_.Move_XYZT(1, 3000, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  ui_.showMessage(kMoveTestStopped);
}

}  // namespace machine
