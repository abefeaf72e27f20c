#pragma once
// The image-processing library: frame memory, input look-up table, live/frozen state, the
// binarisation table, minimum area, inspection window, the blob analysis and its results, and
// one reference shape. The vision library and the programs call it through the free functions
// at the end of this header, all of which act on one process-wide ImageProcessor; tests and
// benchmarks make their own instances.
//
// Names: the library's functions are known by names with a leading underscore ("_QC_INIT",
// "_getXc"); such names are reserved in C++, so every function here carries the same name
// without it (QC_INIT, getXc). kOrdinals maps the older program's ordinals to both.
//
// The grabber: this layer issues no port access. The grabber's image memory is read by the
// caller through its port routines (one copy of that transfer in the whole system) and handed
// over with loadFrame before each processImage: after RR_freeze for a camera frame, after
// writing pixels into the grabber for a stored image. frame() gives it back. RR_freeze and QC_LIVE_VIDEO only switch the
// live/frozen state, and the overlay, shading and marking calls, which draw on a video monitor
// in the real machine, are recorded in monitor() for whoever wants to show or test them.
//
// Pixel path of an analysis: frame memory -> input look-up table (entries above 255 count as
// 255) -> binarisation table (entry != 0: foreground) -> blob analysis inside the window. The
// input table is applied when the analysis runs, so frame memory always holds the pixels as
// they were handed over. Conventions of the blob results: see blob_analysis.h.
//
// Results: blob numbers run 1 .. getDmax() - 1; an out-of-range blob number gives 0 from every
// getter and changes nothing. getDmax() is 0 while no analysis is held (at start, after
// freestuff or a failed analysis), and the blob count + 1 after an analysis.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/imaging/blob_analysis.h"
#include "platform/imaging/reference_file.h"

namespace platform::imaging {

inline constexpr std::size_t kRunTableSize = 1024;

// What get1 fills: the first runs of a blob, raster order.
struct RunTable {
  std::array<uint16_t, kRunTableSize> x{};
  std::array<uint16_t, kRunTableSize> y{};
  std::array<uint16_t, kRunTableSize> length{};
};

// What the video monitor would show.
struct MonitorState {
  bool live = true;
  bool overlayDrawn = false;
  int16_t overlayMode = 0;
  int16_t overlayXc = 0;
  int16_t overlayYc = 0;
  int16_t overlayWidth = 0;
  int16_t overlayHeight = 0;
  int shadedBlob = 0;  // last blob shaded, 0 = none
  int16_t shade = 0;
  int markedBlob = 0;  // last blob marked, 0 = none
};

class ImageProcessor {
 public:
  ImageProcessor();

  // --- frame memory ---
  // Throws std::invalid_argument unless `pixels` holds exactly kFramePixels bytes (rows top
  // first).
  void loadFrame(std::span<const uint8_t> pixels);
  std::span<const uint8_t, kFramePixels> frame() const { return frame_; }

  // --- grabber ---
  void loadFonts(int16_t unused = 0);
  uint16_t memorySet(int16_t kilobytes);
  void memoryFree();   // drops the analysis and the reference
  uint16_t QC_INIT();  // linear input table, live video, overlay cleared
  uint16_t qcver(int16_t unused);
  uint16_t RR_INIT();
  uint16_t RR_freeze();
  void QC_VERIFY(int16_t mode);
  uint16_t QC_LIVE_VIDEO();
  // How often QC_INIT ran, and QC_VERIFY with mode 0 or 1: what a test of a program's grabber
  // start looks at.
  uint32_t qcInitCount() const { return qcInits_; }
  uint32_t qcVerifyCount(int16_t mode) const {
    return mode == 0 || mode == 1 ? verifies_[std::size_t(mode)] : 0;
  }
  // Only table 0 exists; another table number loads nothing and gives 1.
  uint16_t QC_LOAD_ILUT(int16_t table, std::span<const uint16_t, 256> entries);
  uint16_t OverLay(int16_t mode, int16_t xc, int16_t yc, int16_t width, int16_t height);
  bool live() const { return monitor_.live; }
  const MonitorState& monitor() const { return monitor_; }

  // --- analysis settings ---
  // Binarisation entry of grey level `grey`: non-zero `value` makes it foreground. A grey
  // level outside 0..255 is ignored and gives 1.
  uint16_t setThreshold(int16_t value, int16_t grey);
  uint16_t setAcmp(int32_t minimumArea);  // 0 or less keeps every blob
  // Window edges, inclusive; the window is clipped to the image when the analysis runs. It
  // starts empty (right and bottom edges -1), so an analysis before it is set fails.
  uint16_t setX1(int16_t left) { return setEdge(&PixelBox::left, left); }
  uint16_t setX2(int16_t right) { return setEdge(&PixelBox::right, right); }
  uint16_t setY1(int16_t top) { return setEdge(&PixelBox::top, top); }
  uint16_t setY2(int16_t bottom) { return setEdge(&PixelBox::bottom, bottom); }
  // The window as set (not yet clipped to the image).
  const PixelBox& window() const { return window_; }

  // --- analysis ---
  void freestuff();
  // 0 = analysed. Throws ImagingError when the window is empty or the blobs cannot be
  // numbered (threshold too low); no analysis is held afterwards.
  uint16_t processImage(int16_t mode);
  uint16_t getDmax() const;
  uint32_t getArea(int blob) const;
  double getXc(int blob) const;
  double getYc(int blob) const;
  uint16_t getMaxX(int blob) const;  // bounding-box width in pixels
  uint16_t getMaxY(int blob) const;  // bounding-box height in pixels
  // Fills the table with the blob's first runs and gives how many it filled (at most 1,024,
  // even when the blob has more runs).
  uint16_t get1(int blob, RunTable& table) const;
  // Whole results of one blob, bounding box and every run included; nullptr when out of range.
  const Blob* blob(int blob) const;
  std::span<const Run> runsOf(int blob) const;

