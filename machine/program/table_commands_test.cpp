/*
 * Runs the table commands and the job commands against real dBase and zip files in a newly made
 * installation. Each test queues the operator's answers on a scripted operator, calls a command,
 * and then checks the windows' tables, the files on disk, the caption and whether the script was
 * used up. The tests share process-wide state: jobSaved, the folder aliases and the registry of
 * tables. The fixture therefore sets jobSaved and opens the tables at the start, and closes them
 * at the end.
 */
#include "machine/program/table_commands.h"

#include "machine/data/program_profile.h"

#include <gtest/gtest.h>

#include <zip.h>
#include "platform/dbase/engine_services.h"
#include "platform/dbase/other_program_test.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/job_archive.h"
#include "machine/program/machine_context.h"
#include "machine/program/startup.h"
#include "platform/archive/archive.h"
#include "platform/hw/scripted_operator.h"
#include "vision/library.h"
#include "vision/vp_form_data.h"

namespace machine {
namespace {

namespace fs = std::filesystem;
using platform::dataset::Table;
using platform::hw::Answer;

using platform::dbase::testing::OtherProgramHolds;

// A new installation with the windows' tables and the job commands over a scripted operator.
class JobFixture : public ::testing::Test {
 protected:
  JobFixture()
      : ctx(inst.installation(), offline(), {&op, &clock, nullptr}),
        jobs(ctx, data.customerInfo.Table1, window()) {
    jobSaved = true;
    data.main.openCreationTables();
    data.systemSettings.open();
    data.customerInfo.onCreate();
    // Comes last because it also closes: Table8, opened by openCreationTables, must be closed
    // again before a test looks at it.
    openAllTables(op);
  }
  // The destructor body runs before the members go, so the files are released while the
  // installation folder and the tables still exist.
  ~JobFixture() override { closeAllTables(); }

  static MachineConfig offline() {
    MachineConfig c;
    c.offlineMode = true;
    return c;
  }
  // The lambdas capture only this, because the window is built before caption, toOpen, toSave and
  // busy are constructed. An empty toOpen or toSave stands for an operator who cancels the dialog.
  JobWindow window() {
    JobWindow w;
    w.caption = [this] { return caption; };
    w.setCaption = [this](const std::string& c) { caption = c; };
    w.chooseJobToOpen = [this] { return toOpen; };
    w.chooseJobToSave = [this] { return toSave; };
    w.setBusy = [this](bool on) { busy += on ? 1 : -1; };
    return w;
  }

  // The assembly rows as (part, x) pairs in record order.
  std::vector<std::pair<std::string, double>> assemblyRows() {
    std::vector<std::pair<std::string, double>> rows;
    // A cursor of its own reads the rows, so the result does not depend on whether Table4 is open
    // or where it stands, and Table4 is not moved.
    auto t = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
    for (; !t->eof(); t->next()) rows.emplace_back(t->getString("SKU_NBR"), t->getDouble("X"));
    return rows;
  }
  // Table4 must be open. The row is written by post; KEY and the other columns are not set here.
  void addAssemblyRow(const std::string& part, double x, double y, int board) {
    Table& a = data.main.Table4;
    a.append();
    a.fieldByName("SKU_NBR").setAsString(part);
    a.fieldByName("X").setAsFloat(x);
    a.fieldByName("Y").setAsFloat(y);
    a.fieldByName("NBR").setAsInteger(board);
    a.post();
  }

