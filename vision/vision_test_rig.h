#pragma once
// The vision library's tests on the simulated frame grabber: a scene, the grabber on a bus at
// 0x240, the interface record's port routines pointing at that bus, and a "SYSTEM" alias in a
// temporary folder with the library's fiducial table.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbase/alias.h"
#include "platform/dbase/table.h"
#include "platform/imaging/image_processor.h"
#include "sim/bus.h"
#include "sim/frame_grabber.h"
#include "sim/scene.h"
#include "vision/vision.h"

namespace vision::testing {

struct Row {
  std::string ref, type, file;
  int threshold = 128, polarity = 0, area = 100, error = 500;
  int xc = 320, yc = 240, xl = 200, yl = 200;
};

inline void writeFiducialTable(const std::filesystem::path& file, const std::vector<Row>& rows) {
  using platform::dbase::FieldDef;
  std::vector<FieldDef> fields{
      {"OBJ_TYPE", 'C', 20, 0, 0}, {"OBJ_REF", 'C', 10, 0, 0}, {"FNAME", 'C', 20, 0, 0},
      {"THRESHOLD", 'N', 6, 0, 0}, {"AREA", 'N', 10, 0, 0},    {"ERROR", 'N', 10, 0, 0},
      {"XL", 'N', 6, 0, 0},        {"XC", 'N', 6, 0, 0},       {"YL", 'N', 6, 0, 0},
      {"YC", 'N', 6, 0, 0},        {"POL", 'N', 6, 0, 0}};
  platform::dbase::createTable(file, fields, {{"OBJ_REF", "OBJ_REF", "", false, false}}, true);
  platform::dbase::Cursor c(file, {"OBJ_REF", "", platform::dbase::OpenMode::Shared});
  c.open();
  for (const Row& r : rows) {
    c.append();
    c.setString("OBJ_TYPE", r.type);
    c.setString("OBJ_REF", r.ref);
    c.setString("FNAME", r.file);
    c.setInt("THRESHOLD", r.threshold);
    c.setInt("POL", r.polarity);
    c.setInt("AREA", r.area);
    c.setInt("ERROR", r.error);
    c.setInt("XC", r.xc);
    c.setInt("YC", r.yc);
    c.setInt("XL", r.xl);
    c.setInt("YL", r.yl);
    c.post();
  }
}

// The "SYSTEM" alias on a fresh folder, removed afterwards.
class SystemFolder {
 public:
  SystemFolder() {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vision_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    platform::dbase::setAlias("SYSTEM", path_);
  }
  ~SystemFolder() {
    platform::dbase::removeAlias("SYSTEM");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  SystemFolder(const SystemFolder&) = delete;
  SystemFolder& operator=(const SystemFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Fiducial camera at 1000 pixels per inch with no camera offset: the head position that centres
// a mark is the mark's own position.
struct Rig {
  sim::Scene scene;
  sim::Point head{0, 0};
  std::vector<int> selected;
  sim::FrameGrabber grabber{scene, {{0, 0}, 1000, 1000, 0}, {{8, 2}, 500, 500, 0}};
  sim::Bus bus;
  SystemFolder system;

  Rig() {
    grabber.setHeadPosition([this] { return head; });
    bus.attach(sim::FrameGrabber::kBase, sim::FrameGrabber::kLast, grabber);
    TvpInterface& vp = *getVpInterface();
    vp.inWord = [this](uint16_t port) { return bus.inWord(port); };
    vp.outWord = [this](uint16_t port, uint16_t value) { bus.outWord(port, value); };
    vp.cameraSelect = [this](int32_t camera) { selected.push_back(camera); };
    vp.fidPixPerInchX = 1000;
    vp.fidPixPerInchY = 1000;
    setMessageSink([this](const std::string& text) { messages.push_back(text); });
  }
  ~Rig() {
    stopLibrary();
    *getVpInterface() = TvpInterface{};
    setMessageSink({});
    platform::imaging::imageProcessor() = platform::imaging::ImageProcessor();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A vision row as the library would read it from the system folder.
  Tvision row(const Row& r) const {
    Tvision v;
    v.objRef = r.ref;
    v.objType = r.type;
    v.fileName = r.file;
    v.dbPath = system.path().string();
    v.refFile = (system.path() / r.file).string();
    v.threshold = r.threshold;
    v.polarity = r.polarity;
    v.minArea = r.area;
    v.errorLimit = r.error;
    v.xc = r.xc;
    v.yc = r.yc;
    v.xl = r.xl;
    v.yl = r.yl;
    v.found = 1;
    return v;
  }

  // Teaches the reference of `r` from the mark the head is centred on.
  void teach(const Row& r) {
    getVpInterface()->curVision = row(r);
    if (analyze() != 0 || platform::imaging::getDmax() < 2) throw VisionError("nothing to teach");
    platform::imaging::fputref(1, system / r.file);
  }

  std::vector<std::string> messages;
};

}  // namespace vision::testing
