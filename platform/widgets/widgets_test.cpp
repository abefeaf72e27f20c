#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>
#include <thread>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"
#include "platform/dataset/test_tables.h"
#include "platform/widgets/data_set_model.h"
#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_radio_group.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/form.h"
#include "platform/widgets/hourglass_cursor.h"
#include "platform/widgets/qt_test_app.h"
#include "platform/widgets/qt_ui_services.h"

namespace platform::widgets {
namespace {

using platform::dataset::DataSource;
using platform::dataset::Table;
using platform::dataset::TableState;

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new testing::QtEnvironment);

class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setErrorReporter([this](const std::string& m) { errors.push_back(m); });
    folder.makePackages("CMPLIB.DBF", {{"SOIC8", 0.2}, {"QFP44", 0.5}, {"R0603", 0.06}});
    table.setDatabaseName(folder.alias());
    table.setTableName("CMPLIB.DBF");
    table.setIndexName("CMPTYPE");
    table.open();
    source.setTable(&table);
  }
  void TearDown() override { setErrorReporter(nullptr); }

  // What the file holds for a package, read through a table of its own.
  double stored(const std::string& type, const char* field = "PKG_LENGTH") {
    Table other("Check", "Table1");
    other.setDatabaseName(folder.alias());
    other.setTableName("CMPLIB.DBF");
    other.setIndexName("CMPTYPE");
    other.open();
    EXPECT_TRUE(other.findKey(type)) << type;
    return other.fieldByName(field).asFloat();
  }
  QString cell(DbGrid& grid, int row, int column) {
    return grid.model()->index(row, column).data().toString();
  }

  platform::dataset::testing::TempAlias folder;
  Table table{"TForm1", "Table1"};
  DataSource source{"DataSource1"};
  std::vector<std::string> errors;
};

TEST_F(WidgetsTest, GridAndEditFollowTheTableAndEachOther) {
  DbGrid grid;
  grid.setDataSource(&source);
  grid.setColumns({{"PKG_TYPE", "Package Type"}, {"PKG_LENGTH", "Length", 80}, {"NOZ", "", 0}});
  DbEdit edit;
  edit.setDataSource(&source);
  edit.setDataField("PKG_TYPE");

  EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "Package Type");
  EXPECT_TRUE(grid.isColumnHidden(2));
  EXPECT_EQ(grid.currentIndex().row(), 0);
  EXPECT_EQ(edit.text(), "QFP44");

  table.next();  // the table moves: grid and edit follow
  EXPECT_EQ(grid.currentIndex().row(), 1);
  EXPECT_EQ(edit.text(), "R0603");

  grid.setCurrentIndex(grid.model()->index(2, 0));  // the grid moves: the table and edit follow
  EXPECT_EQ(table.fieldByName("PKG_TYPE").asString(), "SOIC8");
  EXPECT_EQ(edit.text(), "SOIC8");

  // A cell written in the grid is posted when the grid's row changes.
  ASSERT_TRUE(grid.model()->setData(grid.model()->index(2, 1), "0.9"));
  EXPECT_EQ(table.state(), TableState::Edit);
  grid.setCurrentIndex(grid.model()->index(0, 0));
  EXPECT_EQ(table.state(), TableState::Browse);
  EXPECT_DOUBLE_EQ(stored("SOIC8"), 0.9);
  EXPECT_EQ(cell(grid, 2, 1), "0.9");

  // Typing in the edit shows in the grid's current row once stored, and moving posts it.
  edit.setFocus();
  edit.selectAll();
  QTest::keyClicks(&edit, "QFP45");
  EXPECT_EQ(table.state(), TableState::Edit);
  table.next();
  EXPECT_EQ(cell(grid, 0, 0), "QFP45");
  EXPECT_DOUBLE_EQ(stored("QFP45"), 0.5);
  EXPECT_TRUE(errors.empty());
}

