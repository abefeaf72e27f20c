// The motion board's host side: the port protocol (ready bit, command byte, data words,
// checksum) and what each command does to the axes.

#include "sim/motion_board.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {

// A command's reply: at most two words, kept off the heap since status polls are the board's
// most frequent commands.
struct ReplyWords {
  std::array<uint16_t, 2> words{};
  std::size_t count = 0;
  void push_back(uint16_t w) { words.at(count++) = w; }
  const uint16_t* begin() const { return words.data(); }
  const uint16_t* end() const { return words.data() + count; }
};

// Number of 16-bit data words the host sends after the command byte. A code that is not listed
// takes none, so startTransaction executes it at once, and execute counts it as unknown if it has
// no case there either.
int wordsInFor(uint16_t code) {
  switch (code) {
    case 16:
    case 17:
    case 18:
    case 19:
      return 2;
    case 21:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 43:
    case 52:
    case 91:
      return 1;
    default:
      return 0;
  }
}

// Durations of the seven phases for distance `d` with peak velocity `vmax`, acceleration
// `amax` and jerk `jerk` (all per sample). False when the profile can never get there.
bool planSCurve(double d, double vmax, double amax, double jerk, double (&durations)[7],
                double& total) {
  for (double& x : durations) x = 0;
  total = 0;
  // Nothing to travel: the durations stay zero and the plan counts as valid, so this test comes
  // before the one on the limits.
  if (d <= 0) return true;
  if (vmax <= 0 || amax <= 0 || jerk <= 0) return false;
  // Splits the rise from rest to vp into two jerk phases of tj around a constant one of ta. If vp
  // * jerk <= amax², the acceleration never reaches amax and ta is 0. With jerk 1, amax 2 and vp
  // 6, 6 > 4 gives tj = 2 and ta = 1: the speed gains 2 + 2 + 2.
  auto accelPhase = [&](double vp, double& tj, double& ta) {
    if (vp * jerk <= amax * amax) {
      tj = std::sqrt(vp / jerk);
      ta = 0;
    } else {
      tj = amax / jerk;
      ta = vp / amax - tj;
    }
  };
  double vp = vmax, tj = 0, ta = 0, tv = 0;
  accelPhase(vp, tj, ta);
  // Speeding up and slowing down each take 2 * tj + ta at a mean of vp / 2, so together they cover
  // vp * (2 * tj + ta).
  if (vp * (2 * tj + ta) > d) {
    // Too short to reach the peak velocity: find the peak that covers exactly d.
    vp = std::pow(d * std::sqrt(jerk) / 2, 2.0 / 3.0);
    // The peak just found assumes no constant-acceleration phase. If it would need more than amax,
    // solve vp² + k * vp = d * amax instead. With amax 2, jerk 1 and d 30, k is 4 and vp is (-4 +
    // 16) / 2 = 6, which covers 6 * (4 + 1) = 30.
    if (vp * jerk > amax * amax) {
      double k = amax * amax / jerk;
      vp = (-k + std::sqrt(k * k + 4 * d * amax)) / 2;
    }
    accelPhase(vp, tj, ta);
  } else {
    // The rest of the distance is covered at the peak velocity.
    tv = (d - vp * (2 * tj + ta)) / vp;
  }
  double phases[7] = {tj, ta, tj, tv, tj, ta, tj};
  for (int i = 0; i < 7; ++i) {
    durations[i] = phases[i];
    total += phases[i];
  }
  return true;
}

}  // namespace

// --- ports ---

