/*
 * Moves whole images between disk, the shared image buffer and the frame grabber. Readers load the
 * bytes into a local vector and check them first; only then does takeImage change the buffer, the
 * display, the grabber and the analysis frame, in that order. Writers run the other way: the
 * grabber's frame goes into the buffer, and writeImageFile brings the bytes to disk through a
 * temporary file. Integers and doubles in the header are packed byte by byte, so the format does
 * not depend on the host.
 */
#include "vision/image_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "vision/vp_interface.h"

namespace vision {
namespace {

constexpr std::size_t kWidthAt = 0;
constexpr std::size_t kHeightAt = 4;
constexpr std::size_t kBitsAt = 8;
constexpr std::size_t kTimeAt = 16;

// Starts at the highest byte, so 80 02 00 00 gives 0x280 = 640. The caller must make sure that
// four bytes exist from `at`.
int32_t readInt32(std::span<const uint8_t> b, std::size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | b[at + std::size_t(k)];
  return int32_t(v);
}

void writeInt32(std::span<uint8_t> b, std::size_t at, int32_t value) {
  const auto v = uint32_t(value);
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}

void writeDouble(std::span<uint8_t> b, std::size_t at, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (std::size_t k = 0; k < 8; ++k) b[at + k] = uint8_t(bits >> (8 * k));
}

// The first `size` bytes of a file (fewer when it is shorter), without reading the rest.
std::vector<uint8_t> readFirstBytes(const std::string& fileName, std::size_t size) {
  std::error_code ec;
  // With the error_code overload a failed lookup yields false instead of a filesystem exception,
  // so callers see only VisionError. A directory is refused here too.
  if (!std::filesystem::is_regular_file(fileName, ec))
    throw VisionError("Image file not found: " + fileName);
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw VisionError("Can't open image file " + fileName + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  // A short file ends the read early without setting bad(); trimming to the bytes received lets
  // the record checks see the true size.
  bytes.resize(std::size_t(in.gcount()));
  if (in.bad()) throw VisionError("Can't read image file " + fileName);
  return bytes;
}

// Into the image buffer, on screen, and into the grabber, whose frame the next analysis of the
// frame in memory then sees.
void takeImage(const std::vector<uint8_t>& bytes) {
  const TvpInterface& vp = *getVpInterface();
  // Tested before the first change: a refusal during the grabber transfer below would come after
  // the buffer and display had already been replaced.
  if (!vp.inWord || !vp.outWord)
    throw VisionError("Frame grabber: the port routines are not installed.");
  auto record = imageRecord();
  // The length decides what is replaced: 307,916 bytes cover pixels and header, 307,200 leave the
  // header alone.
  std::copy(bytes.begin(), bytes.end(), record.begin());
  auto pixels = imagePixels();
  showBuffer(pixels, kImageWidth, kImageHeight);
  copyBufferToGrabber(pixels);
  loadAnalysisFrame(pixels);
}

}  // namespace

void checkPixRecord(std::span<const uint8_t> bytes, const std::string& what) {
  // The size test must come first, because taking the header's subspan from a shorter span is
  // undefined.
  if (bytes.size() < kImageRecordSize)
    throw VisionError("Image file too short: " + what + " (" + std::to_string(bytes.size()) +
                      " of " + std::to_string(kImageRecordSize) + " bytes)");
  const auto header = bytes.subspan(kImagePixels, kImageHeaderSize);
  if (readInt32(header, kWidthAt) != kImageWidth || readInt32(header, kHeightAt) != kImageHeight ||
      readInt32(header, kBitsAt) != 8)
    throw VisionError("Not a 640 x 480 x 8 image: " + what);
}

void checkRawRecord(std::span<const uint8_t> bytes, const std::string& what) {
  if (bytes.size() < kImagePixels)
    throw VisionError("Image file too short: " + what + " (" + std::to_string(bytes.size()) +
                      " of " + std::to_string(kImagePixels) + " bytes)");
}

void stampImageHeader(std::span<uint8_t, kImageHeaderSize> header, double timeOfDay) {
  writeInt32(header, kWidthAt, kImageWidth);
  writeInt32(header, kHeightAt, kImageHeight);
  writeInt32(header, kBitsAt, 8);
  writeDouble(header, kTimeAt, timeOfDay);
}

double currentTimeOfDay() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const double micros =
      double(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000) / 1e6;
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + micros;
  // Noon gives 43200 / 86400 = 0.5. The cap keeps the result below 1 even if the clock reports
  // second 60 at 23:59.
  return std::min(seconds / 86400.0, 1.0 - 1e-12);
}

namespace {

void writeImageFile(const std::string& fileName, std::span<const uint8_t> record) {
  const std::filesystem::path target(fileName);
  std::filesystem::path temp = target;
  // Appended to the full name (x.pix becomes x.pix.tmp), so the file stays in the target's folder
  // and the rename need not cross file systems.
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    // Flushing brings out a failed write before the state is tested; a failed open is caught by
    // the same test.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw VisionError("Can't write image file " + fileName);
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw VisionError("Can't write image file " + fileName + ": " + ec.message());
  }
}

}  // namespace

void writePix(const std::string& fileName) {
  copyGrabberToBuffer(imagePixels());
  stampImageHeader(imageHeader(), currentTimeOfDay());
  // The header must be stamped by now, since this one span covers pixels and header together.
  writeImageFile(fileName, imageRecord());
}

void writeRaw(const std::string& fileName) {
  copyGrabberToBuffer(imagePixels());
  writeImageFile(fileName, imagePixels());
}

void readPix(const std::string& fileName) {
  const std::vector<uint8_t> bytes = readFirstBytes(fileName, kImageRecordSize);
  checkPixRecord(bytes, fileName);
  takeImage(bytes);
}

void readRaw(const std::string& fileName) {
  const std::vector<uint8_t> bytes = readFirstBytes(fileName, kImagePixels);
  checkRawRecord(bytes, fileName);
  takeImage(bytes);
}

}  // namespace vision
