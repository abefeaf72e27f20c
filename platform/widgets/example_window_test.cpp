// A small window that binds every data-aware widget to one table: the pattern the system's
// windows follow. The window is a thin Qt class; the table and its handlers live in a plain
// C++ part beside it (here PackageTables), which tests can use without any window.

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/dataset/data_source.h"
#include "platform/dataset/float_format.h"
#include "platform/dataset/table.h"
#include "platform/dataset/test_tables.h"
#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_combo_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_radio_group.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_report.h"

namespace platform::widgets {
namespace {

using platform::dataset::DataSource;
using platform::dataset::Field;
using platform::dataset::Table;

// The data module: the table component, its data source and the field handlers.
struct PackageTables {
  Table packages{"TExampleForm", "Table1"};
  DataSource source{"DataSource1"};
  // Read by the length handlers on each call, so a change shows once the widgets read the field
  // again.
  bool inchUnits = true;

  // The length handlers capture this and the source is given the address of packages, so the
  // object has to stay where it was built.
  explicit PackageTables(const std::string& alias) {
    packages.setDatabaseName(alias);
    packages.setTableName("PKGLIB.DBF");
    packages.setIndexName("PKGTYPE");
    packages.setTag(9);
    Field& rec = packages.addCalculatedField("rNbr", platform::dataset::FieldType::Integer);
    rec.setDisplayLabel("Rec");
    // rNbr has no column in the file; its value is worked out from the record number.
    packages.setOnCalcFields(
        [](Table& t) { t.fieldByName("rNbr").setAsInteger(t.recordNumber()); });
    packages.open();
    // Lengths are stored in inches and shown in millimetres when inchUnits is off.
    Field& length = packages.fieldByName("PKG_LENGTH");
    length.setDisplayLabel("Length");
    // A null length shows as empty text, not as 0. With inchUnits off, a stored 0.5 shows as 12.7.
    length.setOnGetText([this](const Field& f, bool) {
      if (f.isNull()) return std::string();
      return platform::dataset::shortestFloat(inchUnits ? f.asFloat() : f.asFloat() * 25.4);
    });
    // The reverse of the display handler: empty text makes the field null, and 25.4 typed in
    // millimetres is stored as 1.0. std::stod throws when the text does not start with a number.
    length.setOnSetText([this](Field& f, const std::string& text) {
      if (text.empty()) return f.clear();
      const double v = std::stod(text);
      f.setAsFloat(inchUnits ? v : v / 25.4);
    });
    packages.fieldByName("PKG_TYPE").setDisplayLabel("Package Type");
    source.setTable(&packages);
  }
};

class TExampleForm : public QWidget {
 public:
  // The widgets are bound to the caller's data source, which the form does not own.
  explicit TExampleForm(PackageTables& data) {
    setWindowTitle("Example");
    auto* page = new QVBoxLayout(this);
    DBGrid1 = new DbGrid(this);
    DBGrid1->setDataSource(&data.source);
    // Width 0 hides ZIP in the grid, though DBEdit3 still edits it. The lead pick list repeats the
    // items of DBComboBox1.
    DBGrid1->setColumns({{"rNbr", "Rec", 40, true},
                         {"PKG_TYPE", "Package Type", -1, false, {}, true},
                         {"PKG_LENGTH", "Length", 70},
                         {"LEAD_TYPE", "Lead", 40, false, {"G", "J", "F", "S", "I"}},
                         {"ZIP", "", 0}});
    DBNavigator1 = new DbNavigator(this);
    DBNavigator1->setDataSource(&data.source);
    DBNavigator1->setHint(NavButton::Post, "Click to Save Data.");
    page->addWidget(DBGrid1);
    page->addWidget(DBNavigator1);

    auto* form = new QFormLayout;
    DBEdit1 = new DbEdit(this);
    DBEdit1->setDataSource(&data.source);
    DBEdit1->setDataField("PKG_TYPE");
    DBEdit2 = new DbEdit(this);
    DBEdit2->setDataSource(&data.source);
    DBEdit2->setDataField("PKG_LENGTH");
    DBEdit3 = new DbEdit(this);
    DBEdit3->setDataSource(&data.source);
    DBEdit3->setDataField("ZIP");
    // The dash is stored with the digits, and the last four digits may stay empty.
    DBEdit3->setEditMask("00000\\-9999;1;_");
    DBComboBox1 = new DbComboBox(this);
    DBComboBox1->setComboStyle(DbComboBox::Style::DropDownList);
    DBComboBox1->setItems({"G", "J", "F", "S", "I"});
    DBComboBox1->setDataSource(&data.source);
    DBComboBox1->setDataField("LEAD_TYPE");
    DBCheckBox1 = new DbCheckBox("Dimension check", this);
    DBCheckBox1->setDataSource(&data.source);
    DBCheckBox1->setDataField("PIK_ADJ_X");
    DBRadioGroup1 = new DbRadioGroup("Analysis Device", this);
    // Captions and stored codes pair up by position, so "L" in the field checks the third button.
    DBRadioGroup1->setItems({"Camera Fine Pitch", "Camera Non Leaded", "Laser", "Off"},
                            {"C", "C2", "L", "O"});
    DBRadioGroup1->setDataSource(&data.source);
    DBRadioGroup1->setDataField("IMAGE_MODE");
    DBText1 = new DbText(this);
    DBText1->setDataSource(&data.source);
    DBText1->setDataField("PKG_TYPE");
    form->addRow("Package Type", DBEdit1);
    form->addRow("Length", DBEdit2);
    form->addRow("Zip", DBEdit3);
    form->addRow("Lead Type", DBComboBox1);
    form->addRow(DBCheckBox1);
    form->addRow(DBRadioGroup1);
    form->addRow("Current", DBText1);
    page->addLayout(form);
  }

