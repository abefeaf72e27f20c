/*
 * Keeps the frame, tables, window, last analysis and reference of the image library, and answers
 * calls from them. processImage turns the current settings into a stored result, and analysed_
 * then decides whether blob numbers mean anything to the getters, the monitor calls, fputref and
 * verify. Later changes to the settings leave that result as it is until processImage runs again.
 * verify also reads the current frame and window, so the analysed frame must still be loaded when
 * it is called. The free functions forward to one static instance, and nothing here takes a lock.
 */
#include "platform/imaging/image_processor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace platform::imaging {

namespace {
constexpr uint16_t kOk = 0;
constexpr uint16_t kRefused = 1;
constexpr uint16_t kVersion = 0x0100;
}  // namespace

ImageProcessor::ImageProcessor() {
  // inputTable_ starts all zero, which would send every grey level to 0; this makes it the
  // identity. The call is counted too, so qcInitCount() is 1 on a new instance.
  QC_INIT();
}

void ImageProcessor::loadFrame(std::span<const uint8_t> pixels) {
  if (pixels.size() != kFramePixels)
    throw std::invalid_argument("a frame is 640 x 480 bytes, got " + std::to_string(pixels.size()));
  std::copy(pixels.begin(), pixels.end(), frame_.begin());
}

void ImageProcessor::loadFonts(int16_t) {}

uint16_t ImageProcessor::memorySet(int16_t) {
  return kOk;
}

// Frame, tables, window and minimum area survive. referenceOutline_ keeps its old value, but
// verify reads it only while reference_ is set.
void ImageProcessor::memoryFree() {
  freestuff();
  reference_.reset();
}

uint16_t ImageProcessor::QC_INIT() {
  ++qcInits_;
  for (int g = 0; g < 256; ++g) inputTable_[std::size_t(g)] = uint8_t(g);
  monitor_ = MonitorState{};
  return kOk;
}

uint16_t ImageProcessor::qcver(int16_t) {
  return kVersion;
}

uint16_t ImageProcessor::RR_INIT() {
  return kOk;
}

uint16_t ImageProcessor::RR_freeze() {
  monitor_.live = false;
  return kOk;
}

void ImageProcessor::QC_VERIFY(int16_t mode) {
  if (mode == 0 || mode == 1) ++verifies_[std::size_t(mode)];
}

uint16_t ImageProcessor::QC_LIVE_VIDEO() {
  monitor_.live = true;
  return kOk;
}

uint16_t ImageProcessor::QC_LOAD_ILUT(int16_t table, std::span<const uint16_t, 256> entries) {
  if (table != 0) return kRefused;
  // The table takes effect at the next processImage. Entries are capped before narrowing: 300
  // becomes 255, where a bare cast would give 44.
  for (std::size_t g = 0; g < 256; ++g)
    inputTable_[g] = uint8_t(std::min<uint16_t>(entries[g], 255));
  return kOk;
}

uint16_t ImageProcessor::OverLay(int16_t mode, int16_t xc, int16_t yc, int16_t width,
                                 int16_t height) {
  monitor_.overlayDrawn = true;
  monitor_.overlayMode = mode;
  monitor_.overlayXc = xc;
  monitor_.overlayYc = yc;
  monitor_.overlayWidth = width;
  monitor_.overlayHeight = height;
  return kOk;
}

// Sets one table entry per call, so foreground from grey 128 up takes a call for each of 128..255.
// The index is the level after the input table.
uint16_t ImageProcessor::setThreshold(int16_t value, int16_t grey) {
  if (grey < 0 || grey > 255) return kRefused;
  binarisation_[std::size_t(grey)] = value != 0 ? 1 : 0;
  return kOk;
}

uint16_t ImageProcessor::setAcmp(int32_t minimumArea) {
  // A bare cast would turn -1 into 4,294,967,295 and drop every blob.
  minimumArea_ = minimumArea > 0 ? uint32_t(minimumArea) : 0;
  return kOk;
}

// Edges are stored unchecked, so they can be set in any order even if the window is inverted in
// between; the analysis clips and tests it.
uint16_t ImageProcessor::setEdge(int PixelBox::*edge, int16_t value) {
  window_.*edge = value;
  return kOk;
}

void ImageProcessor::freestuff() {
  analysis_.clear();
  analysed_ = false;
}

uint16_t ImageProcessor::processImage(int16_t) {
  // Cleared first and set last: analyse may throw, and the getters must then see no analysis.
  analysed_ = false;
  std::array<uint8_t, 256> binary;
  // Both tables are folded into one: if the input table maps grey 50 to 200, level 50 takes
  // binarisation entry 200.
  for (std::size_t g = 0; g < 256; ++g) binary[g] = binarisation_[inputTable_[g]];
  analysis_.analyse(frame_, binary, window_, minimumArea_);
  // Stored with the result, so table changes after the analysis do not move the level verify uses.
  analysedEdgeLevel_ = edgeLevel(inputTable_, binarisation_);
  analysed_ = true;
  return kOk;
}

