#include "machine/run/run_engine.h"

#include "machine/motion/motion.h"
#include "machine/run/assembly_table.h"
#include "machine/run/step_log.h"
#include "machine/run/system_values.h"
#include "machine/data/program_profile.h"
#include "machine/data/put_back_record.h"
#include "machine/data/settings.h"
#include "platform/dbase/engine_services.h"
#include "vision/vision.h"

namespace machine {

int32_t assemblyMode = 1;
bool boardDone = false;

namespace {

constexpr int kFiducialCamera = 0;
constexpr int kComponentCamera = 1;
constexpr int kNotPlacedPart = -100;

// The index of a table for the length of a scope.
class IndexScope {
 public:
  IndexScope(platform::dataset::Table& t, const std::string& index) : t_(t), before_(t.indexName()) {
    t_.setIndexName(index);
  }
  ~IndexScope() {
    try {
      if (t_.active()) t_.setIndexName(before_);
    } catch (...) {  // a destructor must not raise; the table keeps the index it has
    }
  }
  IndexScope(const IndexScope&) = delete;
  IndexScope& operator=(const IndexScope&) = delete;

 private:
  platform::dataset::Table& t_;
  std::string before_;
};

class ControlsOff {
 public:
  explicit ControlsOff(platform::dataset::Table& t) : t_(t) { t_.disableControls(); }
  ~ControlsOff() { t_.enableControls(); }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  platform::dataset::Table& t_;
};

}  // namespace

RunEngine::RunEngine(MachineContext& context, RunEngineTables tables, PlacementCycle& cycle,
                     RunOperator& op, Tpp& pp, Tassembly& as)
    : ctx_(context),
      t_(tables),
      cycle_(cycle),
      op_(op),
      pp_(pp),
      as_(as),
      glue_(context.motion(), context.ioCard(), pp, as,
            {tables.align, tables.parts, tables.packages, tables.glue}) {}

bool RunEngine::rowBool(const char* field) {
  return as_.scanTable->fieldByName(field).asBoolean();
}

void RunEngine::presetFiducialVision() {
  platform::dataset::Table& fid = t_.align.Table3;
  if (!fid.active()) fid.open();
  const auto here = fid.bookmark();
  cycle_.presetVision(kFiducialCamera, "G1", &fid.cursor());
  if (here.valid() && fid.bookmarkValid(here)) fid.gotoBookmark(here);
}

RunResults RunEngine::runAssembly(platform::dataset::Table& table) {
  forgetPanelTransform(as_);
  pp_.stepText.clear();
  if (!t_.align.translated()) throw abortAssemblyError(kTableNotTranslated);
  // A part that cannot go back anywhere here stays for the operator, who has been told.
  if (!putBackHeldPart()) throw abortAssemblyError("Assembly Aborted");
  pp_.assemblyTable = &table;
  t_.align.CoordArray();
  readBoardThickness(t_.align);
  ctx_.ioCard().setCamera(kFiducialCamera);
  ctx_.motion().delayMs(100);
  RunResults results{1, 1, 1};
  if (showProgress) showProgress({0, 0, 0});

  logStep("Before getGlobalFiducials");
  t_.align.open();
  t_.align.Table2.first();
  if (!t_.panels.active()) t_.panels.open();
  t_.panels.first();
  if (!ctx_.offlineMode()) {
    for (; !t_.panels.eof() && !pp_.abortRun; t_.panels.next()) {
      if (pp_.measureFiducials && pp_.fiducialOn && !t_.panels.fieldByName("DONE").asBoolean()) {
        measurePanelFiducials();
      }
      ctx_.ui().processMessages();
    }
    vision::LiveVideo(kFiducialCamera);
    t_.panels.first();
  }
  // The alignment window's panel rows were written through the main window's table.
  t_.align.Table2.refresh();
  logStep("After getGlobalFiducials");
  if (pp_.abortRun) return results;

  presetFiducialVision();
  as_.placedCount = 0;
  logStep("Before getSystemValues");
  if (!t_.settings.active()) t_.settings.open();
  {
    IndexScope byId(t_.settings, "ID");
    getSystemValues(t_.settings.cursor(), pp_, as_);
  }
  const uint32_t start = ctx_.clock().ticks();
  runStart_ = start;

  ControlsOff quiet(table);
  if (programProfile().rejectMarkCheck) checkRejectMarks();

  as_.scanTable = &table;
  as_.scanPass = 0;
  if (!t_.glue.active()) t_.glue.open();
  t_.glue.cancelRange();

  as_.recGlue = false;
  for (table.first(); !table.eof(); table.next()) {
    if (!table.fieldByName("GLUE").asBoolean()) {
      as_.recGlue = true;
      break;
    }
  }
  if (ctx_.machineOptions().hasGlue && as_.recGlue) {
    as_.scanPass = 0;
    cycle_.putAwayNozzle();
    IndexScope byBoard(table, "NBR");
    scanAssembly();
  }

  logStep("Before scanAssembly");
  as_.scanPass = 1;
  {
    const std::string index = assemblyMode == 1 ? "PLACEKEY" : assemblyMode == 2 ? "NBR" : table.indexName();
    IndexScope order(table, index);
    scanAssembly();
  }
  logStep("After scanAssembly");

  if (fillNotPlacedList(notPlaced_, pp_.demoMode) == 0) {
    boardDone = true;
    op_.notPlacedListChanged(notPlaced_);
  } else {
    boardDone = false;
    op_.showNotPlacedList(notPlaced_, true);
  }

  const double elapsed = double(ctx_.clock().ticks() - start) * 0.001;
  // A run that took no measurable time has no rate.
  results[0] = elapsed > 0 ? as_.placedCount / elapsed * 60 * 60 : 0.0;
  results[1] = as_.placedCount;
  results[2] = elapsed;
  return results;
}

RunResults RunEngine::runningFigures() const {
  const double elapsed = double(ctx_.clock().ticks() - runStart_) * 0.001;
  return {elapsed > 0 ? as_.placedCount / elapsed * 60 * 60 : 0.0, double(as_.placedCount), elapsed};
}

// --- the passes ----------------------------------------------------------------------------

void RunEngine::scanAssembly() {
  platform::dataset::Table& t = *as_.scanTable;
  if (as_.scanPass == 0 && prepareGluePrime()) positionGluePrime();
  cycle_.loadCalTargets();
  t.first();
  while (!t.eof() && !pp_.abortRun) {
    as_.recGlue = rowBool("GLUE");
    as_.recGlued = rowBool("GLUED");
    as_.recPlace = rowBool("PLACE");
    as_.recPlaced = rowBool("PLACED");
    // A skipped image's rows keep their mark through the passes.
    pp_.usedFeederStatus = skippedImageRow(t) ? kSkippedImage : "";
    pp_.usedFeederId = 0;
    if (scanRecord()) {
      t.edit();
      platform::dataset::Field& feeder = t.fieldByName("FEEDER");
      feeder.setAsString(pp_.usedFeederStatus.substr(0, size_t(std::max(0, feeder.size()))));
      t.fieldByName("CY2").setAsInteger(pp_.usedFeederId);
      t.post();
      t.next();
    }
    ctx_.ui().processMessages();
  }
}

bool RunEngine::scanRecord() {
  if (as_.scanPass == 1) {
    if (as_.recPlace || as_.recPlaced) return true;
    logStep("Before PlaceIt");
    const bool r = PlaceIt(*as_.scanTable, as_.placedCount);
    logStep("After PlaceIt");
    if (showProgress) showProgress(runningFigures());
    return r;
  }
  if (as_.scanPass == 0 && !as_.recGlue && !as_.recGlued) glue_.glueAssemblyRecord();
  return true;
}

bool RunEngine::prepareGluePrime() {
  platform::dataset::Table& t = *as_.scanTable;
  bool any = false;
  const auto here = t.bookmark();
  for (t.first(); !t.eof(); t.next()) {
    if (t.fieldByName("SKU_NBR").asString() != kGluePrime) continue;
    any = true;
    const bool first = t.fieldByName("OFFSET").asInteger() == 1 && t.fieldByName("NBR").asInteger() == 1;
    t.edit();
    t.fieldByName("PLACE").setAsBoolean(!first);
    t.fieldByName("GLUE").setAsBoolean(!first);
    t.fieldByName("PLACED").setAsBoolean(true);
    t.post();
  }
  if (here.valid() && t.bookmarkValid(here)) t.gotoBookmark(here);
  return any;
}

void RunEngine::positionGluePrime() {
  platform::dataset::Table& t = *as_.scanTable;
  IndexScope bySku(t, "SKU_NBR");
  if (!t.findKey(platform::dataset::KeyValue(std::string(kGluePrime)))) return;
  as_.recGlue = rowBool("GLUE");
  as_.recGlued = rowBool("GLUED");
  as_.recPlace = rowBool("PLACE");
  as_.recPlaced = rowBool("PLACED");
  pp_.usedFeederStatus.clear();
  pp_.usedFeederId = 0;
  scanRecord();
}

void RunEngine::stopHeadUp() {
  ctx_.motion().stopAllAxes();
  ctx_.motion().moveZTo(0);
}

bool RunEngine::PlaceIt(platform::dataset::Table& record, int32_t& placedCount) {
  if (!assemblyRecordToMachine(record)) return true;
  return placeHandled(record, placedCount, false);
}

bool RunEngine::PlaceItSingle(platform::dataset::Table& placeTable, int32_t& counter) {
  if (!placeRowToMachine(placeTable)) return true;
  return placeHandled(placeTable, counter, true);
}

bool RunEngine::placeHandled(platform::dataset::Table& record, int32_t& placedCount, bool single) {
  IoCard& card = ctx_.ioCard();
  try {
    // What the run shows as placed are the rows whose part came down, not those refused or
    // skipped on the way.
    if (cycle_.placePart(record) != kNotPlacedPart && record.fieldByName("PLACED").asBoolean())
      ++placedCount;
  } catch (const GetPartError& e) {
    card.setRedGreenLight(false);
    card.setYellowLight(false);
    switch (op_.feederError(e.what())) {
      case FeederErrorChoice::FixFeeder: {
        if (!t_.feeders.active()) t_.feeders.open();
        IndexScope byId(t_.feeders, "IDFEED");
        op_.showFeederSystem(pp_.partNumber);
        return false;
      }
      case FeederErrorChoice::Abort:
        // A test placement leaves the run's state alone.
        if (!single) {
          pp_.abortRun = true;
          boardDone = false;
        }
        throw abortAssemblyError(std::string(kFeederFailure) + e.what());
      case FeederErrorChoice::Skip:
        break;
    }
  } catch (const DoorError&) {
    const bool goOn = doorAnswered(single);
    const bool holding = partHeld();
    // A part left on the nozzle would be dropped wherever the head stands when the vacuum goes
    // off, so it goes back; with the door still open it cannot, and stays held for the end of
    // the run to tell.
    if (!goOn) {
      stopHeadUp();
      if (holding && card.doorClosed() != 0) cycle_.putBackPart();
      throw abortAssemblyError(kDoorOpenAborted);
    }
    // The part picked before the door opened is not carried into the next placement.
    if (holding) cycle_.putBackPart();
  }
  return true;
}

bool RunEngine::doorAnswered(bool single) {
  IoCard& card = ctx_.ioCard();
  if (!single) stopHeadUp();
  card.setRedGreenLight(false);
  card.setYellowLight(false);
  const auto answer = ctx_.ui().messageBox(platform::hw::BoxKind::Warning,
                                           single ? kDoorOpenSingleQuestion : kDoorOpenQuestion,
                                           "", platform::hw::Buttons::YesNo);
  if (answer != platform::hw::Answer::Yes) return false;
  card.setRedGreenLight(true);
  card.setYellowLight(false);
  return true;
}

bool RunEngine::partHeld() {
  return !pp_.demoMode && !ctx_.offlineMode() && ctx_.ioCard().vacuum1IsOn() != 0 &&
         cycle_.partOnNozzle();
}

bool RunEngine::heldPartGoesBack() {
  return cycle_.fitPutBack();
}

bool RunEngine::putBackHeldPart() {
  settleStoppedStroke();
  if (pp_.demoMode || ctx_.offlineMode() || ctx_.ioCard().vacuum1IsOn() == 0) return true;
  // Taken off by hand: nothing to put back, and the vacuum is not left on for the next pick.
  if (!cycle_.partOnNozzle()) {
    ctx_.ioCard().setVacuum1(false);
    return true;
  }
  // Held with no record of where it goes (taken up by hand), or with a record that is not this
  // installation's: into the trash, as the run would, when there is one to reach.
  if (!cycle_.fitPutBack()) {
    ctx_.ui().showMessage(heldPartByHandText(pp_));
    return false;
  }
  ctx_.ui().showMessage(heldPartPutBackText(pp_));
  cycle_.putBackPart();
  if (partHeld()) throw abortAssemblyError(std::string("Assembly Aborted\n") + kPartStillHeld);
  return true;
}

void RunEngine::settleStoppedStroke() {
  if (pp_.demoMode || ctx_.offlineMode() || (!pp_.placing && pp_.uncountedFeeder == 0)) return;
  const bool held = partHeld();
  std::string told;
  if (held && pp_.uncountedFeeder != 0) {
    auto rows = platform::dbase::openDbaseTable("WORK", "FEEDER2.DBF", "IDFEED", "");
    // Counted already when its count is no longer the one before the pick.
    if (rows->findKey(double(pp_.uncountedFeeder)) &&
        rows->getDouble("COUNT") == pp_.uncountedCount) {
      const double count = pp_.uncountedCount - 1;
      rows->edit();
      rows->setDouble("COUNT", count);
      if (count < 1) rows->setString("STAT", "N");
      rows->post();
    }
  }
  if (!held && pp_.placing) {
    auto rows = platform::dbase::openDbaseTable("WORK", "ASSEMBLY.DBF", "", "");
    for (rows->first(); !rows->eof(); rows->next()) {
      if (rowText(*rows, "KEY") != pp_.placingKey || rowText(*rows, "NBR") != pp_.placingPanel ||
          rowText(*rows, "OFFSET") != pp_.placingImage)
        continue;
      rows->edit();
      rows->setBool("PLACED", true);
      rows->post();
      break;
    }
    if (t_.assembly.active()) t_.assembly.refresh();
    told = "Part " + pp_.placingWhat + " of panel " + pp_.placingPanel + ", image " +
           pp_.placingImage +
           " was being put down when the program stopped: it is marked placed. Look at it on "
           "the board.";
  }
  // Settled: the record keeps only what is still held.
  pp_.placing = false;
  pp_.uncountedFeeder = 0;
  try {
    writePutBackRecord(putBackRecordFile(ctx_.installation().systemFolder()), pp_);
  } catch (const std::exception&) {
    // This program knows it is settled; a later one would settle it again, to the same end.
  }
  if (!told.empty()) ctx_.ui().showMessage(told);
}

// --- placement point -----------------------------------------------------------------------

bool RunEngine::assemblyRecordToMachine(platform::dataset::Table& r) {
  const double x = r.fieldByName("X").asFloat();
  const double y = r.fieldByName("Y").asFloat();
  const double cx = r.fieldByName("CX1").asFloat();
  const double cy = r.fieldByName("CY1").asFloat();
  const bool local = r.fieldByName("FIDUCIAL").asBoolean();
  pp_.partNumber = r.fieldByName("SKU_NBR").asString();
  pp_.placeAngle = r.fieldByName("THETA").asFloat();
  const int32_t key = int32_t(r.fieldByName("NBR").asInteger());
  if (!transformForPanel(t_.align, pp_, as_, key)) return false;
  pp_.placeX = pp_.panelX0 + x * pp_.panelCos + y * pp_.panelSin;
  pp_.placeY = pp_.panelY0 - x * pp_.panelSin + y * pp_.panelCos;
  // Offline the camera sees nothing of the board.
  if (local && !ctx_.offlineMode()) {
    const bool skippedBefore = r.fieldByName("PLACED").asBoolean();
    localFiducialCorrection(cx, cy);
    // A failed local fiducial in "Skip the Board" mode skips this record's panel, this record too.
    if (!skippedBefore && r.fieldByName("PLACED").asBoolean()) return false;
  }
  return true;
}

bool RunEngine::placeRowToMachine(platform::dataset::Table& r) {
  const Point step = offsetStep(t_.align);
  const double x = r.fieldByName("X").asFloat() + step.x;
  const double y = r.fieldByName("Y").asFloat() + step.y;
  const double cx = r.fieldByName("CX1").asFloat() + step.x;
  const double cy = r.fieldByName("CY1").asFloat() + step.y;
  const bool local = r.fieldByName("FIDUCIAL").asBoolean();
  pp_.partNumber = r.fieldByName("SKU_NBR").asString();
  pp_.placeAngle = r.fieldByName("THETA").asFloat();
  platform::dataset::Table& panels = t_.align.Table2;
  if (!panels.active()) panels.open();
  pp_.panelKey = int32_t(panels.fieldByName("KEY").asInteger());
  // The next run record computes its own transform again.
  forgetPanelTransform(as_);
  if (!panelTransform(t_.align, pp_)) return false;
  pp_.placeX = pp_.panelX0 + x * pp_.panelCos + y * pp_.panelSin;
  pp_.placeY = pp_.panelY0 - x * pp_.panelSin + y * pp_.panelCos;
  if (local && !ctx_.offlineMode()) localFiducialCorrection(cx, cy);
  return true;
}

void RunEngine::localFiducialCorrection(double cx, double cy) {
  const double ex = pp_.panelX0 + cx * pp_.panelCos + cy * pp_.panelSin;
  const double ey = pp_.panelY0 - cx * pp_.panelSin + cy * pp_.panelCos;
  ctx_.ioCard().setCamera(kFiducialCamera);
  ctx_.motion().delayMs(100);
  double mx = ex, my = ey;
  const double placeX = pp_.placeX, placeY = pp_.placeY;
  if (measureFiducial(mx, my, "C", t_.align.Table3, pp_.panelKey)) {
    pp_.placeX = placeX + mx - ex;
    pp_.placeY = placeY + my - ey;
  }
  ctx_.ioCard().setCamera(kComponentCamera);
  ctx_.motion().delayMs(100);
}

void RunEngine::endOfRun() {
  // A part still on the nozzle (a placement stopped before its release) would drop wherever
  // the head stands once the vacuum goes: it goes back first. When the machine cannot move,
  // the put-back raises and the part stays held for the operator to take off.
  IoCard& card = ctx_.ioCard();
  // One with no place here to go to stays held for the operator too, not dropped where the
  // head stands.
  const bool stays = partHeld() && cycle_.putBackPart() != 0 && partHeld();
  if (!stays) card.setVacuum1(false);
  ctx_.motion().moveZTo(0);
  cycle_.moveToPark();
  if (!t_.align.Table3.active()) t_.align.Table3.open();
  cycle_.presetVision(kFiducialCamera, "G1", &t_.align.Table3.cursor());
}

bool RunEngine::finishRun() {
  for (;;) {
    try {
      endOfRun();
      return true;
    } catch (const DoorError&) {
      if (!doorAnswered(false)) {
        pp_.abortRun = true;
        return false;
      }
    }
  }
}

}  // namespace machine