  // --- references ---
  // Loads a reference file; returns a ReferenceStatus value (0 = loaded). A failed load leaves
  // no reference, so a later verify cannot match a stale one.
  uint16_t fgetref(const std::filesystem::path& path);
  // Writes the blob's shape as a reference file; 0 when written. Throws ImagingError for a
  // blob number out of range or a file that cannot be written.
  uint16_t fputref(int blob, const std::filesystem::path& path);
  // Among the blobs that match the reference (a mismatch not above `errorLimit` nor a third of
  // the reference's area, and the reference's outline: see reference_file.h), the one whose
  // centre lies nearest the centre of the inspection window (the lower number among equals);
  // 0 when none, no reference or no analysis.
  uint16_t verify(int32_t errorLimit) const;
  bool hasReference() const { return reference_.has_value(); }

  // --- monitor ---
  uint16_t Show1(int blob, int16_t shade);
  uint16_t mark1(int blob);
  // Called with (0, 1) before the older program's target searches; nothing to prepare here.
  uint16_t prepareSearch(int16_t a, int16_t b);

 private:
  uint32_t qcInits_ = 0;
  std::array<uint32_t, 2> verifies_{};
  bool validBlob(int blob) const;
  uint16_t setEdge(int PixelBox::*edge, int16_t value);

  std::array<uint8_t, kFramePixels> frame_{};
  std::array<uint8_t, 256> inputTable_{};
  std::array<uint8_t, 256> binarisation_{};
  uint32_t minimumArea_ = 0;
  PixelBox window_;
  BlobAnalysis analysis_;
  bool analysed_ = false;
  std::optional<ReferenceShape> reference_;
  ShapeOutline referenceOutline_;
  // Where the tables of the last analysis turned background into foreground (see edgeLevel).
  std::optional<double> analysedEdgeLevel_;
  MonitorState monitor_;
};

// The process-wide instance the free functions below act on.
ImageProcessor& imageProcessor();

void loadFrame(std::span<const uint8_t> pixels);
std::span<const uint8_t, kFramePixels> frame();
void loadFonts(int16_t unused = 0);
uint16_t memorySet(int16_t kilobytes);
void memoryFree();
uint16_t QC_INIT();
uint16_t qcver(int16_t unused);
uint16_t RR_INIT();
uint16_t RR_freeze();
void QC_VERIFY(int16_t mode);
uint16_t QC_LIVE_VIDEO();
uint16_t QC_LOAD_ILUT(int16_t table, std::span<const uint16_t, 256> entries);
uint16_t OverLay(int16_t mode, int16_t xc, int16_t yc, int16_t width, int16_t height);
void freestuff();
uint16_t setThreshold(int16_t value, int16_t grey);
uint16_t setAcmp(int32_t minimumArea);
uint16_t setX1(int16_t left);
uint16_t setX2(int16_t right);
uint16_t setY1(int16_t top);
uint16_t setY2(int16_t bottom);
uint16_t processImage(int16_t mode);
uint16_t getDmax();
uint32_t getArea(int blob);
double getXc(int blob);
double getYc(int blob);
uint16_t getMaxX(int blob);
uint16_t getMaxY(int blob);
uint16_t get1(int blob, RunTable& table);
uint16_t fgetref(const std::filesystem::path& path);
uint16_t fputref(int blob, const std::filesystem::path& path);
uint16_t verify(int32_t errorLimit);
uint16_t Show1(int blob, int16_t shade);
uint16_t mark1(int blob);
uint16_t prepareSearch(int16_t a, int16_t b);

// The older program binds the library by ordinal.
struct OrdinalEntry {
  int ordinal;
  std::string_view libraryName;  // the library's own name ("" where it has none)
  std::string_view function;     // the function here
};

inline constexpr std::array<OrdinalEntry, 32> kOrdinals = {{
    {3, "_fgetref", "fgetref"},
    {4, "_fputref", "fputref"},
    {6, "_processImage", "processImage"},
    {7, "_verify", "verify"},
    {9, "_Show1", "Show1"},
    {10, "_get1", "get1"},
    {11, "_freestuff", "freestuff"},
    {13, "_mark1", "mark1"},
    {14, "_loadFonts", "loadFonts"},
    {16, "_OverLay", "OverLay"},
    {20, "_memorySet", "memorySet"},
    {21, "_memoryFree", "memoryFree"},
    {22, "_qcver", "qcver"},
    {24, "_setX1", "setX1"},
    {26, "_setX2", "setX2"},
    {28, "_setY1", "setY1"},
    {30, "_setY2", "setY2"},
    {32, "_setAcmp", "setAcmp"},
    {39, "_getDmax", "getDmax"},
    {40, "_setThreshold", "setThreshold"},
    {42, "", "prepareSearch"},
    {43, "_getArea", "getArea"},
    {45, "_getXc", "getXc"},
    {47, "_getYc", "getYc"},
    {50, "_QC_VERIFY", "QC_VERIFY"},
    {55, "_QC_LOAD_ILUT", "QC_LOAD_ILUT"},
    {59, "_QC_LIVE_VIDEO", "QC_LIVE_VIDEO"},
    {61, "_RR_freeze", "RR_freeze"},
    {65, "_QC_INIT", "QC_INIT"},
    {66, "_RR_INIT", "RR_INIT"},
    {0, "_getMaxX", "getMaxX"},
    {0, "_getMaxY", "getMaxY"},
}};

// The entry of an ordinal, nullptr when it has none.
const OrdinalEntry* findOrdinal(int ordinal);

}  // namespace platform::imaging
