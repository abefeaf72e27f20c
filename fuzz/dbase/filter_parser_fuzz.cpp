// Filter texts come from callers and from production index files of other installations: any
// text must compile or fail with DbError, and a compiled filter must evaluate on any record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/dbase/expression.h"

using platform::dbase::DbError;
using platform::dbase::FieldDef;
using platform::dbase::FilterExpression;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<FieldDef> fields = {{"SKU_NBR", 'C', 15, 0, 1}, {"NBR", 'N', 5, 0, 16},
                                               {"X", 'F', 10, 4, 21},      {"PLACE", 'L', 1, 0, 31},
                                               {"DT", 'D', 8, 0, 32},      {"ID", 'C', 10, 0, 40}};
  static const uint8_t rowA[] = " RejMark            3    1.5000T20240131GLUEDELAY ";
  static const uint8_t rowB[] = "*\xff\xfe                                                ";
  static_assert(sizeof rowA > 50 && sizeof rowB > 50, "rows cover every field");
  std::unique_ptr<FilterExpression> f;
  try {
    f = FilterExpression::compile(std::string_view(reinterpret_cast<const char*>(data), size),
                                  fields);
  } catch (const DbError&) {
    return 0;
  }
  f->matches(rowA);
  f->matches(rowB);
  return 0;
}
