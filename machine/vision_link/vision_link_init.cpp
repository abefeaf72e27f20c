/*
 * Carries camera calibration from the SYSTEM tables into the program-wide CameraCalibration and
 * from there into the vision library's records. Settings scales are read first, coefficient rows
 * may replace them, and a usable dot grid then has the last word on the component camera's scale.
 * The library receives copies of the scales, positions and turns, which must be refreshed after a
 * change, but reads the lens correction through a pointer to the live object. A program whose
 * profile has no calibration tables takes the settings scales alone.
 */
#include "machine/vision_link/vision_link_init.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "machine/devices/io_card.h"
#include "machine/devices/motion_board.h"
#include "machine/data/program_profile.h"
#include "machine/data/settings.h"
#include "platform/dbase/engine_services.h"
#include "vision/measuring.h"

namespace machine {
namespace {

using platform::dbase::Cursor;

std::unique_ptr<Cursor> openSystemTable(const char* table, const char* index) {
  return platform::dbase::openDbaseTable("SYSTEM", table, index, "");
}

// Shared by both cameras: all rows of the table are handed over, and camera::loadCamCal picks the
// camera's own and names those to be written. If it throws, the table has not been touched.
std::string loadCal(camera::CalCamera camera, Cursor& table, camera::CalLoadMode mode,
                    camera::TcamCal& cal) {
  std::vector<camera::CalCoefRow> rows;
  for (table.first(); !table.eof(); table.next())
    rows.push_back({table.getString("ID"), table.getDouble("A"), table.getDouble("B"),
                    table.getDouble("C"), table.getDouble("D")});
  const camera::CamCalLoad load = camera::loadCamCal(camera, mode, rows, cal);
  // Written only after the scan has ended, because saveCalCoef moves this same cursor. The
  // trailing false is not stored; only A to D are.
  for (const camera::CalCoefRow& r : load.toWrite)
    saveCalCoef(r.id, table, {r.A, r.B, r.C, r.D, false});
  return load.uncalibrated;
}

// FPCAM.DBF's rows from the first in physical order, appended where the table ends; the
// table is left after the last row written.
void writeFpCamRowsFromFirst(Cursor& table, const std::vector<camera::FpCamRow>& rows) {
  table.first();
  for (const camera::FpCamRow& r : rows) {
    // Tested anew for each row: 17 rows written over a table of 10 edit the first ten and append
    // seven, since next() after an appended row stands at the end again.
    if (table.eof())
      table.append();
    else
      table.edit();
    table.setDouble("ID", r.id);
    table.setDouble("X", r.x);
    table.setDouble("Y", r.y);
    table.post();
    table.next();
  }
}

}  // namespace

// The object keeps its address for the whole run, which the lens routine installed by
// initVpInterface depends on. Replace its contents by assignment.
CameraCalibration& cameraCalibration() {
  static CameraCalibration cal;
  return cal;
}

// The position in kSystemFiducialKeys is the position in `rows`, so the two must keep the same
// order. The reference is to the stored row itself; an unknown key throws.
Tvision& TsystemFiducials::byKey(const std::string& key) {
  for (std::size_t k = 0; k < kSystemFiducialKeys.size(); ++k)
    if (key == kSystemFiducialKeys[k]) return rows[k];
  throw std::out_of_range("No system fiducial row " + key);
}

TsystemFiducials& systemFiducials() {
  static TsystemFiducials fiducials;
  return fiducials;
}

void readCameraScales(CameraCalibration& cal) {
  Tsysdata s;
  readSysdata("CAM2PIX", s);
  cal.compCamCal.pixPerInchX = s.X;
  cal.compCamCal.pixPerInchY = s.Y;
  // Cleared so that no value of CAM2PIX can carry over into the fiducial camera's scale.
  s = Tsysdata{};
  readSysdata("CAMPIX", s);
  cal.fidCamCal.pixPerInchX = s.X;
  cal.fidCamCal.pixPerInchY = s.Y;
}

std::vector<std::string> loadCameraCal(CameraCalibration& cal) {
  // Must come before the coefficient rows: defaults for missing rows are made from these scales.
  // With CAMPIX at 500, the default turns 10 pixels in x into -0.02 inch.
  readCameraScales(cal);
  // The fiducial camera's turn as its dot rows measured it: every offset seen through the
  // camera is turned back by it.
  Tsysdata turn;
  readSysdata("CAMCORDS", turn);
  // A NaN or infinite turn would spoil every coordinate computed with it, so it counts as no turn.
  cal.fidCamCal.camT = std::isfinite(turn.T) ? turn.T : 0;
  auto table = openSystemTable("cameraparm.dbf", "ID");
  std::vector<std::string> uncalibrated;
  // Both loads run, in this order, before the loop body starts, so an uncalibrated fiducial camera
  // does not keep the component camera from loading. `reason` is a copy, which is what allows the
  // move.
  for (std::string reason : {loadFidCamCal(*table, camera::CalLoadMode::load, cal.fidCamCal),
                             loadCompCamCal(*table, camera::CalLoadMode::load, cal.compCamCal)})
    if (!reason.empty()) uncalibrated.push_back(std::move(reason));
  return uncalibrated;
}

std::string loadFidCamCal(Cursor& table, camera::CalLoadMode mode, camera::TcamCal& cal) {
  return loadCal(camera::CalCamera::fiducial, table, mode, cal);
}

std::string loadCompCamCal(Cursor& table, camera::CalLoadMode mode, camera::TcamCal& cal) {
  return loadCal(camera::CalCamera::component, table, mode, cal);
}

// The lookup needs `table` on its ID index. ID is set only on a new row; an existing one has just
// its four coefficients replaced.
void saveCalCoef(const std::string& id, Cursor& table, const camera::TcalCoef& coef) {
  if (table.findKey(id)) {
    table.edit();
  } else {
    table.append();
    table.setString("ID", id);
  }
  table.setDouble("A", coef.A);
  table.setDouble("B", coef.B);
  table.setDouble("C", coef.C);
  table.setDouble("D", coef.D);
  table.post();
}

// Only T is changed in an existing row, so a camera's X and Y scales stored beside it stay as they
// are.
void saveSysT(const std::string& id, Cursor& table, double t) {
  if (table.findKey(id)) {
    table.edit();
  } else {
    table.append();
    table.setString("ID", id);
  }
  table.setDouble("T", t);
  table.post();
}

void readFpCam(camera::DotGrid& grid, camera::DotGridInfo& info) {
  // Counts of 0 or less mean that no grid is stored, which is how loadFpCamCal reads them; a size
  // left in `info` from before cannot pass for a stored one.
  info.rows = -1;
  info.cols = -1;
  // The ID order brings the header row, ID -1, ahead of the dots wherever it lies in the file.
  auto table = openSystemTable("FPCAM.DBF", "ID");
  std::vector<camera::FpCamRow> rows;
  for (; !table->eof(); table->next())
    rows.push_back({table->getDouble("ID"), table->getDouble("X"), table->getDouble("Y")});
  camera::gridFromFpCamRows(rows, grid, info);
}

void writeFpCam(const camera::DotGrid& grid, const camera::DotGridInfo& info) {
  // Opened in physical order: with ID as the active order, rewriting an ID could move the row
  // under the cursor and upset the walk.
  auto table = openSystemTable("FPCAM.DBF", "");
  writeFpCamRowsFromFirst(*table, camera::fpCamRowsFromGrid(grid, info));
}

// Only CalibrationError becomes a problem text; errors of the table engine pass to the caller.
// Each early return for a problem comes before `cal` is changed.
FpCamLoad loadFpCamCal(CameraCalibration& cal) {
  FpCamLoad result;
  camera::DotGrid grid;
  camera::DotGridInfo info;
  try {
    readFpCam(grid, info);
  } catch (const camera::CalibrationError& e) {
    result.problem = e.what();
    return result;
  }
  if (info.rows <= 0 || info.cols <= 0) {
    // No grid stored: no correction, and the camera keeps the scale of its settings.
    cal.lens = camera::LensCorrection{};
    return result;
  }
  result.problem = camera::lensProblem(grid, info);
  if (!result.problem.empty()) return result;
  // Built aside, so that a grid that gives no correction leaves the one in force whole.
  camera::TcamCal comp = cal.compCamCal;
  auto lens = std::make_unique<camera::LensCorrection>();
  if (!lens->load(grid, info, comp)) {
    result.problem = "the dot grid gives no lens correction";
    return result;
  }
  // Assigned in place, so the routine already given to the library uses the new grid at once. The
  // new scale needs refreshCameraBlocks to get there. Dots 20 pixels apart, for example, give 200
  // pixels per inch, whatever the settings said.
  cal.lens = *lens;
  cal.compCamCal = comp;
  result.active = true;
  return result;
}

std::string fpCamProblemText(const std::string& problem) {
  return "The component camera's dot grid in FPCAM.DBF gives no lens correction: " + problem +
         ".\nRun \"Calibrate Component\" again.";
}

std::vector<camera::FpCamRow> readFpCamRows() {
  std::vector<camera::FpCamRow> rows;
  auto table = openSystemTable("FPCAM.DBF", "");
  for (table->first(); !table->eof(); table->next())
    rows.push_back({table->getDouble("ID"), table->getDouble("X"), table->getDouble("Y")});
  return rows;
}

// Counterpart of readFpCamRows. An empty `rows` deletes everything in the table.
void restoreFpCamRows(const std::vector<camera::FpCamRow>& rows) {
  auto table = openSystemTable("FPCAM.DBF", "");
  writeFpCamRowsFromFirst(*table, rows);
  // The rows of a larger grid written since: gone, so the table is what it was.
  std::vector<uint32_t> extra;
  // The cursor stands just past the last restored row, so only surplus rows are gathered: 10 rows
  // put back over 17 leave seven. Their numbers are collected first so that deleting does not
  // disturb the walk.
  for (; !table->eof(); table->next()) extra.push_back(table->recordNumber());
  for (const uint32_t recno : extra) {
    table->gotoRecord(recno);
    table->deleteRecord();
  }
}

void loadCalTargets(TsystemFiducials& fiducials) {
  auto table = openSystemTable("fidtypes.dbf", "OBJ_REF");
  // Each row goes to the slot of its key, whatever the table's order. A key the table lacks leaves
  // its slot with `found` at 0.
  for (std::size_t k = 0; k < kSystemFiducialKeys.size(); ++k) {
    Tvision& v = fiducials.rows[k];
    getVisionParm(kSystemFiducialKeys[k], table.get(), v);
    // FNAME may come from elsewhere than this installation: no path out of the folder.
    if (!vision::isPlainFileName(v.fileName)) v.refFile.clear();
  }
}

void refreshCameraBlocks(vision::TvpInterface& vp, const CameraCalibration& cal) {
  vp.fidPixPerInchX = cal.fidCamCal.pixPerInchX;
  vp.fidPixPerInchY = cal.fidCamCal.pixPerInchY;
  vp.fidCamX = cal.fidCamCal.camX;
  vp.fidCamY = cal.fidCamCal.camY;
  vp.fidCamT = cal.fidCamCal.camT;
  vp.compPixPerInchX = cal.compCamCal.pixPerInchX;
  vp.compPixPerInchY = cal.compCamCal.pixPerInchY;
  vp.compCamX = cal.compCamCal.camX;
  vp.compCamY = cal.compCamCal.camY;
  vp.compCamT = cal.compCamCal.camT;
  vp.compSpare = cal.compCamCal.camSpare;
}

void refreshCameraBlocks() {
  vision::TvpInterface& vp = *vision::getVpInterface();
  if (programProfile().cameraCalibrationTables) {
    refreshCameraBlocks(vp, cameraCalibration());
  } else {
    // This overload fills the library's record directly from the settings; cameraCalibration() is
    // not updated by it.
    readCameraScales(vp);
  }
}

// `cal`, `bus` and `ioCard` are held by pointer in the installed routines and must outlive their
// use by the library.
void initVpInterface(vision::TvpInterface& vp, vision::TlensCorrect& lens,
                     const CameraCalibration& cal, platform::hw::PortBus& bus, IoCard& ioCard) {
  const camera::LensCorrection* correction = &cal.lens;
  if (programProfile().cameraCalibrationTables) {
    // With no grid loaded the correction returns the pixel unchanged, so the routine can be
    // installed before there is one.
    lens.correct = [correction](const vision::PixelPoint& in, vision::PixelPoint& out) {
      const camera::Point p = correction->correctPixel({in.x, in.y});
      out = {p.x, p.y};
    };
  } else {
    // Cleared explicitly, so a routine installed earlier does not stay in force.
    lens.correct = nullptr;
  }
  connectVisionPorts(vp, bus, ioCard);

  refreshCameraBlocks(vp, cal);
}

// Touches the scales only; camera positions and turns in `vp` stay as they are.
void readCameraScales(vision::TvpInterface& vp) {
  Tsysdata s;
  readSysdata("CAMPIX", s);
  vp.fidPixPerInchX = s.X;
  vp.fidPixPerInchY = s.Y;
  s = Tsysdata{};
  readSysdata("CAM2PIX", s);
  vp.compPixPerInchX = s.X;
  vp.compPixPerInchY = s.Y;
}

void connectVisionPorts(vision::TvpInterface& vp, platform::hw::PortBus& bus, IoCard& ioCard) {
  platform::hw::PortBus* b = &bus;
  vp.inByte = [b](uint16_t port) { return portInByte(*b, port); };
  vp.outByte = [b](uint16_t port, uint8_t value) { portOutByte(*b, port, value); };
  vp.inWord = [b](uint16_t port) { return portInWord(*b, port); };
  vp.outWord = [b](uint16_t port, uint16_t value) { portOutWord(*b, port, value); };
  IoCard* io = &ioCard;
  // The number is passed on as the library gives it; IoCard makes the select bit of it, camera 1
  // giving bit 0 and camera 0 giving bit 1.
  vp.cameraSelect = [io](int32_t camera) { io->setCamera(camera); };
}

void loadCalibrationAndInitVision(platform::hw::PortBus& bus, IoCard& ioCard,
                                  platform::hw::UiServices& ui) {
  CameraCalibration& cal = cameraCalibration();
  // An uncalibrated camera is told, not fatal: the settings that mend it are reached from the
  // main window.
  if (programProfile().cameraCalibrationTables) {
    for (const std::string& reason : loadCameraCal(cal)) ui.showMessage(reason);
    // After loadCameraCal, which would otherwise overwrite the scale taken from the dot pitch.
    const FpCamLoad grid = loadFpCamCal(cal);
    if (!grid.problem.empty()) ui.showMessage(fpCamProblemText(grid.problem));
  } else {
    readCameraScales(cal);
    // The older program measures no turn of its fiducial camera.
    cal.fidCamCal.camT = 0;
  }
  // Only now, because the scales and turns are copied out of `cal` as they stand.
  initVpInterface(*vision::getVpInterface(), *vision::getLensCorrect(), cal, bus, ioCard);
  loadCalTargets(systemFiducials());
}

// The two record types are separate, so a field added to them is not carried over until it is
// listed here. `found` goes along, so a row missing from the table still shows as missing.
vision::Tvision toVisionRecord(const Tvision& v) {
  vision::Tvision out;
  out.objType = v.objType;
  out.objRef = v.objRef;
  out.fileName = v.fileName;
  out.refFile = v.refFile;
  out.dbPath = v.dbPath;
  out.threshold = v.threshold;
  out.polarity = v.polarity;
  out.minArea = v.minArea;
  out.errorLimit = v.errorLimit;
  out.xc = v.xc;
  out.yc = v.yc;
  out.xl = v.xl;
  out.yl = v.yl;
  out.found = v.found;
  out.videoMode = v.videoMode;
  out.key = v.key;
  out.dataSet = v.dataSet;
  return out;
}

}  // namespace machine
