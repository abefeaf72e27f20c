#pragma once
// A tray feeder's set-up (the data part of the tray window `TForm500` and of its dialog
// "Tray setup Configuration"): the tray's geometry row "TRAY" + node in REPEATS.DBF, its
// pocket records in the job's feeder table (pocket index = (column - 1) x ROWS + row - 1),
// the grid's cell states, the quick set-up, the four-point teach and the batch edits.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "setup/feeders/feeder_table.h"

namespace setup {

// The cell text of a pocket: "2" good, "1" bad, "0" empty or missing.
std::string pocketCellText(const std::string& stat);
// The state the quick set-up writes for a cell: "2" "0", "1" "B", otherwise "Z".
std::string pocketStatOfCell(const std::string& cell);

// The grid laid out from the tray's rows and columns (pixels), or `valid` false.
struct TrayGridLayout {
  bool valid = false;
  int rowCount = 0, colCount = 0;
  int left = 0, top = 0;
  int rowHeight = 0, colWidth = 0;
  int width = 0, height = 0;
};
TrayGridLayout trayGridLayout(int rows, int cols);

// A pocket's key holds its index below 10000: a tray has 1 to 10000 pockets.
inline constexpr int64_t kMaxTrayPockets = 10000;
bool traySizeKeyable(int64_t rows, int64_t cols);
inline constexpr const char* kTraySizeRefused =
    "The tray needs at least 1 row and 1 column and at most 10000 pockets (rows x columns).\n"
    "Nothing was changed.";

struct TrayPoint {
  double x = 0, y = 0;
};

// The batch edits of the "Options" menu and "Replace Tray".
enum class TrayBatch {
  ReplaceTray = 0,
  CopyZ = 1,
  CopyPartNumber = 2,
  CopyOrientation = 3,
  Empty = 4
};

class TraySetup {
 public:
  // `repeats` is the alignment window's REPEATS.DBF (on KEY) with its data source.
  TraySetup(FeederSetup& feeders, machine::MachineContext& machine,
            platform::dataset::Table& repeats, platform::dataset::DataSource& repeatsSource);
  ~TraySetup();
  TraySetup(const TraySetup&) = delete;
  TraySetup& operator=(const TraySetup&) = delete;

  // The geometry rows.
  platform::dataset::Table& repeats;
  platform::dataset::DataSource& repeatsSource;

  std::string trayKey() const { return "TRAY" + std::to_string(currentNode); }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int32_t pocketKey(int col, int row) const {
    return feederKey(currentNode, (col - 1) * rows_ + row - 1);
  }

  // Makes the tray usable: without its "TRAY" row a 1 x 1 tray with a default first pocket;
  // with the row, every missing pocket is appended empty and the geometry stays.
  void activate();
  void close();
  // The grid's cell texts, column by column (cells[col - 1][row - 1]).
  std::vector<std::vector<std::string>> cells();
  // Seeks a pocket's record (the controls show it); false when it has none. The pocket stays
  // the one every pocket command acts on until another is selected.
  bool selectPocket(int col, int row);
  int selectedCol() const { return selectedCol_; }
  int selectedRow() const { return selectedRow_; }
  int32_t selectedPocketIndex() const { return (selectedCol_ - 1) * rows_ + selectedRow_ - 1; }
  // A cell's text read from its pocket, the selected pocket's record current again after.
  std::string pocketCell(int col, int row);
  // "Move To X,Y ": over the selected pocket, with the camera or the head.
  int moveToPocket(bool centreOnCamera);
  // Double click on the selected pocket: good <-> empty.
  void toggleSelectedPocket();

  // The quick set-up: `dialog` edits the "TRAY" row (left in edit state) and answers OK or
  // Cancel; Cancel drops the edit. OK: every pocket good, regenerated from the first.
  bool quickSetup(const std::function<bool(platform::dataset::Table& row)>& dialog);
  // Rewrites every pocket from the first pocket by the grid's cells and deletes the pockets
  // of a larger tray.
  void regeneratePockets(const std::vector<std::vector<std::string>>& cells);

  // The teach button (tag 1) and "Reset Teach" (tag 0); the step after the click. The caption
  // of the teach button goes to `caption`.
  int teachClick(int tag, const std::string& buttonCaption, std::string& caption);
  int teachStep() const { return teachStep_; }
  // The corner the grid marks next: pocket and side; (0, 0) when none.
  struct TeachMark {
    int col = 0, row = 0;
    bool right = false, top = false;
  };
  TeachMark teachMark() const;

  // The pocket's pick point from the fiducial camera's position ("Register XY"; nothing
  // without "CAMOFF"), its height ("Register Z", head up after) and the multi-point window.
  bool registerXY();
  bool registerZ();
  bool multiPointDone(double x, double y);

  // A batch edit over the node's pockets after the operator's Yes.
  bool batchEdit(TrayBatch kind);

 private:
  bool readGeometry();
  bool findTrayRow();
  void appendPocket(int32_t index, bool good);
  bool cameraPosition(TrayPoint& p);
  void computeTeach();
  bool onPocketRow();

  FeederSetup& feeders_;
  machine::MachineContext& machine_;
  int rows_ = 1, cols_ = 1;
  std::string savedIndex_;
  int selectedCol_ = 1, selectedRow_ = 1;
  int teachStep_ = 0;
  int teachRows_ = 1, teachCols_ = 1;
  std::array<TrayPoint, 4> taught_{};
  std::string savedCaption_;
};

}  // namespace setup
