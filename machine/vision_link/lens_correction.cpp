/*
 * Converts stored coefficient rows into one camera's pixel/inch polynomials, fits new polynomials
 * by least squares, and straightens component-camera pixels with a measured dot grid. loadCamCal
 * matches rows by ID, fills gaps from defaults derived from the scale, then reads the scale back
 * from the inverse sets, so those have the last word on pixels per inch. Grids travel to and from
 * table rows through a validated header. LensCorrection::load must accept a grid before
 * correctPixel does more than return its input, and uncorrectPixel inverts correctPixel
 * numerically by calling it repeatedly.
 */
#include "machine/vision_link/lens_correction.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace machine::camera {

namespace {

constexpr std::array<std::string_view, 4> kFiducialIds = {"FIDUCIALX", "FIDUCIALY", "iFIDUCIALX",
                                                          "iFIDUCIALY"};
constexpr std::array<std::string_view, 4> kComponentIds = {"COMPONENTX", "COMPONENTY", "iCOMPX",
                                                           "iCOMPY"};

// Rejects zero, infinities and NaN; a negative scale passes.
bool usableScale(double ppi) {
  return std::isfinite(ppi) && ppi != 0;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The lambda takes the three rows and three columns that remain once row 0 and one column are
// struck out.
long double det4(const long double m[4][4]) {
  auto det3 = [&](int r0, int r1, int r2, int c0, int c1, int c2) {
    return m[r0][c0] * (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) -
           m[r0][c1] * (m[r1][c0] * m[r2][c2] - m[r1][c2] * m[r2][c0]) +
           m[r0][c2] * (m[r1][c0] * m[r2][c1] - m[r1][c1] * m[r2][c0]);
  };
  // Expansion along the first row.
  return m[0][0] * det3(1, 2, 3, 1, 2, 3) - m[0][1] * det3(1, 2, 3, 0, 2, 3) +
         m[0][2] * det3(1, 2, 3, 0, 1, 3) - m[0][3] * det3(1, 2, 3, 0, 1, 2);
}

}  // namespace

std::array<std::string_view, 4> calCoefIds(CalCamera camera) {
  return camera == CalCamera::fiducial ? kFiducialIds : kComponentIds;
}

// Each inverse B is the reciprocal of its forward B. Y is negated for both cameras, X for the
// fiducial camera only: 800 pixels per inch in X gives -0.00125 and -800 there, +0.00125 and +800
// for the component camera.
std::array<TcalCoef, 4> defaultCalCoefs(CalCamera camera, double ppiX, double ppiY) {
  if (!usableScale(ppiX) || !usableScale(ppiY))
    throw CalibrationError(std::string("no pixels per inch for the ") +
                           (camera == CalCamera::fiducial ? "fiducial" : "component") +
                           " camera: calibrate its scale first");
  if (camera == CalCamera::fiducial)
    return {TcalCoef{0, -1 / ppiX}, TcalCoef{0, -1 / ppiY}, TcalCoef{0, -ppiX}, TcalCoef{0, -ppiY}};
  return {TcalCoef{0, 1 / ppiX}, TcalCoef{0, -1 / ppiY}, TcalCoef{0, ppiX}, TcalCoef{0, -ppiY}};
}

CamCalLoad loadCamCal(CalCamera camera, CalLoadMode mode, std::span<const CalCoefRow> tableRows,
                      TcamCal& cal) {
  const auto ids = calCoefIds(camera);
  // Points into the caller's rows; null marks an ID the table does not have.
  std::array<const CalCoefRow*, 4> rows{};
  for (size_t k = 0; k < ids.size(); ++k)
    for (const CalCoefRow& r : tableRows)
      if (trimRight(r.id) == ids[k]) {
        rows[k] = &r;
        // With duplicate IDs the first row wins.
        break;
      }
  const bool needDefaults =
      mode == CalLoadMode::reset || std::find(rows.begin(), rows.end(), nullptr) != rows.end();
  const char* const cameraName = camera == CalCamera::fiducial ? "fiducial" : "component";
  std::optional<std::array<TcalCoef, 4>> defaults;
  // Must run before the end of the function, where the scale in cal is overwritten.
  if (needDefaults && usableScale(cal.pixPerInchX) && usableScale(cal.pixPerInchY))
    defaults = defaultCalCoefs(camera, cal.pixPerInchX, cal.pixPerInchY);
  // A reset replaces rows that may hold a calibration: without a scale it changes nothing.
  if (mode == CalLoadMode::reset && !defaults)
    throw CalibrationError(std::string("no pixels per inch for the ") + cameraName +
                           " camera: calibrate its scale first");

  CamCalLoad result;
  std::array<TcalCoef, 4> coefs{};
  for (size_t k = 0; k < ids.size(); ++k) {
    const CalCoefRow* row = rows[k];
    // A row that exists is taken as stored, even with a B of 0; the scale check further down
    // catches that for the inverse rows.
    if (row && mode == CalLoadMode::load) {
      coefs[k] = {row->A, row->B, row->C, row->D, true};
    } else if (defaults) {
      const TcalCoef& d = (*defaults)[k];
      coefs[k] = d;
      // Still tells whether the table had the row, although the values are now defaults.
      coefs[k].found = row != nullptr;
      result.toWrite.push_back({std::string(ids[k]), d.A, d.B, d.C, d.D});
    } else if (result.uncalibrated.empty()) {
      // Names the first missing row only. Its coefficients stay zero, and the loop goes on so that
      // rows which do exist are still loaded.
      result.uncalibrated = std::string("The ") + cameraName +
                            " camera is not calibrated: cameraParm.DBF has no row \"" +
                            std::string(ids[k]) +
                            "\", and with no pixels per inch set it has no defaults.";
    }
  }
  // Undoes the signs of defaultCalCoefs: a fiducial inverse X with B = -900 means 900 pixels per
  // inch. ppiY is negated for both cameras.
  double ppiX = camera == CalCamera::fiducial ? -coefs[2].B : coefs[2].B;
  double ppiY = -coefs[3].B;
  // A missing row already explains the failure, so its message is kept. If both axes fail here,
  // the X row is the one named.
  if ((!usableScale(ppiX) || !usableScale(ppiY)) && result.uncalibrated.empty())
    result.uncalibrated = std::string("The ") + cameraName +
                          " camera is not calibrated: the row \"" +
                          std::string(ids[usableScale(ppiX) ? 3 : 2]) +
                          "\" of cameraParm.DBF gives no pixels per inch (its B is 0).";
  // One bad axis clears both, so the scale is never left half set.
  if (!result.uncalibrated.empty()) ppiX = ppiY = 0;
  // cal is first written here, after the last throw, which is what keeps it intact when a reset
  // fails.
  cal.pixToInchX = coefs[0];
  cal.pixToInchY = coefs[1];
  cal.inchToPixX = coefs[2];
  cal.inchToPixY = coefs[3];
  cal.pixPerInchX = ppiX;
  cal.pixPerInchY = ppiY;
  return result;
}

// Needs a calibrated camera, since the scale is a divisor. The turn is an ordinary rotation: with
// camT = 90, an offset of (1, 0) inches becomes (0, 1).
Point fiducialOffsetInches(const TcamCal& fid, Point pixels) {
  const double ex = pixels.x / fid.pixPerInchX, ey = pixels.y / fid.pixPerInchY;
  if (fid.camT == 0) return {ex, ey};
  const double t = fid.camT * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
  return {c * ex - s * ey, s * ex + c * ey};
}

Point fidInchToPixel(const TcamCal& work, Point in) {
  // Horner form without the constant, so zero inches gives exactly zero pixels.
  auto withoutA = [](const TcalCoef& c, double x) { return x * (c.B + x * (c.C + x * c.D)); };
  return {withoutA(work.inchToPixX, in.x), withoutA(work.inchToPixY, in.y)};
}

void FitSums::add(double x, double y) {
  const double x2 = x * x, x3 = x2 * x;
  n += 1;
  S1 += x;
  S2 += x2;
  S3 += x3;
  S4 += x2 * x2;
  S5 += x2 * x3;
  S6 += x3 * x3;
  T0 += y;
  T1 += y * x;
  T2 += y * x2;
  T3 += y * x3;
}

TcalCoef fitCubic(const FitSums& s) {
  // Entry (r, c) is the sum of x^(r+c), with S0 = n, so the matrix is symmetric. Fewer than four
  // distinct x values make it singular.
  const long double m[4][4] = {{s.n, s.S1, s.S2, s.S3},
                               {s.S1, s.S2, s.S3, s.S4},
                               {s.S2, s.S3, s.S4, s.S5},
                               {s.S3, s.S4, s.S5, s.S6}};
  const long double rhs[4] = {s.T0, s.T1, s.T2, s.T3};
  const long double det = det4(m);
  if (det == 0 || !std::isfinite(double(det))) return {};
  double result[4];
  // Cramer's rule: column c is replaced by the right-hand side, and the ratio of determinants is
  // the coefficient of x^c.
  for (int c = 0; c < 4; ++c) {
    long double mc[4][4];
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) mc[r][k] = k == c ? rhs[r] : m[r][k];
    result[c] = double(det4(mc) / det);
  }
  return {result[0], result[1], result[2], result[3], false};
}

