#pragma once
// Job-table routines that need no particular table engine: the sort key with which "Optimize"
// orders the assembly table, and the start-up check of job.dbf's two rows. The callers walk
// their tables and hand each row's values in.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

// The distance of (x, y) from the origin, rounded to 3 significant digits, with 3 decimals and
// filled with "0" on the left to 7 characters: 5 -> "005.000", 3.14159 -> "003.140".
std::string sortKeyDistance(double x, double y);

// What the part and package libraries say about a placement's part; nullopt when the part or
// its package is missing.
struct SortKeyPart {
  std::string nozzle;    // NOZZEL_TYP as text
  double thickness = 0;  // PKG_THICK
};
using SortKeyPartLookup = std::function<std::optional<SortKeyPart>(std::string_view partNumber)>;

// KEY of one assembly row, grouping by nozzle, package thickness, part number, distance from
// the origin and board: "%2s %3.3f %.*s %.7s %s". `partWidth` is the width of the SKU_NBR
// column. Nozzle 02, thickness 0.062, part R1 at (3, 4) on board 1 give "02 0.062 R1 005.000 1".
std::string buildAssemblySortKey(double x, double y, std::string_view board,
                                 std::string_view partNumber, int partWidth,
                                 const SortKeyPartLookup& lookup);

// The older machine program's key, without thickness: 80 blanks with the nozzle in front, the
// part inserted at character 8, the distance at partWidth + 9 and the board at partWidth + 17,
// cut to 80 characters.
std::string buildAssemblySortKeyWithoutThickness(double x, double y, std::string_view board,
                                                 std::string_view partNumber, int partWidth,
                                                 const SortKeyPartLookup& lookup);

inline constexpr const char* kNoJobNameQuestion =
    "Warning: the file name is not availible for default data files, Do you want save the "
    "default data?";

// The view of job.dbf that checkJobRecord needs.
class JobRecordTable {
 public:
  virtual ~JobRecordTable() = default;
  virtual int rowCount() = 0;
  virtual void appendRow() = 0;               // appends and posts an empty row
  virtual std::string jobOfRow(int row) = 0;  // JOB of row 1, 2, ...
  virtual void first() = 0;
};

struct JobRecordActions {
  std::function<void(const std::string&)> setCaption;
  std::function<bool(const std::string&)> askYesNo;  // information box, Yes and No
  std::function<void()> saveJobAs;
};

// job.dbf gets rows until it has two; row 2's JOB, when set, becomes the main window's caption,
// otherwise the operator is offered to save the default data ("Save Job As"); the table ends on
// row 1.
void checkJobRecord(JobRecordTable& table, const JobRecordActions& actions);

}  // namespace machine
