#include "machine/data/simulated_truth.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <tuple>
#include <variant>

#include "machine/data/installation.h"
#include "machine/data/program_profile.h"
#include "machine/data/table_schema.h"

namespace machine {
namespace fs = std::filesystem;

namespace {

const std::vector<DefaultRow>& defaultTable(const char* alias, const char* fileName) {
  for (const auto& t : defaultRows()) {
    if (t.alias == alias && t.fileName == fileName) return t.rows;
  }
  throw InstallationError(std::string("The default tables lack ") + fileName);
}

const FieldValue* valueOf(const DefaultRow& row, const char* field) {
  for (const auto& [name, v] : row.values) {
    if (name == field) return &v;
  }
  return nullptr;
}

double number(const DefaultRow& row, const char* field) {
  const FieldValue* v = valueOf(row, field);
  return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : 0.0;
}

const DefaultRow& defaultSetting(const char* id) {
  for (const auto& row : defaultTable("system", "SYSSET.DBF")) {
    const FieldValue* key = valueOf(row, "ID");
    if (key && std::get<std::string>(*key) == id) return row;
  }
  throw InstallationError(std::string("The default settings lack ") + id);
}

// The default row of `table` whose `key` field holds `id`.
const DefaultRow& defaultRow(const char* table, const char* key, const FieldValue& id) {
  for (const auto& row : defaultTable("system", table)) {
    const FieldValue* v = valueOf(row, key);
    if (v && *v == id) return row;
  }
  throw InstallationError(std::string("The default tables lack a row of ") + table);
}

const DefaultRow& defaultFeederRow(double id) {
  return defaultRow("FEEDER2.DBF", "ID", FieldValue(id));
}

// The component camera's reference mark where the default settings' pixel lies at `camera`'s
// scale, as a mark's offset from the camera position (the vision code reports y half a pixel
// down; the component camera's Y runs down the image).
void referenceMarkAtDefaultPixel(SimulatedTruth& t) {
  const DefaultRow& fp = defaultSetting("FPFIDUCIAL");
  t.referenceMarkX = (number(fp, "X") - 320) / t.componentCamera.pixPerInchX;
  t.referenceMarkY = (number(fp, "Y") - 240) / t.componentCamera.pixPerInchY;
}

// Draws from the seed the same way with every standard library.
class Draw {
 public:
  explicit Draw(uint32_t seed) : gen_(seed) {}
  // A magnitude between low and high with a random sign.
  double off(double low, double high) {
    const double m = low + (high - low) * unit();
    return unit() < 0.5 ? -m : m;
  }
  double within(double limit) { return limit * (2 * unit() - 1); }

