#pragma once
// What the vision library and the machine program share: the vision set-up record, the one
// interface record through which the program hands the library its port, camera and window
// routines, the lens-correction record, the library's exception and the threshold tables.
//
// The library has no threads: everything here belongs to the caller's user-interface thread.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;

namespace platform::dataset {
class Table;
}

namespace vision {

// The library's only exception: message only. Callers treat any exception of a vision call as
// a failed measurement.
class VisionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One vision set-up, as read from a row of FIDTYPES.DBF or VISION.DBF.
struct Tvision {
  std::string objType;
  std::string objRef;
  std::string fileName;  // FNAME: a plain file name inside the row's alias folder
  std::string refFile;   // dbPath / fileName; empty when FNAME was refused
  std::string dbPath;
  int32_t threshold = 0;
  int32_t polarity = 0;  // 0 normal video, 1 inverted
  int32_t minArea = 0;
  int32_t errorLimit = 0;
  int32_t xc = 0, yc = 0;  // inspection window centre, image pixels
  int32_t xl = 0, yl = 0;  // inspection window width and height
  int32_t found = 0;
  int32_t videoMode = 0;  // 0 linear input table, 1 binary input table
  std::string key;
  platform::dataset::Table* dataSet = nullptr;
};

// Two doubles, pixels.
struct PixelPoint {
  double x = 0;
  double y = 0;
};

// Result of getPixelCenter: raw x, y + 0.5 and the blob; all 0 when nothing matched.
struct TpixelCenter {
  double pixX = 0;
  double pixY = 0;
  int32_t blob = 0;
};

// Lead count and nominal pitch (thousandths of an inch) of sides 1 top, 2 right, 3 bottom,
// 4 left.
struct TleadRows {
  std::array<int32_t, 4> leadCount{};
  std::array<double, 4> leadPitch{};
};

// The component record of the lead-row orientation: inputs, working fields, results.
struct TcompParm {
  double layoutExtentX = 0, layoutExtentY = 0;
  double nomAngle = 0;  // degrees
  double pixPerInchX = 0, pixPerInchY = 0;
  double pkgLength = 0, pkgWidth = 0;  // inches
  TleadRows leads;
  TleadRows layoutLeads;
  double blobMeanX = 0, blobMeanY = 0;
  double resX = 0, resY = 0;  // image pixels, y down
  double resAngle = 0;        // radians
  int32_t debugFlag = 0;
};

// Result of the body-outline orientation; centres as the analysis reports them (no + 0.5).
struct TbodyResult {
  double bodyX = 0, bodyY = 0;
  double bodyAngle = 0;  // radians
  int32_t blobCount = 0;
};

// Four pixel coordinates.
struct TpixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The library's one interface record. Routine fields are empty until the machine program
// installs them; the library calls inWord and outWord for every grabber access and tests
// cameraSelect and closeNotify before calling them.
struct TvpInterface {
  Tvision curVision;
  std::function<uint8_t(uint16_t port)> inByte;
  std::function<void(uint16_t port, uint8_t value)> outByte;
  std::function<uint16_t(uint16_t port)> inWord;
  std::function<void(uint16_t port, uint16_t value)> outWord;
  // Fiducial camera: position (inches), pixels per inch, rotation, one spare value. Copied once
  // at the program's start-up; getCenter divides by the two scales and turns the offset back
  // by the rotation (degrees, the fiducial camera's measured turn; 0 where none is measured).
  double fidCamX = 0, fidCamY = 0, fidPixPerInchX = 0, fidPixPerInchY = 0, fidCamT = 0,
         fidSpare = 0;
  // Component camera, same layout; not read by the library.
  double compCamX = 0, compCamY = 0, compPixPerInchX = 0, compPixPerInchY = 0, compCamT = 0,
         compSpare = 0;
  QWidget* jogForm = nullptr;
  QWidget* visionForm = nullptr;
  int32_t closeArg1 = 0, closeArg2 = 0;
  std::function<void(int32_t first, int32_t second)> closeNotify;
  std::function<void(int32_t camera)> cameraSelect;
};

// The lens correction the program installs; empty until then.
struct TlensCorrect {
  std::function<void(const PixelPoint& in, PixelPoint& out)> correct;
};

// Both records live as long as the library; callers write their routine fields directly.
TvpInterface* getVpInterface();
TlensCorrect* getLensCorrect();

// The threshold tables setTh builds.
struct ThresholdTables {
  int32_t threshold = 0;
  std::array<uint8_t, 256> binarisation{};  // 1 where grey >= threshold
  std::array<uint16_t, 256> linear{};       // input table of linear video
  std::array<uint16_t, 256> binary{};       // input table of binary video
};
const ThresholdTables& thresholdTables();

// Builds the threshold tables for a threshold and a polarity (0 normal, 1 inverted; any other
// polarity changes the binarisation table only). Does not touch the grabber.
void setTh(int32_t threshold, int32_t polarity);
// setTh with curVision's threshold and polarity, then loads the linear input table (video mode
// 0) or the binary one (video mode 1); other modes load none.
void setVideoPolarity();

// Sorts values[lo..hi] ascending and applies every exchange to tags too. The span form serves
// the analyses that keep their working arrays on the stack.
void sortDoublesWithTags(std::vector<double>& values, std::vector<int32_t>& tags, int lo, int hi);
void sortDoublesWithTags(std::span<double> values, std::span<int32_t> tags, int lo, int hi);

// The folder of a database alias (or of a database given as a folder); throws the engine's
// error for an unknown one.
void getAliasPath(const std::string& dbName, std::string& path);

// Where the library's message boxes go. The program installs its own; without one they are
// written to the standard error stream.
using MessageSink = std::function<void(const std::string& text)>;
void setMessageSink(MessageSink sink);
void showMessage(const std::string& text);

}  // namespace vision
