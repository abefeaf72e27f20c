#include "setup/camera_calibration/dot_calibration.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "machine/run/vision_link.h"
#include "machine/vision_link/select_vp_object.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "platform/imaging/image_processor.h"
#include "vision/body_outline.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"

namespace setup {

namespace camera = machine::camera;

namespace {

constexpr int kDotsPerRow = 31;
constexpr double kYSpan = 0.35;
constexpr double kXSpan = -0.45;  // the X row runs from +X to -X

}  // namespace

DotRowCalibration::DotRowCalibration(TCalInterFace& cal, platform::hw::UiServices& ui,
                                     std::filesystem::path folder)
    : cal_(cal), ui_(ui), folder_(std::move(folder)) {}

bool DotRowCalibration::measureDotRow(int axis, int n, const std::string& fileName, double span) {
  if (n < 2 || n > kMaxDotSamples) return false;
  vision::Tvision& cur = vision::getVpInterface()->curVision;
  // The search window follows the dot through the image and is put back on every way out.
  struct Window {
    vision::Tvision& v;
    int32_t xc, yc;
    ~Window() {
      v.xc = xc;
      v.yc = yc;
    }
  } window{cur, cur.xc, cur.yc};
  std::ofstream out(folder_ / fileName, std::ios::binary | std::ios::trunc);
  vision::drawCursor();
  cal_.delay(1000);
  std::array<double, 2> o{};
  cal_.readXY(o);
  std::array<double, 2> point = axis == 1 ? std::array<double, 2>{o[0] - span / 2, o[1]}
                                          : std::array<double, 2>{o[0], o[1] + span / 2};
  const double step = span / (n - 1);
  const camera::TcamCal& work = machine::cameraCalibration().fidCamCalWork;
  dotTable.assign(size_t(n), {});
  bool all = true;
  for (int i = 0; i < n; ++i) {
    cal_.moveXY(6000, point[0], point[1], 5);
    cal_.delay(300);
    std::array<double, 2> at{};
    cal_.readXY(at);
    const camera::Point q = fidInchToPixel(work, {at[0] - o[0], at[1] - o[1]});
    cur.xc = int32_t(std::lround(320 + q.x));
    cur.yc = int32_t(std::lround(240 - q.y));
    vision::drawCursor();
    cal_.delay(100);
    double x = 0, y = 0, area = 0;
    vision::getTargetCenter(x, y, area);
    // The dot's centre from its grey levels: the thresholded centre moves in pixel steps, and a
    // row whose steps come close to a whole number of pixels sees that error drift slowly along
    // it, which bends the fit and its scale by a tenth of a percent.
    vision::getTargetGreyCentre(x, y);
    double pos = 0, value = 0;
    cal_.readAxis(axis, pos);
    if (axis == 1) {
      point[0] += step;
      pos -= o[0];
      value = x;
    } else {
      point[1] -= step;
      pos -= o[1];
      value = y;
    }
    cal_.readXY(at);
    // No blob is no dot: its zero offsets would pull the fits towards the image centre.
    const bool found = area > 0;
    all = all && found;
    dotTable[size_t(i)] = {x, y, at[0] - o[0], at[1] - o[1], found};
    char line[160];
    std::snprintf(line, sizeof line, "%3.4f   %3.4f     %3.4f     %3.4f\r\n", value, pos, x, y);
    out << line;
  }
  return all;
}

camera::FitSums DotRowCalibration::sumCubicFit(int n, int kind) const {
  camera::FitSums sums;
  for (int i = 0; i < n && i < int(dotTable.size()); ++i) {
    const DotSample& d = dotTable[size_t(i)];
    switch (kind) {
      case 0:
        sums.add(d.x, d.headX);
        break;
      case 1:
        sums.add(d.y, d.headY);
        break;
      case 2:
        sums.add(d.headX, d.x);
        break;
      default:
        sums.add(d.headY, d.y);
        break;
    }
  }
  return sums;
}

camera::FitSums DotRowCalibration::sumLineFit(int n, int kind) const {
  camera::FitSums sums;
  for (int i = 0; i < n && i < int(dotTable.size()); ++i) {
    const DotSample& d = dotTable[size_t(i)];
    if (kind == 0) {
      sums.add(d.x, d.y);
    } else {
      sums.add(d.y, d.x);
    }
  }
  return sums;
}

void DotRowCalibration::setTargetPositionClick() {
  cal_.readXY(dotTargetPos);
}

void DotRowCalibration::moveToTargetPositionClick() {
  cal_.moveXY(6000, dotTargetPos[0], dotTargetPos[1], 5);
}

void DotRowCalibration::calibrateFiducialClick(CameraCalibrationProcedures& procedures) {
  machine::CameraCalibration& cc = machine::cameraCalibration();
  cc.fidCamCalWork = cc.fidCamCal;
  completed = false;
  vision::vpPreset();
  vision::LiveVideo(machine::kFiducialCamera);
  cal_.moveZ(cal_.calZHeight);
  machine::selectVpObject("SYSTEM", "CALDOT");
  procedures.presetRow("CALDOT");

  cal_.moveXY(6000, dotTargetPos[0], dotTargetPos[1], 5);
  const bool yRow = measureDotRow(2, kDotsPerRow, "DotsY.txt", kYSpan);
  pixToInchY = fitCubic(sumCubicFit(kDotsPerRow, 1));
  inchToPixY = fitCubic(sumCubicFit(kDotsPerRow, 3));

  cal_.moveXY(6000, dotTargetPos[0], dotTargetPos[1], 5);
  const bool xRow = measureDotRow(1, kDotsPerRow, "DotsX.txt", kXSpan);
  pixToInchX = fitCubic(sumCubicFit(kDotsPerRow, 0));
  inchToPixX = fitCubic(sumCubicFit(kDotsPerRow, 2));
  line = fitLine(sumLineFit(kDotsPerRow, 0));
  completed = xRow && yRow;
  if (!completed) ui_.showMessage("Calibration dot not found: the results cannot be saved");
}

void DotRowCalibration::saveResultsClick(CalibrationTables& tables) {
  // Fits of a row with a missing dot, or none at all, would give the camera a wrong or a zero
  // scale at the next start.
  if (!completed) {
    ui_.showMessage("There are no calibration results to save");
    return;
  }
  camera::TcamCal& fid = machine::cameraCalibration().fidCamCal;
  std::array<double, 2> ppi{fid.pixPerInchX, fid.pixPerInchY};
  const double rotation = -std::atan(line.B) * 180 / M_PI;
  if (pixToInchX.B != 0) ppi[0] = std::fabs(1 / pixToInchX.B);
  if (pixToInchY.B != 0) ppi[1] = std::fabs(1 / pixToInchY.B);
  machine::saveXY("CAMPIX", ppi, tables.settings());
  machine::saveSysT("CAMCORDS", tables.settings(), rotation);
  auto table = platform::dbase::openDbaseTable("SYSTEM", "cameraParm.dbf", "ID", "");
  machine::saveCalCoef("FIDUCIALX", *table, pixToInchX);
  machine::saveCalCoef("FIDUCIALY", *table, pixToInchY);
  machine::saveCalCoef("iFIDUCIALX", *table, inchToPixX);
  machine::saveCalCoef("iFIDUCIALY", *table, inchToPixY);
  fid.pixToInchX = pixToInchX;
  fid.pixToInchY = pixToInchY;
  fid.inchToPixX = inchToPixX;
  fid.inchToPixY = inchToPixY;
  for (camera::TcalCoef* c : {&fid.pixToInchX, &fid.pixToInchY, &fid.inchToPixX, &fid.inchToPixY})
    c->found = true;
  fid.pixPerInchX = ppi[0];
  fid.pixPerInchY = ppi[1];
  fid.camT = rotation;
  machine::refreshCameraBlocks();
}

bool DotRowCalibration::calibrateComponentClick(CalibrationTables& tables) {
  namespace ip = platform::imaging;
  std::vector<camera::Point> blobs;
  // Each dot by its grey levels: the cells' fits turn every part's centre and direction, and
  // thresholded centres, off by a tenth of a pixel here and there, would turn them by as much
  // as a twentieth of a degree.
  for (int b = 1; b < int(ip::getDmax()); ++b) {
    const vision::PixelPoint c = vision::blobGreyCentre(b);
    blobs.push_back({c.x, c.y});
  }
  camera::DotGrid grid;
  camera::DotGridInfo info;
  const camera::DotGridStatus status = buildDotGrid(blobs, grid, info);
  // A grid that is no complete, ordered and even grid is refused as a whole, and so is one that
  // gives no correction: FPCAM.DBF and the correction in force stay as they are.
  const auto refuse = [&](const std::string& why) {
    ui_.showMessage(dotGridRefusedText(why));
    return false;
  };
  if (status != camera::DotGridStatus::ok) return refuse(dotGridStatusText(status));
  if (const std::string problem = camera::lensProblem(grid, info); !problem.empty())
    return refuse(problem);
  machine::CameraCalibration& cc = machine::cameraCalibration();
  const camera::LensCorrection previous = cc.lens;
  const camera::TcamCal previousComp = cc.compCamCal;
  const std::vector<camera::FpCamRow> previousRows = machine::readFpCamRows();
  // What was written must load back as the grid that was built; otherwise the table is put
  // back as it was.
  std::string failed;
  try {
    machine::writeFpCam(grid, info);
    const machine::FpCamLoad loaded = machine::loadFpCamCal(cc);
    if (!loaded.active) {
      failed = loaded.problem.empty() ? "the stored grid gives no lens correction" : loaded.problem;
    } else if (cc.lens.dotGridInfo().rows != info.rows || cc.lens.dotGridInfo().cols != info.cols) {
      failed = "the stored grid does not read back as it was written";
    }
  } catch (const std::exception& e) {
    failed = e.what();
  }
  if (!failed.empty()) {
    cc.lens = previous;
    cc.compCamCal = previousComp;
    try {
      machine::restoreFpCamRows(previousRows);
    } catch (const std::exception& e) {
      failed += std::string("; FPCAM.DBF could not be put back: ") + e.what();
    }
    return refuse(failed);
  }
  machine::refreshCameraBlocks();
  carryReferenceMark(previous, cc.lens, tables.settings());
  return true;
}

void DotRowCalibration::carryReferenceMark(const camera::LensCorrection& previous,
                                           const camera::LensCorrection& current,
                                           platform::dbase::Cursor& settings) {
  // The reference mark was measured through the correction in force then. Parts are measured
  // against it through the new one, so the pixel the camera saw is taken back out of the old
  // correction and through the new: the mark is then where a measurement now would put it,
  // whichever calibration ran first, with no need of a clear view of it under the plate.
  machine::Tsysdata mark;
  if (!machine::getSysdata("FPFIDUCIAL", mark, settings)) return;
  constexpr double kNotSet = 99999;
  if (mark.X >= kNotSet || mark.Y >= kNotSet) return;
  const camera::Point seen = previous.uncorrectPixel({mark.X, mark.Y});
  const camera::Point now = current.correctPixel(seen);
  machine::saveXY("FPFIDUCIAL", {now.x, now.y}, settings);
}

std::string dotGridRefusedText(const std::string& why) {
  return "The dot grid was not stored: " + why +
         ".\nFPCAM.DBF and the lens correction in force are kept.";
}

}  // namespace setup
