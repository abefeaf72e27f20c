#pragma once
// The machine program's shared access to its settings and library rows: the settings table
// SYSSET.DBF (one row per key, values X, Y, Z, T and the text S1), the readers that copy one
// row of a library or job table into a record, the nozzle table, and the exceptions that end
// an assembly run.
//
// Readers that the original ran on the System Settings window's table take that table as a
// cursor (its active index must be "ID"); the others open a table of their own through the
// database aliases. Messages go to the operator through the UI services.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "machine/devices/laser_sensor.h"
#include "machine/data/run_state.h"
#include "platform/dbase/table.h"
#include "platform/hw/ui_services.h"

namespace machine {

// --- exceptions of the assembly run (each carries only its message) ------------------------

class GetPartError : public std::runtime_error {  // a feeder cannot deliver the part
 public:
  using std::runtime_error::runtime_error;
};
class abortAssemblyError : public std::runtime_error {  // the run or a calibration is aborted
 public:
  using std::runtime_error::runtime_error;
};
class skuDups : public std::runtime_error {  // a duplicate part number
 public:
  using std::runtime_error::runtime_error;
};

// --- settings -------------------------------------------------------------------------------

// One SYSSET.DBF row. `found` is set only by readSysdata.
struct Tsysdata {
  double X = 0, Y = 0, Z = 0, T = 0;
  std::string S1;
  bool found = false;
};

inline constexpr const char* kSysdataMissing = "Fail";

// X to T := 0 and S1 := "Fail"; then looks `id` up in `settings` (which stays on the row found)
// and copies the row when it is there. `found` is left alone; returns whether the row was there.
bool getSysdata(const std::string& id, Tsysdata& s, platform::dbase::Cursor& settings);

// The same on a table of its own (alias "SYSTEM"): found := False first; a missing key is
// appended as a row holding only its ID (found stays False); a row found is copied and
// found := True.
void readSysdata(const std::string& id, Tsysdata& s);

// On a table of its own: x, y := X, Y of the row `id` and 0; when the key is missing the
// operator is told "No record entry of " + id + " in SYSSET.DBF of system", x, y := X, Y of the
// table's first row (0 for an empty table) and 1 is returned.
int getSysXY(const std::string& id, double& x, double& y, platform::hw::UiServices& ui);

// Edits the row `id` of `settings` (appending it with that ID when missing): X := xy[0],
// Y := xy[1], posted.
void saveXY(const std::string& id, const std::array<double, 2>& xy,
            platform::dbase::Cursor& settings);

// xy := X, Y of "CAMOFF", or (0, 0) with the message "Camera Offset Not Found"; the table's
// current row is kept.
void getCameraOffset(std::array<double, 2>& xy, platform::dbase::Cursor& settings,
                     platform::hw::UiServices& ui);

// The laser type of the settings row "LASERSET" ("LP" low profile, "HD" high density); any
// other text or no row gives the defaults (scale 0.055118, one stop bit, signs +1). The table's
// current row is kept.
LaserSettings readLaserType(platform::dbase::Cursor& settings);

// --- records filled from one row ------------------------------------------------------------

// One CMPLIB.DBF row.
struct TdbPackageParm {
  std::string PKG_TYPE;
  double PKG_WIDTH = 0, PKG_THICK = 0, PKG_LENGTH = 0, SCANHGT = 0, SPEED = 0;
  double VACCUM = 0, PREASURE = 0;  // fractions: the stored percent / 100
  double PIK_OFF_X = 0, PIK_OFF_Y = 0;
  std::int32_t analysisMode = 0;                // analysisModeCode(IMAGE_MODE)
  std::int32_t DELAY_PICK = 0, DELAY_PLAC = 0;  // ms
  std::int32_t NOZZEL_TYP = 0;
  bool PIK_ADJ_X = false;  // dimension check on
};

// One FEEDER2.DBF row.
struct TdbFeederParm {
  std::int32_t ID = 0, NODE = 0, SLOT = 0, PITCH = 0, STATE = 0, COUNT = 0;
  std::string SKU_NBR, STAT;
  double PP_X = 0, PP_Y = 0, PP_Z = 0, ORENTATION = 0;
  bool found = false;
};

// One RLEADS.DBF row; a package has at most kMaxLeadRows of them.
struct TdbLeadParm {
  std::int32_t ID1 = 0, ROW = 0, REAL_NBR = 0, DUMMY_NBR = 0;
  double LEAD_PITCH = 0, LEADLENGTH = 0, LEADWIDTH = 0;  // thousandths of an inch
  std::string LEAD_TYPE;
};
inline constexpr size_t kMaxLeadRows = 20;
using TdbLeadRows = std::array<TdbLeadParm, kMaxLeadRows>;

// One NozLoc.DBF row, kept by nozzle number 0 to 40.
struct TdbNozzleParm {
  double X_LOC = 0, Y_LOC = 0, Z_LOC = 0, LAZER_HGT = 0, LAZER_CTR = 0;
  double hgtDiff = 0;  // laser height of the reference nozzle (2 or 22) minus this nozzle's
  std::int32_t id = 0;
};
inline constexpr int kMaxNozzle = 40;
using TdbNozzleTable = std::array<TdbNozzleParm, kMaxNozzle + 1>;

// "C" 0 (camera, lead rows), "L" 1 (laser), "O" 2 (off), anything else 1.
std::int32_t analysisModeCode(const std::string& text);

// The row readers take the key, the open table to search (positioned by its active index,
// which must be the one named) and the record to fill. An empty key or a null table does
// nothing. Numbers that a text column holds and that are no whole number read as 0.

// Index CMPTYPE. A package that is not there leaves p as it was.
void getPackageParm(const std::string& pkgType, platform::dbase::Cursor* table, TdbPackageParm& p);
// Index IDFEED; `id` is the feeder key as text. found := False, True when the row was read.
void getFeederParm(const std::string& id, platform::dbase::Cursor* table, TdbFeederParm& f);
// Index CMPTYPE. -1 when the package has no lead row (rows untouched); otherwise fills rows 0,
// 1, ... from the package's consecutive rows (at most kMaxLeadRows) and returns 0. ROW text that
// is no number counts as 1.
int getLeadParm(const std::string& pkgType, platform::dbase::Cursor* table, TdbLeadRows& rows);
// Index OBJ_REF of FIDTYPES.DBF or VISION.DBF. found := 0; when the row is there every field but
// objType is filled from it, dbPath being the folder of the table's database and refFile that
// folder joined with FNAME, and found := 1.
void getVisionParm(const std::string& objRef, platform::dbase::Cursor* table, Tvision& v);
// The inspection window of the table's current row: THRESHOLD, POL, AREA, ERROR, XC, YC, XL, YL.
void readVisionWindow(platform::dbase::Cursor& table, Tvision& v);

// Every NozLoc.DBF row (own table, alias "SYSTEM") by its nozzle number: an ID that is no number
// counts as 2, numbers outside 1..40 are skipped. Then each filled entry's hgtDiff against
// nozzle 2 (nozzles 1 to 20) or 22 (21 to 40).
void loadNozzleTable(TdbNozzleTable& t);

// The work feeder table's indexes from its saved description (FEEDER2.IDX in the folder of
// alias "WrkIndex"), after a job archive was opened.
void rebuildFeederIndexes();

// --- geometry -------------------------------------------------------------------------------

struct TrotateParm {
  double cx = 0, cy = 0;  // centre
  double x = 0, y = 0;    // point
  double rx = 0, ry = 0;  // result
  double angle = 0;       // radians, counter-clockwise
};
void rotatePoint(TrotateParm& r);

}  // namespace machine
