// The inventory editor: sort orders, import checked and read whole before the library is
// replaced in one piece, export as a new file, each read back by an independent dBase reader;
// every refused import leaves SKULIB.DBF as it was, reopened, and the source untouched.

#include "setup/packages/inventory_editor.h"

#include "platform/dbase/other_program_test.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "machine/data/fresh_installation_test.h"
#include "platform/dataset/field.h"
#include "platform/dbase/dbf_file.h"
#include "platform/dbase/engine_services.h"
#include "platform/dbase/table.h"
#include "platform/hw/scripted_operator.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
namespace db = platform::dbase;
using machine::testing::readFileBytes;
using platform::hw::Answer;

const std::string kPython = "/usr/bin/python3";
// Has to match the warning in importInventoryFile character for character, since the scripted
// operator is told to expect this text.
const std::string kQuestion =
    "You are about to Overwright the Inventory database\nAre you sure you want to continue ?";

// Any nonzero exit status counts as not installed, whether Python itself or only the module is
// absent; the tests then skip their independent reading.
bool dbfreadInstalled() {
  return std::system((kPython + " -c 'import dbfread' >/dev/null 2>&1").c_str()) == 0;
}

// "SKU_NBR PKG_TYPE PLACE" of every row, one line each, as the independent reader sees them.
std::string readWithPython(const fs::path& file) {
  // The path travels as a single-quoted shell argument, so it may contain spaces but no single
  // quote.
  const std::string command =
      kPython + " -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1], load=True):\n"
                "  print(r['SKU_NBR'], r['PKG_TYPE'], r['PLACE'])\" '" +
      file.string() + "'";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // Both failure texts end up in the returned listing, so a reader that could not run makes the
  // comparison fail visibly instead of looking like an empty table.
  if (!p) return "cannot run";
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  if (pclose(p) != 0) out += "\nexit status not 0";
  return out;
}

// The same listing by our own engine, in table order.
std::string readWithEngine(const fs::path& file) {
  auto c = db::Cursor::openFile(file);
  std::string out;
  // PLACE is spelled "True" or "False" as Python prints it, so this listing can be compared
  // directly with the one from readWithPython.
  for (c->first(); !c->eof(); c->next())
    out += c->getString("SKU_NBR") + " " + c->getString("PKG_TYPE") + " " +
           (c->getBool("PLACE") ? "True" : "False") + "\n";
  return out;
}

// The cursor is a temporary that is gone when the statement ends, so counting leaves no hold on
// the file that could block a later exclusive open.
uint32_t rowsOf(const fs::path& file) {
  return db::Cursor::openFile(file)->recordCount();
}

// Runs the editor on the real tables of a fresh installation with scripted answers. The members
// depend on their order: the installation comes before the tables that use its files, and the
// editor comes last because it keeps references to tables and ui.
class InventoryEditorTest : public ::testing::Test {
 protected:
  // Gives the library two holders, Table5 and the inventory table; an import has to release both
  // and open both again.
  InventoryEditorTest() {
    tables.openCreationTables();
    tables.createInventoryTable();
  }
  ~InventoryEditorTest() override { tables.freeInventoryTable(); }
  fs::path library() const { return inst.system() / "SKULIB.DBF"; }
  // A source with the library's columns (in order) holding the given parts.
  fs::path source(const std::vector<std::pair<std::string, std::string>>& parts,
                  const std::string& name = "IN.DBF") {
    const fs::path file = inst.home() / name;
    auto own = db::Cursor::openFile(library());
    std::vector<db::FieldDef> fields = own->fields();
    // The library's cursor is needed only for the column definitions and is closed before the new
    // file is built.
    own.reset();
    db::createTable(file, fields, {});
    auto c = db::Cursor::openFile(file);
    for (const auto& [part, package] : parts) {
      c->append();
      c->setString("SKU_NBR", part);
      c->setString("PKG_TYPE", package);
      // Only a part named "SKIP" gets PLACE set, which lets one short listing cover both values of
      // the column.
      c->setBool("PLACE", part == "SKIP");
      c->post();
    }
    return file;
  }
  // Checks more than the bytes: both tables must be open again and every scripted message used up.
  // The ASSERT guards the dereference below it, but ends only this helper, not the calling test.
  void expectUnchanged(const std::string& before) {
    EXPECT_EQ(readFileBytes(library()), before);
    EXPECT_TRUE(tables.Table5.active());
    ASSERT_NE(tables.inventoryTable(), nullptr);
    EXPECT_TRUE(tables.inventoryTable()->active());
    EXPECT_TRUE(ui.satisfied());
  }
  machine::testing::FreshInstallation inst;
  machine::MainTables tables;
  platform::hw::ScriptedOperator ui;
  InventoryEditor editor{tables, ui};
};

