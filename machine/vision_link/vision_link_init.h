#pragma once
// Camera calibration at start-up and the filling of the vision library's interface records.
//
// The loaders read the "system" tables through the engine: the coefficient rows of
// cameraParm.DBF and the pixels per inch of the settings keys "CAMPIX" (fiducial camera) and
// "CAM2PIX" (component camera), the component camera's dot grid in FPCAM.DBF (which sets its
// scale and the lens correction), and the five calibration vision rows of FIDTYPES.DBF. The
// maths live in lens_correction.h; this unit moves rows in and out of the tables.
//
// Start-up order: loadCameraCal, loadFpCamCal, initVpInterface, loadCalTargets. A calibration
// that stores a camera's scale, rotation or position hands it to the library at once
// (refreshCameraBlocks). The lens correction is installed as a reference to the live calibration,
// so a reloaded dot grid is in force at once.

#include <array>
#include <string>
#include <vector>

#include "machine/data/run_state.h"
#include "machine/vision_link/lens_correction.h"
#include "platform/dbase/table.h"
#include "platform/hw/port_bus.h"
#include "platform/hw/ui_services.h"
#include "vision/vp_interface.h"

namespace machine {

class IoCard;

// The program-wide camera calibration.
struct CameraCalibration {
  camera::TcamCal fidCamCal;
  camera::TcamCal compCamCal;
  camera::TcamCal fidCamCalWork;  // copy taken before a fiducial pixel calibration
  camera::LensCorrection lens;
};
CameraCalibration& cameraCalibration();

// The calibration vision rows of the system fiducial table, in their order.
inline constexpr std::array<const char*, 5> kSystemFiducialKeys = {"FP1", "SF", "CALA", "CALB",
                                                                   "CALDOT"};
struct TsystemFiducials {
  std::array<Tvision, 5> rows;  // by kSystemFiducialKeys
  Tvision& byKey(const std::string& key);
};
TsystemFiducials& systemFiducials();

// Pixels per inch from "CAM2PIX" and "CAMPIX" (rows created empty when missing).
void readCameraScales(CameraCalibration& cal);
// The same scales, then both
// cameras' coefficient rows of cameraParm.DBF. Defaults are made from those scales only for
// missing rows; a camera that needs them and has a scale of 0 is left uncalibrated (see
// camera::loadCamCal). Returns why, one text per uncalibrated camera.
std::vector<std::string> loadCameraCal(CameraCalibration& cal);
// The camera's four rows loaded (or, in reset mode, overwritten with their defaults) into
// `cal`; missing rows are appended with their defaults. `table` is cameraParm.DBF on index ID.
// Returns why the camera is uncalibrated, empty when it is not. A reset without a usable scale
// raises camera::CalibrationError and changes nothing.
std::string loadFidCamCal(platform::dbase::Cursor& table, camera::CalLoadMode mode,
                          camera::TcamCal& cal);
std::string loadCompCamCal(platform::dbase::Cursor& table, camera::CalLoadMode mode,
                           camera::TcamCal& cal);
// Writes A to D of row `id` (appended when missing) and posts.
void saveCalCoef(const std::string& id, platform::dbase::Cursor& table,
                 const camera::TcalCoef& coef);
// Writes T of the SYSSET.DBF row `id` (appended when missing) and posts; `table` is on index
// ID.
void saveSysT(const std::string& id, platform::dbase::Cursor& table, double t);

// FPCAM.DBF: the header row (ID -1, Y rows, X columns) and the dots in ID order.
void readFpCam(camera::DotGrid& grid, camera::DotGridInfo& info);
// Rewrites the rows from the first in physical order, appending as needed; rows of a larger
// earlier grid stay.
void writeFpCam(const camera::DotGrid& grid, const camera::DotGridInfo& info);
// What loading the stored dot grid gave.
struct FpCamLoad {
  bool active = false;  // the stored grid's correction is in force
  // Why a stored grid gives no correction; empty when it gives one or none is stored.
  std::string problem;
  explicit operator bool() const { return active; }
};
// The dot grid into the lens correction; a grid that gives one also sets the component
// camera's pixels per inch from its pitch. An empty table switches the correction off. A stored
// grid that gives no correction (a damaged table, a grid out of order) leaves the correction in
// force as it is, and the result says why, for the operator: a correction that cannot be
// loaded is never a silent switch to none.
FpCamLoad loadFpCamCal(CameraCalibration& cal);
// The text for the operator when a stored grid gives no correction.
std::string fpCamProblemText(const std::string& problem);
// FPCAM.DBF's rows as they lie in the file (physical order), to put back as they were.
std::vector<camera::FpCamRow> readFpCamRows();
// Writes `rows` from the first physical row on and deletes the rows after them.
void restoreFpCamRows(const std::vector<camera::FpCamRow>& rows);

// "FP1", "SF", "CALA", "CALB", "CALDOT" of the system FIDTYPES.DBF. A FNAME that is not a plain
// file name gets no reference path.
void loadCalTargets(TsystemFiducials& fiducials);

// The library's records: port routines on `bus`, camera select through the I/O card, both
// cameras' blocks from the calibration, and the lens correction where the program has one.
void initVpInterface(vision::TvpInterface& vp, vision::TlensCorrect& lens,
                     const CameraCalibration& cal, platform::hw::PortBus& bus, IoCard& ioCard);

// The port routines and the camera select alone: what vision code linked into the program
// reaches the grabber and the cameras through.
void connectVisionPorts(vision::TvpInterface& vp, platform::hw::PortBus& bus, IoCard& ioCard);

// Both cameras' pixels per inch straight from the settings "CAMPIX" and "CAM2PIX" (rows
// created empty when missing): the older program's vision code has no calibration tables, so
// its measurements take the scales from there, again after a calibration saves them.
void readCameraScales(vision::TvpInterface& vp);

// Both cameras' blocks of `vp` (scales, positions, rotation) from the calibration.
void refreshCameraBlocks(vision::TvpInterface& vp, const CameraCalibration& cal);
// The same for the library's own record from the program-wide calibration (a program
// without the calibration tables reads the scales again instead).
void refreshCameraBlocks();

// The whole start-up sequence on the library's own records; an uncalibrated camera is told to
// the operator through `ui`. A program without the calibration tables reads the scales alone.
void loadCalibrationAndInitVision(platform::hw::PortBus& bus, IoCard& ioCard,
                                  platform::hw::UiServices& ui);

// A vision row of the machine program as the library's record (for copying into curVision).
vision::Tvision toVisionRecord(const Tvision& v);

}  // namespace machine
