// The package editor on a new installation: the package name checks of every post, a rename
// carrying every row that names the package, delete of exactly the package's lead rows, navigation at the ends, units, the vision row, the glue
// page and its defaults.

#include "setup/packages/package_editor.h"

#include <gtest/gtest.h>

#include "machine/data/fresh_installation_test.h"
#include "machine/data/program_profile.h"
#include "machine/data/run_state.h"
#include "machine/run/system_values.h"
#include "platform/dataset/field.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/alias.h"
#include "platform/dbase/other_program_test.h"
#include "platform/dbase/python_reader_test.h"
#include "platform/dbase/table.h"
#include "platform/hw/scripted_operator.h"

namespace setup {
namespace {

using platform::dataset::DatasetError;
using platform::hw::Answer;

// The far edges are written as offset plus size, 256 and 368, for a picture of 236 by 358 pixels;
// GluePageOnlyWithGlue relies on the 358.
const ImageBounds kImage{10, 20, 20 + 236, 10 + 358};

// Counts through its own table, without index or master link, so the result does not depend on
// where the editor stands. Names are compared whole: QFP44 does not count for QFP4.
int leadRowsOf(const std::string& package) {
  auto leads = platform::dbase::openDbaseTable("system", "RLEADS.DBF", "", "");
  int n = 0;
  for (leads->first(); !leads->eof(); leads->next()) n += leads->getString("PKG_TYPE") == package;
  return n;
}

// Each test starts with a shown editor on the head page. The members' order matters: the
// installation must exist before the tables open, and the editor, declared last, is destroyed
// first, while the tables it unhooks from are still alive.
class PackageEditorTest : public ::testing::Test {
 protected:
  PackageEditorTest() {
    tables.openCreationTables();
    editor.create();
    editor.show();
    editor.activate(kImage);
  }
  // The unit is a global that outlives the fixture; a test that left millimetres on would change
  // the captions the next one expects.
  ~PackageEditorTest() override { machine::inchUnits = true; }
  // Moves the main table itself, as the main window would, and leaves the editor to follow through
  // its callback.
  bool go(const std::string& package) {
    const bool found = tables.Table1.findKey(package);
    return found;
  }
  machine::testing::FreshInstallation inst;
  machine::MainTables tables;
  platform::hw::ScriptedOperator ui;
  PackageEditor editor{tables, ui, true};
};

TEST_F(PackageEditorTest, AddRefusesEachBadName) {
  struct Case {
    std::string typed;
    bool cancel;
    std::string message;
  };
  // The first two cases differ in how the box was left, yet give one message; the third breaks the
  // leading space rule and the fourth names a package already stored.
  const Case cases[] = {{"", false, "Error: Empty Field is not allowed or canceled"},
                        {"", true, "Error: Empty Field is not allowed or canceled"},
                        {" QFP", false, "Error: No Space allow at the begining."},
                        {"SOIC8", false, "Error: The package name has been used"}};
  const uint32_t before = tables.Table1.recordCount();
  for (const Case& c : cases) {
    platform::hw::ScriptedOperator::Step step;
    step.text = "Please enter the package name";
    step.typed = c.typed;
    step.cancelInput = c.cancel;
    // Two boxes are scripted per case, in the order they appear: the name prompt, then the
    // refusal.
    ui.expect(step);
    ui.expect(c.message);
    EXPECT_FALSE(editor.btn_addClick()) << c.typed;
  }
  EXPECT_TRUE(ui.satisfied());
  // A refused name must not leave an appended row behind.
  EXPECT_EQ(tables.Table1.recordCount(), before);

  ui.expectInput("Please enter the package name", "QFP44");
  ASSERT_TRUE(editor.btn_addClick());
  EXPECT_EQ(tables.Table1.state(), platform::dataset::TableState::Insert);
  // The text box was not set by the test: the name written to the field reached it through
  // packageChanged.
  EXPECT_EQ(editor.txt_package_type, "QFP44");
  ASSERT_TRUE(editor.btn_saveClick());
  // The count rises at the save, not at the add, which left the row in Insert.
  EXPECT_EQ(tables.Table1.recordCount(), before + 1);
}

TEST_F(PackageEditorTest, EveryPostRefusesADuplicateOrBadName) {
  ASSERT_TRUE(go("SOIC8"));
  for (const char* name : {"SOT23", " SOIC", ""}) {
    // These posts bypass the editor's buttons, which shows that the name rules belong to the table
    // and hold for any caller.
    tables.Table1.edit();
    tables.Table1.fieldByName("PKG_TYPE").setAsString(name);
    EXPECT_THROW(tables.Table1.post(), DatasetError) << name;
    // Drops the refused edit so that the next name starts again from the stored SOIC8.
    tables.Table1.cancel();
  }
  // A name past the column's width is the stored name of the package it is cut to.
  tables.Table1.append();
  tables.Table1.fieldByName("PKG_TYPE").setAsString("SOT23");
  EXPECT_THROW(tables.Table1.post(), DatasetError);
  tables.Table1.cancel();
  // The X lies past the column's width; once cut, what remains is SOT23 and trailing blanks, which
  // counts as the same name.
  EXPECT_EQ(machine::packageNameProblem("SOT23               X", 0),
            "Error: The package name has been used");
  // Save names the problem rather than posting.
  ASSERT_TRUE(go("SOIC8"));
  // The table is not in edit here. Save checks the text first, so the operator gets a box and no
  // exception reaches the caller.
  editor.txt_package_type = "SOT23";
  ui.expect("Error: The package name has been used");
  EXPECT_FALSE(editor.btn_saveClick());
  EXPECT_TRUE(ui.satisfied());
}

// The rows of a system table as the outside reader sees them, one line per row with the given
// columns separated by '|' (bytes above 127 as \xNN), in file order; "" without the reader.
std::string outsideRows(const std::string& table, const std::string& columns) {
  namespace py = platform::dbase::testing;
  std::string path;
  platform::dbase::getAliasPath("system", path);
  const auto file = platform::dbase::findTableFile(path, table);
  // The column list is pasted into the script while the file path travels as an argument. ascii()
  // turns high bytes into escapes and adds quotes, which strip takes off again.
  return py::runPython(
      "import dbfread, sys\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
      "  print('|'.join(ascii(r[c]).strip(\"'\") for c in '" + columns + "'.split(',')))\n",
      file);
}

// Lets a test skip its outside checks when the Python module is absent; the checks made in this
// process come before the skip and still run.
bool outsideReader() {
  return platform::dbase::testing::pythonModulesInstalled("dbfread");
}

// A rename carries every row that names the package: its lead rows, glue dots (with their
// keys), its vision row and the parts of the package; nothing keeps the old name.
TEST_F(PackageEditorTest, RenameCarriesEveryRowThatNamesThePackage) {
  ASSERT_TRUE(go("SOIC8"));
  editor.PageControl1Change(PackageEditor::kGluePage);
  GlueMarker& m = editor.glue.addDot(kImage);
  // Releasing the marker is what stores the dot, giving the rename a glue row to carry.
  editor.glue.releaseMarker(m, "SOIC8", kImage);
  editor.PageControl1Change(PackageEditor::kHeadPage);
  ASSERT_EQ(leadRowsOf("SOIC8"), 2);
  tables.Table1.edit();
  tables.Table1.fieldByName("PKG_TYPE").setAsString("SO8N");
  // Typing into the field updates the text that Save will post, so both hold the new name before
  // the save.
  EXPECT_EQ(editor.txt_package_type, "SO8N");
  ASSERT_TRUE(editor.btn_saveClick());
  EXPECT_EQ(leadRowsOf("SOIC8"), 0);
  EXPECT_EQ(leadRowsOf("SO8N"), 2);
  EXPECT_EQ(tables.Table2.recordCount(), 2u);  // the detail follows the renamed package
  EXPECT_EQ(editor.vision.recordCount(), 1u);  // and so does the vision row
  // The part is looked up through the main window's parts table, which must show the new name
  // without being reopened by the test.
  EXPECT_EQ(tables.Table5.lookupValue("SKU_NBR", std::string("U358"), "PartType"),
            platform::dataset::Value(std::string("SO8N")));

  if (!outsideReader()) GTEST_SKIP() << "python3-dbfread not installed";
  // File order is kept, with SO8N where SOIC8 stood: the rows were changed in place, not deleted
  // and added again.
  EXPECT_EQ(outsideRows("RLEADS.DBF", "PKG_TYPE,ROW"),
            "SOT23|1\nSOT23|3\nSO8N|2\nSO8N|4\n");
  // The glue key contains the package name, then byte 0xFF and the dot's number, so a rename has
  // to rebuild the key as well as the name column.
  EXPECT_EQ(outsideRows("glue.dbf", "PKG_TYPE,KEY,ID"), "SO8N|SO8N\\xff1|1\n");
  const std::string vision = outsideRows("VISION.DBF", "OBJ_REF,OBJ_TYPE");
  EXPECT_NE(vision.find("SO8N|SO8N\n"), std::string::npos) << vision;
  // Searching for the old name anywhere in the output also catches a row where one of the two
  // columns was left unchanged.
  EXPECT_EQ(vision.find("SOIC8"), std::string::npos) << vision;
  const std::string parts = outsideRows("SKULIB.DBF", "SKU_NBR,PKG_TYPE");
  EXPECT_NE(parts.find("U358|SO8N\n"), std::string::npos) << parts;
  EXPECT_EQ(parts.find("SOIC8"), std::string::npos) << parts;
}

// Rows under the new name that would mix with the package's own (left by a deleted package of
// that name) refuse the rename, naming the table; nothing is written.
TEST_F(PackageEditorTest, RenameOntoRowsItCannotMergeWithIsRefused) {
  ASSERT_TRUE(go("SOT23"));
  ui.expect("Are your sure to remove this package?", Answer::Yes);
  editor.btn_deleteClick();  // its vision row stays behind
  ASSERT_TRUE(go("SOIC8"));
  // Taken before the edit begins, so the comparison at the end covers the whole attempt.
  const auto before = machine::testing::snapshot(inst.system());
  tables.Table1.edit();
  tables.Table1.fieldByName("PKG_TYPE").setAsString("SOT23");
  const std::string message =
      "The package SOIC8 cannot be renamed to SOT23: VISION.DBF already holds vision row "
      "named SOT23.";
  ui.expect(message);
  // The refusal comes from the check on stored rows under the new name; the package SOT23 itself
  // is gone, so the duplicate check has nothing to object to.
  EXPECT_FALSE(editor.btn_saveClick());
  EXPECT_TRUE(ui.satisfied());
  // A post by other means is refused alike.
  try {
    // The row is still in edit with the new name after the refused save, so posting directly meets
    // the same rule, this time as an exception with the same text.
    tables.Table1.post();
    ADD_FAILURE() << "posted";
  } catch (const DatasetError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
  tables.Table1.cancel();
  // Compares the system folder as a whole, which would also show a rename that had stopped
  // halfway.
  EXPECT_EQ(machine::testing::snapshot(inst.system()), before);
  EXPECT_EQ(leadRowsOf("SOIC8"), 2);
}

// A rename meeting a part that another program holds in edit is refused with a box naming the
// part and the program; nothing is written, and once let go the same Save renames whole.
TEST_F(PackageEditorTest, RenameMeetingAPartAnotherProgramHoldsIsRefusedWithABox) {
  uint32_t held = 0;
  {
    // The inner scope closes this table before the probe starts; just the record number is needed
    // afterwards.
    auto parts = platform::dbase::openDbaseTable("system", "SKULIB.DBF", "PartNBR", "");
    ASSERT_TRUE(parts->findKey(std::string("U358")));
    ASSERT_EQ(parts->getString("PKG_TYPE"), "SOIC8");
    held = parts->recordNumber();
  }
  std::string folder;
  platform::dbase::getAliasPath("system", folder);
  // The lock is held by a separate process, so the refusal can name another program as the holder.
  platform::dbase::testing::LockProbe other(
      {"lock", platform::dbase::findTableFile(folder, "SKULIB.DBF").string(),
       std::to_string(held)});
  // The save must not be tried before the other process has its lock, or the rename could go
  // through.
  ASSERT_TRUE(other.ready());
  ASSERT_TRUE(go("SOIC8"));
  const auto before = machine::testing::snapshot(inst.system());
  editor.txt_package_type = "SO8N";
  // A prefix is matched because the process number that follows differs from run to run.
  ui.expectPrefix("The package SOIC8 cannot be renamed to SO8N: the part U358 (record " +
                  std::to_string(held) + " of SKULIB.DBF) is held by dbase_lock_prob (process ");
  EXPECT_FALSE(editor.btn_saveClick());
  EXPECT_TRUE(ui.satisfied()) << ::testing::PrintToString(ui.transcript());
  // Leaves any edit the refused save began, so the snapshot and the later search start from a
  // table at rest.
  tables.Table1.cancel();
  EXPECT_EQ(machine::testing::snapshot(inst.system()), before);
  EXPECT_EQ(leadRowsOf("SOIC8"), 2);

  // Ending the probe releases the record; the same name is then saved without further change.
  EXPECT_EQ(other.finish(), 0);
  ASSERT_TRUE(go("SOIC8"));
  editor.txt_package_type = "SO8N";
  ASSERT_TRUE(editor.btn_saveClick());
  EXPECT_EQ(leadRowsOf("SO8N"), 2);
  EXPECT_EQ(tables.Table5.lookupValue("SKU_NBR", std::string("U358"), "PartType"),
            platform::dataset::Value(std::string("SO8N")));
}

// Delete removes the lead rows stored under the deleted package's name, whatever name the box
// holds, and no rows of a package whose name merely begins with it.
TEST_F(PackageEditorTest, DeleteRemovesExactlyItsOwnLeadRows) {
  // The first name is a prefix of the second, so a delete that matched on the beginning of the
  // name would take both packages' leads.
  for (const char* name : {"QFP4", "QFP44"}) {
    ui.expectInput("Please enter the package name", name);
    ASSERT_TRUE(editor.btn_addClick());
    ASSERT_TRUE(editor.btn_saveClick());
    for (int side = 1; side <= 2; ++side) {
      // The new lead row gets no package name here; it takes it from the current package, as the
      // counts below confirm.
      tables.Table2.append();
      tables.Table2.fieldByName("ROW").setAsFloat(side);
      tables.Table2.post();
    }
  }
  ASSERT_EQ(leadRowsOf("QFP4"), 2);
  ASSERT_EQ(leadRowsOf("QFP44"), 2);
  ASSERT_TRUE(go("QFP4"));
  // Another package's name typed into "Package Type", then Delete.
  tables.Table1.edit();
  // The field now says SOIC8 while the stored row is still QFP4. The delete has to go by the
  // stored name, or it would take SOIC8's two leads.
  tables.Table1.fieldByName("PKG_TYPE").setAsString("SOIC8");
  ui.expect("Are your sure to remove this package?", Answer::Yes);
  editor.btn_deleteClick();
  EXPECT_TRUE(ui.satisfied());
  EXPECT_FALSE(go("QFP4"));
  EXPECT_TRUE(go("SOIC8"));
  EXPECT_EQ(leadRowsOf("QFP4"), 0);
  EXPECT_EQ(leadRowsOf("QFP44"), 2);
  EXPECT_EQ(leadRowsOf("SOIC8"), 2);

  if (!outsideReader()) GTEST_SKIP() << "python3-dbfread not installed";
  // Six rows remain of the eight: the four that came with the installation and the two of QFP44,
  // still in file order.
  EXPECT_EQ(outsideRows("RLEADS.DBF", "PKG_TYPE,ROW"),
            "SOT23|1\nSOT23|3\nSOIC8|2\nSOIC8|4\nQFP44|1\nQFP44|2\n");
  const std::string packages = outsideRows("CMPLIB.DBF", "PKG_TYPE");
  // The line end is part of the search, since QFP4 alone would also be found inside QFP44.
  EXPECT_EQ(packages.find("QFP4\n"), std::string::npos) << packages;
  EXPECT_NE(packages.find("QFP44\n"), std::string::npos) << packages;
}

TEST_F(PackageEditorTest, DeleteTakesLeadsButKeepsVisionAndGlue) {
  ASSERT_TRUE(go("SOT23"));
  editor.PageControl1Change(PackageEditor::kGluePage);
  GlueMarker& m = editor.glue.addDot(kImage);
  editor.glue.releaseMarker(m, "SOT23", kImage);
  // The No answer comes first, to show that the package survives it before the same click is
  // confirmed.
  ui.expect("Are your sure to remove this package?", Answer::No);
  editor.btn_deleteClick();
  EXPECT_TRUE(go("SOT23"));
  ui.expect("Are your sure to remove this package?", Answer::Yes);
  editor.btn_deleteClick();
  EXPECT_TRUE(ui.satisfied());
  EXPECT_FALSE(go("SOT23"));
  EXPECT_EQ(leadRowsOf("SOT23"), 0);
  // Both tables are opened anew and searched by index, so the rows are found on disk and not in
  // the editor's own view.
  auto vision = platform::dbase::openDbaseTable("system", "VISION.DBF", "OBJ_REF", "");
  EXPECT_TRUE(vision->findKey(std::string("SOT23")));
  auto glue = platform::dbase::openDbaseTable("system", "glue.dbf", "PKG_TYPE", "");
  EXPECT_TRUE(glue->findKey(std::string("SOT23")));
}

TEST_F(PackageEditorTest, NavigationSavesAndStopsAtTheEnds) {
  tables.Table1.last();
  ASSERT_EQ(editor.txt_package_type, "SOT23");
  tables.Table1.edit();
  tables.Table1.fieldByName("PKG_NAME").setAsString("changed");
  // SOT23 is the last package: the step has nowhere to go, but the pending edit is saved before it
  // is tried.
  editor.btn_nextClick();
  EXPECT_EQ(tables.Table1.state(), platform::dataset::TableState::Browse);
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "SOT23");
  EXPECT_EQ(tables.Table1.fieldByName("PKG_NAME").asString(), "changed");
  tables.Table1.first();
  editor.btn_prevClick();
  // The same at the other end: from the first row, a step back stays on 0805.
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "0805");
  editor.btn_nextClick();
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "CALTARGET");
  // A rename that moves the row in the index: "Next" goes on from where the row was.
  tables.Table1.edit();
  tables.Table1.fieldByName("PKG_TYPE").setAsString("ZZTARGET");
  // ZZTARGET now sorts after SOT23, so the step back from the row's new place lands on SOT23. From
  // its old place it would have reached 0805.
  editor.btn_prevClick();
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "SOT23");
  editor.btn_lastClick();
  EXPECT_EQ(tables.Table1.fieldByName("PKG_TYPE").asString(), "ZZTARGET");
}

