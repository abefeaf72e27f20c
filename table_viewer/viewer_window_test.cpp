/*
 * Works the window as an operator would, by clicks, list rows and menu items, and judges it by
 * what the grid and the lists then show. The fixture gives each test its own folder of small dBase
 * tables and collects in errors the messages meant for the error box. Where it matters what
 * reached a file, the test reads it through a cursor of its own after the window has closed the
 * table.
 */
#include "table_viewer/viewer_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <fstream>
#include <functional>

#include "platform/dbase/table.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"
#include "table_viewer/parts_table_test.h"

namespace table_viewer {
namespace {

namespace db = platform::dbase;
namespace fs = std::filesystem;

const auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

class ViewerWindowTest : public ::testing::Test {
 protected:
  // The process id and a counter keep the folders apart, between tests in one run and between runs
  // side by side.
  ViewerWindowTest() {
    static std::atomic<int> serial{0};
    folder = fs::temp_directory_path() /
             ("viewer_window_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    // The rows are chosen so that three orders differ: as stored C, A, B; by NAME A, B, C; by QTY
    // (1, 2, 3) C, B, A.
    testing::makeParts(folder / "parts.dbf", {{"C", 1}, {"A", 3}, {"B", 2}});
    testing::makeParts(folder / "PLAIN.DBF", {{"X", 1}}, {}, false);
    std::ofstream(folder / "readme.txt") << "not a table";
    // Set before the form exists, since its constructor already enters a folder and may report an
    // error.
    platform::widgets::setErrorReporter([this](const std::string& m) { errors.push_back(m); });
    form = std::make_unique<TForm1>(ui);
    form->setFolder(folder);
  }
  // The form goes first: it may still have tables open in the folder and report into errors. The
  // error_code form of remove_all keeps a failed deletion from throwing out of the destructor.
  ~ViewerWindowTest() override {
    form.reset();
    platform::widgets::setErrorReporter(nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  QStringList items(const QListWidget* list) const {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  QStringList gridNames() const {
    QStringList out;
    auto* model = form->DBGrid1->dataModel();
    for (int r = 0; r < model->rowCount(); ++r) out << model->cellText(r, "NAME");
    return out;
  }
  // Making the item current also selects it, so a Pack after this works on the same file.
  void display(const QString& file) {
    form->FileListBox1->setCurrentItem(
        form->FileListBox1->findItems(file, Qt::MatchExactly).value(0));
    form->BitBtn2->click();
  }

  fs::path folder;
  platform::hw::ScriptedOperator ui;
  std::vector<std::string> errors;
  std::unique_ptr<TForm1> form;
};

TEST_F(ViewerWindowTest, ShowsTheFolderAndOpensATableInTheGrid) {
  EXPECT_EQ(form->windowTitle(), "Data Base Viewer");
  // The order ignores case: by byte value PLAIN.DBF would come before parts.dbf. readme.txt is
  // left out until the second filter is chosen.
  EXPECT_EQ(items(form->FileListBox1), (QStringList{"parts.dbf", "PLAIN.DBF"}));
  EXPECT_EQ(items(form->DirectoryListBox1), (QStringList{"..", "sub"}));
  form->FilterComboBox1->setCurrentIndex(1);
  EXPECT_EQ(items(form->FileListBox1),
            (QStringList{"parts.dbf", "parts.mdx", "PLAIN.DBF", "readme.txt"}));
  form->FilterComboBox1->setCurrentIndex(0);

  display("parts.dbf");
  EXPECT_EQ(gridNames(), (QStringList{"C", "A", "B"}));
  EXPECT_EQ(items(form->ListBox1), (QStringList{"NAME", "QTY"}));
  EXPECT_EQ(form->RadioGroup1->checkedButton(), nullptr);

  display("PLAIN.DBF");
  EXPECT_EQ(gridNames(), (QStringList{"X"}));
  EXPECT_TRUE(items(form->ListBox1).isEmpty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerWindowTest, TheIndexSwitchChangesTheOrderOfTheGrid) {
  display("parts.dbf");
  form->IndexOn->click();  // no index name selected: no change
  EXPECT_EQ(gridNames(), (QStringList{"C", "A", "B"}));
  // On is already in force, so choosing a name reorders the grid at once.
  form->ListBox1->setCurrentRow(0);  // NAME
  EXPECT_EQ(gridNames(), (QStringList{"A", "B", "C"}));
  form->ListBox1->setCurrentRow(1);  // QTY
  EXPECT_EQ(gridNames(), (QStringList{"C", "B", "A"}));
  form->IndexOff->click();
  EXPECT_EQ(gridNames(), (QStringList{"C", "A", "B"}));

  display("parts.dbf");  // starts over without an index and without a choice
  EXPECT_EQ(form->RadioGroup1->checkedButton(), nullptr);
  EXPECT_EQ(gridNames(), (QStringList{"C", "A", "B"}));
}

TEST_F(ViewerWindowTest, AnEditInTheGridIsPostedToTheFile) {
  display("parts.dbf");
  auto* model = form->DBGrid1->dataModel();
  int nameColumn = -1;
  for (int c = 0; c < model->columnCount(); ++c)
    if (form->DBGrid1->fieldOfColumn(c) == "NAME") nameColumn = c;
  ASSERT_GE(nameColumn, 0);
  // Grid rows count from 0 and records from 1: with the rows in stored order, row 1 is record 2,
  // which holds A.
  ASSERT_TRUE(model->setData(model->index(1, nameColumn), "Q", Qt::EditRole));
  // Without this post the change would be dropped on close, as the next test shows.
  form->DBNavigator1->press(platform::widgets::NavButton::Post);
  form->CloseItem->trigger();  // every cursor closed: what follows is read from the file

  db::Cursor file(folder / "parts.dbf");
  file.open();
  file.gotoRecord(2);
  EXPECT_EQ(file.getString("NAME"), "Q");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerWindowTest, AGridRowNeverPostedIsDroppedByCloseAndByDisplayTable) {
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"Close", [&] { form->CloseItem->trigger(); }},
      {"Display Table", [&] { display("PLAIN.DBF"); }},
  };
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    display("parts.dbf");
    auto* model = form->DBGrid1->dataModel();
    int nameColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c)
      if (form->DBGrid1->fieldOfColumn(c) == "NAME") nameColumn = c;
    ASSERT_GE(nameColumn, 0);
    ASSERT_TRUE(model->setData(model->index(1, nameColumn), "Q", Qt::EditRole));
    command();
    // After Display Table this closes PLAIN.DBF, so the window has no table open when the file is
    // read.
    form->CloseItem->trigger();
    db::Cursor file(folder / "parts.dbf");
    file.open();
    file.gotoRecord(2);
    EXPECT_EQ(file.getString("NAME"), "A");
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerWindowTest, SelectAllThenPackAndIndexWorkOnEveryTableShown) {
  {
    db::Cursor c(folder / "parts.dbf");
    c.open();
    c.gotoRecord(1);
    c.deleteRecord();
  }
  display("parts.dbf");
  form->BitBtn5->click();
  EXPECT_EQ(form->FileListBox1->selectedItems().size(), 2);
  EXPECT_FALSE(form->tables().table1().active());

  form->PackItem->trigger();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(ui.satisfied());
  EXPECT_EQ(form->DBGrid1->dataModel()->rowCount(), 0);  // the data source stays off
  // Record 1, C, was deleted above, so the pack brings three records down to two.
  EXPECT_EQ(db::Cursor::openFile(folder / "parts.dbf")->physicalCount(), 2u);

  // Pack does not refill the file list, so both files are still selected.
  form->IndexItem->trigger();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the hourglass is gone again
  display("parts.dbf");
  EXPECT_EQ(gridNames(), (QStringList{"A", "B"}));
}

// The shown table survives its own pack on screen; the index list empties with the grid.
TEST_F(ViewerWindowTest, AfterPackTheTableIsShownAgainAndTheIndexListFollowsTheGrid) {
  display("parts.dbf");
  form->PackItem->trigger();  // the file at the cursor is the one selected
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(gridNames(), (QStringList{"C", "A", "B"}));
  EXPECT_EQ(items(form->ListBox1), (QStringList{"NAME", "QTY"}));

  form->ListBox1->setCurrentRow(0);
  form->IndexOn->click();
  form->CloseItem->trigger();
  EXPECT_EQ(form->DBGrid1->dataModel()->rowCount(), 0);
  EXPECT_TRUE(items(form->ListBox1).isEmpty());
  EXPECT_EQ(form->RadioGroup1->checkedButton(), nullptr);

  display("parts.dbf");
  // The row is 1 because ".." comes first. Entering a folder also closes the shown table.
  emit form->DirectoryListBox1->itemActivated(form->DirectoryListBox1->item(1));  // "sub"
  EXPECT_EQ(form->DBGrid1->dataModel()->rowCount(), 0);
  EXPECT_TRUE(items(form->ListBox1).isEmpty());
}

TEST_F(ViewerWindowTest, ATableThatCannotBeOpenedGoesToTheErrorBoxAndTheGridStaysEmpty) {
  std::ofstream(folder / "broken.dbf") << "not a table";
  // Lists the folder again, as broken.dbf was written after the fixture filled the file list.
  form->setFolder(folder);
  // A good table is shown first, so the empty grid below proves that a failed open does not leave
  // the former one on screen.
  display("parts.dbf");
  display("broken.dbf");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(form->DBGrid1->dataModel()->rowCount(), 0);
  EXPECT_TRUE(items(form->ListBox1).isEmpty());

  form->setFolder(folder / "missing");
  EXPECT_EQ(errors.size(), 2u);
  // The stored path is canonical, so the comparison must be too; the temporary folder can lie
  // behind a symbolic link.
  EXPECT_EQ(form->folder(), fs::canonical(folder));
}

TEST_F(ViewerWindowTest, DoubleClickOnAFileShowsItAndTheFolderListEntersFolders) {
  QListWidgetItem* plain = form->FileListBox1->findItems("PLAIN.DBF", Qt::MatchExactly).value(0);
  ASSERT_NE(plain, nullptr);
  // displayTable reads the current item, not the one the signal carries, so it has to be set by
  // hand; a real double click does that itself.
  form->FileListBox1->setCurrentItem(plain);
  emit form->FileListBox1->itemDoubleClicked(plain);
  EXPECT_EQ(gridNames(), (QStringList{"X"}));

  emit form->DirectoryListBox1->itemActivated(form->DirectoryListBox1->item(1));  // "sub"
  EXPECT_EQ(form->folder(), fs::canonical(folder / "sub"));
  EXPECT_TRUE(items(form->FileListBox1).isEmpty());
  emit form->DirectoryListBox1->itemActivated(form->DirectoryListBox1->item(0));  // ".."
  EXPECT_EQ(form->folder(), fs::canonical(folder));
}

}  // namespace
}  // namespace table_viewer
