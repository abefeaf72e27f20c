// The retry options window and the two dialogs of a paused placement, offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include "machine/data/fresh_installation_test.h"
#include "machine/run/run_dialogs.h"
#include "machine/windows/retry_options_window.h"
#include "machine/windows/run_dialog_windows.h"
#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_edit.h"

namespace machine {
namespace {

// The application object comes from the program's one Qt test environment (jog_window_test).

// Presses `button` of whatever modal dialog is up once the event loop runs.
void pressLater(const char* button) {
  QTimer::singleShot(0, [button] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    auto* b = modal->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
  });
}

TEST(RunDialogWindows, RetryOptionsTabsShowTheirControls) {
  testing::FreshInstallation inst;
  RetryOptionsTables data;
  data.open();
  Tfrm_retry_options w(data);
  w.show();
  w.TabControl1->setCurrentIndex(3);  // "Laser"
  EXPECT_EQ(data.Table1.fieldByName("TYPE").asString(), "LASER");
  EXPECT_TRUE(w.dbtxt_wait->isHidden());
  EXPECT_TRUE(w.dbchk_switch->isHidden());
  EXPECT_TRUE(w.dbtxt_feed_count->isHidden());
  EXPECT_FALSE(w.dbtxt_pick_counts->isHidden());
  w.TabControl1->setCurrentIndex(2);  // "Tray Feeder"
  EXPECT_FALSE(w.dbtxt_wait->isHidden());
  EXPECT_FALSE(w.dbtxt_feed_count->isHidden());
  EXPECT_EQ(w.feedCountLabel->text(), "Retry Cell Count");
  EXPECT_EQ(data.Table1.fieldByName("TYPE").asString(), "TRAY");
  w.dbchk_switch->click();
  EXPECT_EQ(w.dbchk_switch->text(), "OFF");
  w.close();
}

TEST(RunDialogWindows, TheDialogsCloseWithTheirButtonsResults) {
  testing::FreshInstallation inst;
  RetryOptionsTables data;
  data.open();
  // The windows stand behind the program's UI services.
  struct Program final : platform::hw::UiServices {
    platform::hw::Answer messageBox(platform::hw::BoxKind, const std::string&, const std::string&,
                                    platform::hw::Buttons) override {
      return platform::hw::Answer::Ok;
    }
    std::optional<std::string> inputBox(const std::string&, const std::string&,
                                        const std::string&) override {
      return std::nullopt;
    }
    void processMessages() override {}
    bool synchronize(const std::function<void()>& call) override {
      call();
      return true;
    }
  } program;
  registerRunDialogs(program, data);

  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TpikErrorFrm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->StatusBar1->text(), "Message: no part");
    // "Edit Error Preferences" shows the retry options and leaves the dialog open.
    pressLater("btn_close");
    dialog->BitBtn4->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->BitBtn2->click();
  });
  EXPECT_EQ(askFeederError(program, "no part"), FeederErrorAnswer::Skip);

  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<Tfrm_analysis_failure*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Memo1->toPlainText(), "Part Number: R1\nNode Number: 1");
    dialog->btn_retry->click();
  });
  EXPECT_EQ(askAnalysisFailure(program, {"Part Number: R1", "Node Number: 1"}),
            AnalysisFailureAnswer::Retry);
  pressLater("btn_abort");
  EXPECT_EQ(askAnalysisFailure(program, {}), AnalysisFailureAnswer::Abort);

  // Escape and the window's close answer nothing: the dialog stays until a button is pressed.
  auto escapeAndCloseThenPress = [](const char* button) {
    QTimer::singleShot(0, [button] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dialog, &escape);
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_FALSE(dialog->close());
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(QApplication::activeModalWidget(), dialog);
      dialog->findChild<QPushButton*>(button)->click();
    });
  };
  escapeAndCloseThenPress("BitBtn1");
  EXPECT_EQ(askFeederError(program, "jam"), FeederErrorAnswer::FixFeeder);
  escapeAndCloseThenPress("btn_skip");
  EXPECT_EQ(askAnalysisFailure(program, {"Part Number: U1"}), AnalysisFailureAnswer::Skip);
  // The analysis dialog offers no close button in its title bar.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowSystemMenuHint);
    dialog->findChild<QPushButton*>("btn_retry")->click();
  });
  EXPECT_EQ(askAnalysisFailure(program, {}), AnalysisFailureAnswer::Retry);
}

}  // namespace
}  // namespace machine
