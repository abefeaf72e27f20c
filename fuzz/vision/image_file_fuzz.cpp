// The library's image files (.pix, .raw) read from outside. A whole image is far larger than
// the fuzzer's inputs, so an input describes a file around the sizes that matter:
//   byte 0      bit 0: read as .pix (1) or .raw (0)
//   bytes 1-2   how far the file's length lies from the record's length, -1024 .. +1023
//   the rest    a .pix file's header (from its first byte), or a .raw file's last pixels
// Reading must either take the whole record or raise VisionError with the image buffer
// untouched.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "vision/image_files.h"
#include "vision/vp_interface.h"

namespace {

// One scratch file per run, removed when the run ends.
struct ScratchFile {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("image_file_fuzz_" + std::to_string(::getpid()));
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::filesystem::path& scratchFile() {
  static const ScratchFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vision;
  static const bool ready = [] {
    // The grabber is not there: its port routines swallow every access.
    getVpInterface()->inWord = [](uint16_t) { return uint16_t(0); };
    getVpInterface()->outWord = [](uint16_t, uint16_t) {};
    return true;
  }();
  (void)ready;
  if (size < 3) return 0;
  const bool pix = (data[0] & 1) != 0;
  const int delta = int((uint16_t(data[1]) | uint16_t(data[2]) << 8) % 2048) - 1024;
  const std::size_t record = pix ? kImageRecordSize : kImagePixels;
  const std::size_t length = std::size_t(int64_t(record) + delta);
  std::vector<uint8_t> file(length, 0x55);
  const std::size_t start = pix ? kImagePixels : record - std::min(record, size - 3);
  const std::size_t count = std::min(size - 3, length > start ? length - start : 0);
  std::copy(data + 3, data + 3 + count, file.begin() + std::ptrdiff_t(std::min(start, length)));
  {
    std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  const std::vector<uint8_t> before(imageRecord().begin(), imageRecord().end());
  try {
    pix ? readPix(scratchFile().string()) : readRaw(scratchFile().string());
    if (length < record) std::abort();  // a short file was taken
  } catch (const VisionError&) {
    if (!std::equal(before.begin(), before.end(), imageRecord().begin())) std::abort();
  }
  return 0;
}