TEST_F(InventoryEditorTest, ImportReplacesEveryRow) {
  const fs::path in = source({{"P1", "SOIC8"}, {"SKIP", "0805"}});
  const std::string sourceBytes = readFileBytes(in);
  ui.expect(kQuestion, Answer::Yes);
  ASSERT_TRUE(editor.importInventoryFile(in));
  EXPECT_TRUE(ui.satisfied());
  EXPECT_EQ(readFileBytes(in), sourceBytes);
  // Counted through Table5 itself, which shows that it was reopened on the replaced rows.
  EXPECT_EQ(tables.Table5.recordCount(), 2u);
  EXPECT_TRUE(tables.inventoryTable()->active());
  // Placed after the checks that need no Python, so those still run where the module is absent.
  if (!dbfreadInstalled()) GTEST_SKIP() << "python3-dbfread not installed";
  EXPECT_EQ(readWithPython(library()), "P1 SOIC8 False\nSKIP 0805 True\n");
}

// Each case is refused while the file is being checked, before the question is asked, so the
// operator is scripted with the refusal alone and never with kQuestion.
TEST_F(InventoryEditorTest, RefusedImportsLeaveTheLibraryAsItWas) {
  const std::string before = readFileBytes(library());
  struct Case {
    std::string name;
    fs::path file;
    std::string why;
  };
  const fs::path bad = inst.home() / "BAD.DBF";
  {
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    std::fputs("not a table", f);
    std::fclose(f);
  }
  const fs::path wrongColumns = inst.home() / "COLS.DBF";
  // The column count is compared before the types, so two columns against the library's six give
  // the count message.
  db::createTable(wrongColumns, {{"SKU_NBR", 'C', 15}, {"QTY", 'N', 6}}, {});
  // In DUP.DBF the repeated P1 stands first and third, so comparing neighbouring rows would not
  // find it. An empty reason marks a message whose wording comes from the table reader.
  const Case cases[] = {
      {"not a table", bad, ""},
      {"other columns", wrongColumns, "It has 2 columns instead of 6."},
      {"the library itself", library(), "It is the inventory database itself."},
      {"a part twice", source({{"P1", "0805"}, {"P2", "0805"}, {"P1", "SOT23"}}, "DUP.DBF"),
       "The part number P1 is in it twice."},
  };
  for (const Case& c : cases) {
    const std::string sourceBytes = readFileBytes(c.file);
    const std::string head = "The inventory file " + c.file.filename().string() +
                             " was not imported.\n" + c.why;
    // Without a fixed reason only the start of the message is compared.
    c.why.empty() ? ui.expectPrefix(head) : ui.expect(head);
    EXPECT_FALSE(editor.importInventoryFile(c.file)) << c.name;
    expectUnchanged(before);
    EXPECT_EQ(readFileBytes(c.file), sourceBytes) << c.name;
  }
}

// Both halves get past the file checks, so the tables have already been closed when the import
// stops; expectUnchanged then proves that each way out opens them again.
TEST_F(InventoryEditorTest, AnsweredNoOrFailingReplaceLeaveTheLibrary) {
  const std::string before = readFileBytes(library());
  const uint32_t rows = rowsOf(library());
  const fs::path in = source({{"P1", "SOIC8"}});
  ui.expect(kQuestion, Answer::No);
  EXPECT_FALSE(editor.importInventoryFile(in));
  expectUnchanged(before);

  // Another program holding the library keeps the replacement from getting it alone.
  auto holder = std::make_unique<db::testing::OtherProgramHolds>(library());
  ASSERT_TRUE(holder->ready());
  // The answer is Yes this time, so the import goes on to the exclusive open, fails there and
  // reports it in a second message.
  ui.expect(kQuestion, Answer::Yes);
  ui.expectPrefix("The inventory file IN.DBF was not imported.\n");
  EXPECT_FALSE(editor.importInventoryFile(in));
  holder.reset();
  expectUnchanged(before);
  EXPECT_EQ(tables.Table5.recordCount(), rows);
}

