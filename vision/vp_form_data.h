#pragma once
// The data parts of the library's two windows, kept apart from any window so that they exist
// and can be tested without one: the set-up window "Fiducial Camera Setup" (its fiducial table,
// its data source, the component record and the picked blob) and the plot window "Vp Plot"
// (its three series).

#include <array>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/imaging/blob_analysis.h"
#include "vision/frame_grabber.h"
#include "vision/measuring.h"
#include "vision/vp_interface.h"

namespace vision {

// The arrow buttons' mode: Size changes the inspection window's size, Move its centre.
enum class ArrowMode { Size, Move };
enum class ArrowButton { Up, Down, Left, Right };

// A rectangle of image pixels (right and bottom exclusive).
struct ImageRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};
inline constexpr ImageRect kWholeImage{0, 0, kImageWidth, kImageHeight};

// Colours of the set-up image's drawings, 0xRRGGBB.
inline constexpr uint32_t kBlue = 0x0000FF;
inline constexpr uint32_t kRed = 0xFF0000;
inline constexpr uint32_t kGreen = 0x00FF00;
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kYellow = 0xFFFF00;

// One drawing on the set-up image, in image pixels. Runs are copied when drawn: the blob
// numbers they came from change with the next analysis.
struct OverlayShape {
  enum class Kind { Line, Rect, Runs, Pixel, Circle };
  Kind kind = Kind::Line;
  uint32_t colour = kWhite;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::vector<platform::imaging::Run> runs;
};

// The two lines of the result cross of a test analysis.
struct ResultCross {
  double cx = 0, cy = 0, angle = 0;  // centre in image pixels, angle in radians
  std::array<PixelPoint, 2> line1{};
  std::array<PixelPoint, 2> line2{};
};
// The cross with half-length 239 through (cx, cy) at angle a. Near 90 degrees the slope is
// steeper than the half-length can carry, so each line is cut where it leaves the 239-pixel
// square around the centre instead of running off to the tangent's size.
ResultCross resultCross(double cx, double cy, double angle);

// "     Ok" for 0; otherwise the sides whose bits -code carries. -20 is the analysis's "no lead
// pair found", no set of sides.
std::string analysisStatusText(int32_t code);

// Where a menu command asks for a file: open or save, the filter ("Pix Image|*.pix") and the
// default extension; nothing when the operator cancels.
using FileChooser = std::function<std::optional<std::string>(
    bool save, const std::string& filter, const std::string& defaultExtension)>;

// An 8-bit grey Windows bitmap of a 640 x 480 picture, top row first in `pixels`.
void writeGreyBmp(const std::string& fileName, std::span<const uint8_t, kImagePixels> pixels);

class TvpFormData {
 public:
  TvpFormData();
  ~TvpFormData();
  TvpFormData(const TvpFormData&) = delete;
  TvpFormData& operator=(const TvpFormData&) = delete;

  // The window's creation: opens FIDTYPES.DBF of "SYSTEM" (index OBJ_REF, first row, tag 2),
  // runs initVideo and binds DataSource1 to the table. Engine errors of the open propagate,
  // after initVideo has started the grabber with an empty curVision.
  void create();
  // The window's destruction: the image-processing layer's memory, then the table.
  void destroy();

  platform::dataset::Table& fiducialTable() { return fiducialTable_; }
  platform::dataset::DataSource& dataSource1() { return dataSource1_; }
  // Binds DataSource1 to another table (VPDataSet, dbLiveVideo); nullptr unbinds.
  void bindDataSet(platform::dataset::Table* table);

  // A whole-row change of the bound table while browsing: the row into curVision, the caption
  // its type, threshold and polarity to the window's controls (rowShown), its polarity applied,
  // live.
  void rowChanged();
  // Detaches the row-change handler while the window itself posts the row.
  class PostingRow {
   public:
    explicit PostingRow(TvpFormData* form) : form_(form), was_(form && form->inRowChange_) {
      if (form_) form_->inRowChange_ = true;
    }
    ~PostingRow() {
      if (form_) form_->inRowChange_ = was_;
    }
    PostingRow(const PostingRow&) = delete;
    PostingRow& operator=(const PostingRow&) = delete;

   private:
    TvpFormData* form_;
    bool was_;
  };

  const TcompParm& component() const { return component_; }
  void setComponent(const TcompParm& comp) { component_ = comp; }
  // The angle buttons "0" and "90".
  void setNominalAngle(double degrees) { component_.nomAngle = degrees; }
  // The "Component  Angle" box: 0, 90, 180, 270 degrees by index; the index the nominal angle
  // shows (-1 for none of them).
  void setComponentAngle(int index);
  int componentAngleIndex() const;

  int pickedBlob() const { return pickedBlob_; }
  void setPickedBlob(int blob) { pickedBlob_ = blob; }
  int previousBlob() const { return previousBlob_; }
  // All zero until "1:1", a zoom or a test analysis sets it: a click picks nothing before.
  DisplayTransform transform;
  ImageRect zoomRect = kWholeImage;

  // --- what the window shows: its caption, the capture page's texts, the picture ---
  std::string caption = "Fiducial Camera Setup";
  std::string label3;                    // picked of count
  std::string xcText, ycText, areaText;  // the picked blob
  std::string statusText;                // of the last test analysis
  // The picture (grey, 640 x 480, top row first) and the drawings on it.
  std::vector<uint8_t> picture = std::vector<uint8_t>(kImagePixels, 0);
  std::vector<OverlayShape> overlays;
  // Called after anything above changed, and with the row's threshold and polarity after a row
  // change (the window sets TrackBar1 and RadioGroup1 without running their handlers).
  std::function<void()> changed;
  std::function<void(int threshold, int polarity)> rowShown;