TEST_F(WidgetsTest, GridShowsANewRowAndMultiSelectionAndDoubleClickColumn) {
  DbGrid grid;
  grid.setDataSource(&source);
  grid.setColumns({{"PKG_TYPE"}, {"PKG_LENGTH", "", -1, true}});
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsEditable);

  table.insert();
  EXPECT_EQ(grid.model()->rowCount(), 4);
  EXPECT_EQ(grid.currentIndex().row(), 3);
  table.cancel();
  EXPECT_EQ(grid.model()->rowCount(), 3);

  grid.setMultiSelect(true);
  grid.selectRow(0);
  grid.selectionModel()->select(grid.model()->index(2, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(grid.selectedBookmarks().size(), 2u);

  QString clickedField;
  QObject::connect(&grid, &DbGrid::cellDoubleClicked,
                   [&](int, const QString& field) { clickedField = field; });
  emit grid.doubleClicked(grid.model()->index(1, 1));
  EXPECT_EQ(clickedField, "PKG_LENGTH");

  // Pick lists and the ellipsis button come with the column's editor.
  grid.setColumns({{"PKG_TYPE", "", -1, false, {}, true},
                   {"PKG_LENGTH", "", -1, false, {"0.1", "0.2"}, false, Qt::red}});
  EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
            QColor(Qt::red));
  grid.setMultiSelect(false);
  grid.setCurrentIndex(grid.model()->index(0, 1));
  grid.edit(grid.currentIndex());
  auto* pick = grid.findChild<QComboBox*>();
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->count(), 2);
  grid.setCurrentIndex(grid.model()->index(0, 0));
  grid.edit(grid.currentIndex());
  QString ellipsisField;
  QObject::connect(&grid, &DbGrid::ellipsisClicked,
                   [&](int, const QString& f) { ellipsisField = f; });
  QToolButton* dots = nullptr;
  for (QToolButton* b : grid.findChildren<QToolButton*>())
    if (b->text() == "...") dots = b;
  ASSERT_NE(dots, nullptr);
  dots->click();
  EXPECT_EQ(ellipsisField, "PKG_TYPE");

  // The painter sees every field of its row.
  QStringList seen;
  grid.setCellPainter([&](QPainter*, QStyleOptionViewItem&, const GridCell& c) {
    seen << c.textOf("NOZ");
    return false;
  });
  grid.resize(400, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.grab();
  EXPECT_TRUE(seen.contains("3"));
}

TEST_F(WidgetsTest, AGridBoundWhileARowIsPendingShowsItAndCatchesUp) {
  table.insert();
  table.fieldByName("PKG_TYPE").setAsString("NEW1");
  DbGrid grid;
  grid.setDataSource(&source);
  EXPECT_EQ(grid.model()->rowCount(), 1);
  EXPECT_EQ(cell(grid, 0, 0), "NEW1");
  table.post();
  EXPECT_EQ(grid.model()->rowCount(), 4);
  EXPECT_TRUE(errors.empty());
}