uint8_t MotionBoard::readByte(uint16_t offset) {
  // A ready board answers the status poll without the lock. While it is not ready, the poll goes
  // on to the locked path, which counts down the busy polls.
  if (offset == 2 && ready_.load(std::memory_order_acquire)) return 1;
  std::lock_guard lock(mutex_);
  switch (offset) {
    case 0: {
      if (phase_ == Phase::Replying) {
        uint8_t b = outBytes_[outIndex_++];
        current_.replied.push_back(b);
        // The checksum falls due only after the last reply byte has been read.
        if (outIndex_ == outBytes_.size()) phase_ = Phase::Checksum;
        busyAfterByte();
        return b;
      }
      if (phase_ == Phase::Checksum) {
        uint8_t b = checksumBytesRead_ == 0 ? uint8_t(checksum_ >> 8) : uint8_t(checksum_ & 0xFF);
        // A transaction counts, and becomes the last one, once both checksum bytes are read, high
        // byte first. One abandoned earlier leaves transactions_ and last_ as they were.
        if (++checksumBytesRead_ == 2) {
          phase_ = Phase::Idle;
          ++transactions_;
          last_ = current_;
        }
        busyAfterByte();
        return b;
      }
      // A read with nothing due, including one made while data words are still expected, is
      // counted and returns 0.
      ++protocolErrors_;
      return 0;
    }
    case 2:
      if (neverReady_) return 0;
      // Each poll uses up one busy count: a count of 3 gives three polls that read 0, then 1.
      if (busyLeft_ > 0) {
        --busyLeft_;
        noteReadiness();
        return 0;
      }
      return 1;
    case 5:
    case 7: {
      size_t bank = offset == 5 ? 0 : 1;
      uint8_t reg = auxIndex_[bank];
      // Registers 3 and 6 carry a live home switch in bit 0, with bits 1 and 2 as last written.
      // Each bank serves two axes: bank 0, register 6 is index 1, bank 1, register 3 is index 2.
      // The axes are advanced first so that the switch matches the present position.
      if (reg == 3 || reg == 6) {
        advanceLocked();
        int axisIndex = int(bank) * 2 + (reg == 3 ? 0 : 1);
        return uint8_t((aux_[bank][reg] & 6) | (homeSwitchLocked(axisIndex) ? 1 : 0));
      }
      return uint8_t(aux_[bank][reg] & 7);
    }
    case 13:
      return boardOutputs_;
    default:
      return 0xFF;
  }
}

void MotionBoard::writeByte(uint16_t offset, uint8_t value) {
  std::lock_guard lock(mutex_);
  switch (offset) {
    case 0:
      if (phase_ != Phase::Receiving) {
        ++protocolErrors_;
        return;
      }
      inBytes_.push_back(value);
      current_.received.push_back(value);
      busyAfterByte();
      // The command runs as soon as its last data byte arrives; words are assembled high byte
      // first.
      if (inBytes_.size() == size_t(wordsIn_) * 2) {
        for (size_t i = 0; i < inBytes_.size(); i += 2)
          words_.push_back(uint16_t(inBytes_[i] << 8 | inBytes_[i + 1]));
        execute();
      }
      return;
    case 1:
      // A command byte is taken in any phase. One that cuts into an unfinished transaction is
      // counted, and startTransaction then discards the old one.
      if (phase_ != Phase::Idle) ++interleaved_;
      startTransaction(value);
      busyAfterByte();
      return;
    case 2:
      if (value == 0xFF) {
        // Interface reset: whatever transaction was under way is abandoned.
        phase_ = Phase::Idle;
        busyLeft_ = 0;
        noteReadiness();
      }
      return;
    case 4:
    case 6:
      auxIndex_[offset == 4 ? 0 : 1] = uint8_t(value & 7);
      return;
    case 5:
    case 7: {
      size_t bank = offset == 5 ? 0 : 1;
      // Motion up to this moment must run under the old register value, so advance before storing
      // the new one.
      advanceLocked();
      aux_[bank][auxIndex_[bank]] = value;
      return;
    }
    case 8:
      outputLatch_ = value;
      return;
    case 13:
      boardOutputs_ = value;
      return;
    default:
      return;
  }
}

void MotionBoard::startTransaction(uint8_t code) {
  code_ = code;
  // Cleared rather than replaced: the buffers keep their room, so that a status poll, made
  // thousands of times per simulated second, allocates nothing.
  current_.code = code;
  current_.received.clear();
  current_.replied.clear();
  current_.checksum = 0;
  inBytes_.clear();
  words_.clear();
  outBytes_.clear();
  outIndex_ = 0;
  checksumBytesRead_ = 0;
  wordsIn_ = wordsInFor(code);
  if (wordsIn_ > 0)
    phase_ = Phase::Receiving;
  else
    execute();
}

// --- commands ---

