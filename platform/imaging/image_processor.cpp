#include "platform/imaging/image_processor.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace platform::imaging {

namespace {
constexpr uint16_t kOk = 0;
constexpr uint16_t kRefused = 1;
constexpr uint16_t kVersion = 0x0100;
}  // namespace

ImageProcessor::ImageProcessor() {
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

uint16_t ImageProcessor::setThreshold(int16_t value, int16_t grey) {
  if (grey < 0 || grey > 255) return kRefused;
  binarisation_[std::size_t(grey)] = value != 0 ? 1 : 0;
  return kOk;
}

uint16_t ImageProcessor::setAcmp(int32_t minimumArea) {
  minimumArea_ = minimumArea > 0 ? uint32_t(minimumArea) : 0;
  return kOk;
}

uint16_t ImageProcessor::setX1(int16_t left) {
  window_.left = left;
  return kOk;
}
uint16_t ImageProcessor::setX2(int16_t right) {
  window_.right = right;
  return kOk;
}
uint16_t ImageProcessor::setY1(int16_t top) {
  window_.top = top;
  return kOk;
}
uint16_t ImageProcessor::setY2(int16_t bottom) {
  window_.bottom = bottom;
  return kOk;
}

void ImageProcessor::freestuff() {
  analysis_.clear();
  analysed_ = false;
}

uint16_t ImageProcessor::processImage(int16_t) {
  analysed_ = false;
  std::array<uint8_t, 256> binary;
  for (std::size_t g = 0; g < 256; ++g) binary[g] = binarisation_[inputTable_[g]];
  analysis_.analyse(frame_, binary, window_, minimumArea_);
  analysed_ = true;
  return kOk;
}

bool ImageProcessor::validBlob(int blob) const {
  return analysed_ && blob >= 1 && std::size_t(blob) <= analysis_.blobs().size();
}

const Blob* ImageProcessor::blob(int blob) const {
  return validBlob(blob) ? &analysis_.blobs()[std::size_t(blob - 1)] : nullptr;
}

std::span<const Run> ImageProcessor::runsOf(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? analysis_.runsOf(*b) : std::span<const Run>();
}

uint16_t ImageProcessor::getDmax() const {
  return analysed_ ? uint16_t(analysis_.blobs().size() + 1) : 0;
}

uint32_t ImageProcessor::getArea(int blob) const {
  const Blob* b = this->blob(blob);
  return b ? b->area : 0;
}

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
  if (status == ReferenceStatus::loaded)
    reference_ = std::move(shape);
  else
    reference_.reset();
  return uint16_t(status);
}

uint16_t ImageProcessor::fputref(int blob, const std::filesystem::path& path) {
  if (!validBlob(blob))
    throw ImagingError("no blob " + std::to_string(blob) + " to make a reference of");
  writeReferenceFile(path, shapeFromRuns(runsOf(blob)));
  return kOk;
}

uint16_t ImageProcessor::verify(int32_t errorLimit) const {
  if (!reference_ || !analysed_ || errorLimit < 0) return 0;
  const uint32_t limit = uint32_t(errorLimit);
  uint16_t best = 0;
  uint32_t bestError = 0;
  const std::span<const Blob> blobs = analysis_.blobs();
  for (std::size_t k = 0; k < blobs.size(); ++k) {
    const Blob& b = blobs[k];
    // The area difference is a lower bound of the mismatch: skip what cannot win.
    const uint32_t areaGap =
        b.area > reference_->area ? b.area - reference_->area : reference_->area - b.area;
    if (areaGap > limit || (best != 0 && areaGap >= bestError)) continue;
    const uint32_t error = referenceMismatch(*reference_, b, analysis_.runsOf(b));
    if (error <= limit && (best == 0 || error < bestError)) {
      best = uint16_t(k + 1);
      bestError = error;
    }
  }
  return best;
}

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

void loadFrame(std::span<const uint8_t> pixels) {
  imageProcessor().loadFrame(pixels);
}
std::span<const uint8_t, kFramePixels> frame() {
  return imageProcessor().frame();
}
void loadFonts(int16_t unused) {
  imageProcessor().loadFonts(unused);
}
uint16_t memorySet(int16_t kilobytes) {
  return imageProcessor().memorySet(kilobytes);
}
void memoryFree() {
  imageProcessor().memoryFree();
}
uint16_t QC_INIT() {
  return imageProcessor().QC_INIT();
}
uint16_t qcver(int16_t unused) {
  return imageProcessor().qcver(unused);
}
uint16_t RR_INIT() {
  return imageProcessor().RR_INIT();
}
uint16_t RR_freeze() {
  return imageProcessor().RR_freeze();
}
void QC_VERIFY(int16_t mode) {
  imageProcessor().QC_VERIFY(mode);
}
uint16_t QC_LIVE_VIDEO() {
  return imageProcessor().QC_LIVE_VIDEO();
}
uint16_t QC_LOAD_ILUT(int16_t table, std::span<const uint16_t, 256> entries) {
  return imageProcessor().QC_LOAD_ILUT(table, entries);
}
uint16_t OverLay(int16_t mode, int16_t xc, int16_t yc, int16_t width, int16_t height) {
  return imageProcessor().OverLay(mode, xc, yc, width, height);
}
void freestuff() {
  imageProcessor().freestuff();
}
uint16_t setThreshold(int16_t value, int16_t grey) {
  return imageProcessor().setThreshold(value, grey);
}
uint16_t setAcmp(int32_t minimumArea) {
  return imageProcessor().setAcmp(minimumArea);
}
uint16_t setX1(int16_t left) {
  return imageProcessor().setX1(left);
}
uint16_t setX2(int16_t right) {
  return imageProcessor().setX2(right);
}
uint16_t setY1(int16_t top) {
  return imageProcessor().setY1(top);
}
uint16_t setY2(int16_t bottom) {
  return imageProcessor().setY2(bottom);
}
uint16_t processImage(int16_t mode) {
  return imageProcessor().processImage(mode);
}
uint16_t getDmax() {
  return imageProcessor().getDmax();
}
uint32_t getArea(int blob) {
  return imageProcessor().getArea(blob);
}
double getXc(int blob) {
  return imageProcessor().getXc(blob);
}
double getYc(int blob) {
  return imageProcessor().getYc(blob);
}
uint16_t getMaxX(int blob) {
  return imageProcessor().getMaxX(blob);
}
uint16_t getMaxY(int blob) {
  return imageProcessor().getMaxY(blob);
}
uint16_t get1(int blob, RunTable& table) {
  return imageProcessor().get1(blob, table);
}
uint16_t fgetref(const std::filesystem::path& path) {
  return imageProcessor().fgetref(path);
}
uint16_t fputref(int blob, const std::filesystem::path& path) {
  return imageProcessor().fputref(blob, path);
}
uint16_t verify(int32_t errorLimit) {
  return imageProcessor().verify(errorLimit);
}
uint16_t Show1(int blob, int16_t shade) {
  return imageProcessor().Show1(blob, shade);
}
uint16_t mark1(int blob) {
  return imageProcessor().mark1(blob);
}
uint16_t prepareSearch(int16_t a, int16_t b) {
  return imageProcessor().prepareSearch(a, b);
}

const OrdinalEntry* findOrdinal(int ordinal) {
  if (ordinal <= 0) return nullptr;
  for (const OrdinalEntry& e : kOrdinals)
    if (e.ordinal == ordinal) return &e;
  return nullptr;
}

}  // namespace platform::imaging