TEST_F(PackageEditorTest, BodyAndLeadTypeButtonsPostAndRedraw) {
  ASSERT_TRUE(go("SOIC8"));
  // A copy of the picture, kept so that a redraw by the body type button can be seen as a
  // difference.
  const RasterImage before = editor.preview.image1();
  editor.bodyTypeClick(5);
  EXPECT_EQ(tables.Table1.state(), platform::dataset::TableState::Browse);
  EXPECT_EQ(tables.Table1.fieldByName("BODY_TYPE").asInteger(), 5);
  EXPECT_FALSE(editor.preview.image1() == before);
  editor.DBComboBox3Change("J");
  EXPECT_EQ(tables.Table1.state(), platform::dataset::TableState::Edit);
  // Read through a second table: the lead type is already stored although the editor's row is back
  // in Edit.
  auto stored = platform::dbase::openDbaseTable("system", "CMPLIB.DBF", "CMPTYPE", "");
  ASSERT_TRUE(stored->findKey(std::string("SOIC8")));
  EXPECT_EQ(stored->getString("LEAD_TYPE"), "J");
}

TEST_F(PackageEditorTest, NozzleListAndUnitsByTag) {
  EXPECT_TRUE(std::is_sorted(editor.nozzleList.begin(), editor.nozzleList.end()));
  EXPECT_FALSE(editor.nozzleList.empty());
  EXPECT_EQ(editor.caption, "Component Editor    Units in Inches");
  editor.English1Click(2);
  EXPECT_EQ(editor.caption, "Component Editor    Units in Milimeters");
  EXPECT_EQ(editor.unitLabel, "MM");
  // Tag 0 comes while millimetres are on, so a call that reset the unit to inches would be
  // noticed.
  editor.English1Click(0);
  EXPECT_FALSE(machine::inchUnits);
  editor.English1Click(1);
  EXPECT_EQ(editor.unitLabel, "inches");
  EXPECT_EQ(editor.imageBounds.right, kImage.right);
}

