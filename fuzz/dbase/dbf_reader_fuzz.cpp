// Feeds arbitrary bytes to the .DBF reader: the header parser, the field decoders over every
// record, and a full open through a cursor. Any DbError is a fine answer; a crash or an
// out-of-bounds read is a finding.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/dbase/dbf_file.h"
#include "platform/dbase/table.h"

using namespace platform::dbase;

namespace {

void decodeAll(const DbfHeader& h, const uint8_t* data, size_t size) {
  for (uint32_t r = 0; r < h.recordCount; ++r) {
    size_t at = size_t(h.headerLength) + size_t(r) * h.recordLength;
    if (at + h.recordLength > size) return;
    const uint8_t* rec = data + at;
    for (const FieldDef& f : h.fields) {
      (void)fieldIsNull(f, rec);
      (void)fieldText(f, rec);
      try {
        (void)fieldNumber(f, rec);
        (void)fieldBool(f, rec);
      } catch (const DbError&) {
      }
    }
  }
}

const std::filesystem::path& scratchFile() {
  static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                         ("dbf_reader_fuzz_" + std::to_string(::getpid()) + ".dbf");
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    DbfHeader h = parseDbfHeader(data, size, size, "fuzz.dbf");
    decodeAll(h, data, size);
  } catch (const DbError&) {
  }
  const auto& path = scratchFile();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  try {
    Cursor c(path);
    c.open();
    for (int rows = 0; !c.eof() && rows < 64; ++rows, c.next())
      for (size_t i = 0; i < c.fields().size(); ++i) (void)c.getString(i);
  } catch (const DbError&) {
  }
  std::remove(path.c_str());
  return 0;
}
