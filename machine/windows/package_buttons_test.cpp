// The package library as the operator reaches it from the main window: the package editor's
// name checks, a rename taking its lead rows along, "Next" on the last package, a delete that
// leaves the vision row, the glue page as the machine's option says, the vision row made by "Vision
// Processor" with the vision set-up window it opens, the inventory editor with its duplicate
// check, and the place table's and feeder windows' ways into both editors.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "machine/data/fresh_installation_test.h"
#include "machine/windows/jog_window.h"
#include "machine/windows/main_window.h"
#include "machine/windows/program_windows.h"
#include "platform/dataset/field.h"
#include "platform/dbase/engine_services.h"
#include "platform/hw/scripted_operator.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"
#include "setup/place/place_table.h"
#include "setup/windows/package_windows.h"
#include "setup/windows/place_windows.h"
#include "vision/vision_windows.h"
#include "vision/vp_form.h"
#include "vision/vp_form_data.h"

namespace machine {
namespace {

using platform::hw::Answer;

int leadRowsOf(const std::string& package) {
  auto leads = platform::dbase::openDbaseTable("system", "RLEADS.DBF", "", "");
  int n = 0;
  for (leads->first(); !leads->eof(); leads->next()) n += leads->getString("PKG_TYPE") == package;
  return n;
}

class PackageButtons : public ::testing::Test {
 protected:
  PackageButtons() {
    platform::widgets::setErrorReporter([this](const std::string& m) { errors.push_back(m); });
  }
  ~PackageButtons() override { program.finish(); }
  void start() { ASSERT_TRUE(program.start(inst.installation(), {&op, &clock, nullptr})); }
  // Runs `inside` while the window a main-window button opens is up, then closes it.
  void withButton(const QString& caption, QDialog& window, const std::function<void()>& inside) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(QApplication::activeModalWidget(), &window);
      inside();
      ran = true;
      window.reject();
    });
    program.form6().button(caption)->click();
    EXPECT_TRUE(ran);
  }
  void click(setup::TForm1& form, const QString& caption) { form.button(caption)->click(); }

  testing::FreshInstallation inst;
  platform::hw::ScriptedOperator op;
  platform::hw::VirtualClock clock;
  HarnwickProgram program;
  std::vector<std::string> errors;
};

TEST_F(PackageButtons, PackageEditorFromTheMainWindow) {
  start();
  setup::TForm1& form = program.form1();
  MainTables& t = program.data().main;
  withButton("Component Package Editor", form, [&] {
    // Each refused name, then a new one.
    for (const auto& [typed, message] :
         {std::pair{"", "Error: Empty Field is not allowed or canceled"},
          {" X", "Error: No Space allow at the begining."},
          {"SOT23", "Error: The package name has been used"}}) {
      op.expectInput("Please enter the package name", typed);
      op.expect(message);
      click(form, "Add");
    }
    op.expectInput("Please enter the package name", "QFP44");
    click(form, "Add");
    click(form, "Save");
    EXPECT_EQ(form.txt_package_type->text(), "QFP44");

    // A rename typed into the package name, then saved: the lead rows follow.
    ASSERT_TRUE(t.Table1.findKey(std::string("SOIC8")));
    click(form, "Edit");
    t.Table1.fieldByName("PKG_TYPE").setAsString("SO8");
    click(form, "Save");
    EXPECT_EQ(leadRowsOf("SO8"), 2);
    EXPECT_EQ(leadRowsOf("SOIC8"), 0);

    // "Next" on the last package stays there.
    click(form, "Last");
    const std::string last = t.Table1.fieldByName("PKG_TYPE").asString();
    click(form, "Next");
    EXPECT_EQ(t.Table1.fieldByName("PKG_TYPE").asString(), last);

    // "Vision Processor" makes the new package's vision row and shows the vision library's
    // set-up window on it, over the editor's vision table.
    ASSERT_TRUE(t.Table1.findKey(std::string("QFP44")));
    QString setupTitle;
    const platform::dataset::Table* setupTable = nullptr;
    bool aboveTheEditor = false;
    QTimer::singleShot(0, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w == &form) return;
      setupTitle = w->windowTitle();
      aboveTheEditor = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      setupTable = vision::vpForm()->dataSource1().table();
      qobject_cast<QDialog*>(w)->reject();
    });
    form.action("Vision Processor")->trigger();
    EXPECT_EQ(setupTitle, "Component Setup  QFP44");
    EXPECT_TRUE(aboveTheEditor);
    EXPECT_FALSE(vision::vpFormWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(setupTable, &form.logic().vision);
    EXPECT_EQ(vision::vpForm()->dataSource1().table(), &vision::vpForm()->fiducialTable());
    EXPECT_EQ(QApplication::activeModalWidget(), &form);
    auto vision = platform::dbase::openDbaseTable("system", "VISION.DBF", "OBJ_REF", "");
    EXPECT_TRUE(vision->findKey(std::string("QFP44")));

    // The lead window opens over the editor as one of its own windows, so the editor's modality
    // and its staying on top leave it usable.
    form.action("Lead Defination Editor")->trigger();
    EXPECT_TRUE(program.frmLead().isVisible());
    EXPECT_EQ(program.frmLead().parentWidget(), &form);
    EXPECT_EQ(program.frmLead().windowTitle(), "Package Type QFP44    Units in mills");
    program.frmLead().close();

    // Delete: the lead rows go, the vision row stays.
    ASSERT_TRUE(t.Table1.findKey(std::string("SOT23")));
    op.expect("Are your sure to remove this package?", Answer::Yes);
    click(form, "Delete");
    EXPECT_EQ(leadRowsOf("SOT23"), 0);
    EXPECT_FALSE(t.Table1.findKey(std::string("SOT23")));
    auto again = platform::dbase::openDbaseTable("system", "VISION.DBF", "OBJ_REF", "");
    EXPECT_TRUE(again->findKey(std::string("SOT23")));

    // The glue page follows the machine's glue option (the new installation has glue).
    const bool glue = program.context().machineOptions().hasGlue;
    EXPECT_EQ(form.PageControl1->isTabVisible(1), glue);
    form.PageControl1->setCurrentIndex(1);
    EXPECT_EQ(form.PageControl1->currentIndex(), glue ? 1 : 0);
    form.PageControl1->setCurrentIndex(0);
  });
  EXPECT_TRUE(op.satisfied()) << op.unexpected().size();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PackageButtons, InventoryEditorFromTheMainWindow) {
  // Files brought in or sent out start in the installation's exchange folder, wherever the
  // administrator put it.
  InstallationSettings settings = inst.installation().settings();
  settings.exchangeFolder = "transfer";
  const Installation moved(inst.home(), settings);
  ASSERT_TRUE(program.start(moved, {&op, &clock, nullptr}));
  EXPECT_EQ(program.frmInventory().exchangeFolder(), inst.home() / "transfer");
  MainTables& t = program.data().main;
  withButton("Inventory Editor", program.frmInventory(), [&] {
    ASSERT_NE(t.inventoryTable(), nullptr);
    EXPECT_EQ(t.Table5.state(), platform::dataset::TableState::Edit);
    t.Table5.cancel();
    t.Table5.append();
    t.Table5.fieldByName("SKU_NBR").setAsString("R10K");
    EXPECT_THROW(t.Table5.post(), std::exception);
  });
  EXPECT_EQ(t.inventoryTable(), nullptr);
  program.finish();
}

