#pragma once
// The machine program's side of the vision library: loading a vision row into the library's
// current set-up and switching camera and live video (on the vision link's camera presets),
// the component record of a package for the lead-row and body-outline analyses, and two small
// measuring wrappers. Every other unit uses these instead of setting up the library itself.
// The library's exceptions reach the caller.

#include <array>
#include <functional>
#include <string>

#include "machine/data/run_state.h"
#include "machine/data/settings.h"
#include "machine/vision_link/camera_preset.h"
#include "platform/dataset/table.h"
#include "platform/dbase/table.h"
#include "vision/vp_interface.h"

namespace machine {

// Row objRef of `table` loaded as loadVisionRow does, then live video on `camera`.
void presetVision(int camera, const std::string& objRef, platform::dbase::Cursor* table);
void liveVideoOn(int camera);
// pos moves by the target's offset from the image centre (inches); offset := that move.
void getCenterOffset(std::array<double, 2>& pos, std::array<double, 2>& offset);

// One package's analysis set-up: its VISION.DBF row and its component record.
struct TPkgAnalysis {
  Tvision vision;
  vision::TcompParm comp;
};

// Lead counts and pitches of sides 1 top, 2 right, 3 bottom, 4 left from the first four lead
// rows (ROW 0 and 1 both side 1; other ROW values ignored; a later row for a side wins). A
// row without leads (and so an unused entry) describes no side.
void leadRowsFromLeads(const TdbLeadRows& leads, vision::TleadRows& rows);
// The package's rows of the "SYSTEM" CMPLIB.DBF, RLEADS.DBF and VISION.DBF into a: lead rows,
// length, width, the placement angle in hand, the component camera's scale, debug flag := mode.
void buildPkgAnalysis(const std::string& pkgType, int mode, TPkgAnalysis& a);

// The job's fiducial table (FIDTYPES.DBF of the alignment window): its row "G1" preset on the
// fiducial camera with live video; the table comes back to the row it was on.
void presetFiducialVision(platform::dataset::Table& fidTypes);

// Shows the library's set-up window modally with a caption, a page and the pages shown; the
// program installs the window's own routine once the window exists.
using SetupWindowShow = std::function<void(const std::string& caption, int page, bool showRef,
                                           bool showSetup, bool showCapture)>;
void setSetupWindowShow(SetupWindowShow show);
// The installed set-up window shown; nothing while none is installed.
void showSetupWindow(const std::string& caption, int page, bool showRef, bool showSetup,
                     bool showCapture);
// The set-up window on a package: its component record and vision row loaded, the capture page
// with live video of the component camera, DataSource1 on the caller's VISION.DBF table while it
// is shown, then back on the library's own fiducial table (also when an error passes). Nothing
// is shown while no window is installed.
void componentSetup(const std::string& pkgType, const std::string& caption, int mode,
                    platform::dataset::Table* table);

}  // namespace machine