TEST_F(PackageEditorTest, VisionProcessorMakesTheVisionRow) {
  ui.expectInput("Please enter the package name", "QFP44");
  ASSERT_TRUE(editor.btn_addClick());
  ASSERT_TRUE(editor.btn_saveClick());
  std::string calledWith;
  bool jogHidden = false;
  editor.hideJogWindow = [&] { jogHidden = true; };
  editor.componentSetup = [&](const std::string& pkg, const std::string& caption, int mode,
                              platform::dataset::Table& table) {
    calledWith = pkg + "|" + caption + "|" + std::to_string(mode);
    // The set-up must receive the editor's own vision table, not another one opened on the same
    // file.
    EXPECT_EQ(&table, &editor.vision);
  };
  editor.VisionProcessor1Click();
  EXPECT_TRUE(jogHidden);
  EXPECT_EQ(calledWith, "QFP44|Component Setup|1");
  auto vision = platform::dbase::openDbaseTable("system", "VISION.DBF", "OBJ_REF", "");
  ASSERT_TRUE(vision->findKey(std::string("QFP44")));
  EXPECT_EQ(vision->getString("OBJ_TYPE"), "QFP44");
  // The four numbers are those VisionProcessor1Click passes for a package that has no vision row
  // yet: 10, 5, and 200 for both lengths.
  EXPECT_EQ(vision->getDouble("ERROR"), 10);
  EXPECT_EQ(vision->getDouble("AREA"), 5);
  EXPECT_EQ(vision->getDouble("XL"), 200);
  EXPECT_EQ(vision->getDouble("YL"), 200);
  EXPECT_EQ(editor.vision.fieldByName("OBJ_REF").asString(), "QFP44");
  for (const auto& [pol, text] : {std::pair{0, "Normal"}, {1, "Inverted"}}) {
    editor.vision.edit();
    // The column stores 0 or 1, and displayText goes through the text handler that create
    // installed.
    editor.vision.fieldByName("POL").setAsInteger(pol);
    EXPECT_EQ(editor.vision.fieldByName("POL").displayText(), text);
    editor.vision.post();
  }
}