// A grid's model makes a row's texts only when a view asks for that row (besides the rows above
// a new last row, read ahead), reading it without moving the table (no scroll event, the same
// current row) and once; rows it could not read while a row was pending come once the table
// browses again, and a post shows the new text.
TEST_F(WidgetsTest, AGridReadsARowWhenItIsShownAndLeavesTheTableWhereItWas) {
  constexpr int kRows = 300;
  std::vector<std::pair<std::string, double>> rows;
  for (int i = 0; i < kRows; ++i)
    rows.emplace_back(QString("P%1").arg(i, 3, 10, QChar('0')).toStdString(), i);
  folder.makePackages("MANY.DBF", rows);
  Table many("TForm1", "Table2");
  many.setDatabaseName(folder.alias());
  many.setTableName("MANY.DBF");
  many.setIndexName("CMPTYPE");
  many.open();
  DataSource manySource("DataSource2");
  manySource.setTable(&many);

  QStringList made;
  many.fieldByName("PKG_TYPE").setOnGetText([&](const platform::dataset::Field& f, bool) {
    made << QString::fromStdString(f.asString());
    return f.asString();
  });
  int scrolls = 0;
  many.setAfterScroll([&](Table&) { ++scrolls; });
  DataSetModel model;
  model.setDataSource(&manySource);
  model.setColumns({{"PKG_TYPE"}, {"NOZ"}});
  ASSERT_EQ(model.rowCount(), kRows);
  EXPECT_LT(made.size(), kRows);  // the rows read ahead, once per bind
  EXPECT_FALSE(made.contains("P002"));
  EXPECT_FALSE(made.contains("P001"));
  made.clear();

  const uint32_t current = many.recordNumber();
  EXPECT_EQ(model.index(2, 0).data().toString(), "P002");
  EXPECT_EQ(model.cellText(2, "PKG_TYPE"), "P002");
  EXPECT_EQ(made, QStringList{"P002"});  // made once, then kept
  EXPECT_EQ(many.recordNumber(), current);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(model.currentRow(), 0);
  EXPECT_EQ(model.index(0, 0).data().toString(), "P000");  // the current row, live

  // While a row is pending the other rows cannot be walked: what was read stays, the rest is
  // blank and is read once the table browses again.
  many.edit();
  EXPECT_EQ(model.index(2, 0).data().toString(), "P002");
  EXPECT_EQ(model.index(1, 0).data().toString(), "");
  bool blankRowChanged = false;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& a, const QModelIndex& b) {
                     blankRowChanged |= a.row() <= 1 && b.row() >= 1;
                   });
  many.cancel();
  EXPECT_TRUE(blankRowChanged);  // so that a view asks for it again
  EXPECT_EQ(model.index(1, 0).data().toString(), "P001");
  EXPECT_EQ(many.recordNumber(), current);

  // The rows above a new last row were read ahead.
  many.insert();
  EXPECT_EQ(model.rowCount(), kRows + 1);
  EXPECT_EQ(model.index(kRows - 1, 0).data().toString(), "P299");
  many.cancel();

  // A changed row shows its new text, also when it is no longer the current row.
  many.moveBy(2);
  many.edit();
  many.fieldByName("PKG_TYPE").setAsString("P002X");
  many.post();
  many.first();
  EXPECT_EQ(model.index(2, 0).data().toString(), "P002X");
  EXPECT_EQ(model.index(1, 1).data().toString(), QString::number(kRows - 1));
  EXPECT_TRUE(errors.empty());
}

TEST_F(WidgetsTest, NavigatorPostReachesTheFileAndReportsAfterItsAction) {
  DbEdit edit;
  edit.setDataSource(&source);
  edit.setDataField("PKG_LENGTH");
  DbNavigator nav;
  nav.setDataSource(&source);
  nav.setVisibleButtons({NavButton::Prior, NavButton::Next, NavButton::Delete, NavButton::Post});
  std::vector<std::pair<NavButton, TableState>> clicks;
  QObject::connect(&nav, &DbNavigator::clicked,
                   [&](NavButton b) { clicks.emplace_back(b, table.state()); });

  EXPECT_FALSE(nav.button(NavButton::Prior)->isEnabled());
  EXPECT_FALSE(nav.button(NavButton::Post)->isEnabled());
  EXPECT_TRUE(nav.button(NavButton::First)->isHidden());

  edit.setFocus();
  edit.selectAll();
  QTest::keyClicks(&edit, "1.75");
  EXPECT_TRUE(nav.button(NavButton::Post)->isEnabled());
  QTest::mouseClick(nav.button(NavButton::Post), Qt::LeftButton);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], std::make_pair(NavButton::Post, TableState::Browse));
  EXPECT_DOUBLE_EQ(stored("QFP44"), 1.75);

  bool asked = false;
  nav.setDeleteConfirmer([&] {
    asked = true;
    return false;
  });
  nav.press(NavButton::Delete);
  EXPECT_TRUE(asked);
  EXPECT_EQ(table.recordCount(), 3u);
  nav.setDeleteConfirmer([] { return true; });
  nav.press(NavButton::Delete);
  EXPECT_EQ(table.recordCount(), 2u);

  // A refused post is reported, the table keeps the row, and no click is reported.
  table.setBeforePost([](Table&) { throw std::runtime_error("Duplicate Part Number entry"); });
  edit.setFocus();
  edit.selectAll();
  QTest::keyClicks(&edit, "2");
  clicks.clear();
  nav.press(NavButton::Post);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(errors, std::vector<std::string>{"Duplicate Part Number entry"});
  EXPECT_EQ(table.state(), TableState::Edit);
}