  // The declaration order is the construction order and must stay: ctx takes the addresses of op
  // and clock, and jobs takes ctx and a table inside data.
  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  MachineContext ctx;
  ProgramData data;
  JobCommands jobs;
  std::string caption = kMainWindowCaption;
  std::optional<fs::path> toOpen, toSave;
  // Counts the hourglass: each switch-on adds 1 and each switch-off takes 1 away. Zero after a
  // command, even one that threw, means that the cursor was restored.
  int busy = 0;
};

TEST_F(JobFixture, OpenAllTablesFollowsTheTags) {
  EXPECT_TRUE(data.main.Table1.active());
  EXPECT_TRUE(data.main.Table4.active());   // Tag 0
  EXPECT_FALSE(data.main.Table6.active());  // Tag 1: its window opens it
  EXPECT_FALSE(data.main.Table8.active());  // Tag 10, though opened at creation
  Table untouched("FormX", "Table3");
  untouched.setDatabaseName("work");
  untouched.setTableName("PLACE.DBF");
  // 7 is none of the tags the commands manage. The table opened here by hand must stay open
  // through openAllTables, be closed by closeAllTables, and stay closed after reindexAllTables.
  untouched.setTag(7);
  untouched.open();
  {
    // Lives only in this block, so the later commands do not meet a table without a file. Its Tag
    // 2 is managed, which is why opening it is attempted and the failure reported.
    Table missing("FormX", "Table9");
    missing.setDatabaseName("work");
    missing.setTableName("NOSUCH.DBF");
    missing.setTag(2);
    op.expect("Can't Open work NOSUCH.DBF\nFormX  Table9");
    openAllTables(op);
    EXPECT_TRUE(op.satisfied());
  }
  EXPECT_TRUE(untouched.active());
  EXPECT_TRUE(data.main.Table3.active());  // the walk went on after the failure
  closeAllTables();
  for (Table* t : {&data.main.Table1, &data.main.Table4, &untouched}) EXPECT_FALSE(t->active());
  reindexAllTables();
  EXPECT_TRUE(data.main.Table1.active());
  EXPECT_FALSE(untouched.active());
}

// Covers both ways an index can be lost: one file is overwritten with 2048 bytes that are no
// index, the other is deleted. The tables are closed first so that no open table is using the
// files being spoiled.
TEST_F(JobFixture, IndexWritesADamagedProductionIndexAgainFromTheSchema) {
  closeAllTables();
  std::ofstream(inst.system() / "CMPLIB.MDX", std::ios::binary | std::ios::trunc)
      << std::string(2048, '\x5A');
  fs::remove(inst.work() / "PLACE.MDX");
  reindexAllTables();
  EXPECT_TRUE(data.main.Table1.active());
  // The lookup goes through the key, so it succeeds only when the index was filled from the rows
  // and not merely created.
  EXPECT_TRUE(data.main.Table1.findKey(std::string("0805")));
  EXPECT_EQ(platform::dbase::readProductionIndex(inst.system() / "CMPLIB.DBF").problem, "");
  auto place = platform::dbase::openDbaseTable("work", "PLACE.DBF", "PLACEKEY", "");
  // The index file was deleted, so all three indexes must come from the schema, not just the
  // PLACEKEY asked for here.
  EXPECT_EQ(place->indexes().size(), 3u);
}

TEST_F(JobFixture, PackKeepsOpenAndClosedAsTheyWere) {
  // One table goes into the pack closed and another open, so both outcomes can be checked
  // afterwards.
  data.main.Table3.close();
  ASSERT_TRUE(data.main.Table1.findKey(std::string("0805")));
  // In a dBase file, deleting only marks the row; it leaves the file when the table is packed.
  data.main.Table1.deleteRecord();
  packAllTables(op);
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(data.main.Table1.active());
  EXPECT_FALSE(data.main.Table3.active());
  EXPECT_FALSE(data.main.Table1.findKey(std::string("0805")));
}

TEST_F(JobFixture, PackGoesOnPastATableAnotherProgramHolds) {
  // The package library is held open by another program, so it cannot be had exclusively.
  OtherProgramHolds holder(inst.system() / "CMPLIB.DBF");
  // Without the other program's hold the pack would simply succeed and the test would show
  // nothing, so it stops here if the hold failed.
  ASSERT_TRUE(holder.ready());
  addAssemblyRow("R1", 1, 1, 1);
  addAssemblyRow("R2", 2, 2, 1);
  data.main.Table4.first();
  data.main.Table4.deleteRecord();
  op.expectPrefix("Table CMPLIB.DBF");
  packAllTables(op);
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(data.main.Table1.active());
  // Two rows were added and one was deleted. The file holds 2 physical rows until it is packed, so
  // a count of 1 shows that ASSEMBLY.DBF was packed although CMPLIB.DBF was refused.
  EXPECT_EQ(platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "")->physicalCount(), 1u);
}

// The program's own units keep cursors of their own beside the windows' tables (the run's pick
// cycle, the calibration): Index and Pack and Index take the files from them for the work, say
// nothing, and give them back.
TEST_F(JobFixture, IndexAndPackTakeTablesFromTheProgramsOwnCursors) {
  auto packages = platform::dbase::openDbaseTable("SYSTEM", "CMPLIB.DBF", "CMPTYPE", "");
  auto parts = platform::dbase::openDbaseTable("SYSTEM", "SKULIB.DBF", "", "");
  ASSERT_TRUE(data.main.Table1.findKey(std::string("0805")));
  data.main.Table1.deleteRecord();
  // Taken after the delete but before the pack, when the marked row still counts. The later before
  // - 1 is that row leaving the file, seen through a cursor that was open all along.
  const uint32_t before = packages->physicalCount();
  reindexAllTables();
  packAllTables(op);
  EXPECT_TRUE(op.satisfied()) << ::testing::PrintToString(op.transcript());
  ASSERT_TRUE(packages->isOpen());
  EXPECT_TRUE(parts->isOpen());
  EXPECT_EQ(packages->physicalCount(), before - 1);
  // The cursor must come back on the index it was opened with, or its owner's next findKey would
  // search by another order.
  EXPECT_EQ(packages->activeIndex(), "CMPTYPE");
  EXPECT_FALSE(packages->findKey(std::string("0805")));
}

TEST_F(JobFixture, TableCommandsLetGoOfTheVisionWindowsTable) {
  // A program table on the file the vision library's set-up window keeps open.
  Table fiducials("FormX", "Table1");
  fiducials.setDatabaseName("SYSTEM");
  fiducials.setTableName("FIDTYPES.DBF");
  // Tag 0 makes this a managed table, so the pack needs FIDTYPES.DBF for itself while the vision
  // window also has it open.
  fiducials.setTag(0);
  visionStartUp(ctx);
  // A failed ASSERT returns from the test at once. This local object still shuts the vision
  // library down then, and does so before fiducials is destroyed.
  struct ShutDown {
    ~ShutDown() { visionShutDown(); }
  } shutDown;
  ASSERT_NE(vision::vpForm(), nullptr);
  ASSERT_TRUE(vision::vpForm()->fiducialTable().active());
  packAllTables(op);
  EXPECT_TRUE(op.satisfied());
  EXPECT_TRUE(vision::vpForm()->fiducialTable().active());
  closeAllTables();
  EXPECT_FALSE(vision::vpForm()->fiducialTable().active());
  openAllTables(op);
  EXPECT_TRUE(vision::vpForm()->fiducialTable().active());
}

TEST_F(JobFixture, AWorkTableThatCannotBeEmptiedIsNamedAndTheWalkGoesOn) {
  addAssemblyRow("R10K", 1, 1, 1);
  Table place("FormX", "Table9");
  place.setDatabaseName("work");
  place.setTableName("PLACE.DBF");
  place.setTag(0);
  // Another program using the file keeps it from being emptied, not from being opened.
  OtherProgramHolds holder(inst.work() / "PLACE.DBF");
  ASSERT_TRUE(holder.ready());
  op.expect("FormX  work   Table9   PLACE.DBF");
  emptyWorkTables(op);
  EXPECT_TRUE(op.satisfied());
  // The refused table is opened all the same, and the assembly table is emptied and open again, so
  // one refusal does not stop the rest.
  EXPECT_TRUE(place.active());
  EXPECT_TRUE(assemblyRows().empty());
  EXPECT_TRUE(data.main.Table4.active());
}

TEST_F(JobFixture, JobRoundTrip) {
  op.expectInput(kNewJobPrompt, "rt1");
  jobs.newJob();
  const fs::path rt1 = inst.installation().jobsFolder() / "rt1.zip";
  EXPECT_EQ(caption, rt1.string());
  EXPECT_TRUE(assemblyRows().empty());
  EXPECT_EQ(busy, 0);

  addAssemblyRow("R10K", 1.5, 2, 1);
  addAssemblyRow("U358", 3, 4, 2);
  // Kept from before the save, to compare with what the archive gives back after another job has
  // emptied the tables.
  const auto saved = assemblyRows();
  jobs.saveJob();
  EXPECT_TRUE(jobSaved);
  ASSERT_TRUE(fs::exists(rt1));

  // The archive holds exactly the listed work files, and an outside tool accepts it.
  std::vector<std::string> names;
  for (const auto& e : platform::archive::listEntries(rt1)) names.push_back(e.name);
  auto listed = readWorkfileList(inst.installation().workfileCfg());
  // Both lists are sorted because only the set of names matters, not the order of the entries in
  // the archive.
  std::sort(names.begin(), names.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(names, listed);
  // unzip -t reads every entry and checks its checksum without extracting. The test needs that
  // tool on the path; if it is absent, the shell's status is not 0. The quotes keep a path with
  // spaces in one piece.
  const std::string check = "unzip -tq '" + rt1.string() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0);

  // A used name is refused and asked again; Cancel ends without change.
  op.expectInput(kNewJobPrompt, "rt1");
  op.expect(kJobNameUsed);
  op.expectInput(kNewJobPrompt, "../outside");
  op.expect(kJobNameInvalid);
  op.expect(platform::hw::ScriptedOperator::Step{.text = kNewJobPrompt, .cancelInput = true});
  jobs.newJob();
  EXPECT_EQ(assemblyRows(), saved);

  // A second job empties the work tables, so the rows found after rt1 is opened can only have come
  // from its archive.
  op.expectInput(kNewJobPrompt, "rt2");
  jobs.newJob();
  EXPECT_TRUE(assemblyRows().empty());

  toOpen = rt1;
  jobs.openExistingJob();
  EXPECT_EQ(assemblyRows(), saved);
  EXPECT_EQ(caption, rt1.string());
  EXPECT_TRUE(data.main.Table4.active());
  // The file beneath Table4 was replaced while the table was closed; its field list must still end
  // with rNbr after it is opened again.
  EXPECT_EQ(data.main.Table4.fields().back()->name(), "rNbr");
  EXPECT_TRUE(op.satisfied()) << op.transcript().size();
}

TEST_F(JobFixture, CloseQuestionRestoresTheSavedJob) {
  op.expectInput(kNewJobPrompt, "rt3");
  jobs.newJob();
  addAssemblyRow("R10K", 1, 1, 1);
  jobs.saveJob();
  const auto saved = assemblyRows();
  addAssemblyRow("C100N", 2, 2, 1);
  // Adding rows straight to the table does not mark the job as unsaved, so the flag is cleared by
  // hand. Answering No does not set it again, which is why the later closeQuestion calls ask
  // without another reset.
  jobSaved = false;
  op.expect(kSaveJobQuestion, Answer::No);
  jobs.closeQuestion();
  EXPECT_EQ(assemblyRows(), saved);
  EXPECT_TRUE(data.main.Table4.active());

  // Where the caption shows the job's name, the job record's archive is restored.
  const std::string archiveCaption = caption;
  {
    ScopedProgramProfile older(ProgramProfile::forProgram(Program::tessarund));
    // A bare name is no path to the archive, so the restore has to go through row 2 of the job
    // table and the jobs folder.
    caption = "rt3";
    addAssemblyRow("C100N", 2, 2, 1);
    op.expect(kSaveJobQuestion, Answer::No);
    jobs.closeQuestion();
    EXPECT_EQ(assemblyRows(), saved);
  }
  // The full path is put back because the next step deletes the archive by using the caption as
  // its path.
  caption = archiveCaption;

  // Without the archive the work tables are emptied instead.
  fs::remove(caption);
  op.expect(kSaveJobQuestion, Answer::No);
  jobs.closeQuestion();
  EXPECT_TRUE(assemblyRows().empty());
  EXPECT_TRUE(op.satisfied());
}

TEST_F(JobFixture, SaveWithoutANameOffersSaveAs) {
  op.expectInput(kNewJobPrompt, "rt4");
  jobs.newJob();
  // Moving to the first row and then the next reaches row 2, the one that names the job's archive.
  // The change needs edit before it and post after it.
  data.customerInfo.Table1.first();
  data.customerInfo.Table1.next();
  data.customerInfo.Table1.edit();
  data.customerInfo.Table1.fieldByName("JOB").setAsString("");
  data.customerInfo.Table1.post();
  const fs::path as = inst.installation().jobsFolder() / "as.zip";
  toSave = as;
  // Yes leads on to the save dialog, which returns toSave. Afterwards the caption shows the full
  // path, while the record keeps only as.zip because the archive lies in the jobs folder.
  op.expect(kNoJobNameSaveQuestion, Answer::Yes);
  jobs.saveJob();
  EXPECT_TRUE(fs::exists(as));
  EXPECT_EQ(caption, as.string());
  data.customerInfo.Table1.first();
  data.customerInfo.Table1.next();
  EXPECT_EQ(data.customerInfo.Table1.fieldByName("JOB").asString(), "as.zip");
  EXPECT_TRUE(op.satisfied());
}

// A name typed without an extension is saved as a zip archive, so that "Open Existing Job"
// lists it; a name with its own extension is kept.
TEST_F(JobFixture, SaveAsGivesABareNameTheArchiveExtension) {
  const fs::path jobsFolder = inst.installation().jobsFolder();
  const std::pair<const char*, const char*> cases[] = {
      {"walk2", "walk2.zip"}, {"walk3.zip", "walk3.zip"}, {"WALK4.ZIP", "WALK4.ZIP"}};
  for (const auto& [typed, written] : cases) {
    SCOPED_TRACE(typed);
    toSave = jobsFolder / typed;
    jobs.saveJobAs();
    EXPECT_TRUE(fs::exists(jobsFolder / written));
    EXPECT_EQ(caption, (jobsFolder / written).string());
    data.customerInfo.Table1.first();
    data.customerInfo.Table1.next();
    EXPECT_EQ(data.customerInfo.Table1.fieldByName("JOB").asString(), written);
  }
  // The archive must exist only under the completed name, not also under the name as typed.
  EXPECT_FALSE(fs::exists(jobsFolder / "walk2"));
  toOpen = jobsFolder / "walk2.zip";
  jobs.openExistingJob();
  EXPECT_TRUE(op.satisfied());
}

// A job outside the installation whose full path does not fit job.dbf is refused, never cut:
// nothing is written and the job keeps the record it had.
TEST_F(JobFixture, SaveAsRefusesAnArchivePathTheJobRecordCannotHold) {
  const fs::path elsewhere = testing::makeTempFolder();
  // The file name alone is 40 + 4 = 44 characters, already more than the 40 that the JOB column
  // holds, so the length of the temporary folder does not matter.
  toSave = elsewhere / (std::string(40, 'j') + ".zip");
  // The path has to be checked before the archive and the record are written, because the checks
  // below expect both to be untouched.
  EXPECT_THROW(jobs.saveJobAs(), JobArchiveError);
  EXPECT_FALSE(fs::exists(*toSave));
  data.customerInfo.Table1.first();
  data.customerInfo.Table1.next();
  EXPECT_EQ(data.customerInfo.Table1.fieldByName("JOB").asString(),
            demoJobArchive(inst.installation()).filename().string());
  EXPECT_EQ(busy, 0);
  fs::remove_all(elsewhere);
}

// The windows' tables and the job commands on an installation the test made itself.
struct JobsOn {
  // The comma expression sets the aliases and yields true for the first member, so they are in
  // place before ctx and data are constructed.
  explicit JobsOn(const Installation& installation)
      : aliases((setInstallationAliases(installation), true)),
        ctx(installation, config(), {&op, &clock, nullptr}),
        jobs(ctx, data.customerInfo.Table1, window()) {
    jobSaved = true;
    data.main.openCreationTables();
    data.customerInfo.onCreate();
    openAllTables(op);
  }
  // The aliases are process-wide, so two of these objects must not live at the same time. They are
  // cleared only after the tables that use them are closed.
  ~JobsOn() {
    closeAllTables();
    platform::dbase::clearAliases();
  }
  static MachineConfig config() {
    MachineConfig c;
    c.offlineMode = true;
    return c;
  }
  JobWindow window() {
    JobWindow w;
    w.caption = [this] { return caption; };
    w.setCaption = [this](const std::string& c) { caption = c; };
    w.chooseJobToOpen = [] { return std::optional<fs::path>(); };
    w.chooseJobToSave = [] { return std::optional<fs::path>(); };
    w.setBusy = [](bool) {};
    return w;
  }
  // Leaves the job table standing on row 2.
  std::string recorded() {
    data.customerInfo.Table1.first();
    data.customerInfo.Table1.next();
    return data.customerInfo.Table1.fieldByName("JOB").asString();
  }

