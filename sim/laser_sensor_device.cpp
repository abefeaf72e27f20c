#include "sim/laser_sensor_device.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr uint8_t kMeasure = 0x17;
constexpr uint8_t kFrame = 0x28;
constexpr uint8_t kResult0 = 0x14;
constexpr uint8_t kResult1 = 0x1D;
constexpr uint8_t kStartUp = 0x11;
constexpr uint8_t kZero = 0x16;
constexpr uint8_t kPrepareScan = 0x1E;
constexpr uint8_t kAngleScale = 0x10;

constexpr uint8_t kStatusOk = 1;
constexpr uint8_t kStatusNoComponent = 64;
constexpr uint8_t kStatusBadChecksum = 83;
constexpr uint8_t kStatusParametersNotSet = 100;

std::size_t messageLength(uint8_t first) {
  if (first == kMeasure) return 2;
  if (first == kFrame) return 8;
  return 1;
}

bool acknowledged(uint8_t c) {
  return c == 0x10 || c == 0x11 || c == 0x13 || c == 0x16 || c == 0x1E;
}

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

void put32(std::vector<uint8_t>& out, int32_t v) {
  uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

}  // namespace

LaserSensorDevice::LaserSensorDevice(platform::hw::Clock& clock, double inchPerThousandCounts)
    : SerialDevice(clock), inchPerThousandCounts_(inchPerThousandCounts) {
  start();
}

LaserSensorDevice::~LaserSensorDevice() {
  stop();
}

void LaserSensorDevice::setNozzle(const NozzleInBeam& nozzle) {
  std::lock_guard lock(modelMutex_);
  nozzle_ = nozzle;
}

void LaserSensorDevice::setPart(const PartInBeam& part) {
  std::lock_guard lock(modelMutex_);
  part_ = part;
}

void LaserSensorDevice::forceStatus(std::optional<uint8_t> status) {
  std::lock_guard lock(mutex_);
  forcedStatus_ = status;
  unforcedScans_ = 0;
}

void LaserSensorDevice::forceStatusAfter(int unforced, uint8_t status) {
  std::lock_guard lock(mutex_);
  forcedStatus_ = status;
  unforcedScans_ = unforced;
}

void LaserSensorDevice::setAckFault(std::optional<AckFault> fault) {
  std::lock_guard lock(mutex_);
  ackFault_ = fault;
}

std::optional<uint16_t> LaserSensorDevice::parameter(uint8_t number) const {
  std::lock_guard lock(mutex_);
  auto it = parameters_.find(number);
  if (it == parameters_.end()) return std::nullopt;
  return it->second;
}

bool LaserSensorDevice::startedUp() const {
  std::lock_guard lock(mutex_);
  return startedUp_;
}

int LaserSensorDevice::zeroCount() const {
  std::lock_guard lock(mutex_);
  return zeroCount_;
}

int LaserSensorDevice::measureCount() const {
  std::lock_guard lock(mutex_);
  return measureCount_;
}

void LaserSensorDevice::onBytes(const uint8_t* data, std::size_t size) {
  input_.insert(input_.end(), data, data + size);
  while (!input_.empty() && input_.size() >= messageLength(input_.front())) {
    std::size_t n = messageLength(input_.front());
    std::vector<uint8_t> message(input_.begin(), input_.begin() + n);
    input_.erase(input_.begin(), input_.begin() + n);
    command(message);
  }
}

void LaserSensorDevice::acknowledge(uint8_t command, int parameter, uint8_t ack) {
  if (ackFault_ && ackFault_->command == command &&
      (ackFault_->parameter < 0 || ackFault_->parameter == parameter)) {
    if (!ackFault_->silent) reply(std::vector<uint8_t>{ackFault_->reply});
    return;
  }
  if (garbageFault()) {
    junk_ = junk_ * 1103515245u + 12345u;
    uint8_t b = uint8_t(junk_ >> 16);
    if (b == ack) b ^= 0x5A;
    reply(std::vector<uint8_t>{b});
    return;
  }
  reply(std::vector<uint8_t>{ack});
}

void LaserSensorDevice::command(const std::vector<uint8_t>& m) {
  const uint8_t c = m[0];
  if (c == kFrame) {
    unsigned sum = 0;
    for (uint8_t b : m) sum += b;
    if (sum % 256 != 0) {
      reply(std::vector<uint8_t>{kStatusBadChecksum});
      return;
    }
    parameters_[m[1]] = uint16_t(m[3] | (m[4] << 8));
    acknowledge(c, m[1], 0x98);
  } else if (c == kMeasure) {
    measure(false);
    acknowledge(c, -1, 0x87);
  } else if (c == kResult0 || c == kResult1) {
    int channel = c == kResult0 ? 0 : 1;
    std::vector<uint8_t> bytes = encodedResult(channel);
    if (garbageFault()) {
      for (auto& b : bytes) {
        junk_ = junk_ * 1103515245u + 12345u;
        b = uint8_t(junk_ >> 16);
      }
    }
    reply(bytes);
  } else if (acknowledged(c)) {
    if (c == kStartUp) startedUp_ = true;
    if (c == kZero) ++zeroCount_;
    // The scan runs while the head turns the part through the beam on its way to the board.
    if (c == kPrepareScan) measure(true);
    acknowledge(c, -1, uint8_t(c + 0x70));
  }
  // Anything else is not a command of this sensor: no answer.
}