  DbGrid* DBGrid1;
  DbNavigator* DBNavigator1;
  DbEdit* DBEdit1;
  DbEdit* DBEdit2;
  DbEdit* DBEdit3;
  DbComboBox* DBComboBox1;
  DbCheckBox* DBCheckBox1;
  DbRadioGroup* DBRadioGroup1;
  DbText* DBText1;
};

// Creates the table with an index on PKG_TYPE and two rows that differ only in their type. ZIP is
// left unset, so the test starts from an empty edit.
void makePackageLibrary(const platform::dataset::testing::TempAlias& folder) {
  using platform::dbase::FieldDef;
  platform::dbase::createTable(folder.path() / "PKGLIB.DBF",
                               {{"PKG_TYPE", 'C', 20, 0, 0},
                                {"PKG_LENGTH", 'N', 10, 4, 0},
                                {"LEAD_TYPE", 'C', 1, 0, 0},
                                {"PIK_ADJ_X", 'C', 1, 0, 0},
                                {"IMAGE_MODE", 'C', 2, 0, 0},
                                {"ZIP", 'C', 10, 0, 0}},
                               {{"PKGTYPE", "PKG_TYPE", "", false, false}});
  folder.fill("PKGLIB.DBF", [](platform::dbase::Cursor& c) {
    // Appended against index order on purpose of the checks below: SOIC8 is record 1, yet QFP44
    // comes first in the window.
    for (const char* type : {"SOIC8", "QFP44"}) {
      c.append();
      c.setString("PKG_TYPE", type);
      c.setDouble("PKG_LENGTH", 0.5);
      c.setString("LEAD_TYPE", "G");
      c.setString("PIK_ADJ_X", "F");
      c.setString("IMAGE_MODE", "L");
      c.post();
    }
  });
}

TEST(ExampleWindow, EveryWidgetShowsAndEditsTheSameRow) {
  std::vector<std::string> errors;
  // Collects messages instead of opening a modal box, which would block the test.
  setErrorReporter([&](const std::string& m) { errors.push_back(m); });
  platform::dataset::testing::TempAlias folder;
  makePackageLibrary(folder);
  // Declared before the window, so it is destroyed after the widgets that are bound to it.
  PackageTables data(folder.alias());
  TExampleForm window(data);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // The index puts QFP44 ahead of SOIC8, so the table opens on the row that was appended second.
  EXPECT_EQ(window.DBEdit1->text(), "QFP44");
  EXPECT_EQ(window.DBText1->text(), "QFP44");
  EXPECT_EQ(window.DBRadioGroup1->itemIndex(), 2);
  // Grid row 1 is SOIC8, whose record number is 1 because it was appended first.
  EXPECT_EQ(window.DBGrid1->model()->index(1, 0).data().toString(), "1");

  // Millimetres: the same stored inch value shows times 25.4 everywhere.
  data.inchUnits = false;
  // Setting the flag notifies nobody; the refresh makes the widgets fetch their text again, and
  // 0.5 times 25.4 gives 12.7.
  data.packages.refresh();
  EXPECT_EQ(window.DBEdit2->text(), "12.7");

  // Takes the same path as a click. The grid and the edit box must both follow the table to the
  // second row.
  window.DBNavigator1->press(NavButton::Next);
  EXPECT_EQ(window.DBGrid1->currentIndex().row(), 1);
  EXPECT_EQ(window.DBEdit1->text(), "SOIC8");

  window.DBEdit2->setFocus();
  // Selected text is replaced by typing; otherwise the keys would be added to the 12.7 already
  // there.
  window.DBEdit2->selectAll();
  QTest::keyClicks(window.DBEdit2, "25.4");
  window.DBComboBox1->setCurrentIndex(1);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it itself. Item 1 is "J".
  emit window.DBComboBox1->activated(1);
  window.DBCheckBox1->click();
  // Children are found in creation order, so this is "Camera Fine Pitch", stored as "C".
  window.DBRadioGroup1->findChildren<QAbstractButton*>()[0]->click();
  window.DBEdit3->setFocus();
  // Only the five required digits are typed; the mask supplies the dash.
  QTest::keyClicks(window.DBEdit3, "98765");
  // One post has to save the entries made in all five widgets, and none of them may have reported
  // an error.
  QTest::mouseClick(window.DBNavigator1->button(NavButton::Post), Qt::LeftButton);
  EXPECT_TRUE(errors.empty()) << errors.front();

  // A second table reads the saved row back from the file, independently of the window's table and
  // its unit handlers.
  Table check("Check", "Table1");
  check.setDatabaseName(folder.alias());
  check.setTableName("PKGLIB.DBF");
  check.setIndexName("PKGTYPE");
  check.open();
  ASSERT_TRUE(check.findKey(std::string("SOIC8")));
  // The file holds inches: the typed 25.4 millimetres divided by 25.4.
  EXPECT_DOUBLE_EQ(check.fieldByName("PKG_LENGTH").asFloat(), 1.0);
  EXPECT_EQ(check.fieldByName("LEAD_TYPE").asString(), "J");
  EXPECT_EQ(check.fieldByName("PIK_ADJ_X").asString(), "T");
  EXPECT_EQ(check.fieldByName("IMAGE_MODE").asString(), "C");
  // The mask pads the four missing digits with spaces after the dash; the value read back ends at
  // the dash.
  EXPECT_EQ(check.fieldByName("ZIP").asString(), "98765-");
  // The grid still goes through the display handler, so the stored 1.0 appears in millimetres.
  EXPECT_EQ(window.DBGrid1->model()->index(1, 2).data().toString(), "25.4");
  // The installed reporter refers to the local errors vector, so the default is restored before
  // that vector goes away.
  setErrorReporter(nullptr);
}

}  // namespace
}  // namespace platform::widgets