// Closed solution of the 2 x 2 system. Points (0, 1) and (1, 3) give n = 2, S1 = 1, S2 = 1, T0 =
// 4, T1 = 3, so e = 1, A = 1 and B = 2.
TcalCoef fitLine(const FitSums& s) {
  const double e = s.n * s.S2 - s.S1 * s.S1;
  if (e == 0) return {};
  return {(s.S2 * s.T0 - s.S1 * s.T1) / e, (s.n * s.T1 - s.S1 * s.T0) / e, 0, 0, false};
}

std::vector<FpCamRow> fpCamRowsFromGrid(const DotGrid& grid, const DotGridInfo& info) {
  if (info.rows > kMaxGridRows || info.cols > kMaxGridCols)
    throw CalibrationError("dot grid larger than 40 x 30 dots");
  std::vector<FpCamRow> rows;
  rows.push_back({-1, double(info.cols), double(info.rows)});
  // A dot's ID is v * cols + u; with 3 columns, the first dot of row 1 gets ID 3.
  int k = 0;
  for (int v = 0; v < info.rows; ++v)
    for (int u = 0; u < info.cols; ++u)
      rows.push_back({double(k++), grid.at(u, v).x, grid.at(u, v).y});
  return rows;
}

void gridFromFpCamRows(std::span<const FpCamRow> rowsInIdOrder, DotGrid& grid, DotGridInfo& info) {
  if (rowsInIdOrder.empty()) {
    info.rows = info.cols = -1;
    return;
  }
  const FpCamRow& header = rowsInIdOrder.front();
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
  // The lower bounds keep the rounded values within int.
  if (!(header.y <= kMaxGridRows && header.x <= kMaxGridCols && header.y > -1e9 && header.x > -1e9))
    throw CalibrationError("FPCAM.DBF: the header row announces more than 40 x 30 dots");
  const int rows = int(std::lround(header.y)), cols = int(std::lround(header.x));
  // Zero or negative counts mean no dots and are never converted to an unsigned size.
  const size_t dots = rows > 0 && cols > 0 ? size_t(rows) * size_t(cols) : 0;
  if (rowsInIdOrder.size() - 1 < dots)
    throw CalibrationError("FPCAM.DBF: fewer dot rows than the header announces");
  // Both checks lie behind this point, so a refused table has changed neither info nor grid.
  info.rows = rows;
  info.cols = cols;
  // Index 0 is the header. Dots are placed by position, not by their id field, hence the need for
  // ID order.
  size_t k = 1;
  for (int v = 0; v < rows && dots; ++v)
    for (int u = 0; u < cols; ++u, ++k) grid.at(u, v) = {rowsInIdOrder[k].x, rowsInIdOrder[k].y};
}

