#include "machine/motion/jog.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace machine {

namespace {

constexpr double kMinJogTravel = 0.0002;

struct JogRow {
  char speed;
  JogProfile profile[4];  // X, Y, Z, T
};

// Jerk in per second cubed (the panel's table gives thousands).
constexpr JogRow kJogRows[] = {
    {'H', {{75, 5, 3000}, {50, 5, 2000}, {50, 0.5, 2000}, {1440, 1440, 5000}}},
    {'L', {{10, 0.5, 3000}, {10, 0.5, 2000}, {10, 0.2, 2000}, {288, 288, 5000}}},
    {'F', {{10, 0.05, 2000}, {10, 0.05, 3000}, {10, 0.05, 2000}, {10, 50, 3000}}},
    {'S', {{1, 1, 5000}, {1, 1, 5000}, {1, 1, 5000}, {1, 1, 5000}}},
};

}  // namespace

std::optional<JogProfile> jogProfile(int axis, char speed) {
  if (axis < 1 || axis > 4) return std::nullopt;
  for (const JogRow& row : kJogRows)
    if (row.speed == speed) return row.profile[axis - 1];
  return std::nullopt;
}

double jogStep(int axis) {
  return axis == kAxisT ? 0.1 : 0.001;
}

std::string nextJogSpeed(const std::string& caption) {
  if (caption == "High") return "Low";
  if (caption == "Low") return "Fine";
  if (caption == "Fine") return "Step";
  return "High";
}

std::array<std::string, 4> formatJogPositions(const std::array<double, 4>& positions, bool inch) {
  std::array<std::string, 4> texts;
  for (size_t i = 0; i < 4; ++i) {
    const double v = (!inch && i < 3) ? positions[i] * 25.4 : positions[i];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    texts[i] = buf;
  }
  return texts;
}

// --- jog primitives of the motion layer ---

bool MotionLayer::jogZGuard(int axis) {
  if (axis != kAxisX && axis != kAxisY) return true;
  double z = 0;
  readAxis(kAxisZ, z);
  if (z < run_.travelHeight) moveZTo(run_.travelHeight + 0.005);
  return true;
}

int MotionLayer::jogMove(int axis, double target, double acceleration, double velocity,
                         double jerk) {
  checkAxis(axis);
  if (target > axes_[axis].hiLimit) throw MotionError("axis move is out of the high limit");
  if (target < axes_[axis].loLimit) throw MotionError("axis move is out of the lo limit");
  if (doorOpen()) throw DoorError("Door is open");
  // A jog is a move like any other: a stopped machine or a dead axis is told, not jogged.
  if (!offline()) readyToMove({axis});
  double current = 0;
  readAxis(axis, current);
  const int32_t p = axes_.posToCounts(axis, target);
  const int32_t v = axes_.velToCounts(axis, velocity);
  const int32_t a = axes_.accToCounts(axis, acceleration);
  const int32_t j = axes_.jerkToCounts(axis, jerk);
  if (v >= 1 && a >= 1 && j > 0 && std::fabs(target - current) > kMinJogTravel)
    jogProfileLocked(axis, p, v, a, j);
  return 0;
}

bool MotionLayer::jogProfileLocked(int axis, int32_t position, int32_t velocity,
                                   int32_t acceleration, int32_t jerk) {
  if (offline()) return false;
  std::lock_guard guard(lock_);
  selectAxis(axis);
  // A refused load must not start the profile loaded before.
  if (board_.loadScurve(position, velocity, acceleration, jerk) != 0) return false;
  board_.applyProfile();
  return true;
}

void MotionLayer::jogStop(int axis) {
  if (offline()) return;
  checkAxis(axis);
  bool sent = false;
  {
    std::lock_guard guard(lock_);
    if (board_.selectChipAxis(1, axis) == 0) {
      if (board_.hasStopCommand()) {
        sent = board_.stopCommand() == 0 && board_.applyProfile() == 0;
      } else {
        // A board whose configuration has no stop command still has to stop: decelerate in
        // velocity mode with the axis's own acceleration, or at worst end the trajectory at
        // once.
        int32_t acc = 0;
        try {
          acc = axes_.accToCounts(axis, axes_[axis].acc);
        } catch (const MotionError&) {
          acc = 0;
        }
        if (acc > 0 && board_.loadVelocityProfile(0, acc) == 0)
          sent = board_.applyProfile() == 0;
        else
          sent = board_.command(motion_cmd::StopTrajectory) == 0;
      }
    }
  }
  // Unheard, the stop leaves the axis running on to its soft limit.
  if (!sent) boardFault(kBoardSilentText);
  std::array<bool, 4> axes{};
  axes[size_t(axis - 1)] = true;
  finishStop(axes);
}

bool MotionLayer::waitJogComplete(int axis, uint32_t timeoutMs) {
  if (offline()) return true;
  const uint32_t start = now();
  for (;;) {
    watchAxis(axis);
    if (pollComplete(axis)) return true;
    if (now() - start >= timeoutMs) return false;
    ctx_.clock->poll();
  }
}

