// Key expressions come from production index files of other installations: any text must
// compile or fail with DbError, and a compiled key must give exactly its length on any record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbase/expression.h"

using platform::dbase::DbError;
using platform::dbase::FieldDef;
using platform::dbase::KeyExpression;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<FieldDef> fields = {{"SKU_NBR", 'C', 15, 0, 1}, {"NBR", 'N', 5, 0, 16},
                                               {"X", 'F', 10, 4, 21},      {"PLACE", 'L', 1, 0, 31},
                                               {"DT", 'D', 8, 0, 32},      {"ID", 'C', 10, 0, 40}};
  static const uint8_t rowA[] = " RejMark            3    1.5000T20240131GLUEDELAY ";
  static const uint8_t rowB[] = "*\xff\xfe             -99999 -1e308   ?99999999  \xff       ";
  static_assert(sizeof rowA > 50 && sizeof rowB > 50, "rows cover every field");
  std::unique_ptr<KeyExpression> k;
  try {
    k = KeyExpression::compile(std::string_view(reinterpret_cast<const char*>(data), size), fields);
  } catch (const DbError&) {
    return 0;
  }
  for (const uint8_t* row : {rowA, rowB}) {
    std::string out;
    k->evaluate(row, out);
    if (out.size() != k->length()) std::abort();
  }
  return 0;
}