TEST_F(PackageButtons, PlaceTableAndFeederWindowsOpenTheEditors) {
  start();
  MainTables& t = program.data().main;
  setup::TForm4& place = program.form4();
  const auto item = [&](const QString& text) {
    for (QAction* a : place.findChildren<QAction*>())
      if (a->text() == text) return a;
    return static_cast<QAction*>(nullptr);
  };
  // What was up while the opener ran: the modal window, the jog window, the inventory table,
  // the editor's package.
  struct Seen {
    QWidget* modal = nullptr;
    bool jog = true;
    bool inventory = false;
    QString package;
  } seen;
  const auto look = [&] {
    seen = Seen{};
    QTimer::singleShot(0, [&] {
      seen.modal = QApplication::activeModalWidget();
      seen.jog = program.frmJog().isVisible();
      seen.inventory = t.inventoryTable() != nullptr;
      seen.package = program.form1().txt_package_type->text();
      if (auto* d = qobject_cast<QDialog*>(seen.modal)) d->reject();
    });
  };

  program.frmJog().show();
  look();
  item("Component Editer")->trigger();
  EXPECT_EQ(seen.modal, &program.form1());
  EXPECT_FALSE(seen.jog);

  program.frmJog().show();
  look();
  item("Inventory Editor")->trigger();
  EXPECT_EQ(seen.modal, &program.frmInventory());
  EXPECT_FALSE(seen.jog);
  EXPECT_TRUE(seen.inventory);
  EXPECT_EQ(t.inventoryTable(), nullptr);

  // A double click on a row's part number: the editor on the part's package.
  ASSERT_TRUE(t.Table1.findKey(std::string("SOT23")));
  ASSERT_TRUE(program.placeTable().Table1.locate("SKU_NBR", std::string("U358")));
  look();
  emit place.grid()->cellDoubleClicked(1, "SKU_NBR");
  EXPECT_EQ(seen.modal, &program.form1());
  EXPECT_EQ(seen.package, "SOIC8");

  // The feeder windows' openers name the package; a package the table lacks leaves it.
  for (const auto& [asked, shown] : {std::pair{"SOT23", "SOT23"}, {"No Associated Package", "SOT23"}}) {
    look();
    program.showPackage(asked);
    EXPECT_EQ(seen.modal, &program.form1());
    EXPECT_EQ(seen.package, shown);
  }
  EXPECT_TRUE(op.unexpected().empty()) << op.unexpected().front();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace machine