// Text that is no number gives one error box: the box taking the focus from the edit does not
// commit the text again. Leaving the edit within its window still commits.
TEST_F(WidgetsTest, AnInvalidNumberGivesOneErrorBox) {
  setErrorReporter({});  // the program's own error box
  QWidget window;
  auto* edit = new DbEdit(&window);
  auto* other = new DbEdit(&window);
  edit->setDataSource(&source);
  edit->setDataField("PKG_LENGTH");
  window.show();
  window.activateWindow();
  QApplication::processEvents();
  int boxes = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      box->reject();
    }
  });
  closer.start(0);

  edit->setFocus();
  QApplication::processEvents();
  edit->selectAll();
  QTest::keyClicks(edit, "abc");
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::qWait(50);
  EXPECT_EQ(boxes, 1);

  // Moving on to the next edit commits the text: a valid number is stored.
  window.activateWindow();
  QApplication::processEvents();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "0.75");
  other->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(boxes, 1);
  table.post();
  EXPECT_DOUBLE_EQ(stored(table.fieldByName("PKG_TYPE").asString()), 0.75);
  setErrorReporter([this](const std::string& m) { errors.push_back(m); });
}

// Every later post of the row (a window's activation refreshing its table, another button)
// stores a refused entry anew: it is refused again, but its box comes once. A changed entry is
// a new one; Escape drops it and the row posts.
TEST_F(WidgetsTest, ARefusedEntryBringsItsBoxOnce) {
  DbEdit edit;
  edit.setDataSource(&source);
  edit.setDataField("PKG_LENGTH");
  const std::string type = table.fieldByName("PKG_TYPE").asString();
  const double before = stored(type);
  edit.setFocus();
  edit.selectAll();
  QTest::keyClicks(&edit, "abc");
  for (int post = 0; post < 3; ++post) EXPECT_FALSE(guarded([&] { table.post(); }));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(edit.text(), "abc");
  QTest::keyClicks(&edit, "d");
  EXPECT_FALSE(guarded([&] { table.post(); }));
  EXPECT_FALSE(guarded([&] { table.post(); }));
  EXPECT_EQ(errors.size(), 2u);
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_TRUE(guarded([&] { table.post(); }));
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_DOUBLE_EQ(stored(type), before);
  // The same bad text typed again after it was dropped is a new entry with a box of its own.
  edit.selectAll();
  QTest::keyClicks(&edit, "abc");
  EXPECT_FALSE(guarded([&] { table.post(); }));
  EXPECT_EQ(errors.size(), 3u);
  table.cancel();
}

// A window's closing steps post its row; a field holding text it refused, and a handler that
// raises, are both in the way of closing.
class PostingWindow : public Form {
 public:
  explicit PostingWindow(DataSource& source) {
    auto* column = new QVBoxLayout(this);
    edit = new DbEdit(this);
    edit->setDataSource(&source);
    edit->setDataField("PKG_LENGTH");
    column->addWidget(edit);
    closeButton = new QPushButton("Close", this);
    column->addWidget(closeButton);
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    table = source.table();
  }
  DbEdit* edit = nullptr;
  QPushButton* closeButton = nullptr;
  Table* table = nullptr;
  int closings = 0;

 protected:
  void formClose() override {
    ++closings;
    if (table->state() != TableState::Browse) table->post();
  }
};

// Every way of closing a window runs its closing steps once; a refused entry is given up first,
// so the closing post stores nothing and brings no second box, and the window opened again
// shows the stored value.
TEST_F(WidgetsTest, EveryWayOfClosingAWindowRunsItsClosingStepsAndDropsARefusedEntry) {
  const std::string type = table.fieldByName("PKG_TYPE").asString();
  const double before = stored(type);
  const std::vector<std::pair<const char*, std::function<void(PostingWindow&)>>> ways = {
      {"close button", [](PostingWindow& w) { w.closeButton->click(); }},
      {"Escape", [](PostingWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"window manager",
       [](PostingWindow& w) {
         QCloseEvent e;
         QApplication::sendEvent(w.windowHandle(), &e);
       }},
      {"program", [](PostingWindow& w) { w.reject(); }},
  };
  PostingWindow w(source);
  for (const auto& [how, closeIt] : ways) {
    SCOPED_TRACE(how);
    errors.clear();
    w.closings = 0;
    w.show();
    w.edit->setFocus();
    w.edit->selectAll();
    QTest::keyClicks(w.edit, "xyz");
    EXPECT_FALSE(guarded([&] { table.post(); }));
    ASSERT_EQ(errors.size(), 1u);
    closeIt(w);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.closings, 1);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(table.state(), TableState::Browse);
    EXPECT_DOUBLE_EQ(stored(type), before);
    w.show();
    EXPECT_EQ(w.edit->text().toDouble(), before);
    w.hide();
  }
}

