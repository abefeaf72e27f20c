#include "platform/widgets/operator_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_ui_services.h"

namespace platform::widgets {
namespace {

// A main window with a stay-on-top tool window beside it, shown the way the jog panel is:
// without taking the focus.
struct Desk {
  Desk() : panel(&main, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    main.show();
    main.activateWindow();
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.show();
    QApplication::processEvents();
  }
  QMainWindow main;
  QDialog panel;
};

// Every box the operator is asked through opens in the top layer and takes the focus, also while
// a stay-on-top window is up.
TEST(OperatorBoxTest, EveryBoxComesUpAboveTheStayOnTopWindowsWithTheFocus) {
  Desk desk;
  QtUiServices ui;
  struct Case {
    const char* what;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"message box",
       [&] {
         ui.messageBox(platform::hw::BoxKind::Warning, "Do you want exit?", "",
                       platform::hw::Buttons::YesNo);
       }},
      {"input box", [&] { ui.inputBox("Add A New Package", "Please enter the package name", ""); }},
      {"error box", [] { reportError("Board 0 is not responding"); }},
  };
  setErrorReporter({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      ASSERT_NE(box, &desk.panel);
      // Let the deferred request to come forward arrive as well.
      QApplication::processEvents();
      EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
      EXPECT_EQ(QApplication::activeWindow(), box);
      seen = true;
      static_cast<QDialog*>(box)->reject();
    });
    c.open();
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace platform::widgets
