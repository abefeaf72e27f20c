// The place table as the program wires it: the part look-up over the main window's part
// library, and the feeder list of the current part from the "Show" menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "machine/data/fresh_installation_test.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"
#include "setup/windows/feeder_windows.h"
#include "setup/windows/place_windows.h"

namespace machine {
namespace {

class PlaceTableProgram : public ::testing::Test {
 protected:
  PlaceTableProgram() {
    platform::widgets::setErrorReporter([this](const std::string& m) { errors.push_back(m); });
  }
  ~PlaceTableProgram() override {
    program.finish();
    platform::widgets::setErrorReporter({});
  }

  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;
  std::vector<std::string> errors;
};

TEST_F(PlaceTableProgram, LookUpAndFeederListOfThePart) {
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
  setup::TForm4& w = program.form4();
  w.show();
  const std::string part = w.data().Table1.fieldByName("SKU_NBR").asString();
  ASSERT_FALSE(part.empty());

  bool looked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<setup::TLukUp1*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->grid()->dataSource(), &program.data().main.DataSource5);
    EXPECT_GT(dialog->grid()->model()->rowCount(), 1);
    looked = true;
    dialog->reject();
  });
  emit w.grid()->ellipsisClicked(1, "SKU_NBR");
  EXPECT_TRUE(looked);

  bool listed = false;
  QTimer::singleShot(0, [&] {
    ASSERT_EQ(QApplication::activeModalWidget(), program.formsql());
    platform::widgets::DbGrid* grid = program.formsql()->DBGrid1;
    ASSERT_GT(grid->model()->rowCount(), 0);
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      EXPECT_EQ(grid->model()->index(row, 0).data().toString().toStdString(), part);
    }
    // Every title readable, and the window, grown to its columns, still on the screen.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
      const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
      EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->fontMetrics().horizontalAdvance(title))
          << title.toStdString();
    }
    const QRect screen = program.formsql()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(program.formsql()->frameGeometry()))
        << program.formsql()->frameGeometry().x() << "+" << program.formsql()->frameGeometry().width();
    listed = true;
    program.formsql()->reject();
  });
  for (QAction* a : w.findChildren<QAction*>()) {
    if (a->text() == "Feeder") a->trigger();
  }
  EXPECT_TRUE(listed);
  w.hide();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Enter in the grid presses no button: the button that had the focus before the grid (the
// first one, at the window's opening) used to take it and write the head's position over the
// row.
TEST_F(PlaceTableProgram, EnterInTheGridPressesNoButton) {
  ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr}));
  setup::TForm4& w = program.form4();
  w.show();
  QApplication::setActiveWindow(&w);
  int pressed = 0;
  for (QPushButton* b : w.findChildren<QPushButton*>())
    QObject::connect(b, &QPushButton::clicked, [&pressed] { ++pressed; });
  QPushButton* registerXY = w.button("Register X,Y Coordinates");
  ASSERT_NE(registerXY, nullptr);
  registerXY->setFocus();
  w.grid()->setFocus();
  const double x = w.data().Table1.fieldByName("X").asFloat();
  const double y = w.data().Table1.fieldByName("Y").asFloat();
  QTest::keyClick(w.grid(), Qt::Key_Return);
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(w.data().Table1.fieldByName("X").asFloat(), x);
  EXPECT_EQ(w.data().Table1.fieldByName("Y").asFloat(), y);
  w.close();
}

}  // namespace
}  // namespace machine