std::string lensProblem(const DotGrid& grid, const DotGridInfo& info) {
  // The size tests come first, so checkDotGrid and dotPitch see only grids from 2 x 2 up to the
  // maximum.
  if (info.rows < 2 || info.cols < 2)
    return "the dot grid has fewer than two rows or columns of dots";
  if (info.rows > kMaxGridRows || info.cols > kMaxGridCols)
    return "the dot grid is larger than 40 x 30 dots";
  const DotGridStatus status = checkDotGrid(grid, info);
  if (status != DotGridStatus::ok) return dotGridStatusText(status);
  if (!dotPitch(grid, info)) return "the dot grid has no usable dot spacing";
  return {};
}

bool LensCorrection::load(const DotGrid& grid, const DotGridInfo& info, TcamCal& compCamCal) {
  grid_ = grid;
  info_ = info;
  // Everything from an earlier grid is dropped before the new one is judged, so a refused grid
  // cannot leave old fits in use.
  offset_ = {0, 0};
  pitch_ = {0, 0};
  active_ = false;
  fits_.clear();
  if (!lensProblem(grid_, info_).empty()) return false;
  const std::optional<Point> pitch = dotPitch(grid_, info_);
  if (!pitch) return false;
  pitch_ = *pitch;
  compCamCal.pixPerInchX = pitch_.x / kDotSpacing.x;
  compCamCal.pixPerInchY = pitch_.y / kDotSpacing.y;
  buildCellFits(grid_, info_.rows, info_.cols, fits_);
  active_ = true;
  // Needs active_ set and offset_ still zero: correctPixel then gives the unanchored position of
  // the centre, and the difference becomes the offset.
  const Point centre = correctPixel({320, 240});
  offset_ = {320 - centre.x, 240 - centre.y};
  return true;
}