void LaserSensorDevice::followHead(std::function<std::array<double, 2>()> zt) {
  std::lock_guard lock(modelMutex_);
  headZt_ = std::move(zt);
}

void LaserSensorDevice::followTZero(std::function<double()> zero) {
  std::lock_guard lock(modelMutex_);
  tZero_ = std::move(zero);
}

void LaserSensorDevice::measure(bool sweep) {
  ++measureCount_;
  const bool forced = forcedStatus_ && unforcedScans_ == 0;
  if (forcedStatus_ && unforcedScans_ > 0) --unforcedScans_;
  auto countsPer90 = parameters_.find(kAngleScale);
  auto toCounts = [&](double inches) {
    return int32_t(std::lround(inches * 1000.0 / inchPerThousandCounts_));
  };
  NozzleInBeam nozzle;
  PartInBeam part;
  std::function<std::array<double, 2>()> headZt;
  std::function<double()> tZero;
  {
    std::lock_guard lock(modelMutex_);
    nozzle = nozzle_;
    part = part_;
    headZt = headZt_;
    tZero = tZero_;
  }
  // Angles are reported in the encoder's counts, from wherever homing left its zero; the
  // shadow is the one at the head's true T.
  const double zeroT = tZero ? tZero() : 0.0;
  std::array<double, 2> zt{-1e300, 0.0};
  if (headZt) zt = headZt();
  // The tip (and what it holds) is in the beam only once the head is down to the scan height.
  const bool tipInBeam = nozzle.present && zt[0] <= nozzle.scanHeight + 1e-9;
  // A nozzle without a scan height has the part in the beam whenever it holds one.
  const bool heightKnown = nozzle.present && nozzle.scanHeight < 1e299;
  const bool partInBeam =
      part.present && (!heightKnown || (zt[0] >= nozzle.scanHeight - 1e-9 &&
                                        zt[0] <= nozzle.scanHeight + part.thickness + 1e-9));
  const double t = radians(zt[1]);
  // The beam's coordinate runs against the head's X.
  const double tipCentre =
      nozzle.centre - (nozzle.runoutX * std::cos(t) - nozzle.runoutY * std::sin(t));
  // The part's shadow with the head at true T `trueT` (degrees): the part's offset and turn on
  // the nozzle reach the beam turned by it.
  const auto shadowAt = [&](double trueT, double& centre, double& width) {
    const double a = radians(trueT);
    const double turned = radians(part.angle + trueT);
    centre = nozzle.centre + part.offsetX * std::cos(a) - part.offsetY * std::sin(a);
    width = std::fabs(part.width * std::cos(turned)) + std::fabs(part.length * std::sin(turned));
  };
  for (int ch = 0; ch < 2; ++ch) {
    Scan& s = scans_[size_t(ch)];
    s = Scan{};
    if (!partInBeam && !tipInBeam) {
      s.status = kStatusNoComponent;
    } else if (countsPer90 == parameters_.end() || countsPer90->second == 0) {
      s.status = kStatusParametersNotSet;
    } else {
      const double per90 = countsPer90->second;
      double scanAngle, centre, width;
      if (partInBeam && sweep) {
        // Turning in the beam, the shadow is narrowest whenever an edge lies along it: channel
        // 0 reports the first such encoder angle, channel 1 the next.
        double first = std::fmod(-part.angle - zeroT, 90.0);
        if (first < 0) first += 90.0;
        scanAngle = first + 90.0 * ch;
        shadowAt(scanAngle + zeroT, centre, width);
      } else if (partInBeam) {
        // Standing, both channels see the one shadow the part casts where the head holds it.
        scanAngle = zt[1] - zeroT;
        shadowAt(zt[1], centre, width);
      } else {
        // A round nozzle has no narrowest angle: the scan reports its start.
        scanAngle = 90.0 * ch;
        centre = tipCentre;
        width = nozzle.diameter;
      }
      s.status = kStatusOk;
      s.angle = int32_t(std::lround(scanAngle / 90.0 * per90));
      s.centre = toCounts(centre);
      s.width = toCounts(width);
    }
    if (forced) s.status = *forcedStatus_;
  }
}

std::vector<uint8_t> LaserSensorDevice::encodedResult(int channel) const {
  const Scan& s = scans_[size_t(channel)];
  std::vector<uint8_t> out{s.status};
  put32(out, s.angle);
  put32(out, s.centre);
  put32(out, s.width);
  return out;
}

}  // namespace sim
