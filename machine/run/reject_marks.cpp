// The reject-mark check: before the passes each board image that carries a reject-mark row is
// looked at with the fiducial camera; an image whose mark is not found is marked done, so that
// nothing is glued or placed on it.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/data/settings.h"
#include "machine/run/assembly_table.h"
#include "machine/run/run_engine.h"
#include "platform/dbase/engine_services.h"
#include "vision/vision.h"

namespace machine {

namespace {
constexpr int kFiducialCamera = 0;

// The library's message for the reference file of the vision row in hand when there is none to
// load; empty when the file is there.
std::string missingReference() {
  try {
    const std::filesystem::path path = vision::referencePath(vision::getVpInterface()->curVision);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return {};
    return "Fiducial File not found.\n" + path.string();
  } catch (const vision::VisionError& e) {
    return e.what();
  }
}
}  // namespace

bool RunEngine::checkRejectMarks() {
  auto panels = platform::dbase::openDbaseTable("Work", "PANEL.DBF", "KEY", "");
  auto marks = platform::dbase::openDbaseTable("Work", "ASSEMBLY.DBF", "SKU_NBR", "");
  marks->setRange(marks->wholeKey(kRejectMark), marks->wholeKey(kRejectMark));
  marks->first();
  if (marks->eof()) return false;
  platform::dbase::Cursor& settings = t_.settings.cursor();
  if (!t_.settings.active()) t_.settings.open();
  const std::string settingsIndex = settings.activeIndex();
  settings.setIndex("ID");
  const bool haveOffset = settings.findKey(std::string("CAMOFF"));
  const double camX = haveOffset ? settings.getDouble("X") : 0;
  const double camY = haveOffset ? settings.getDouble("Y") : 0;
  settings.setIndex(settingsIndex);
  // Placing on boards that could not be checked would place on rejected boards: the run stops.
  if (!haveOffset) throw abortAssemblyError(kNoCameraOffset);

  MotionLayer& motion = ctx_.motion();
  // Every mark is looked at first, and the images marked only afterwards: when no image shows
  // its mark the operator is asked before anything is marked.
  struct Looked {
    uint32_t record;
    int64_t nbr;
    int64_t image;
    bool found;
  };
  std::vector<Looked> looked;
  for (; !marks->eof(); marks->next()) {
    if ((marks->getBool("PLACE") && marks->getBool("GLUE")) || marks->getBool("PLACED")) continue;
    const int64_t nbr = marks->getInt("NBR");
    const int64_t image = marks->getInt("OFFSET");
    if (!panels->findKey(double(nbr))) {
      throw abortAssemblyError(kNoPanelNumber + std::to_string(nbr));
    }
    t_.align.CoordArray();
    const PanelTransform t = panelTransformOf(
        {panels->getDouble("X1_GLOBAL"), panels->getDouble("Y1_GLOBAL"),
         panels->getDouble("X2_GLOBAL"), panels->getDouble("Y2_GLOBAL")},
        alignArray.designAngle);
    const Point m = toMachine(t, {marks->getDouble("X"), marks->getDouble("Y")});

    bool found = true;
    // Offline the camera does not look at the board: every image counts as good.
    if (!ctx_.offlineMode()) {
      motion.Move_XY(3000, m.x + camX, m.y + camY, 2.0);
      motion.delayMs(50);
      auto fid = platform::dbase::openDbaseTable("Work", "FIDTYPES.DBF", "OBJ_REF", "");
      if (fid->findKey(std::string("R1"))) {
        cycle_.presetCamera(kFiducialCamera, "R1", fid.get());
        // A mark that was never taught is the set-up's fault, not the board's: like a missing
        // row, it is told and the image stays good, rather than every image being passed over
        // in silence.
        if (const std::string missing = missingReference(); !missing.empty()) {
          ctx_.ui().showMessage(missing);
        } else {
          try {
            double x = m.x, y = m.y;
            vision::getCenter(x, y);
            vision::LiveVideo(kFiducialCamera);
          } catch (const vision::VisionError&) {
            found = false;
          }
        }
      } else {
        ctx_.ui().showMessage(kNoRejectionDefinition);
      }
      vision::LiveVideo(kFiducialCamera);
    }
    looked.push_back({marks->recordNumber(), nbr, image, found});
  }
  // Every image rejected is far more often a reference or a limit that does not fit this
  // board's marks than a board of bad images: the operator says which before any image is
  // passed over.
  const bool noneFound = !looked.empty() && std::none_of(looked.begin(), looked.end(),
                                                         [](const Looked& l) { return l.found; });
  if (noneFound &&
      ctx_.ui().messageBox(platform::hw::BoxKind::Warning, kNoRejectMarkFound, "",
                           platform::hw::Buttons::YesNo) != platform::hw::Answer::Yes) {
    pp_.abortRun = true;
    boardDone = false;
    throw abortAssemblyError(kNoRejectMarkAborted);
  }
  for (const Looked& l : looked) {
    if (!l.found) {
      auto rows = platform::dbase::openDbaseTable("Work", "ASSEMBLY.DBF", "NBR", "");
      rows->setRange(double(l.nbr), double(l.nbr));
      for (rows->first(); !rows->eof(); rows->next()) {
        if (rows->getInt("OFFSET") != l.image) continue;
        rows->edit();
        if (!rows->getBool("PLACE")) rows->setBool("PLACED", true);
        if (!rows->getBool("GLUED")) rows->setBool("GLUED", true);
        // Done with, but not finished: the image does not count towards the board total.
        rows->setString("FEEDER", kSkippedImage);
        rows->post();
      }
    }
    marks->gotoRecord(l.record);
    marks->edit();
    marks->setBool("PLACED", true);
    marks->post();
  }
  if (t_.assembly.active()) t_.assembly.refresh();
  if (pp_.assemblyTable && pp_.assemblyTable != &t_.assembly && pp_.assemblyTable->active()) {
    pp_.assemblyTable->refresh();
  }
  return false;
}

}  // namespace machine