 private:
  double unit() { return double(gen_()) / 4294967296.0; }
  std::mt19937 gen_;
};

std::string numbers(std::initializer_list<double> values) {
  std::string out;
  for (const double v : values) {
    char s[40];
    std::snprintf(s, sizeof s, "%s%.6f", out.empty() ? "" : " ", v);
    out += s;
  }
  return out;
}

std::vector<double> parseNumbers(const std::string& text, size_t count, const std::string& key) {
  std::istringstream in(text);
  std::vector<double> out;
  double v = 0;
  while (in >> v) out.push_back(v);
  if (out.size() != count || !in.eof()) {
    throw InstallationError("The simulated machine's file has a bad line: " + key);
  }
  return out;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// "nozzle ID = x y z scan-height laser-centre"; older files wrote "dx dy scan-height", the
// pocket off its default place, the beam centre the default one.
SimulatedNozzleTruth nozzleLine(const std::string& id, const std::string& value,
                                const std::string& key) {
  std::istringstream in(value);
  size_t count = 0;
  for (double v = 0; in >> v;) ++count;
  SimulatedNozzleTruth n;
  n.id = id;
  if (count == 3) {
    const auto v = parseNumbers(value, 3, key);
    const DefaultRow& row = defaultRow("NozLoc.DBF", "ID", FieldValue(id));
    n.pocketX = number(row, "X_LOC") + v[0];
    n.pocketY = number(row, "Y_LOC") + v[1];
    n.pocketZ = number(row, "Z_LOC");
    n.scanHeight = v[2];
    n.laserCentre = number(row, "LAZER_CTR");
    return n;
  }
  const auto v = parseNumbers(value, 5, key);
  n.pocketX = v[0];
  n.pocketY = v[1];
  n.pocketZ = v[2];
  n.scanHeight = v[3];
  n.laserCentre = v[4];
  return n;
}

// What a machine can be. Its travel and its cameras' nominal scales come from the default
// tables; a measured scale a quarter or more off the stored one is refused by the calibration
// windows as well. Beyond those: a camera turned on its mount by more than a few degrees, a
// lens that bends its picture by more than a few percent, a fiducial camera farther from the
// nozzle than the head is wide, a bent nozzle, a beam or a lane that puts its part far off.
constexpr double kScaleOff = 0.25;        // of the nominal scale, either way
constexpr double kMostCameraTurn = 10;    // degrees either way
constexpr double kMostDistortion = 0.05;  // stretch 320 pixels out, either way
constexpr double kMostCameraOffset = 3;   // inches, the fiducial camera from the nozzle
constexpr double kMostRunout = 0.01;      // inches, the nozzle tip off the T axis
constexpr double kMostBeamCentre = 0.05;  // inches, where the beam sees the nozzle's axis
constexpr double kMostPartOffset = 0.05;  // inches, a part off its lane's pick point

struct Travel {
  double lo = 0, hi = 0;
};
Travel travelOf(const char* axis) {
  for (const auto& row : defaultTable("system", "MOTION.DBF")) {
    const FieldValue* name = valueOf(row, "AXIS");
    if (name && std::get<std::string>(*name) == axis)
      return {number(row, "LO_LIMIT"), number(row, "HI_LIMIT")};
  }
  throw InstallationError(std::string("The default axis table lacks ") + axis);
}

std::string shortest(double v) {
  char s[40];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

// Refuses, naming the file's line, a value outside lo .. hi (or not a number at all).
void within(const std::string& line, const std::string& what, double v, double lo, double hi,
            const char* unit) {
  if (v >= lo && v <= hi) return;
  throw InstallationError(std::string("The simulated machine's file (") + kSimulatedTruthFileName +
                          ") has a value no machine can have, on its line\n" + line + "\n" + what +
                          " " + shortest(v) + unit + " lies outside " + shortest(lo) + " to " +
                          shortest(hi) + unit + ".");
}

void checkCamera(const std::string& line, const SimulatedCameraTruth& c, bool fiducial) {
  if (fiducial) {
    within(line, "The camera's offset in X", c.x, -kMostCameraOffset, kMostCameraOffset, " in");
    within(line, "The camera's offset in Y", c.y, -kMostCameraOffset, kMostCameraOffset, " in");
  } else {
    const Travel x = travelOf("X"), y = travelOf("Y");
    within(line, "The camera's position in X", c.x, x.lo, x.hi, " in");
    within(line, "The camera's position in Y", c.y, y.lo, y.hi, " in");
  }
  const DefaultRow& scale = defaultSetting(fiducial ? "CAMPIX" : "CAM2PIX");
  for (const auto& [what, v, nominal] :
       {std::tuple{"The scale in X", c.pixPerInchX, number(scale, "X")},
        std::tuple{"The scale in Y", c.pixPerInchY, number(scale, "Y")}}) {
    within(line, what, v, nominal * (1 - kScaleOff), nominal * (1 + kScaleOff), " pixels per inch");
  }
  within(line, "The camera's turn", c.rotation, -kMostCameraTurn, kMostCameraTurn, " degrees");
  within(line, "The lens distortion", c.distortion, -kMostDistortion, kMostDistortion, "");
}

void checkPoint(const std::string& line, const char* what, double x, double y) {
  const Travel tx = travelOf("X"), ty = travelOf("Y");
  within(line, std::string(what) + " in X", x, tx.lo, tx.hi, " in");
  within(line, std::string(what) + " in Y", y, ty.lo, ty.hi, " in");
}

}  // namespace

fs::path simulatedTruthFile(const fs::path& systemFolder) {
  return systemFolder / kSimulatedTruthFileName;
}

SimulatedTruth seedSimulatedTruth(uint32_t seed) {
  Draw d(seed);
  SimulatedTruth t;
  t.seed = seed;
  const DefaultRow& camOff = defaultSetting("CAMOFF");
  const DefaultRow& camPix = defaultSetting("CAMPIX");
  const DefaultRow& cam2 = defaultSetting("CAM2COORDS");
  const DefaultRow& cam2Pix = defaultSetting("CAM2PIX");
  const DefaultRow& sf = defaultSetting("SYSFIDUCIAL");
  // Each drawn between a least value and twice it, either way; the braces draw in their order.
  const auto camera = [&](const DefaultRow& offset, const DefaultRow& scale, double offsetOff,
                          double turn, double distortion) -> SimulatedCameraTruth {
    return {number(offset, "X") + d.off(offsetOff, 2 * offsetOff),
            number(offset, "Y") + d.off(offsetOff, 2 * offsetOff),
            number(scale, "X") * (1 + d.off(0.002, 0.004)),
            number(scale, "Y") * (1 + d.off(0.002, 0.004)),
            d.off(turn, 2 * turn),
            d.off(distortion, 2 * distortion)};
  };
  t.fiducialCamera = camera(camOff, camPix, 0.0001, 0.05, 0.001);
  t.componentCamera = camera(cam2, cam2Pix, 0.00005, 0.01, 0.0005);
  // Homing centres the camera with the head where the settings expect it: the mark lies there
  // minus the true camera offset, whatever that offset is.
  double headX = number(sf, "X"), headY = number(sf, "Y");
  if (programProfile().systemFiducialIsMark) {
    headX += number(camOff, "X");
    headY += number(camOff, "Y");
  }
  t.systemFiducialX = headX - t.fiducialCamera.x;
  t.systemFiducialY = headY - t.fiducialCamera.y;
  t.runoutX = d.within(0.0015);
  t.runoutY = d.within(0.0015);
  const DefaultRow& target = defaultFeederRow(2);
  t.targetX = number(target, "PP_X") + d.off(0.002, 0.005);
  t.targetY = number(target, "PP_Y") + d.off(0.002, 0.005);
  for (const auto& row : defaultTable("system", "NozLoc.DBF")) {
    const FieldValue* id = valueOf(row, "ID");
    if (!id) continue;
    SimulatedNozzleTruth n;
    n.id = std::get<std::string>(*id);
    n.pocketX = number(row, "X_LOC") + d.within(0.004);
    n.pocketY = number(row, "Y_LOC") + d.within(0.004);
    n.pocketZ = number(row, "Z_LOC");
    n.scanHeight = number(row, "LAZER_HGT") + d.off(0.002, 0.006);
    n.laserCentre = number(row, "LAZER_CTR");
    t.nozzles.push_back(n);
  }
  for (int i = 0; i < 16; ++i) {
    const double r = 0.001 + 0.002 * (d.within(0.5) + 0.5);
    const double a = d.within(3.14159265358979);
    t.partOffsets.push_back({r * std::cos(a), r * std::sin(a)});
  }
  // Drawn after the rest, so that a seed keeps the machine it drew before these were kept.
  // The beam sees every nozzle's axis at the one place: the T axis's.
  const double beamCentre = d.off(0.00005, 0.0001);
  for (auto& n : t.nozzles) n.laserCentre += beamCentre;
  const DefaultRow& plate = defaultFeederRow(4);
  t.dotPlateX = number(plate, "PP_X") + d.off(0.002, 0.005);
  t.dotPlateY = number(plate, "PP_Y") + d.off(0.002, 0.005);
  referenceMarkAtDefaultPixel(t);
  return t;
}

void writeSimulatedTruth(const fs::path& file, const SimulatedTruth& t) {
  const fs::path temp = file.string() + ".new";
  {
    std::ofstream out(temp);
    out << "; The simulated machine as it truly is. The programs never write this file: a\n"
           "; calibration measures these values and stores them in the settings tables.\n"
           "; Lengths in inches, angles in degrees.\n";
    out << "seed = " << t.seed << "\n";
    const auto camera = [&](const char* key, const SimulatedCameraTruth& c) {
      out << key << " = "
          << numbers({c.x, c.y, c.pixPerInchX, c.pixPerInchY, c.rotation, c.distortion}) << "\n";
    };
    out << "; x y pixels-per-inch-x pixels-per-inch-y rotation distortion\n";
    camera("fiducial camera", t.fiducialCamera);
    camera("component camera", t.componentCamera);
    out << "system fiducial = " << numbers({t.systemFiducialX, t.systemFiducialY}) << "\n";
    out << "runout = " << numbers({t.runoutX, t.runoutY}) << "\n";
    out << "target = " << numbers({t.targetX, t.targetY}) << "\n";
    out << "dot plate = " << numbers({t.dotPlateX, t.dotPlateY}) << "\n";
    out << "; from the component camera's position\n";
    out << "reference mark = " << numbers({t.referenceMarkX, t.referenceMarkY}) << "\n";
    out << "; pocket-x pocket-y pocket-z scan-height laser-centre\n";
    for (const auto& n : t.nozzles) {
      out << "nozzle " << n.id << " = "
          << numbers({n.pocketX, n.pocketY, n.pocketZ, n.scanHeight, n.laserCentre}) << "\n";
    }
    for (const auto& o : t.partOffsets) out << "part offset = " << numbers({o.dx, o.dy}) << "\n";
    out.flush();
    if (!out) throw InstallationError("Cannot write " + file.string());
  }
  fs::rename(temp, file);
}

std::optional<SimulatedTruth> readSimulatedTruth(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  SimulatedTruth t;
  std::string line;
  bool cameras[2] = {false, false};
  struct {
    bool target = false, dotPlate = false, referenceMark = false;
  } has;
  SimulatedTruth::Offset targetOffset;
  std::string referenceMarkLine;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      throw InstallationError("The simulated machine's file has a bad line: " + line);
    }
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    if (key == "seed") {
      t.seed = uint32_t(parseNumbers(value, 1, key)[0]);
    } else if (key == "fiducial camera" || key == "component camera") {
      const auto v = parseNumbers(value, 6, key);
      const bool fid = key == "fiducial camera";
      (fid ? t.fiducialCamera : t.componentCamera) = {v[0], v[1], v[2], v[3], v[4], v[5]};
      checkCamera(line, fid ? t.fiducialCamera : t.componentCamera, fid);
      cameras[fid ? 0 : 1] = true;
    } else if (key == "system fiducial") {
      const auto v = parseNumbers(value, 2, key);
      t.systemFiducialX = v[0];
      t.systemFiducialY = v[1];
      // Seen by the fiducial camera, which may look past the nozzle's travel.
      const Travel x = travelOf("X"), y = travelOf("Y");
      within(line, "The system fiducial in X", v[0], x.lo - kMostCameraOffset,
             x.hi + kMostCameraOffset, " in");
      within(line, "The system fiducial in Y", v[1], y.lo - kMostCameraOffset,
             y.hi + kMostCameraOffset, " in");
    } else if (key == "runout") {
      const auto v = parseNumbers(value, 2, key);
      t.runoutX = v[0];
      t.runoutY = v[1];
      within(line, "The runout in X", v[0], -kMostRunout, kMostRunout, " in");
      within(line, "The runout in Y", v[1], -kMostRunout, kMostRunout, " in");
    } else if (key == "target") {
      const auto v = parseNumbers(value, 2, key);
      t.targetX = v[0];
      t.targetY = v[1];
      checkPoint(line, "The calibration target", v[0], v[1]);
      has.target = true;
    } else if (key == "target offset") {
      // Older files: off the default pick points, the dot plate's as the target's.
      const auto v = parseNumbers(value, 2, key);
      targetOffset = {v[0], v[1]};
      within(line, "The target's offset in X", v[0], -kMostPartOffset, kMostPartOffset, " in");
      within(line, "The target's offset in Y", v[1], -kMostPartOffset, kMostPartOffset, " in");
    } else if (key == "dot plate") {
      const auto v = parseNumbers(value, 2, key);
      t.dotPlateX = v[0];
      t.dotPlateY = v[1];
      checkPoint(line, "The dot plate", v[0], v[1]);
      has.dotPlate = true;
    } else if (key == "reference mark") {
      const auto v = parseNumbers(value, 2, key);
      t.referenceMarkX = v[0];
      t.referenceMarkY = v[1];
      has.referenceMark = true;
      referenceMarkLine = line;
    } else if (key.rfind("nozzle ", 0) == 0) {
      t.nozzles.push_back(nozzleLine(trim(key.substr(7)), value, key));
      const SimulatedNozzleTruth& n = t.nozzles.back();
      checkPoint(line, "The nozzle's pocket", n.pocketX, n.pocketY);
      const Travel z = travelOf("Z");
      within(line, "The pocket's height", n.pocketZ, z.lo, z.hi, " in");
      within(line, "The scan height", n.scanHeight, z.lo, z.hi, " in");
      within(line, "The beam's nozzle centre", n.laserCentre, -kMostBeamCentre, kMostBeamCentre,
             " in");
    } else if (key == "part offset") {
      const auto v = parseNumbers(value, 2, key);
      t.partOffsets.push_back({v[0], v[1]});
      within(line, "The part's offset in X", v[0], -kMostPartOffset, kMostPartOffset, " in");
      within(line, "The part's offset in Y", v[1], -kMostPartOffset, kMostPartOffset, " in");
    } else {
      throw InstallationError("The simulated machine's file has an unknown line: " + key);
    }
  }
  if (!cameras[0] || !cameras[1] || !(t.fiducialCamera.pixPerInchX > 0) ||
      !(t.fiducialCamera.pixPerInchY > 0) || !(t.componentCamera.pixPerInchX > 0) ||
      !(t.componentCamera.pixPerInchY > 0)) {
    throw InstallationError("The simulated machine's file lacks its cameras: " + file.string());
  }
  if (!has.target) {
    const DefaultRow& target = defaultFeederRow(2);
    t.targetX = number(target, "PP_X") + targetOffset.dx;
    t.targetY = number(target, "PP_Y") + targetOffset.dy;
  }
  if (!has.dotPlate) {
    const DefaultRow& plate = defaultFeederRow(4);
    t.dotPlateX = number(plate, "PP_X") + targetOffset.dx;
    t.dotPlateY = number(plate, "PP_Y") + targetOffset.dy;
  }
  if (!has.referenceMark) referenceMarkAtDefaultPixel(t);
  // The reference mark lies in the component camera's view, whichever line came first.
  if (has.referenceMark) {
    const double halfWidth = 320 / t.componentCamera.pixPerInchX;
    const double halfHeight = 240 / t.componentCamera.pixPerInchY;
    within(referenceMarkLine, "The reference mark in X", t.referenceMarkX, -halfWidth, halfWidth,
           " in");
    within(referenceMarkLine, "The reference mark in Y", t.referenceMarkY, -halfHeight, halfHeight,
           " in");
  }
  return t;
}

}  // namespace machine