  // --- activation and close ---
  // Opens the bound data set when closed; the first activation after creation or a close also
  // resets the zoom, selects linear video and clears the image. True on such a first one.
  bool activate();
  // The nominal angle's button: 0 for "0", 1 for "90", -1 for neither.
  int angleButton() const;
  // Marks the window for re-initialisation and calls closeNotify (its exceptions ignored).
  void closed();

  // --- the set-up controls ---
  int16_t step() const { return step_; }
  // The up-down control was used: the step becomes the number the box held (1 to 40).
  void stepBoxUsed(const std::string& boxText);
  ArrowMode arrowMode() const { return arrowMode_; }
  // Toggles the mode; the caption of the mode button: the mode now in force.
  std::string toggleArrowMode();
  static std::string arrowModeCaption(ArrowMode m) { return m == ArrowMode::Size ? "Size" : "Move"; }
  void arrow(ArrowButton button);
  void shrink();
  void grow();
  void setThreshold(int position);  // TrackBar1
  void setPolarity(int index);      // RadioGroup1
  void setVideoMode(int index);     // RadioGroup3
  void setCamera(int index);        // RadioGroup2
  int camera() const { return camera_; }

  // --- image commands ---
  void clearImage();  // "Clear"
  void liveVideo();   // "Live Video"
  void oneToOne();    // "1:1"
  void freeze();      // "Freeze"
  void openImage(const FileChooser& choose);     // "Open (PIX)"
  void saveImage(const FileChooser& choose);     // "Save As (PIX)"
  void convertToBmp(const FileChooser& choose);  // "Convert To BMP"
  void setCursorDefaults();                      // "Set Cursor Defaults"
  void liveCameraAnalyze();                      // "Live Camera Analyze"
  void memoryAnalyze();                          // "Memory Analyze"
  void drawToVideoMonitor();                     // "Draw to Video Monitor"
  void displayMemory();                          // "Display Memory"
  void analyzeImage();                           // "Analyze Image"

  // A click on the image at canvas pixel (x, y); true when a blob was picked.
  bool pick(int x, int y, bool shift);
  // A rubber band released over the canvas: the canvas rectangle becomes the whole image.
  void zoom(double x1, double y1, double x2, double y2);
  // "Make Reference": the picked blob's shape into the row's reference file, read back and
  // verified.
  void makeReference();
  // "Test Mode Analyze": the lead-row analysis of the frame in memory with the window's
  // component record, drawing its work on the image and the plot window's chart; the caption
  // gives angle, centre and status, the result cross is drawn.
  void testModeAnalyze();
  // "Test Analyze", the component check: a frame of the camera, analysed as "Test Mode
  // Analyze" does; with debug image capture on the frame is kept as "LastGood.raw" (all rows
  // matched) or "LastBad.raw" in the variant's image folder.
  void testAnalyze();
  bool debugImageCapture() const { return debugImageCapture_; }
  void setDebugImageCapture(bool on) { debugImageCapture_ = on; }
  // "Open (RAW)" and "Save As (RAW)": the plain pixels.
  void openRaw(const FileChooser& choose);
  void saveRaw(const FileChooser& choose);
  // "Get Reference": the row's reference file loaded for "Verify"; "Verify": the matched blob
  // shaded and marked.
  void getReference();
  void verify();
  // The look-up box: the first row of the bound data set whose fiducial name starts with the
  // text (any case); false, staying on the row, when none does.
  bool lookUpFiducial(const std::string& name);
  void centerCursor();  // "Center Cursor"

  // Shows the plot window beside the set-up window (the window installs it).
  std::function<void()> showPlot;
  const std::optional<ResultCross>& lastCross() const { return cross_; }

  // The picture shown as the image buffer, drawings cleared.
  void showPicture(std::span<const uint8_t> pixels, int width, int lines);

 private:
  void forgetPicks();
  void notify();
  void storeRow(const std::function<void(platform::dataset::Table&)>& write);
  void analyzed(int32_t (*analysis)());
  ImageRect canvasToImage(double x1, double y1, double x2, double y2) const;
  OverlayShape blobRuns(int blob, uint32_t colour) const;
  void redrawResultCross();
  int32_t leadRowAnalysis();
  // The row's reference file; a message and nullopt when the row names none usable.
  std::optional<std::filesystem::path> rowReference();

  platform::dataset::Table fiducialTable_{"vpForm", "Table1"};
  platform::dataset::DataSource dataSource1_{"DataSource1"};
  TcompParm component_;
  int pickedBlob_ = 0;
  int previousBlob_ = 0;
  bool inRowChange_ = false;
  bool needsInit_ = true;
  int16_t step_ = 10;
  ArrowMode arrowMode_ = ArrowMode::Size;
  int camera_ = 0;
  std::optional<ResultCross> cross_;
  bool debugImageCapture_ = false;
};

struct ChartPoint {
  double x = 0, y = 0;
  std::string label;
};

// The plot window's chart: red points, a green and a yellow line.
struct TFvpChartData {
  std::vector<ChartPoint> series1;
  std::vector<ChartPoint> series2;
  std::vector<ChartPoint> series3;
  void clear() {
    series1.clear();
    series2.clear();
    series3.clear();
  }
};

// The two data parts exist between startLibrary and stopLibrary; nullptr otherwise.
TvpFormData* vpForm();
TFvpChartData* FvpChart();

// Exports that act on the set-up window's data part.
void VPDataSet(platform::dataset::Table* ds);
// Copies the component record into the set-up window; returns the window (none yet: nullptr
// until a window registers itself in visionForm).
QWidget* VPComponent(const TcompParm& comp);

}  // namespace vision