void MotionBoard::execute() {
  // Bring the axes up to the present first, so that replies are current and the command affects
  // only the motion that follows.
  advanceLocked();
  Axis& a = selected();
  ReplyWords reply;
  auto reply32 = [&](int32_t v) {
    reply.push_back(uint16_t(uint32_t(v) >> 16));
    reply.push_back(uint16_t(uint32_t(v) & 0xFFFF));
  };
  // Words arrive highest index first: a 32-bit value most significant word first.
  auto in32 = [&] { return int32_t(uint32_t(words_[0]) << 16 | words_[1]); };
  auto in16 = [&] { return words_[0]; };

  switch (code_) {
    case 1:
    case 2:
    case 3:
    case 4:
      // Codes 1 to 4 select axis index 0 to 3; the reply is the one-based number.
      chipAxis_ = code_ - 1;
      reply.push_back(code_);
      break;
    case 9:
      a.chipMode = 0;
      break;
    case 10:
      a.chipMode = 1;
      break;
    case 11:
      a.chipMode = 2;
      break;
    case 12:
      a.chipMode = 3;
      break;
    case 16:
      // This and the other profile registers are only loaded here. They shape the motion when
      // update reads them, on command 26 or 91.
      a.target = in32();
      break;
    case 17:
      // Fixed point with 16 fraction bits: 20 * 65536 means 20 counts per sample.
      a.velocity = in32();
      break;
    case 18:
      a.acceleration = in32();
      break;
    case 19:
      // Jerk has 32 fraction bits, since update divides it by 2^32: 4295 is about 1e-6 per sample
      // cubed.
      a.jerk = in32();
      break;
    case 21:
      a.sAcceleration = in16();
      break;
    case 26:
      update(chipAxis_);
      break;
    case 30:
      reply32(toInt32(a.vel * 65536.0));
      break;
    case 37:
      a.kp = int16_t(in16());
      break;
    case 38:
      a.ki = int16_t(in16());
      break;
    case 39:
      a.kd = int16_t(in16());
      break;
    case 40:
      a.il = int16_t(in16());
      break;
    case 41:
      a.errorLimit = in16();
      break;
    case 43:
      a.kvff = int16_t(in16());
      break;
    case 49:
      // The motor-on bit is not kept in status but merged in on each read.
      reply.push_back(uint16_t(a.status | (a.motorOn ? kStatusMotorOn : 0)));
      break;
    case 52:
      // A zero bit in the word clears that status bit, but only among the low seven; 0xFF80
      // shields the others. 0xFFEF clears bit 4 alone.
      a.status = uint16_t(a.status & (in16() | 0xFF80));
      break;
    case 54:
      reply32(toInt32(a.captured));
      // Reading the captured position also arms the next capture.
      a.captureArmed = true;
      break;
    case 55:
      reply32(toInt32(a.physical - a.origin));
      break;
    case 57:
      resetBoard();
      break;
    // Accepted without effect; they still return a checksum and do not count as unknown.
    case 59:
    case 60:
    case 101:
      break;
    case 63:
      // Abort before moving the origin, since the abort works out cmd from the old one. Afterwards
      // the axis reads 0 where it stands.
      abortTrajectory(a);
      a.origin = a.physical;
      a.cmd = 0;
      break;
    case 66:
      a.motorOn = false;
      abortTrajectory(a);
      break;
    case 67:
      a.motorOn = true;
      break;
    case 68:
      a.motorOffOnError = false;
      break;
    case 69:
      a.motorOffOnError = true;
      break;
    case 70:
      // Abrupt stop: the trajectory ends where it is.
      if (a.traj != Traj::Rest) a.status |= kStatusComplete;
      // Unlike abortTrajectory, this leaves cmd where the profile had brought it.
      a.traj = Traj::Rest;
      a.vel = 0;
      break;
    case 71:
      a.traj = Traj::Rest;
      a.vel = 0;
      a.cmd = a.physical - a.origin;
      break;
    case 72:
      reply.push_back(uint16_t((a.chipMode & 3) << 11));
      break;
    case 75:
      reply32(0);
      break;
    case 79:
      reply.push_back(0);
      break;
    case 78:
      // Only a mark: the axis slows down at its next update.
      a.stopPending = true;
      break;
    case 91:
      for (int i = 0; i < kAxes; ++i)
        if (in16() & (1u << i)) update(i);
      break;
    case 97:
      reply.push_back(0x0001);
      break;
    case 108:
      reply.push_back(configWord_);
      break;
    default:
      ++unknown_;
      break;
  }

  // The sum covers the code, the words received and the reply, wrapping at 16 bits: code 16 with
  // 0x1234 and 0x5678 gives 0x68BC.
  uint16_t sum = code_;
  for (uint16_t w : words_) sum = uint16_t(sum + w);
  for (uint16_t w : reply) sum = uint16_t(sum + w);
  if (badChecksums_ != 0) {
    sum = uint16_t(sum + 1);
    // A positive count runs down to 0; a negative one is never used up and spoils every checksum.
    if (badChecksums_ > 0) --badChecksums_;
  }
  checksum_ = sum;
  current_.checksum = sum;
  for (uint16_t w : reply) {
    outBytes_.push_back(uint8_t(w >> 8));
    outBytes_.push_back(uint8_t(w & 0xFF));
  }
  outIndex_ = 0;
  phase_ = outBytes_.empty() ? Phase::Checksum : Phase::Replying;
}

