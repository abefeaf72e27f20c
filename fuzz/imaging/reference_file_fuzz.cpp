// Reference files come from job archives: any bytes must be refused or accepted cleanly, and an
// accepted shape must be one the matcher can use. Each input is tried as it is and once more
// with its closing checksum repaired, so that the checks behind the checksum get exercised.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/reference_file.h"

namespace {

using namespace platform::imaging;

void tryDecode(std::span<const uint8_t> bytes) {
  ReferenceShape shape;
  if (decodeReference(bytes, shape) != ReferenceStatus::loaded) return;
  // An accepted shape encodes back to the same bytes and matches itself exactly.
  const std::vector<uint8_t> again = encodeReference(shape);
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) __builtin_trap();
  Blob self;
  self.area = shape.area;
  self.xc = shape.xc;
  self.yc = shape.yc;
  if (referenceMismatch(shape, self, shape.runs) != 0) __builtin_trap();
  // And has its own outline.
  const ShapeOutline outline = outlineOf(shape);
  if (outline.area != shape.area ||
      !sameOutline(outline, outlineOf(shape.runs, shape.xc, shape.yc)))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  tryDecode(bytes);
  if (size >= 4) {
    std::vector<uint8_t> repaired(data, data + size);
    const uint32_t crc = referenceChecksum(bytes.first(size - 4));
    for (int k = 0; k < 4; ++k) repaired[size - 4 + std::size_t(k)] = uint8_t(crc >> (8 * k));
    tryDecode(repaired);
  }
  return 0;
}