  bool aliases;  // set before anything opens a table
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  MachineContext ctx;
  ProgramData data;
  JobCommands jobs;
  std::string caption = kMainWindowCaption;
};

// A new installation under a folder path longer than job.dbf's column records its job relative
// to itself, so a copy of it is a separate installation: "Save Job" in the copy writes the
// copy's archive and leaves the original's as it was. A record an earlier version wrote by full
// path into its own installation still opens, and is made relative at the start.
TEST(JobRecord, ACopiedInstallationSavesIntoItsOwnArchive) {
  const fs::path top = testing::makeTempFolder();
  // Pads the path to exactly 60 characters: a temporary folder of 20 gives 60 - 20 - 1 = 39
  // letters, and 20 + 1 + 39 = 60. The folder must be shorter than 60, as the subtraction is
  // unsigned.
  const fs::path original = top / std::string(60 - top.string().size() - 1, 'o');
  ASSERT_EQ(original.string().size(), 60u);
  const Installation made = createNewInstallation(original);
  const fs::path originalArchive = demoJobArchive(made);
  const std::string originalBytes = testing::readFileBytes(originalArchive);
  // Two failed reads would also compare equal, so the bytes kept for the comparison must not be
  // empty.
  ASSERT_FALSE(originalBytes.empty());
  const fs::path copy = top / "copy";
  fs::copy(original, copy, fs::copy_options::recursive);
  const Installation copied = loadInstallation(copy);
  const fs::path copyArchive = demoJobArchive(copied);
  {
    JobsOn desk(copied);
    EXPECT_EQ(desk.recorded(), copyArchive.filename().string());
    desk.jobs.checkJobRecord();
    EXPECT_EQ(desk.caption, copyArchive.string());
    Table& assembly = desk.data.main.Table4;
    // The added row makes the saved archive differ from the copied one, so the comparison of bytes
    // tells which installation was written to.
    assembly.append();
    assembly.fieldByName("SKU_NBR").setAsString("R10K");
    assembly.post();
    desk.jobs.saveJob();
    EXPECT_TRUE(desk.op.satisfied());
  }
  EXPECT_NE(testing::readFileBytes(copyArchive), originalBytes);
  EXPECT_EQ(testing::readFileBytes(originalArchive), originalBytes);

  // The record of an earlier version: the copy's own archive by its full path.
  const fs::path old = top / "old";
  fs::rename(copy, old);
  const Installation moved = loadInstallation(old);
  {
    JobsOn desk(moved);
    const std::string full = demoJobArchive(moved).string();
    // The full path must fit the 40 characters of the JOB column, or the record to be converted
    // could not be set up. This depends on a short temporary folder.
    ASSERT_LE(full.size(), 40u);
    desk.data.customerInfo.Table1.first();
    desk.data.customerInfo.Table1.next();
    desk.data.customerInfo.Table1.edit();
    desk.data.customerInfo.Table1.fieldByName("JOB").setAsString(full);
    desk.data.customerInfo.Table1.post();
    desk.jobs.checkJobRecord();
    EXPECT_EQ(desk.caption, full);
    EXPECT_EQ(desk.recorded(), demoJobArchive(moved).filename().string());
  }
  fs::remove_all(top);
}

// Writes the entry names through libzip just as given, folders and dots included. A failed ASSERT
// leaves only this function, not the test that called it.
void writeZip(const fs::path& file, const std::vector<std::string>& names) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  // libzip is told not to free the buffer and reads it only in zip_close, so the bytes must
  // outlive the loop; static storage ensures that. The size less 1 leaves out the closing zero.
  static const char kBytes[] = "not a table";
  for (const auto& n : names) {
    zip_source_t* s = zip_source_buffer(z, kBytes, sizeof kBytes - 1, 0);
    ASSERT_GE(zip_file_add(z, n.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << n;
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST_F(JobFixture, HostileArchivesAreRefused) {
  closeAllTables();
  // The snapshot is taken with the tables closed, here and after each archive, so that it compares
  // files no table is working on.
  const auto before = testing::snapshot(inst.work());
  openAllTables(op);
  // The first archive has an acceptable entry before the bad one. The work folder must still be
  // unchanged, so every name has to be checked before the first entry is extracted.
  const std::vector<std::vector<std::string>> hostile = {
      {"PLACE.DBF", "../escaped.dbf"}, {"/tmp/absolute.dbf"}, {"sub/PLACE.DBF"}};
  for (const auto& names : hostile) {
    const fs::path archive = inst.home() / "hostile.zip";
    writeZip(archive, names);
    toOpen = archive;
    EXPECT_THROW(jobs.openExistingJob(), JobArchiveError) << names.back();
    EXPECT_EQ(busy, 0);
    EXPECT_TRUE(data.main.Table4.active());  // the tables are open again
    closeAllTables();
    EXPECT_EQ(testing::snapshot(inst.work()), before) << names.back();
    openAllTables(op);
  }
  EXPECT_FALSE(fs::exists(inst.home() / "escaped.dbf"));
  EXPECT_TRUE(op.satisfied());
}

TEST_F(JobFixture, SortKeyOfEveryAssemblyRow) {
  data.main.Table4.close();
  data.main.Table4.emptyTable();
  data.main.Table4.open();
  addAssemblyRow("R10K", 3, 4, 1);
  addAssemblyRow("NOPART", 0, 0, 2);
  addAssemblyRow("U358", 120, 0, 12);
  // Table5 serves as the parts table and Table1 as the package table. The text below keeps the
  // record order, as the command writes KEY without moving rows.
  buildAssemblySortKey(data.main.Table4, data.main.Table5, data.main.Table1);
  EXPECT_EQ(data.main.Table4.indexName(), "");
  EXPECT_EQ(data.main.Table4.recordNumber(), 1u);
  std::vector<std::string> keys;
  auto t = platform::dbase::openDbaseTable("work", "ASSEMBLY.DBF", "", "");
  for (; !t->eof(); t->next()) keys.push_back(t->getString("KEY"));
  // R10K at (3, 4) lies 5 from the origin, written 005.000; the leading zeros make text order
  // follow distance, with 005.000 before 120.000. NOPART, which is not in the parts table, gets
  // two blanks for the nozzle and a thickness of 0.000 instead of an error, so it sorts first.
  const std::vector<std::string> expected = {"01 0.020 R10K 005.000 1", "   0.000 NOPART 000.000 2",
                                             "02 0.060 U358 120.000 12"};
  EXPECT_EQ(keys, expected);
}

TEST(StartUpConfiguration, MachineIniErrorsEndTheProgram) {
  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c :
       {Case{"system\n85\n", kMachineIniFormat}, Case{"SYSTEM \n85\n", kMachineIniFormat}}) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the configuration is read.
    std::ofstream(inst.installation().machineIni(), std::ios::trunc) << c.text;
    op.expect(c.message, Answer::Abort);
    EXPECT_FALSE(readMachineConfiguration(inst.installation(), op)) << c.text;
  }
  std::ofstream(inst.installation().machineIni(), std::ios::trunc) << "OFFLINE\n85\n";
  auto config = readMachineConfiguration(inst.installation(), op);
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->offlineMode);
  EXPECT_EQ(config->componentCamera, 1);
  fs::remove(inst.installation().machineIni());
  // A missing file has a message of its own, but ends like a malformed one: the operator aborts
  // and no configuration is returned.
  op.expect(kMachineIniMissing, Answer::Abort);
  EXPECT_FALSE(readMachineConfiguration(inst.installation(), op));
  EXPECT_TRUE(op.satisfied());
}

}  // namespace
}  // namespace machine