bool ImageProcessor::validBlob(int blob) const {
  return analysed_ && blob >= 1 && std::size_t(blob) <= analysis_.blobs().size();
}

// The pointer leads into analysis_ and is good only until the next processImage, freestuff or
// memoryFree.
const Blob* ImageProcessor::blob(int blob) const {
  return validBlob(blob) ? &analysis_.blobs()[std::size_t(blob - 1)] : nullptr;
}

std::span<const Run> ImageProcessor::runsOf(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? analysis_.runsOf(*b) : std::span<const Run>();
}

// One past the last blob number: an analysis without blobs gives 1. The highest value is 32,767 +
// 1, which fits 16 bits.
uint16_t ImageProcessor::getDmax() const {
  return analysed_ ? uint16_t(analysis_.blobs().size() + 1) : 0;
}

uint32_t ImageProcessor::getArea(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? b->area : 0;
}

// 0.0 is also a real centre, for example of a one-column blob at column 0; getArea tells the cases
// apart, as a held blob has at least one pixel.
double ImageProcessor::getXc(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? b->xc : 0.0;
}

double ImageProcessor::getYc(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? b->yc : 0.0;
}

uint16_t ImageProcessor::getMaxX(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? uint16_t(b->width()) : 0;
}

uint16_t ImageProcessor::getMaxY(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? uint16_t(b->height()) : 0;
}

// Table entries from n on keep what they held before, so read only the returned count.
uint16_t ImageProcessor::get1(int blob, RunTable& table) const {
  const std::span<const Run> runs = runsOf(blob);
  const std::size_t n = std::min(runs.size(), kRunTableSize);
  for (std::size_t k = 0; k < n; ++k) {
    table.x[k] = runs[k].x;
    table.y[k] = runs[k].y;
    table.length[k] = runs[k].length;
  }
  return uint16_t(n);
}

uint16_t ImageProcessor::fgetref(const std::filesystem::path& path) {
  ReferenceShape shape;
  const ReferenceStatus status = readReferenceFile(path, shape);
  if (status == ReferenceStatus::loaded) {
    // The outline must be taken before shape is moved from.
    referenceOutline_ = outlineOf(shape);
    reference_ = std::move(shape);
  } else {
    reference_.reset();
  }
  return uint16_t(status);
}

uint16_t ImageProcessor::fputref(int blob, const std::filesystem::path& path) {
  if (!validBlob(blob))
    throw ImagingError("no blob " + std::to_string(blob) + " to make a reference of");
  // Only the file is written; the reference held for verify changes through fgetref.
  writeReferenceFile(path, shapeFromRuns(runsOf(blob)));
  return kOk;
}

uint16_t ImageProcessor::verify(int32_t errorLimit) const {
  // Negative limits are turned away before the cast below, where -1 would become a huge limit.
  if (!reference_ || !analysed_ || errorLimit < 0) return 0;
  // The mismatch can never exceed the two shapes' areas together, so a limit of thousands of
  // pixels against a mark of a few hundred would take any blob for it. A blob that differs from
  // the reference in more than a third of the reference's own area is another shape (a pad, a
  // bar, a via), whatever the limit.
  const uint32_t limit = std::min(uint32_t(errorLimit), maxShapeMismatch(*reference_));
  // The window is put where the mark is expected. A second mark (the other global fiducial, a
  // local one) may lie in it and match as well or better: the one nearest that place is the
  // mark that was looked for.
  const double expectedX = (window_.left + window_.right) / 2.0;
  const double expectedY = (window_.top + window_.bottom) / 2.0;
  uint16_t best = 0;
  double bestDistance = 0;
  const std::span<const Blob> blobs = analysis_.blobs();
  // The edges are placed between their pixels by the grey levels of the frame analysed, at the
  // level where the tables turn background into foreground.
  const EdgeGrey grey{frame_, analysedEdgeLevel_.value_or(0)};
  // Without an edge level outlineOf gets a null pointer, and the 0 put into grey above is not
  // used.
  const EdgeGrey* edgeGrey = analysedEdgeLevel_ ? &grey : nullptr;
  for (std::size_t k = 0; k < blobs.size(); ++k) {
    const Blob& b = blobs[k];
    // The area difference is a lower bound of the mismatch: skip what cannot match.
    const uint32_t areaGap =
        b.area > reference_->area ? b.area - reference_->area : reference_->area - b.area;
    if (areaGap > limit) continue;
    const double distance = std::hypot(b.xc - expectedX, b.yc - expectedY);
    // An equal distance keeps the lower number, and testing it here spares the shape comparisons
    // below.
    if (best != 0 && distance >= bestDistance) continue;
    const std::span<const Run> runs = analysis_.runsOf(b);
    if (referenceMismatch(*reference_, b, runs) > limit) continue;
    if (!sameOutline(referenceOutline_, outlineOf(runs, b.xc, b.yc, edgeGrey))) continue;
    best = uint16_t(k + 1);
    bestDistance = distance;
  }
  return best;
}