// An exception raised in an event handler ends where the application dispatches the event: it
// is reported, and the event loop goes on.
TEST_F(WidgetsTest, AnExceptionFromAnEventHandlerIsReportedAndTheLoopGoesOn) {
  struct Raising : QObject {
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      throw platform::dataset::DatasetError("'xyz' is not a valid floating point value");
    }
  } raising;
  QEventLoop loop;
  bool after = false;
  QCoreApplication::postEvent(&raising, new QEvent(QEvent::User));
  QTimer::singleShot(0, [] { throw std::runtime_error("from a timer"); });
  QTimer::singleShot(0, [&] {
    after = true;
    loop.quit();
  });
  loop.exec();
  EXPECT_TRUE(after);
  EXPECT_EQ(errors, (std::vector<std::string>{"'xyz' is not a valid floating point value",
                                              "from a timer"}));
}

TEST_F(WidgetsTest, MaskedEditStoresTheLiteralCharacters) {
  using platform::dbase::FieldDef;
  platform::dbase::createTable(folder.path() / "job.dbf",
                               {{"ZIP", 'C', 10, 0, 0}, {"TEL", 'C', 20, 0, 0}});
  folder.fill("job.dbf", [](platform::dbase::Cursor& c) {
    c.append();
    c.setString("TEL", "(   )123-4567");
    c.post();
  });
  Table job("TForm7", "Table1");
  job.setDatabaseName(folder.alias());
  job.setTableName("job.dbf");
  job.open();
  DataSource jobSource;
  jobSource.setTable(&job);
  DbEdit zip, tel;
  zip.setDataSource(&jobSource);
  zip.setDataField("ZIP");
  zip.setEditMask("00000\\-9999;1;_");
  tel.setDataSource(&jobSource);
  tel.setDataField("TEL");
  tel.setEditMask("!\\(999\\)000-0000;1;_");
  EXPECT_EQ(tel.displayText(), "(___)123-4567");
  EXPECT_EQ(zip.displayText(), "_____-____");

  zip.setFocus();
  QTest::keyClicks(&zip, "123456789");
  tel.setFocus();
  tel.setCursorPosition(0);
  QTest::keyClicks(&tel, "5551234567");
  job.post();
  job.close();
  job.open();
  EXPECT_EQ(job.fieldByName("ZIP").asString(), "12345-6789");
  EXPECT_EQ(job.fieldByName("TEL").asString(), "(555)123-4567");

  // An incomplete entry is refused when posting; the row stays pending.
  zip.selectAll();
  QTest::keyClick(&zip, Qt::Key_Backspace);
  QTest::keyClicks(&zip, "123");
  EXPECT_THROW(job.post(), platform::dataset::DatasetError);
  EXPECT_EQ(job.state(), TableState::Edit);
}

