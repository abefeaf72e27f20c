/*
 * Moves whole camera frames between the grabber board, reached through the port routines of the
 * vision interface, and buffers in memory, and hands grabbed frames to the image analysis. Copies
 * in either direction freeze the board first and leave it frozen; copyShownFrame alone puts it
 * back live if it was so before. The image record, the display buffer and the display and pen
 * callbacks are kept here as shared state.
 */
#include "vision/frame_grabber.h"

#include <utility>
#include <vector>

#include "platform/imaging/image_processor.h"
#include "vision/vp_interface.h"

namespace vision {
namespace {

namespace ip = platform::imaging;

constexpr uint16_t kControl = 0;
constexpr uint16_t kColumn = 8;
constexpr uint16_t kRow = 10;
constexpr uint16_t kData = 14;

// One block of storage: imagePixels views its start and imageHeader its end, so a write through
// either changes the record.
std::array<uint8_t, kImageRecordSize> record{};
std::array<uint8_t, kImagePixels> displayBuffer{};
RunPen pen;
std::vector<uint8_t> grabbed(kImagePixels);  // a camera frame on its way to the analysis
uint16_t base = kGrabberBase;
ImageDisplay display;

void requirePorts(const TvpInterface& vp) {
  if (!vp.inWord || !vp.outWord)
    throw VisionError("Frame grabber: the port routines are not installed.");
}

// Clears the live bit by read, change and write, so that the other control bits keep their values.
void freeze(const TvpInterface& vp) {
  vp.outWord(uint16_t(base + kControl),
             uint16_t(vp.inWord(uint16_t(base + kControl)) & ~kGrabberLiveBit));
}

}  // namespace

std::span<uint8_t, kImageRecordSize> imageRecord() {
  return record;
}

std::span<uint8_t, kImagePixels> imagePixels() {
  return std::span<uint8_t, kImageRecordSize>(record).first<kImagePixels>();
}

std::span<uint8_t, kImageHeaderSize> imageHeader() {
  return std::span<uint8_t, kImageRecordSize>(record).last<kImageHeaderSize>();
}

void initGrabber() {
  base = kGrabberBase;
  ip::loadFonts();
  ip::memorySet(1024);
  ip::QC_INIT();
  ip::qcver(0);
  ip::RR_INIT();
}

uint16_t grabberBase() {
  return base;
}

void copyGrabberToBuffer(std::span<uint8_t, kImagePixels> pixels) {
  const TvpInterface& vp = *getVpInterface();
  requirePorts(vp);
  freeze(vp);
  const auto& in = vp.inWord;
  const auto& out = vp.outWord;
  std::size_t k = 0;
  // The row and column are set once per line; the inner loop then relies on the board stepping to
  // the next column at each data access.
  for (uint16_t r = 0; r < kImageHeight; ++r) {
    out(uint16_t(base + kRow), r);
    out(uint16_t(base + kColumn), 0);
    for (int c = 0; c < kImageWidth; ++c) pixels[k++] = uint8_t(in(uint16_t(base + kData)) & 0xFF);
  }
}

void copyBufferToGrabber(std::span<const uint8_t, kImagePixels> pixels) {
  const TvpInterface& vp = *getVpInterface();
  requirePorts(vp);
  freeze(vp);
  const auto& out = vp.outWord;
  std::size_t k = 0;
  for (uint16_t r = 0; r < kImageHeight; ++r) {
    out(uint16_t(base + kRow), r);
    out(uint16_t(base + kColumn), 0);
    for (int c = 0; c < kImageWidth; ++c) out(uint16_t(base + kData), pixels[k++]);
  }
}

void copyShownFrame(std::span<uint8_t, kImagePixels> pixels) {
  const TvpInterface& vp = *getVpInterface();
  requirePorts(vp);
  // Must be read before the copy, whose freeze clears the bit.
  const bool live = (vp.inWord(uint16_t(base + kControl)) & kGrabberLiveBit) != 0;
  copyGrabberToBuffer(pixels);
  if (live) setGrabberLive();
}

void setGrabberLive() {
  const TvpInterface& vp = *getVpInterface();
  // Without port routines this returns quietly, whereas the copies throw a VisionError.
  if (!vp.inWord || !vp.outWord) return;
  vp.outWord(uint16_t(base + kControl),
             uint16_t(vp.inWord(uint16_t(base + kControl)) | kGrabberLiveBit));
}

void grabFrame() {
  // The grabber may still hold the frame of an earlier freeze: live first, so that the
  // freeze of the copy takes what the camera sees now.
  const TvpInterface& vp = *getVpInterface();
  requirePorts(vp);
  setGrabberLive();
  // Goes through a buffer of its own, so a grab leaves the image record untouched.
  copyGrabberToBuffer(std::span<uint8_t, kImagePixels>(grabbed.data(), kImagePixels));
  loadAnalysisFrame(std::span<const uint8_t, kImagePixels>(grabbed.data(), kImagePixels));
}

void loadAnalysisFrame(std::span<const uint8_t, kImagePixels> pixels) {
  ip::loadFrame(pixels);
}

void setImageDisplay(ImageDisplay d) {
  display = std::move(d);
}

void showBuffer(std::span<const uint8_t> pixels, int width, int lines) {
  // With no display set, the call does nothing.
  if (display) display(pixels, width, lines);
}

const std::array<uint32_t, 256>& greyPalette() {
  static const std::array<uint32_t, 256> palette = [] {
    std::array<uint32_t, 256> p{};
    // Opaque grey with equal red, green and blue: level 0x80 becomes 0xFF808080.
    for (uint32_t i = 0; i < 256; ++i) p[i] = 0xFF000000u | i << 16 | i << 8 | i;
    return p;
  }();
  return palette;
}

std::span<uint8_t, kImagePixels> displayPixels() {
  return displayBuffer;
}

void setRunPen(RunPen p) {
  pen = std::move(p);
}

void drawRun(int x0, int y, int x1, uint32_t colour) {
  if (pen) pen(x0, y, x1, colour);
}

}  // namespace vision