// A refused call leaves the last shaded blob recorded. So does a new analysis, after which the
// number may stand for another blob.
uint16_t ImageProcessor::Show1(int blob, int16_t shade) {
  if (!validBlob(blob)) return kRefused;
  monitor_.shadedBlob = blob;
  monitor_.shade = shade;
  return kOk;
}

uint16_t ImageProcessor::mark1(int blob) {
  if (!validBlob(blob)) return kRefused;
  monitor_.markedBlob = blob;
  return kOk;
}

uint16_t ImageProcessor::prepareSearch(int16_t, int16_t) {
  return kOk;
}

// --- the process-wide instance ---

ImageProcessor& imageProcessor() {
  static ImageProcessor instance;
  return instance;
}

// Every free function is the same call on the process-wide instance.
#define ON_INSTANCE(Result, name, Params, ...) \
  Result name Params {                         \
    return imageProcessor().name(__VA_ARGS__); \
  }

// Written out because the comma in this return type would split it into two macro arguments;
// commas inside the parameter lists are shielded by their parentheses.
std::span<const uint8_t, kFramePixels> frame() {
  return imageProcessor().frame();
}
ON_INSTANCE(void, loadFrame, (std::span<const uint8_t> pixels), pixels)
ON_INSTANCE(void, loadFonts, (int16_t unused), unused)
ON_INSTANCE(uint16_t, memorySet, (int16_t kilobytes), kilobytes)
ON_INSTANCE(void, memoryFree, ())
ON_INSTANCE(uint16_t, QC_INIT, ())
ON_INSTANCE(uint16_t, qcver, (int16_t unused), unused)
ON_INSTANCE(uint16_t, RR_INIT, ())
ON_INSTANCE(uint16_t, RR_freeze, ())
ON_INSTANCE(void, QC_VERIFY, (int16_t mode), mode)
ON_INSTANCE(uint16_t, QC_LIVE_VIDEO, ())
ON_INSTANCE(uint16_t, QC_LOAD_ILUT, (int16_t table, std::span<const uint16_t, 256> entries), table,
            entries)
ON_INSTANCE(uint16_t, OverLay,
            (int16_t mode, int16_t xc, int16_t yc, int16_t width, int16_t height), mode, xc, yc,
            width, height)
ON_INSTANCE(void, freestuff, ())
ON_INSTANCE(uint16_t, setThreshold, (int16_t value, int16_t grey), value, grey)
ON_INSTANCE(uint16_t, setAcmp, (int32_t minimumArea), minimumArea)
ON_INSTANCE(uint16_t, setX1, (int16_t left), left)
ON_INSTANCE(uint16_t, setX2, (int16_t right), right)
ON_INSTANCE(uint16_t, setY1, (int16_t top), top)
ON_INSTANCE(uint16_t, setY2, (int16_t bottom), bottom)
ON_INSTANCE(uint16_t, processImage, (int16_t mode), mode)
ON_INSTANCE(uint16_t, getDmax, ())
ON_INSTANCE(uint32_t, getArea, (int blob), blob)
ON_INSTANCE(double, getXc, (int blob), blob)
ON_INSTANCE(double, getYc, (int blob), blob)
ON_INSTANCE(uint16_t, getMaxX, (int blob), blob)
ON_INSTANCE(uint16_t, getMaxY, (int blob), blob)
ON_INSTANCE(uint16_t, get1, (int blob, RunTable& table), blob, table)
ON_INSTANCE(uint16_t, fgetref, (const std::filesystem::path& path), path)
ON_INSTANCE(uint16_t, fputref, (int blob, const std::filesystem::path& path), blob, path)
ON_INSTANCE(uint16_t, verify, (int32_t errorLimit), errorLimit)
ON_INSTANCE(uint16_t, Show1, (int blob, int16_t shade), blob, shade)
ON_INSTANCE(uint16_t, mark1, (int blob), blob)
ON_INSTANCE(uint16_t, prepareSearch, (int16_t a, int16_t b), a, b)

#undef ON_INSTANCE

const OrdinalEntry* findOrdinal(int ordinal) {
  // Entries without an ordinal carry 0 in kOrdinals, so looking up 0 would otherwise return
  // getMaxX.
  if (ordinal <= 0) return nullptr;
  for (const OrdinalEntry& e : kOrdinals)
    if (e.ordinal == ordinal) return &e;
  return nullptr;
}

}  // namespace platform::imaging
