#include "machine/program/table_commands.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>

#include "machine/data/job_archive.h"
#include "machine/data/job_tables.h"
#include "machine/data/leftovers_and_indexes.h"
#include "machine/data/program_profile.h"
#include "machine/data/settings.h"
#include "machine/data/table_upgrades.h"
#include "machine/program/machine_context.h"
#include "platform/dataset/table_registry.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/field.h"
#include "vision/library.h"
#include "vision/vp_form_data.h"

namespace machine {

namespace fs = std::filesystem;
using platform::dataset::Table;
using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

bool jobSaved = true;

namespace {

bool managed(const Table& t) {
  return t.tag() == 0 || t.tag() == 2 || t.tag() == 9;
}
bool openedByWindow(const Table& t) {
  return t.tag() == 1 || t.tag() == 10;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// The engine's maintenance of one table component needs its file alone: the program's own other
// holders of it (windows' tables, the run's and the calibration's cursors, the vision library's
// table) let go for the work and take it up again afterwards. Only another program then stands
// in the way, and that is what the engine reports.
template <typename Work>
void aloneWith(Table& t, Work work) {
  const auto file = platform::dbase::Cursor({t.databaseName(), t.tableName()}).filePath();
  platform::dataset::withFilesFree({file}, work, &t);
}

// Puts the vision library's data set back open when the work leaves, also by an exception.
struct ReopenVisionDataSet {
  ~ReopenVisionDataSet() noexcept(false) {
    if (std::uncaught_exceptions() == 0) {
      reopenVisionDataSet();
      return;
    }
    try {
      reopenVisionDataSet();
    } catch (...) {
      // The command's own error is the one the operator hears of.
    }
  }
};

}  // namespace

// --- the vision library's data set ------------------------------------------------------------

void closeVisionDataSet() {
  vision::TvpFormData* form = vision::vpForm();
  if (form && form->fiducialTable().active()) form->fiducialTable().close();
}

void reopenVisionDataSet() {
  vision::TvpFormData* form = vision::vpForm();
  if (form && !form->fiducialTable().active()) form->fiducialTable().open();
}

// --- table commands by Tag -------------------------------------------------------------------

void openAllTables(platform::hw::UiServices& ui) {
  if (programProfile().olderTableCommands) {
    for (Table* t : platform::dataset::registeredTables()) {
      if (managed(*t)) {
        t->open();
      } else if (openedByWindow(*t)) {
        t->close();
      }
    }
    return;
  }
  for (Table* t : platform::dataset::registeredTables()) {
    if (managed(*t)) {
      try {
        t->open();
      } catch (...) {
        ui.showMessage("Can't Open " + t->databaseName() + " " + t->tableName() + "\n" +
                       t->ownerName() + "  " + t->name());
      }
    } else if (openedByWindow(*t)) {
      t->close();
    }
  }
  reopenVisionDataSet();
}

void closeAllTables() {
  closeVisionDataSet();
  for (Table* t : platform::dataset::registeredTables()) {
    if (t->active() && t->state() == platform::dataset::TableState::Browse) {
      try {
        t->flushToDisk();
      } catch (...) {
        // As with the engine's save call, the outcome is not consulted: the close follows.
      }
    }
    t->close();
  }
}

void reindexAllTables() {
  ReopenVisionDataSet reopen;
  closeAllTables();
  // Regenerating rebuilds only the tags a table still has: a production index that is missing or
  // damaged is first written again from the table's schema, for every table the program knows.
  restoreProductionIndexes();
  for (Table* t : platform::dataset::registeredTables()) {
    if (managed(*t)) {
      aloneWith(*t, [t] { t->regenIndexes(); });
      t->open();
    } else if (openedByWindow(*t)) {
      t->close();
    }
  }
}

void packAllTables(platform::hw::UiServices& ui) {
  const auto report = [&ui](const std::string& m) { ui.showMessage(m); };
  if (programProfile().olderTableCommands) {
    // Every cursor of the program is closed first, so each table can be had exclusively.
    closeAllTables();
    for (Table* t : platform::dataset::registeredTables()) {
      if (!managed(*t)) continue;
      int code = platform::dbase::kPackOk;
      try {
        aloneWith(*t, [&] { code = t->pack(report); });
      } catch (const platform::dbase::DbError& e) {
        ui.showMessage(e.what());  // held by another program: the others are still packed
        code = -1;
      }
      // Its errors end the command.
      if (code == platform::dbase::kPackOk) aloneWith(*t, [t] { t->regenIndexes(); });
      t->open();
    }
    return;
  }
  closeVisionDataSet();
  ReopenVisionDataSet reopen;
  for (Table* t : platform::dataset::registeredTables()) {
    if (managed(*t)) {
      const bool wasOpen = t->active();
      t->close();
      try {
        int code = platform::dbase::kPackOk;
        try {
          aloneWith(*t, [&] { code = t->pack(report); });
        } catch (const platform::dbase::DbError& e) {
          // Held by another program, so it cannot be had exclusively: said, and the other
          // tables are still packed. Its indexes stay as they are.
          ui.showMessage(e.what());
          code = -1;
        }
        if (code == platform::dbase::kPackOk) aloneWith(*t, [t] { t->regenIndexes(); });
      } catch (...) {
        if (wasOpen) t->open();
        throw;
      }
      if (wasOpen) t->open();
    } else if (openedByWindow(*t)) {
      t->close();
    }
  }
}

void commitTables() {
  for (Table* t : platform::dataset::registeredTables()) {
    if (managed(*t) && t->active() && t->state() == platform::dataset::TableState::Browse) {
      t->flushToDisk();
    }
  }
}

void emptyTable(Table& table) {
  table.close();
  aloneWith(table, [&table] { table.emptyTable(); });
  table.open();
}

void emptyWorkTables(platform::hw::UiServices& ui) {
  std::vector<Table*> work;
  for (Table* t : platform::dataset::registeredTables()) {
    if (upper(t->databaseName()) == "WORK") work.push_back(t);
  }
  // Every component of a file must let go of it before the file can be emptied.
  for (Table* t : work) t->close();
  for (Table* t : work) {
    if (t->tag() == 0) {
      try {
        aloneWith(*t, [t] { t->emptyTable(); });
      } catch (...) {
        ui.showMessage(t->ownerName() + "  " + t->databaseName() + "   " + t->name() + "   " +
                       t->tableName());
      }
    }
    if (t->tag() == 0 || t->tag() == 2) t->open();
  }
}

void buildAssemblySortKey(Table& assembly, Table& parts, Table& packages) {
  assembly.disableControls();
  try {
    assembly.first();
    assembly.setIndexName("");
    const int size = assembly.fieldByName("SKU_NBR").size();
    const SortKeyPartLookup lookup = [&](std::string_view part) -> std::optional<SortKeyPart> {
      auto pkg = parts.lookupValue("SKU_NBR", std::string(part), "PKG_TYPE");
      if (!pkg || !std::holds_alternative<std::string>(*pkg)) return std::nullopt;
      const std::string type = std::get<std::string>(*pkg);
      auto nozzle = packages.lookupValue("PKG_TYPE", type, "NOZZEL_TYP");
      auto thick = packages.lookupValue("PKG_TYPE", type, "PKG_THICK");
      if (!nozzle) return std::nullopt;
      SortKeyPart p;
      if (auto* s = std::get_if<std::string>(&*nozzle)) p.nozzle = *s;
      if (thick) {
        if (auto* d = std::get_if<double>(&*thick)) p.thickness = *d;
      }
      return p;
    };
    using SortKey = std::string (*)(double, double, std::string_view, std::string_view, int,
                                    const SortKeyPartLookup&);
    const SortKey build = programProfile().olderSortKey
                              ? &machine::buildAssemblySortKeyWithoutThickness
                              : static_cast<SortKey>(&machine::buildAssemblySortKey);
    for (assembly.first(); !assembly.eof(); assembly.next()) {
      const double x = assembly.fieldByName("X").asFloat();
      const double y = assembly.fieldByName("Y").asFloat();
      const std::string board = assembly.fieldByName("NBR").asString();
      const std::string part = assembly.fieldByName("SKU_NBR").asString();
      const std::string key = build(x, y, board, part, size, lookup);
      assembly.edit();
      assembly.fieldByName("KEY").setAsString(key);
      assembly.post();
    }
    assembly.first();
  } catch (...) {
    assembly.enableControls();
    throw;
  }
  assembly.enableControls();
}

// --- job files -------------------------------------------------------------------------------

JobCommands::JobCommands(MachineContext& context, Table& jobTable, JobWindow window)
    : ctx_(context), job_(jobTable), window_(std::move(window)) {}

fs::path JobCommands::resolveJobPath(const std::string& recorded) const {
  return ctx_.installation().jobArchive(recorded);
}

std::string JobCommands::recordedJobPath(const fs::path& archive) const {
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(archive), ec);
  std::string text = ctx_.installation().jobRecord(archive);
  size_t width = 40;
  if (job_.active()) {
    if (auto* f = job_.findField("JOB")) width = size_t(f->size());
  }
  // A cut path would make the next save write somewhere else.
  if (text.size() > width) {
    throw JobArchiveError("The job's path is longer than job.dbf keeps (" + std::to_string(width) +
                          " characters): " + full.string());
  }
  return text;
}

void JobCommands::ensureTwoJobRows() {
  if (!job_.active()) job_.open();
  while (job_.recordCount() < 2) {
    job_.append();
    job_.post();
  }
}

void JobCommands::setRecordedJob(const std::string& text) {
  ensureTwoJobRows();
  job_.first();
  job_.next();
  job_.edit();
  job_.fieldByName("JOB").setAsString(text);
  job_.post();
  job_.first();
}

std::string JobCommands::recordedJob() {
  ensureTwoJobRows();
  job_.first();
  job_.next();
  std::string text = job_.fieldByName("JOB").asString();
  job_.first();
  return text;
}

void JobCommands::extractInto(const fs::path& archive) {
  window_.setCaption(extractJob(archive, ctx_.installation().workFolder()));
}

void JobCommands::writeArchive(const fs::path& archive) {
  auto& ui = ctx_.ui();
  saveJobArchive(archive, ctx_.installation().workFolder(),
                 readWorkfileList(ctx_.installation().workfileCfg()),
                 [&ui](const std::string& m) { ui.showMessage(m); });
}

template <typename Work>
void JobCommands::busyThenReopen(Work work) {
  window_.setBusy(true);
  try {
    work();
  } catch (...) {
    openAllTables(ctx_.ui());
    window_.setBusy(false);
    throw;
  }
  openAllTables(ctx_.ui());
  window_.setBusy(false);
}

namespace {
// The save question before a job is replaced; false when the operator cancels.
bool askToSave(platform::hw::UiServices& ui, JobCommands& jobs) {
  if (jobSaved) return true;
  const Answer a = ui.messageBox(BoxKind::Warning, kSaveJobQuestion, "", Buttons::YesNoCancel);
  if (a == Answer::Cancel) return false;
  if (a == Answer::Yes) jobs.saveJob();
  return true;
}
}  // namespace

void JobCommands::newJob() {
  auto& ui = ctx_.ui();
  if (!askToSave(ui, *this)) return;
  fs::path archive;
  std::string recorded;
  for (;;) {
    auto name = ui.inputBox(kNewJobCaption, kNewJobPrompt, "");
    if (!name || name->empty()) return;
    // The typed name becomes a file of the jobs folder: it must not lead anywhere else.
    if (!platform::archive::isPlainFileName(*name + ".zip")) {
      ui.showMessage(kJobNameInvalid);
      continue;
    }
    archive = ctx_.installation().jobsFolder() / (*name + ".zip");
    std::error_code ec;
    if (fs::exists(archive, ec)) {
      ui.showMessage(kJobNameUsed);
      continue;
    }
    recorded = recordedJobPath(archive);
    break;
  }
  std::exception_ptr failure;
  window_.setBusy(true);
  try {
    emptyWorkTables(ui);
  } catch (...) {
    failure = std::current_exception();
  }
  window_.setBusy(false);
  openAllTables(ui);
  setRecordedJob(recorded);
  window_.setCaption(archive.string());
  if (failure) std::rethrow_exception(failure);
}

void JobCommands::openExistingJob() {
  auto& ui = ctx_.ui();
  if (!askToSave(ui, *this)) return;
  busyThenReopen([&] {
    closeAllTables();
    auto file = window_.chooseJobToOpen();
    if (!file) return;
    const std::string recorded = recordedJobPath(*file);
    extractInto(*file);
    // The older program takes a job's tables as they come.
    if (programProfile().upgradesOnJobOpen) {
      addAssemblyOffsetField();
      rebuildFeederIndexes();
      ensureRejectMarkRow();
    }
    openAllTables(ui);
    // An archive without entries leaves the job without a name.
    setRecordedJob(window_.caption().empty() ? std::string() : recorded);
  });
}

void JobCommands::saveJob() {
  commitTables();
  const std::string recorded = recordedJob();
  if (recorded.empty()) {
    if (ctx_.ui().messageBox(BoxKind::Information, kNoJobNameSaveQuestion, "", Buttons::YesNo) ==
        Answer::Yes) {
      saveJobAs();
    }
    return;
  }
  const fs::path archive = resolveJobPath(recorded);
  busyThenReopen([&] {
    closeAllTables();
    writeArchive(archive);
    window_.setCaption(archive.string());
    jobSaved = true;
  });
}

void JobCommands::saveJobAs() {
  commitTables();
  auto file = window_.chooseJobToSave();
  // The save dialog has no default extension, yet "Open Existing Job" lists only zip archives:
  // a job saved under a bare name could never be opened again.
  if (file && !file->has_extension()) *file += ".zip";
  busyThenReopen([&] {
    if (!file) return;
    const std::string recorded = recordedJobPath(*file);
    openAllTables(ctx_.ui());
    setRecordedJob(recorded);
    closeAllTables();
    writeArchive(*file);
    window_.setCaption(file->string());
    jobSaved = true;
  });
}

bool JobCommands::newFeederTable(Table& feeders) {
  if (ctx_.ui().messageBox(BoxKind::Confirmation, kNewFeederTableQuestion, "",
                           Buttons::YesCancel) != Answer::Yes) {
    return false;
  }
  emptyTable(feeders);
  return true;
}

namespace {
class JobRecordAdapter final : public JobRecordTable {
 public:
  explicit JobRecordAdapter(Table& t) : t_(t) {}
  int rowCount() override { return int(t_.recordCount()); }
  void appendRow() override {
    t_.append();
    t_.post();
  }
  std::string jobOfRow(int row) override {
    t_.first();
    t_.moveBy(row - 1);
    return t_.fieldByName("JOB").asString();
  }
  void first() override { t_.first(); }