TEST_F(PackageEditorTest, GluePageOnlyWithGlue) {
  // It needs its own tables because one set of main tables holds a single package callback;
  // sharing them would cut off the fixture's editor.
  machine::MainTables other;  // a second editor on its own tables, without glue
  other.openCreationTables();
  PackageEditor plain{other, ui, false};
  plain.create();
  plain.activate(kImage);
  EXPECT_FALSE(plain.gluePageVisible);
  EXPECT_FALSE(plain.PageControl1Changing());

  EXPECT_TRUE(editor.gluePageVisible);
  ASSERT_TRUE(editor.PageControl1Changing());
  editor.PageControl1Change(PackageEditor::kGluePage);
  EXPECT_TRUE(editor.speedButton2Shown);
  // Column 179 is the vertical centre line. Row 3 lies off the horizontal grid lines, the topmost
  // of which is at 118 - 14 * 8 = 6, so this pixel tests the green line alone.
  EXPECT_EQ(editor.preview.image1().pixel(358 / 2, 3), colours::kGreen);
  editor.PageControl1Change(PackageEditor::kHeadPage);
  EXPECT_FALSE(editor.speedButton2Shown);
  EXPECT_TRUE(editor.glue.markers.empty());
}

TEST_F(PackageEditorTest, GlueDefaultsWithAndWithoutGlueSet) {
  // The run's values, read on the way to the glue page; a new dot takes them.
  const machine::Tpp ppBefore = machine::ppData;
  const machine::Tassembly asBefore = machine::assemblyData;
  // A recognisable board base, which comes back as the glue base height once the settings row is
  // gone.
  machine::ppData.brdBase = 0.25;
  ASSERT_TRUE(editor.PageControl1Changing());  // the new installation's GLUESET row
  EXPECT_DOUBLE_EQ(machine::assemblyData.dotHeight, 0.01);
  EXPECT_EQ(machine::assemblyData.dotTime, 100);
  EXPECT_DOUBLE_EQ(machine::assemblyData.glueHeadSpeed, 1.0);
  {
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("GLUESET")));
    settings->edit();
    // X is the dot height and Y the dot time; Z is the head speed in percent, so 40 becomes 0.4
    // below.
    settings->setDouble("X", 0.02);
    settings->setDouble("Y", 150);
    settings->setDouble("Z", 40);
    settings->post();
  }
  ASSERT_TRUE(editor.PageControl1Changing());
  // The defaults enter when the row is appended; the cancel afterwards keeps the row out of the
  // file.
  editor.Table1.append();
  EXPECT_DOUBLE_EQ(editor.Table1.fieldByName("Z").asFloat(), 0.02);
  EXPECT_EQ(editor.Table1.fieldByName("TIME").asFloat(), 150);
  EXPECT_DOUBLE_EQ(editor.Table1.fieldByName("HEADSPEED").asFloat(), 0.4);
  editor.Table1.cancel();
  {
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    ASSERT_TRUE(settings->findKey(std::string("GLUESET")));
    settings->deleteRecord();
  }
  editor.readGlueSet();
  // Without a settings row the values fall back to height 0, time 100 and full speed instead of
  // keeping the 0.02, 150 and 0.4 read before.
  EXPECT_DOUBLE_EQ(machine::assemblyData.dotHeight, 0.0);
  EXPECT_EQ(machine::assemblyData.dotTime, 100);
  EXPECT_DOUBLE_EQ(machine::assemblyData.glueHeadSpeed, 1.0);
  EXPECT_DOUBLE_EQ(machine::assemblyData.glueBaseHeight, 0.25);
  machine::ppData = ppBefore;
  machine::assemblyData = asBefore;
}

