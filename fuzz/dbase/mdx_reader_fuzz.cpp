// Production index files come from other installations and other tools: any bytes must give
// tags or a DbError, never a read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dbase/mdx_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // The trees of tags carried for another program are walked too.
    std::vector<platform::dbase::TagInfo> tags = platform::dbase::parseMdxTags(data, size);
    for (auto& tag : tags) tag.carried = true;
    platform::dbase::carriedEntriesFrom(data, size, tags);
  } catch (const platform::dbase::DbError&) {
  }
  return 0;
}
