#pragma once
// Camera calibration data and the component camera's lens correction, as plain data and pure
// functions. The tables behind them (`cameraParm.DBF`, `FPCAM.DBF`) are read and written by a
// thin layer over the table engine that hands rows in and takes rows out as the structs below.
//
// Pixel convention: 640 x 480 image, centre (320, 240), y down. Coefficient sets describe
// y = A + B x + C x^2 + D x^3.

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/vision_link/dot_grid.h"

namespace machine::camera {

class CalibrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One coefficient row of `cameraParm.DBF`; `found` says the row existed.
struct TcalCoef {
  double A = 0, B = 0, C = 0, D = 0;
  bool found = false;
  double operator()(double x) const { return A + x * (B + x * (C + x * D)); }
};

// One camera's calibration.
struct TcamCal {
  TcalCoef pixToInchX;  // "FIDUCIALX" / "COMPONENTX"
  TcalCoef pixToInchY;  // "FIDUCIALY" / "COMPONENTY"
  TcalCoef inchToPixX;  // "iFIDUCIALX" / "iCOMPX"
  TcalCoef inchToPixY;  // "iFIDUCIALY" / "iCOMPY"
  double pixPerInchX = 0;
  double pixPerInchY = 0;
  // Written by the calibration window, copied into the vision library's interface record.
  double camX = 0, camY = 0, camT = 0, camSpare = 0;
};

enum class CalCamera { fiducial, component };
// 1 reads the rows; 0 resets every row to its default.
enum class CalLoadMode { reset = 0, load = 1 };

// A `cameraParm.DBF` row as the table layer reads or must write it (ID and A to D).
struct CalCoefRow {
  std::string id;
  double A = 0, B = 0, C = 0, D = 0;
};

// The camera's four row IDs in load order: X, Y, inverse X, inverse Y.
std::array<std::string_view, 4> calCoefIds(CalCamera camera);

// The default rows for a camera of the given scale (A = C = D = 0; B from the scale). A zero
// or non-finite scale is a CalibrationError: there is no default for it.
std::array<TcalCoef, 4> defaultCalCoefs(CalCamera camera, double pixPerInchX, double pixPerInchY);

// What a load of one camera's rows gives the table and the operator.
struct CamCalLoad {
  // The rows the table must get: every missing row that could be given its defaults (to
  // append) and, when resetting, every row (to overwrite).
  std::vector<CalCoefRow> toWrite;
  // Empty when the camera has a usable scale. Otherwise why it has none: the camera is then
  // uncalibrated (pixels per inch 0, a missing row's coefficients 0 and nothing written for it).
  std::string uncalibrated;
};

// `loadFidCamCal` / `loadCompCamCal` on rows already read from the table: loads (or resets) the
// four coefficient sets into `cal` and then takes the scale from the inverse rows. Defaults come
// from the scale held in `cal` at the call and are made only where they are needed: for a
// missing row, or for every row when resetting.
// Loading never raises for a scale: rows it cannot default, or inverse rows that give no
// scale, leave the camera uncalibrated and say why, so the program still starts. Resetting
// without a usable scale is a CalibrationError and leaves `cal` as it was.
// IDs compare without trailing blanks, as the fixed-width field holds them.
CamCalLoad loadCamCal(CalCamera camera, CalLoadMode mode, std::span<const CalCoefRow> tableRows,
                      TcamCal& cal);

// Fiducial camera: a target's pixel offset from the image centre (y up) in machine inches:
// divided by the camera's pixels per inch and turned back by its measured turn `camT`
// (degrees, "CAMCORDS" T), so that a mark seen away from the image centre lies where it is.
Point fiducialOffsetInches(const TcamCal& fid, Point pixels);

// Fiducial camera: inches of head offset to pixels, with the inverse sets of `work` (the copy
// taken before a pixel calibration); A is not used.
Point fidInchToPixel(const TcamCal& work, Point inches);

// Sums of a least-squares fit: n, S1..S6 = sum of x^k, T0..T3 = sum of y x^k.
struct FitSums {
  double n = 0, S1 = 0, S2 = 0, S3 = 0, S4 = 0, S5 = 0, S6 = 0, T0 = 0, T1 = 0, T2 = 0, T3 = 0;
  void add(double x, double y);
};

// Cubic and straight-line least squares by the normal equations (Cramer's rule). Degenerate
// sums give all-zero coefficients. Neither sets `found`.
TcalCoef fitCubic(const FitSums& sums);
TcalCoef fitLine(const FitSums& sums);

// One row of `FPCAM.DBF`: ID -1 is the header (Y = rows, X = columns), then the dots by ID.
struct FpCamRow {
  double id = 0, x = 0, y = 0;
};

// `writeFpCam`: the header and the dots, row 0 from the left column to the right, then row 1.
// A grid beyond 40 x 30 dots is a CalibrationError.
std::vector<FpCamRow> fpCamRowsFromGrid(const DotGrid& grid, const DotGridInfo& info);
// `readFpCam`, rows in ID order. An empty table gives rows = cols = -1 (no grid); a header
// beyond 40 x 30 or fewer dot rows than it announces is a CalibrationError and leaves the
// grid and info as they were. Rows past rows x cols are ignored.
void gridFromFpCamRows(std::span<const FpCamRow> rowsInIdOrder, DotGrid& grid, DotGridInfo& info);

// Spacing of the calibration dots, inches.
inline constexpr Point kDotSpacing{0.1, 0.1};

// Why a dot grid gives no lens correction (fewer than 2 x 2 dots, a grid that fails
// checkDotGrid, no usable pitch); empty when it gives one.
std::string lensProblem(const DotGrid& grid, const DotGridInfo& info);

// The component camera's lens correction: the dot grid, its cell fits, the mean pitch and
// the offset that keeps the image centre in place.
class LensCorrection {
 public:
  // `loadFpCamCal` once the grid is read: sets the component camera's scale from the grid's
  // pitch, fits the cells and anchors the image centre. A grid with a lensProblem switches the
  // correction off and leaves the scale alone; returns whether the correction is in force.
  bool load(const DotGrid& grid, const DotGridInfo& info, TcamCal& compCamCal);

  // The raw pixel carried into grid coordinates and back into pixels of an ideal grid of the
  // mean pitch. Without a grid in force, or in a cell whose fit is undefined, the pixel
  // is returned as it is.
  Point correctPixel(Point in) const;
  // The raw pixel that `correctPixel` carries onto `out` (the pixel itself without a grid).
  Point uncorrectPixel(Point out) const;

  bool active() const { return active_; }
  const DotGrid& dotGrid() const { return grid_; }
  const DotGridInfo& dotGridInfo() const { return info_; }
  const CellFits& cellFits() const { return fits_; }
  Point gridPitch() const { return pitch_; }
  Point lensOffset() const { return offset_; }

 private:
  DotGrid grid_;
  DotGridInfo info_;
  CellFits fits_;
  Point pitch_;
  Point offset_;
  bool active_ = false;
};

}  // namespace machine::camera