TEST_F(PackageEditorTest, GlueDelayPostReadsTheDelayAgain) {
  const int32_t before = machine::glueDelay;
  {  // the start-up upgrades add the row to every installation
    auto settings = platform::dbase::openDbaseTable("system", "SYSSET.DBF", "ID", "");
    settings->append();
    settings->setString("ID", "GLUEDELAY");
    settings->setDouble("X", 50);
    settings->post();
  }
  // The fixture opened the settings table before the row was added; closing and opening it again
  // lets it start from the new file contents.
  editor.hide();
  editor.show();
  ASSERT_TRUE(editor.Tbl_sysset.active());
  // The filter leaves one row, so the delay box cannot edit another setting.
  EXPECT_EQ(editor.Tbl_sysset.recordCount(), 1u);
  editor.Tbl_sysset.edit();
  editor.Tbl_sysset.fieldByName("X").setAsFloat(80);
  editor.Tbl_sysset.post();
  // The new value arrives through the handler that runs after the post; the test does not read it
  // itself.
  EXPECT_EQ(machine::glueDelay, 80);
  editor.hide();
  EXPECT_FALSE(editor.Tbl_sysset.active());
  machine::glueDelay = before;
}

TEST_F(PackageEditorTest, TheOlderProgramHasNoGlueDelayTable) {
  EXPECT_TRUE(editor.glueDelayBox);
  EXPECT_TRUE(editor.Tbl_sysset.active());
  // The profile is read when an editor is constructed: the fixture's editor keeps its delay box,
  // while the one built below goes without.
  const machine::ScopedProgramProfile older(
      machine::ProgramProfile::forProgram(machine::Program::tessarund));
  machine::MainTables other;
  other.openCreationTables();
  PackageEditor old{other, ui, true};
  old.create();
  old.show();
  old.activate(kImage);
  EXPECT_FALSE(old.glueDelayBox);
  EXPECT_FALSE(old.Tbl_sysset.active());
  EXPECT_TRUE(old.gluePageVisible);
  // Hiding closes the settings table even though this editor had not opened it, which has to be
  // harmless.
  old.hide();
}

TEST_F(PackageEditorTest, LongNameKeepsItsDotsAcrossARedraw) {
  const std::string name = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
  ui.expectInput("Please enter the package name", name);
  ASSERT_TRUE(editor.btn_addClick());
  ASSERT_TRUE(editor.btn_saveClick());
  editor.PageControl1Change(PackageEditor::kGluePage);
  GlueMarker& m = editor.glue.addDot(kImage);
  editor.glue.releaseMarker(m, name, kImage);
  // Clears the markers and builds them again from the glue table, so the one found next proves
  // that the dot was stored and found under the full 20-character name.
  editor.packageChanged();
  ASSERT_EQ(editor.glue.markers.size(), 1u);
  EXPECT_EQ(editor.glue.markers.front().number, 1);
}

}  // namespace
}  // namespace setup