Point LensCorrection::correctPixel(Point in) const {
  if (!active_) return in;
  const CellSearch cell = findCell(grid_, in, info_.rows, info_.cols);
  const CellFit& f = fits_.at(cell.u, cell.v);
  // The raw pixel goes back without the offset as well.
  if (!f.valid) return in;
  const long double x = in.x, y = in.y;
  // The fit gives the position within the cell, and adding the cell index makes it a grid
  // coordinate. At grid coordinate 3.5 with a pitch of 20 the result is 70 plus the offset.
  return {double((f.a0u + f.a1u * x + f.a2u * y + cell.u) * pitch_.x + offset_.x),
          double((f.a0v + f.a1v * x + f.a2v * y + cell.v) * pitch_.y + offset_.y)};
}

Point LensCorrection::uncorrectPixel(Point out) const {
  if (!active_) return out;
  // Newton's steps on the correction, which is affine inside each cell; its slopes taken over
  // one pixel.
  Point in = out;
  // The step limit bounds the work when the estimate keeps hopping between cells; the last
  // estimate is then returned.
  for (int step = 0; step < 20; ++step) {
    const Point c = correctPixel(in);
    const double ex = out.x - c.x, ey = out.y - c.y;
    if (std::hypot(ex, ey) < 1e-9) break;
    const Point cx = correctPixel({in.x + 1, in.y});
    const Point cy = correctPixel({in.x, in.y + 1});
    const double j11 = cx.x - c.x, j21 = cx.y - c.y, j12 = cy.x - c.x, j22 = cy.y - c.y;
    const double det = j11 * j22 - j12 * j21;
    // A flat or NaN determinant ends the search with the current estimate instead of dividing by
    // it.
    if (!(std::fabs(det) > 1e-12)) break;
    // Solves the 2 x 2 slope system for the step that would cancel the remaining error (ex, ey).
    in.x += (j22 * ex - j12 * ey) / det;
    in.y += (j11 * ey - j21 * ex) / det;
  }
  return in;
}

}  // namespace machine::camera