void MotionLayer::readFourAxesLocked(std::array<double, 4>& positions) {
  positions = {0, 0, 0, 0};
  if (offline()) return;
  std::array<int32_t, 4> counts{};
  {
    std::lock_guard guard(lock_);
    for (int axis = 1; axis <= 4; ++axis) {
      selectAxis(axis);
      BoardValue<int32_t> c = board_.readActualPosition();
      counts[size_t(axis - 1)] = c.ok() ? c.value : 0;
    }
  }
  // Before the axis table is loaded there is no scale: the read-out shows 0 rather than no
  // number at all.
  for (int axis = 1; axis <= 4; ++axis) {
    const double scale = axes_[axis].scale;
    positions[size_t(axis - 1)] = scale != 0 ? double(counts[size_t(axis - 1)]) / scale : 0.0;
  }
}

// --- read-out thread ---

TJogReadAxis::TJogReadAxis(MotionLayer& motion, platform::hw::UiServices& ui, bool inchUnits)
    : inch(inchUnits), motion_(motion), ui_(ui) {}

TJogReadAxis::~TJogReadAxis() {
  run = false;
  if (!thread_.joinable()) return;
  while (!finished_.load()) {
    ui_.processMessages();
    std::this_thread::yield();
  }
  thread_.join();
}

void TJogReadAxis::resume() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { execute(); });
}

void TJogReadAxis::showJogPositions() {
  std::array<double, 4> positions{};
  motion_.readFourAxesLocked(positions);
  if (form != nullptr) form->showPositions(formatJogPositions(positions, inch));
}

void TJogReadAxis::execute() {
  // Below the user-interface thread, which it waits for on every pass anyway. Failure (a
  // restricted system) is harmless.
  setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
  while (run.load()) {
    bool served = false;
    try {
      served = ui_.synchronize([this] {
        if (!run.load()) return;
        try {
          showJogPositions();
        } catch (...) {
          // Board errors of a read-out are not worth ending it for.
        }
      });
    } catch (...) {
      served = true;
    }
    if (!served) break;  // the user-interface thread takes no more calls
  }
  finished_ = true;
}

// --- jog panel ---

void JogPanel::press(int axis, bool towardsHigh) {
  const std::string speed = speed_;
  motion_.jogZGuard(axis);
  double current = 0;
  motion_.readAxis(axis, current);
  const double stepTarget = towardsHigh ? current + jogStep(axis) : current - jogStep(axis);
  const TaxisParm& p = motion_.axisTable()[axis];
  const char letter = speed.empty() ? '\0' : speed[0];
  if (letter == 'H' || letter == 'L' || letter == 'F') {
    const JogProfile profile = *jogProfile(axis, letter);
    motion_.jogMove(axis, towardsHigh ? p.hiLimit : p.loLimit, profile.acceleration,
                    profile.velocity, profile.jerk);
  } else if (letter == 'S') {
    const JogProfile profile = *jogProfile(axis, 'S');
    motion_.jogMove(axis, stepTarget, profile.acceleration, profile.velocity, profile.jerk);
    stepping_[size_t(axis - 1)] = true;
  }
  heldAxis_ = axis;
  heldTowardsHigh_ = towardsHigh;
  slowed_ = letter != 'H';
  startReadout();
}

bool JogPanel::watchLimits() {
  const int axis = heldAxis_;
  if (axis != kAxisX && axis != kAxisY && axis != kAxisZ) return false;
  double p = 0;
  motion_.readAxis(axis, p);
  const TaxisParm& a = motion_.axisTable()[axis];
  const double limit = heldTowardsHigh_ ? a.hiLimit : a.loLimit;
  const double toLimit = heldTowardsHigh_ ? limit - p : p - limit;
  if (toLimit < kStopWithin) {
    motion_.jogStop(axis);
    heldAxis_ = 0;
    return true;
  }
  if (axis != kAxisZ && !slowed_ && toLimit < kSlowWithin) {
    slowed_ = true;
    const JogProfile low = *jogProfile(axis, 'L');
    motion_.jogMove(axis, limit, low.acceleration, low.velocity, low.jerk);
  }
  return false;
}

void JogPanel::release(int axis) {
  const bool stepping = axis >= 1 && axis <= 4 && std::exchange(stepping_[size_t(axis - 1)], false);
  // A press that was refused started nothing: its box has been shown.
  const bool jogged = stepping || axis == heldAxis_;
  if (axis == heldAxis_) heldAxis_ = 0;
  // A step is one whole step however short the click: the stop waits for it to end. However
  // the wait ends, the axis is stopped.
  try {
    if (stepping) motion_.waitJogComplete(axis, kStepWaitMs);
  } catch (...) {
    motion_.jogStop(axis);
    throw;
  }
  motion_.jogStop(axis);
  // What stopped the machine or the axis while the button was held is told now.
  if (jogged) motion_.watchAxis(axis);
}

void JogPanel::startReadout() {
  if (readout_ && readout_->run.load() && !readout_->finished()) return;
  readout_.reset();  // one that is ending is waited for
  readout_ = std::make_unique<TJogReadAxis>(motion_, ui_, inch_);
  readout_->form = view_;
  readout_->resume();
}

void JogPanel::stopReadout() {
  if (readout_) readout_->run = false;
}

bool JogPanel::readoutRunning() const {
  return readout_ && !readout_->finished();
}

}  // namespace machine
