// Production index files come from other installations and other tools: any bytes must give
// tags or a DbError, never a read outside the buffer.
#include <cstddef>
#include <cstdint>

#include "platform/dbase/mdx_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    platform::dbase::parseMdxTags(data, size);
  } catch (const platform::dbase::DbError&) {
  }
  return 0;
}
