#include "machine/data/simulated_truth.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <variant>

#include "machine/data/installation.h"
#include "machine/data/program_profile.h"
#include "machine/data/table_schema.h"

namespace machine {
namespace fs = std::filesystem;

namespace {

const std::vector<DefaultRow>& defaultTable(const char* fileName) {
  for (const auto& t : defaultRows()) {
    if (t.fileName == fileName) return t.rows;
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
  for (const auto& row : defaultTable("SYSSET.DBF")) {
    const FieldValue* key = valueOf(row, "ID");
    if (key && std::get<std::string>(*key) == id) return row;
  }
  throw InstallationError(std::string("The default settings lack ") + id);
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
  t.targetDx = d.off(0.002, 0.005);
  t.targetDy = d.off(0.002, 0.005);
  for (const auto& row : defaultTable("NozLoc.DBF")) {
    const FieldValue* id = valueOf(row, "ID");
    if (!id) continue;
    t.nozzles.push_back({std::get<std::string>(*id), d.within(0.004), d.within(0.004),
                         number(row, "LAZER_HGT") + d.off(0.002, 0.006)});
  }
  for (int i = 0; i < 16; ++i) {
    const double r = 0.001 + 0.002 * (d.within(0.5) + 0.5);
    const double a = d.within(3.14159265358979);
    t.partOffsets.push_back({r * std::cos(a), r * std::sin(a)});
  }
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
    out << "target offset = " << numbers({t.targetDx, t.targetDy}) << "\n";
    out << "; pocket-dx pocket-dy scan-height\n";
    for (const auto& n : t.nozzles) {
      out << "nozzle " << n.id << " = " << numbers({n.pocketDx, n.pocketDy, n.scanHeight}) << "\n";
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
      cameras[fid ? 0 : 1] = true;
    } else if (key == "system fiducial") {
      const auto v = parseNumbers(value, 2, key);
      t.systemFiducialX = v[0];
      t.systemFiducialY = v[1];
    } else if (key == "runout") {
      const auto v = parseNumbers(value, 2, key);
      t.runoutX = v[0];
      t.runoutY = v[1];
    } else if (key == "target offset") {
      const auto v = parseNumbers(value, 2, key);
      t.targetDx = v[0];
      t.targetDy = v[1];
    } else if (key.rfind("nozzle ", 0) == 0) {
      const auto v = parseNumbers(value, 3, key);
      t.nozzles.push_back({trim(key.substr(7)), v[0], v[1], v[2]});
    } else if (key == "part offset") {
      const auto v = parseNumbers(value, 2, key);
      t.partOffsets.push_back({v[0], v[1]});
    } else {
      throw InstallationError("The simulated machine's file has an unknown line: " + key);
    }
  }
  if (!cameras[0] || !cameras[1] || !(t.fiducialCamera.pixPerInchX > 0) ||
      !(t.fiducialCamera.pixPerInchY > 0) || !(t.componentCamera.pixPerInchX > 0) ||
      !(t.componentCamera.pixPerInchY > 0)) {
    throw InstallationError("The simulated machine's file lacks its cameras: " + file.string());
  }
  return t;
}

}  // namespace machine