 private:
  Table& t_;
};
}  // namespace

void JobCommands::checkJobRecord() {
  if (!job_.active()) job_.open();
  // Earlier installations recorded their own archives by full path, which a copy of the
  // installation would go on saving into; such a record becomes relative here.
  const std::string recorded = recordedJob();
  if (fs::path(recorded).is_absolute()) {
    const std::string relative = ctx_.installation().jobRecord(recorded);
    if (!fs::path(relative).is_absolute()) setRecordedJob(relative);
  }
  JobRecordAdapter table(job_);
  JobRecordActions actions;
  actions.setCaption = [this](const std::string& text) {
    window_.setCaption(resolveJobPath(text).string());
  };
  actions.askYesNo = [this](const std::string& text) {
    return ctx_.ui().messageBox(BoxKind::Information, text, "", Buttons::YesNo) == Answer::Yes;
  };
  actions.saveJobAs = [this] { saveJobAs(); };
  machine::checkJobRecord(table, actions);
}

void JobCommands::closeQuestion() {
  if (jobSaved) return;
  auto& ui = ctx_.ui();
  if (ui.messageBox(BoxKind::Warning, kSaveJobQuestion, "", Buttons::YesNo) == Answer::Yes) {
    saveJob();
    return;
  }
  fs::path saved = window_.caption();
  if (programProfile().captionFromJobName) {
    // That caption shows the job's name, not its archive: the archive is the one the job
    // record names, else a job never saved would be emptied instead of restored.
    const std::string recorded = recordedJob();
    saved = recorded.empty() ? fs::path() : resolveJobPath(recorded);
  }
  try {
    closeAllTables();
    std::error_code ec;
    if (!saved.empty() && fs::is_regular_file(saved, ec)) {
      extractJob(saved, ctx_.installation().workFolder());
    } else {
      emptyWorkTables(ui);
    }
  } catch (...) {
    openAllTables(ui);
    throw;
  }
  openAllTables(ui);
}

}  // namespace machine