// Turns the loaded registers into a trajectory. A pending stop comes first, then a position
// profile with velocity 0; both return early, so they are neither counted nor logged as moves and
// call no hook.
void MotionBoard::update(int index) {
  Axis& a = axes_[size_t(index)];
  bool starts = false;
  // The acceleration the loaded profile decelerates with (an S-curve has its own register).
  const double loadedAcceleration =
      (a.chipMode == 2 ? double(a.sAcceleration) : std::fabs(double(a.acceleration))) / 65536.0;
  if (a.stopPending) {
    // A smooth stop with the loaded acceleration.
    a.stopPending = false;
    decelerateToRest(a, loadedAcceleration);
    return;
  }
  // A position profile updated with velocity 0 brings the axis to rest rather than freezing
  // the profile half way.
  if ((a.chipMode == 0 || a.chipMode == 2) && a.velocity == 0) {
    decelerateToRest(a, loadedAcceleration);
    return;
  }
  switch (a.chipMode) {
    case 1:
      a.traj = Traj::Velocity;
      // The sign of the acceleration register gives the direction: velocity 2 with acceleration
      // -0.5 aims at -2 counts per sample.
      a.goal = (a.acceleration < 0 ? -1.0 : 1.0) * double(a.velocity) / 65536.0;
      a.amax = std::fabs(double(a.acceleration)) / 65536.0;
      starts = a.goal != a.vel || a.vel != 0;
      if (a.goal == a.vel) a.status |= kStatusComplete;
      break;
    case 2: {
      double d = double(a.target) - a.cmd;
      a.traj = Traj::SCurve;
      // An S-curve is planned from rest at cmd, so any speed the axis still had is dropped; a
      // trapezoid keeps it.
      a.vel = 0;
      a.planDir = d < 0 ? -1 : 1;
      a.planOrigin = a.cmd;
      a.planSample = sample_;
      double total = 0;
      if (planSCurve(std::fabs(d), double(a.velocity) / 65536.0, double(a.sAcceleration) / 65536.0,
                     double(a.jerk) / 4294967296.0, a.plan.durations, total)) {
        a.plan.total = total;
        a.plan.jerk = double(a.jerk) / 4294967296.0;
        a.plan.distance = std::fabs(d);
      } else {
        // A negative total marks a plan that planSCurve refused, for instance with jerk 0.
        a.plan.total = -1;
      }
      starts = d != 0;
      break;
    }
    default:
      a.traj = Traj::Trapezoid;
      a.goal = a.target;
      a.vmax = double(a.velocity) / 65536.0;
      a.amax = std::fabs(double(a.acceleration)) / 65536.0;
      starts = a.goal != a.cmd || a.vel != 0;
      break;
  }
  // Only position moves of the first two axes are logged. The origin is added to the target
  // because positions in the log are physical ones.
  if (starts && index < 2 && (a.chipMode == 0 || a.chipMode == 2)) {
    const Axis& z = axes_[2];
    travel_.push_back({index + 1, a.physical / a.mech.countsPerUnit,
                       (double(a.target) + a.origin) / a.mech.countsPerUnit,
                       z.physical / z.mech.countsPerUnit});
  }
  if (starts && recordMoves_) logMoveStartLocked(index);
  if (starts) {
    // Count first: a pending stall for move n must take hold on the nth move started, not on the
    // one after.
    ++moves_;
    std::erase_if(pendingStalls_, [this](const PendingStall& s) {
      if (s.move != moves_) return false;
      axes_[size_t(s.axis - 1)].stalled = true;
      return true;
    });
  }
  if (starts && onMove_) onMove_();
  if (starts && onMoveStart_) {
    std::array<double, 4> units{};
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = axes_[i].physical / axes_[i].mech.countsPerUnit;
    onMoveStart_(units);
  }
}

// Ends the profile and drops the gap between commanded and physical position, so that the next one
// starts from where the axis really is. The complete bit is raised only if something was running.
void MotionBoard::abortTrajectory(Axis& a) {
  if (a.traj != Traj::Rest) a.status |= kStatusComplete;
  a.traj = Traj::Rest;
  a.vel = 0;
  a.cmd = a.physical - a.origin;
}

void MotionBoard::resetBoard() {
  // Registers, gains and status go back to their defaults, but the physical world does not:
  // mechanics, place and a stall survive. With the origin set to that place, the axis reads 0.
  for (Axis& a : axes_) {
    Axis fresh;
    fresh.mech = a.mech;
    fresh.physical = a.physical;
    fresh.origin = a.physical;
    fresh.stalled = a.stalled;
    a = fresh;
  }
  for (auto& bank : aux_) bank.fill(0);
  auxIndex_.fill(0);
  chipAxis_ = 0;
}

}  // namespace sim
