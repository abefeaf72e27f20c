/*
 * Prepares the vision library for the machine's tasks: it loads vision rows, starts live video and
 * builds the component record for package analysis. componentSetup takes the longest path:
 * buildPkgAnalysis reads the package's rows, the results go to the library, and the window is
 * shown through the routine installed with setSetupWindowShow. presetFiducialVision and
 * componentSetup undo their change of table row or binding through local objects, whose
 * destructors also run when an exception passes.
 */
#include "machine/run/vision_link.h"

#include "machine/vision_link/vision_link_init.h"
#include "platform/dbase/engine_services.h"
#include "vision/measuring.h"
#include "vision/vp_form_data.h"
#include "vision/vision_rows.h"

namespace machine {

void presetVision(int camera, const std::string& objRef, platform::dbase::Cursor* table) {
  loadVisionRow(objRef, table);
  vision::LiveVideo(camera);
}

void liveVideoOn(int camera) {
  vision::LiveVideo(camera);
}

void getCenterOffset(std::array<double, 2>& pos, std::array<double, 2>& offset) {
  // getCenter changes pos in place, so the start is kept: from {5, 3} to {5.02, 2.99} the offset
  // is {0.02, -0.01}.
  const auto old = pos;
  vision::getCenter(pos[0], pos[1]);
  offset = {pos[0] - old[0], pos[1] - old[1]};
}

void leadRowsFromLeads(const TdbLeadRows& leads, vision::TleadRows& rows) {
  // Cleared first, so a side without a usable row reads 0 rather than what the caller's record
  // held.
  rows = vision::TleadRows{};
  for (size_t i = 0; i < 4 && i < leads.size(); ++i) {
    // A row without leads has nothing to measure; it is also what the unused entries after a
    // package's last lead row hold (ROW 0, which would otherwise stand for side 1 and wipe out
    // a real side-1 row read before them).
    if (leads[i].REAL_NBR <= 0) continue;
    int side = leads[i].ROW == 0 ? 1 : leads[i].ROW;
    if (side < 1 || side > 4) continue;
    // Sides count from 1 and the arrays from 0, so ROW 3 lands in entry 2.
    rows.leadCount[size_t(side - 1)] = leads[i].REAL_NBR;
    rows.leadPitch[size_t(side - 1)] = leads[i].LEAD_PITCH;
  }
}

void buildPkgAnalysis(const std::string& pkgType, int mode, TPkgAnalysis& a) {
  TdbPackageParm pkg;
  TdbLeadRows leads{};
  {
    auto packages = platform::dbase::openDbaseTable("SYSTEM", "CMPLIB.DBF", "CMPTYPE", "");
    auto leadTable = platform::dbase::openDbaseTable("SYSTEM", "RLEADS.DBF", "CMPTYPE", "");
    auto visions = platform::dbase::openDbaseTable("SYSTEM", "VISION.DBF", "OBJ_REF", "");
    getPackageParm(pkgType, packages.get(), pkg);
    getLeadParm(pkgType, leadTable.get(), leads);
    getVisionParm(pkgType, visions.get(), a.vision);
  }
  a.comp = vision::TcompParm{};
  leadRowsFromLeads(leads, a.comp.leads);
  a.comp.pkgLength = pkg.PKG_LENGTH;
  a.comp.pkgWidth = pkg.PKG_WIDTH;
  // The angle comes from the shared run state, so ppData.placeAngle must be set before the call.
  a.comp.nomAngle = ppData.placeAngle;
  a.comp.pixPerInchX = cameraCalibration().compCamCal.pixPerInchX;
  a.comp.pixPerInchY = cameraCalibration().compCamCal.pixPerInchY;
  a.comp.debugFlag = mode;
}

}  // namespace machine

namespace machine {

namespace {
SetupWindowShow& setupWindowShow() {
  static SetupWindowShow show;
  return show;
}
}  // namespace

void presetFiducialVision(platform::dataset::Table& fidTypes) {
  const auto row = fidTypes.bookmark();
  struct Back {
    platform::dataset::Table& t;
    platform::dataset::Bookmark row;
    ~Back() {
      if (row.valid() && t.bookmarkValid(row)) t.gotoBookmark(row);
    }
  } back{fidTypes, row};
  // The lookup gets the table's own cursor, which is why the row is saved above.
  presetVision(kFiducialCamera, "G1", &fidTypes.cursor());
}

void setSetupWindowShow(SetupWindowShow show) {
  setupWindowShow() = std::move(show);
}

void showSetupWindow(const std::string& caption, int page, bool showRef, bool showSetup,
                     bool showCapture) {
  if (const SetupWindowShow& show = setupWindowShow()) {
    show(caption, page, showRef, showSetup, showCapture);
  }
}

void componentSetup(const std::string& pkgType, const std::string& caption, int mode,
                    platform::dataset::Table* table) {
  TPkgAnalysis a;
  buildPkgAnalysis(pkgType, mode, a);
  vision::VPComponent(a.comp);
  setCurVision(a.vision);
  vision::TvpFormData* form = vision::vpForm();
  // Declared before VPDataSet binds the caller's table, so the form returns to its own table even
  // if the binding or the window throws.
  struct OwnTableAgain {
    vision::TvpFormData* form;
    ~OwnTableAgain() {
      if (form) form->bindDataSet(&form->fiducialTable());
    }
  } again{form};
  vision::LiveVideo(kComponentCamera);
  vision::VPDataSet(table);
  showSetupWindow(caption + "  " + pkgType, 3, false, true, true);
}

}  // namespace machine
