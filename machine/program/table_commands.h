#pragma once
// The commands that work on every table component of the program at once, by the Tag each
// component carries (0, 2, 9 managed; 1 and 10 opened by their windows when needed; others left
// alone), and the job commands of the main window that save and open the work tables as one
// archive. They walk the table registry in creation order.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/dataset/table.h"
#include "platform/hw/ui_services.h"

namespace machine {

class MachineContext;

// True at start-up and after a save; False once an editor of the job hub has closed.
extern bool jobSaved;

inline constexpr const char* kSaveJobQuestion = "Do you want to save current job?";
inline constexpr const char* kNewJobCaption = "Open New Job";
inline constexpr const char* kNewJobPrompt = "Please Enter a file name (without extension):";
inline constexpr const char* kJobNameUsed =
    "The file name is already used, please enter a different name";
inline constexpr const char* kJobNameInvalid =
    "The file name is not valid, please enter a name without folders";
inline constexpr const char* kNoJobNameSaveQuestion =
    "Warning: the file name is not availible for data files, Do you want save the default data?";
inline constexpr const char* kNewFeederTableQuestion =
    "Are you Sure you want to delete ALL existing feeder data ?";

// --- table commands by Tag -----------------------------------------------------------------

// Opens the managed tables and closes those their windows open; a table that cannot be opened
// is reported ("Can't Open " + alias + " " + table + "\n" + window + "  " + component) and the
// walk goes on.
void openAllTables(platform::hw::UiServices& ui);
// Writes every table's data to disk and closes it, whatever its Tag.
void closeAllTables();
// "Index": every production index that is missing or damaged is written again from the table
// schemas; then every managed table has its indexes regenerated and is opened; engine errors end
// the command.
void reindexAllTables();
// "Pack and Index": every managed table is packed (the engine's message for a failure code)
// and re-indexed, then left open or closed as it was. A table that cannot be packed (held by
// another program) is reported and left as it is; the walk goes on.
void packAllTables(platform::hw::UiServices& ui);
// The vision library's set-up window keeps a table of its own open: closed before the table
// commands work on every file, and opened again afterwards.
void closeVisionDataSet();
void reopenVisionDataSet();
// Writes the managed tables' data to disk (before a save and before a run).
void commitTables();
// Removes every row of one table and opens it.
void emptyTable(platform::dataset::Table& table);
// A new job: every table of alias "work" is closed; those with Tag 0 lose their rows and are
// opened again with those of Tag 2. A table that cannot be emptied is reported and the walk
// goes on.
void emptyWorkTables(platform::hw::UiServices& ui);

// KEY of every row of the assembly table, so that sorting by it groups the placements by
// nozzle, package thickness, part number, distance from the origin and board. Parts and their
// packages are looked up in `parts` (SKULIB.DBF) and `packages` (CMPLIB.DBF) without moving them.
// The assembly table is left without an index, on its first row.
void buildAssemblySortKey(platform::dataset::Table& assembly, platform::dataset::Table& parts,
                          platform::dataset::Table& packages);

// --- job files -----------------------------------------------------------------------------

// What the job commands need of the main window.
struct JobWindow {
  std::function<std::string()> caption;
  std::function<void(const std::string&)> setCaption;
  // The open dialog ("Assembly Files|*.ZIP") and the save dialog, both starting in the jobs
  // folder; nothing when the operator cancels.
  std::function<std::optional<std::filesystem::path>()> chooseJobToOpen;
  std::function<std::optional<std::filesystem::path>()> chooseJobToSave;
  // The hourglass cursor on (true) and back to the previous one (false).
  std::function<void(bool)> setBusy;
};

class JobCommands {
 public:
  // `jobTable` is the customer information table (job.dbf): row 1 the customer, row 2 the job's
  // archive.
  JobCommands(MachineContext& context, platform::dataset::Table& jobTable, JobWindow window);

  void newJob();           // "&New Job"
  void openExistingJob();  // "&Open Existing Job"
  void saveJob();          // "&Save Job"
  void saveJobAs();        // "Save Job &As"
  // "New &Feeder Table" on the feeder set-up window's table; true when it was emptied.
  bool newFeederTable(platform::dataset::Table& feeders);
  // The first activation's check of job.dbf's two rows.
  void checkJobRecord();
  // Closing the main window: the save question while the job is not saved; No puts the work
  // tables back to the saved job (or empties them when its archive is gone).
  void closeQuestion();

  // The archive a job record names: a bare name lies in the installation's jobs folder.
  std::filesystem::path resolveJobPath(const std::string& recorded) const;
  // The text job.dbf keeps for an archive: its name alone when it lies in the jobs folder.
  // Throws JobArchiveError when the text does not fit the JOB column.
  std::string recordedJobPath(const std::filesystem::path& archive) const;

 private:
  void ensureTwoJobRows();
  void setRecordedJob(const std::string& text);
  std::string recordedJob();
  void extractInto(const std::filesystem::path& archive);
  void writeArchive(const std::filesystem::path& archive);
  // Runs `work` with the hourglass, then always opens the tables and restores the cursor.
  template <typename Work>
  void busyThenReopen(Work work);

  MachineContext& ctx_;
  platform::dataset::Table& job_;
  JobWindow window_;
};

}  // namespace machine