// A name typed without an extension gets ".dbf", the only files the import dialog lists.
TEST_F(InventoryEditorTest, ExportToABareNameAddsTheTableExtension) {
  ASSERT_TRUE(editor.exportInventoryFile(inst.home() / "OUT"));
  // The extension is added before anything is written, so no file appears under the bare name.
  EXPECT_FALSE(fs::exists(inst.home() / "OUT"));
  EXPECT_EQ(rowsOf(inst.home() / "OUT.dbf"), rowsOf(library()));
}

TEST_F(InventoryEditorTest, ExportWritesANewFileAndRefusesOpenTables) {
  const fs::path out = inst.home() / "OUT.DBF";
  // One old row stands in the target beforehand; equal listings afterwards show that it was
  // replaced and not added to.
  source({{"OLD", "0805"}}, "OUT.DBF");  // replaced whole
  ASSERT_TRUE(editor.exportInventoryFile(out));
  EXPECT_EQ(rowsOf(out), rowsOf(library()));
  EXPECT_EQ(readWithEngine(out), readWithEngine(library()));

  // The library is recognised as the same file, while CMPLIB.DBF is refused because it cannot be
  // opened exclusively; both give the same reason.
  ui.expect("The inventory was not exported to SKULIB.DBF.\nThe table is in use.");
  EXPECT_FALSE(editor.exportInventoryFile(library()));
  const std::string cmplib = readFileBytes(inst.system() / "CMPLIB.DBF");
  ui.expect("The inventory was not exported to CMPLIB.DBF.\nThe table is in use.");
  EXPECT_FALSE(editor.exportInventoryFile(inst.system() / "CMPLIB.DBF"));
  EXPECT_EQ(readFileBytes(inst.system() / "CMPLIB.DBF"), cmplib);
  EXPECT_TRUE(ui.satisfied());
  if (!dbfreadInstalled()) GTEST_SKIP() << "python3-dbfread not installed";
  const std::string listing = readWithPython(out);  // in table order
  // rfind with position 0 matches only at the start, so this checks the first two rows whatever
  // follows them.
  EXPECT_EQ(listing.rfind("R10K 0805 False\nC100N 0805 False\n", 0), 0u) << listing;
  EXPECT_EQ(listing, readWithEngine(library()));
}

// The first row tells the orders apart: R10K leads in table order, C100N by part number, and by
// package type only the leading package is checked.
TEST_F(InventoryEditorTest, SortOrdersAndActivation) {
  editor.RadioGroup2Click(InventoryEditor::kPartType);
  tables.Table5.first();
  EXPECT_EQ(tables.Table5.fieldByName("PKG_TYPE").asString(), "0805");
  editor.RadioGroup2Click(InventoryEditor::kNone);
  tables.Table5.first();
  EXPECT_EQ(tables.Table5.fieldByName("SKU_NBR").asString(), "R10K");
  editor.RadioGroup2Click(InventoryEditor::kPartNumber);
  tables.Table5.first();
  EXPECT_EQ(tables.Table5.fieldByName("SKU_NBR").asString(), "C100N");
  editor.activate();
  EXPECT_EQ(tables.Table5.state(), platform::dataset::TableState::Edit);
}

TEST_F(InventoryEditorTest, DuplicateTypedInTheGridIsRefused) {
  editor.activate();
  // activate leaves a row in edit, which is dropped here so that the append starts from browsing.
  tables.Table5.cancel();
  tables.Table5.append();
  tables.Table5.fieldByName("SKU_NBR").setAsString("R10K");
  try {
    tables.Table5.post();
    FAIL() << "posted a duplicate";
  } catch (const std::exception& e) {
    // The whole message is compared, including the part number; the Browse state below shows that
    // the refused row is no longer pending.
    EXPECT_STREQ(e.what(), "Duplicate Part Number entry\nR10K\nDuplication deleted.");
  }
  EXPECT_EQ(tables.Table5.state(), platform::dataset::TableState::Browse);
}

}  // namespace
}  // namespace setup