TEST_F(WidgetsTest, CheckBoxAndRadioGroupStoreTheirValues) {
  using platform::dbase::FieldDef;
  platform::dbase::createTable(
      folder.path() / "opts.dbf",
      {{"ADJ", 'C', 1, 0, 0}, {"DONE", 'L', 1, 0, 0}, {"MODE", 'C', 2, 0, 0}});
  folder.fill("opts.dbf", [](platform::dbase::Cursor& c) {
    c.append();
    c.setString("ADJ", "T");
    c.setString("MODE", "C2");
    c.post();
  });
  Table opts("TForm1", "Table9");
  opts.setDatabaseName(folder.alias());
  opts.setTableName("opts.dbf");
  opts.open();
  DataSource ds;
  ds.setTable(&opts);
  DbCheckBox adj, done;
  adj.setDataSource(&ds);
  adj.setDataField("ADJ");
  done.setDataSource(&ds);
  done.setDataField("DONE");
  DbRadioGroup mode("Analysis Device");
  mode.setDataSource(&ds);
  mode.setDataField("MODE");
  mode.setItems({"Camera Fine Pitch", "Camera Non Leaded", "Laser", "Off"}, {"C", "C2", "L", "O"});

  EXPECT_TRUE(adj.isChecked());
  EXPECT_FALSE(done.isChecked());
  EXPECT_EQ(mode.itemIndex(), 1);

  adj.click();
  done.click();
  mode.findChildren<QAbstractButton*>()[2]->click();
  opts.post();
  EXPECT_EQ(opts.fieldByName("ADJ").asString(), "F");
  EXPECT_TRUE(opts.fieldByName("DONE").asBoolean());
  EXPECT_EQ(opts.fieldByName("MODE").asString(), "L");

  opts.edit();
  opts.fieldByName("MODE").setAsString("X");
  EXPECT_EQ(mode.itemIndex(), -1);
}

TEST(QtUiServicesTest, BoxesOfferTheSystemsButtonSets) {
  QtUiServices ui;
  struct Case {
    platform::hw::Buttons buttons;
    QMessageBox::StandardButtons expected;
    QMessageBox::StandardButton press;
    platform::hw::Answer answer;
  } cases[] = {
      {platform::hw::Buttons::Ok, QMessageBox::Ok, QMessageBox::Ok, platform::hw::Answer::Ok},
      {platform::hw::Buttons::YesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
       platform::hw::Answer::No},
      {platform::hw::Buttons::YesNoCancel, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Cancel, platform::hw::Answer::Cancel},
      {platform::hw::Buttons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
       platform::hw::Answer::Ok},
      {platform::hw::Buttons::Abort, QMessageBox::Abort, QMessageBox::Abort,
       platform::hw::Answer::Abort},
  };
  for (const Case& c : cases) {
    QMessageBox::StandardButtons offered;
    QString text;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      offered = box->standardButtons();
      text = box->text();
      box->button(c.press)->click();
    });
    EXPECT_EQ(ui.messageBox(platform::hw::BoxKind::Warning, "Do you want exit?", "", c.buttons),
              c.answer);
    EXPECT_EQ(offered, c.expected);
    EXPECT_EQ(text, "Do you want exit?");
  }
}

// Enter still answers a box with its default button and accepts an input box: only the
// windows' own buttons stopped taking it.
TEST(QtUiServicesTest, EnterAnswersBoxesWithTheirDefault) {
  QtUiServices ui;
  QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
  EXPECT_EQ(ui.messageBox(platform::hw::BoxKind::Information, "Is target over fine pitch camera?",
                          "", platform::hw::Buttons::Ok),
            platform::hw::Answer::Ok);
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setTextValue("QFP100");
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(ui.inputBox("Add A New Package", "Please enter the package name", ""),
            std::optional<std::string>("QFP100"));
}

TEST(QtUiServicesTest, InputBoxGivesTheTextOrNothing) {
  QtUiServices ui;
  for (bool accept : {true, false}) {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->labelText(), "Please enter the package name");
      dialog->setTextValue("QFP100");
      accept ? dialog->accept() : dialog->reject();
    });
    const auto answer = ui.inputBox("Add A New Package", "Please enter the package name", "");
    EXPECT_EQ(answer, accept ? std::optional<std::string>("QFP100") : std::nullopt);
  }
}

TEST(QtUiServicesTest, WorkersRunOnTheUserInterfaceThreadUntilShutdown) {
  QtUiServices ui;
  std::atomic<bool> ran{false}, answered{false};
  bool result = false;
  std::thread worker([&] {
    result = ui.synchronize(
        [&] { ran = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    answered = true;
  });
  while (!answered) ui.processMessages();
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(ran);

  ui.shutdown();
  std::thread late([&] { result = ui.synchronize([] {}); });
  late.join();
  EXPECT_FALSE(result);
}

TEST(HourglassCursorTest, ComesBackAlsoWhenAnExceptionPasses) {
  try {
    HourglassCursor outer;
    HourglassCursor inner;
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    throw std::runtime_error("pack failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace platform::widgets
