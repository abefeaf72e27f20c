// The inspection of the part on the nozzle by the component camera: by its lead rows, or by
// its body outline. Offsets are measured against the camera's reference mark.

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "machine/data/program_profile.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/run/run_dialogs.h"
#include "machine/run/vision_link.h"
#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "vision/body_outline.h"
#include "vision/image_files.h"
#include "vision/lead_row_orientation.h"
#include "vision/measuring.h"

namespace machine {

namespace {

constexpr double kImageCentreX = 320;
constexpr double kImageCentreY = 240;
constexpr double kRefNotFound = -9999;
constexpr double kNotSet = 99999;
constexpr const char* kNoReferenceMark = "Error: Can not find referance mark";

// Pixels per 0.1 in of the component camera: the dot grid's pitch when the fine-pitch
// calibration is in force, else a tenth of the camera's scale.
std::array<double, 2> finePitchScale() {
  const CameraCalibration& cal = cameraCalibration();
  if (programProfile().cameraCalibrationTables && cal.lens.active()) return {cal.lens.gridPitch().x, cal.lens.gridPitch().y};
  return {cal.compCamCal.pixPerInchX * 0.1, cal.compCamCal.pixPerInchY * 0.1};
}

constexpr double kDegToRad = std::numbers::pi / 180;

// The part's turn against the placement angle, radians, from the pose the component camera
// measured (image axes, radians). A method knows the pose only up to its symmetry (`period`
// degrees: 180 for two lead rows or two terminals, 90 for a body outline), so the turn is
// taken into the half period around the camera's own turn `camT`, where a part picked at the
// placement angle must lie; the correction then carries camT away again.
double residualTurn(double pose, double placeAngle, double camT, double period) {
  const double off = pose / kDegToRad - placeAngle - camT;
  double r = std::remainder(off, period);
  if (r <= -period / 2) r += period;  // into (-period/2, period/2]
  return (r + camT) * kDegToRad;
}

// The right angle nearest the placement angle, at which the part is shown to the camera: the
// orientation methods sort lead rows and split outlines along the image axes, and measure
// exactly only near them. The rest of the turn is added at the placing move.
double viewAngle(double placeAngle) {
  return std::round(placeAngle / 90) * 90;
}

camera::Point correctPixel(double x, double y) {
  if (!programProfile().cameraCalibrationTables) return {x, y};
  return cameraCalibration().lens.correctPixel({x, y});
}

// A direction measured at pixel (x, y), radians in image axes, as the machine sees it: two
// points along it carried through the lens correction, the way every lead centre is, so that
// the camera's turn on its mount, which the correction takes out of the lead rows, leaves the
// outline too. The angle between them is taken in inches, so unequal scales in x and y do not
// bend it.
double correctedDirection(double x, double y, double angle, double reach) {
  const double ux = reach * std::cos(angle), uy = reach * std::sin(angle);
  const camera::Point a = correctPixel(x - ux, y - uy);
  const camera::Point b = correctPixel(x + ux, y + uy);
  const auto scale = finePitchScale();
  return std::atan2((b.y - a.y) / scale[1], (b.x - a.x) / scale[0]);
}

}  // namespace

bool PickPlaceCycle::moveToComponentCamera() {
  const auto& axes = motion().axisTable();
  const auto& z = axes[kAxisZ];
  const auto& t = axes[kAxisT];
  motion().Z_Move(6000, pp_.laserHeight - 0.2, z.vel, z.acc, 1);
  // T = 0 would show the part at its placement angle: turned back to the nearest right angle.
  motion().Move_XYZT(1, 6000, pp_.camX, pp_.camY, 0, 0, 0,
                     viewAngle(pp_.placeAngle) - pp_.placeAngle, t.vel, t.acc * pp_.speed,
                     1 / pp_.speed);
  if (!partOnNozzle()) {
    machine_.ui().showMessage("Part fall off during travel");
    return false;
  }
  machine_.ioCard().setCamera(kComponentCamera);
  delayMs(200);
  const bool large = pp_.pkgLength > 1.6 || pp_.pkgWidth > 1.6;
  motion().Z_Move(1000, pp_.placeZ + (large ? 0.5 : 0.0), z.vel, z.acc, 1);
  delayMs(500);
  return true;
}

void PickPlaceCycle::moveOverCameraCorrection(double angle, double dx, double dy) {
  const auto& t = motion().axisTable()[kAxisT];
  // The offset was measured with T where the camera saw the part; it turns with T from there
  // to the placing angle.
  const double cameraT = viewAngle(pp_.placeAngle) - pp_.placeAngle;
  const double a = angle + pp_.panelAngle - (pp_.camT - cameraT) * std::numbers::pi / 180;
  const double cx = dx * std::cos(a) + dy * std::sin(a);
  const double cy = -dx * std::sin(a) + dy * std::cos(a);
  const double tt = pp_.camT - (pp_.panelAngle + angle) * 180 / std::numbers::pi;
  pp_.stepText = "Placeing Part On Board, Head over Camera";
  pp_.stepText = "Placeing Part On Board, Head over Board";
  motion().Move_XYZT(1, 6000, pp_.placeX + cx, pp_.placeY + cy, 0, 0, 0, tt, t.vel,
                     t.acc * pp_.speed, 1 / pp_.speed);
  settleXY(6000, pp_.placeX + cx, pp_.placeY + cy);
}

int PickPlaceCycle::analyseComponent() {
  // The reference's measurement grabbed the frame to analyse; without one, the frame in the
  // grabber may be any earlier view, so a fresh one is grabbed.
  return referenceGrabbed_ ? vision::analyze2() : vision::analyze();
}

bool PickPlaceCycle::measureFpReference(std::array<double, 2>& ref) {
  ref = {0, 0};
  referenceGrabbed_ = false;
  if (!t_.settings->findKey(std::string("FPFIDUCIAL"))) return true;
  const double fx = t_.settings->getDouble("X");
  const double fy = t_.settings->getDouble("Y");
  Tvision& fp1 = systemFiducials().byKey("FP1");
  setCurVision(fp1);
  vision::setTh(fp1.threshold, fp1.polarity);
  if (fp1.found == 0 || fx >= kNotSet || fy >= kNotSet) return true;
  vision::TpixelCenter c;
  try {
    referenceGrabbed_ = true;
    vision::getPixelCenter(true, c);
  } catch (const std::exception& e) {
    // Without the mark there is no reference: the inspection fails rather than measure from 0.
    machine_.ui().showMessage(e.what());
    return false;
  }
  if (c.blob == 0) {
    ref[0] = kRefNotFound;
    return true;
  }
  const camera::Point p = correctPixel(c.pixX, c.pixY);
  ref = {fx - p.x, fy - p.y};
  return true;
}

int PickPlaceCycle::inspectByCamera(double& angle, double& dx, double& dy) {
  if (!moveToComponentCamera()) return -1;
  if (inspectLeadRows(angle, dx, dy) != 0) return -1;
  const auto& z = motion().axisTable()[kAxisZ];
  motion().Z_Move(6000, pp_.travelHeight, z.vel, z.acc, 1);
  return 0;
}

int PickPlaceCycle::inspectLeadRows(double& angle, double& dx, double& dy) {
  TdbPackageParm pkg;
  TdbLeadRows leads{};
  Tvision packageRow;
  {
    auto parts = platform::dbase::openDbaseTable("SYSTEM", "SKULIB.DBF", "PARTNBR", "");
    auto packages = platform::dbase::openDbaseTable("SYSTEM", "CMPLIB.DBF", "CMPTYPE", "");
    auto leadTable = platform::dbase::openDbaseTable("SYSTEM", "RLEADS.DBF", "CMPTYPE", "");
    auto visions = platform::dbase::openDbaseTable("SYSTEM", "VISION.DBF", "OBJ_REF", "");
    if (parts->findKey(pp_.partNumber)) {
      const std::string type = parts->getString("PKG_TYPE");
      getPackageParm(type, packages.get(), pkg);
      getLeadParm(type, leadTable.get(), leads);
      getVisionParm(type, visions.get(), packageRow);
    }
  }
  machine_.ioCard().setCamera(kComponentCamera);
  std::array<double, 2> ref{};
  int result = 0;
  if (!measureFpReference(ref)) {
    result = -1;
  } else if (ref[0] == kRefNotFound) {
    machine_.ui().showMessage(kNoReferenceMark);
    result = -1;  // the analysis still runs, so that its image is saved
  }
  setCurVision(packageRow);
  vision::setTh(packageRow.threshold, packageRow.polarity);
  const int analysed = analyseComponent();
  if (analysed != 0) return analysed;

  vision::TcompParm comp;
  const double view = viewAngle(pp_.placeAngle);
  comp.nomAngle = view;
  comp.pixPerInchX = cameraCalibration().compCamCal.pixPerInchX;
  comp.pixPerInchY = cameraCalibration().compCamCal.pixPerInchY;
  comp.pkgLength = pkg.PKG_LENGTH;
  comp.pkgWidth = pkg.PKG_WIDTH;
  leadRowsFromLeads(leads, comp.leads);
  int code = 0;
  bool exception = false;
  try {
    code = vision::componentOrentation2(comp);
  } catch (...) {
    code = -1;
    exception = true;
  }
  if (exception) {
    vision::writePix("EXF.pix");
  } else if (pp_.captureComponentImage) {
    if (programProfile().olderVision) {
      // The older program keeps the plain pixels, in its installation folder rather than
      // wherever it happened to be started.
      const auto folder = machine_.installation().home();
      vision::writeRaw((folder / (code != 0 ? "LastBad.raw" : "LastGood.raw")).string());
    } else {
      vision::writePix(code != 0 ? "LastBad.pix" : "LastGood.pix");
    }
  }
  if (code != 0 || result != 0) return -1;
  // The fit's turn is against the side layout of the angle the part is shown at (sides 2 and 4
  // at the top and bottom at 90 and 270 degrees). Half-way between two layouts the rows fall
  // into the wrong bands: a turn of 45 degrees or more against the layout is no measurement.
  if (!(std::abs(comp.resAngle) < 45 * kDegToRad)) return -1;
  const bool turnedLayout = std::sin(45 * kDegToRad) < std::abs(std::sin(view * kDegToRad));
  const double pose = comp.resAngle + (turnedLayout ? 90 * kDegToRad : 0);
  const auto scale = finePitchScale();
  const double x = (comp.resX - kImageCentreX + ref[0]) * 0.1 / scale[0];
  const double y = (comp.resY - kImageCentreY + ref[1]) * 0.1 / scale[1];
  dx = -x;
  dy = -y;
  angle = residualTurn(pose, view, pp_.camT, 180);
  return 0;
}

void PickPlaceCycle::inspectNonLeaded(NonLeadedResult& result) {
  if (!moveToComponentCamera()) {
    result.count = -1;
    return;
  }
  measureBodyOutline(result);
  const auto& z = motion().axisTable()[kAxisZ];
  motion().Z_Move(6000, pp_.travelHeight, z.vel, z.acc, 1);
}

void PickPlaceCycle::measureBodyOutline(NonLeadedResult& result) {
  machine_.ioCard().setCamera(kComponentCamera);
  result.count = 0;
  std::array<double, 2> ref{};
  // The outline is taken without the reference's correction; a measurement that raised ends
  // the inspection.
  if (!measureFpReference(ref)) {
    machine_.ui().showMessage(kNoReferenceMark);
    result.count = -1;
    return;
  }
  const Tvision& v = pp_.packageVision;
  setCurVision(v);
  vision::setTh(v.threshold, v.polarity);
  if (analyseComponent() != 0) {
    result.count = -1;
    return;
  }
  const vision::TpixelRect window{v.xc - v.xl, v.yc - v.yl, v.xc + v.xl, v.yc + v.yl};
  vision::TbodyResult body;
  try {
    vision::ProcessComponent(window, body);
  } catch (...) {
    result.count = -1;
    return;
  }
  vision::BodyShape shape = vision::bodyShape(window);
  // A body the window cuts has neither its own centre nor its own outline.
  if (body.blobCount > 2 || (body.blobCount >= 1 && shape.cut)) {
    saveNonLeadedImage();
    result.count = -1;
    return;
  }
  result.count = body.blobCount;
  if (body.blobCount < 1) return;
  // The outline's centres come without the half pixel every other measurement adds to y
  // (the image centre is 240 in that convention): added here, or every body would land half a
  // pixel off.
  const double bodyY = body.bodyY + 0.5;
  // Half the body: the directions are followed over the part itself.
  const double reach =
      std::max(10.0, 0.5 * std::max(pp_.pkgLength, pp_.pkgWidth) * finePitchScale()[0] * 10);
  const double pose = correctedDirection(body.bodyX, bodyY, body.bodyAngle, reach);
  shape.axisAngle = correctedDirection(body.bodyX, bodyY, shape.axisAngle, reach);
  // Two terminals give their line's direction (half a turn); one outline its edges' (a
  // quarter turn).
  const double view = viewAngle(pp_.placeAngle);
  const double turn = residualTurn(pose, view, pp_.camT, body.blobCount == 2 ? 180 : 90);
  if (body.blobCount == 1 && !outlineMeasurable(turn - pp_.camT * kDegToRad, shape)) {
    saveNonLeadedImage();
    result.count = -1;
    return;
  }
  const camera::Point p = correctPixel(body.bodyX, bodyY);
  const auto scale = finePitchScale();
  result.dx = -((p.x - kImageCentreX) * 0.1 / scale[0]);
  result.dy = -((p.y - kImageCentreY) * 0.1 / scale[1]);
  result.angle = turn;
}

bool PickPlaceCycle::outlineMeasurable(double turn, const vision::BodyShape& shape) const {
  // The outline is split into its four edges at the farthest point of each quadrant around its
  // centre, which finds the body's corners only while each corner stays in its own quadrant:
  // the part's turn on the nozzle (it is shown square to the camera) must stay below the angle
  // its diagonal makes with either side, with room for the corners' few pixels. Beyond that
  // the outline angle is no measure of anything, and may even look like a small turn.
  constexpr double kCornerRoom = 3 * kDegToRad;
  const double diagonal = pp_.pkgLength > 0 && pp_.pkgWidth > 0
                              ? std::atan2(pp_.pkgWidth, pp_.pkgLength)
                              : 45 * kDegToRad;
  const double limit = std::min(diagonal, 90 * kDegToRad - diagonal) - kCornerRoom;
  if (!(std::abs(turn) < limit)) return false;
  // A body longer than it is wide also shows its turn in its longer axis, which knows no
  // quarter-turn ambiguity: the outline's turn must be that one, not a turn a quarter away
  // that happens to look small.
  constexpr double kElongated = 1.05;
  constexpr double kAxisAgreement = 3 * kDegToRad;
  if (shape.elongation < kElongated || pp_.pkgLength == pp_.pkgWidth) return true;
  const double across = pp_.pkgWidth > pp_.pkgLength ? 90 : 0;
  const double axisTurn =
      std::remainder(shape.axisAngle - (viewAngle(pp_.placeAngle) + pp_.camT + across) * kDegToRad,
                     std::numbers::pi);
  return std::abs(std::remainder(axisTurn - turn, std::numbers::pi)) <= kAxisAgreement;
}

void PickPlaceCycle::saveNonLeadedImage() {
  vision::writePix("NonLeadBad.pix");
}

}  // namespace machine
