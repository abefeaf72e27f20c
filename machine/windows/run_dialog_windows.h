#pragma once
// The dialogs of a paused placement: "Feeder Error" (`TpikErrorFrm`) for a part its feeder
// could not deliver, and the analysis-failure dialog (`Tfrm_analysis_failure`) for a part that
// failed its inspection. Each closes with its pressed button's modal result and only so:
// neither has a Cancel, so Escape and the window's close do nothing (a reflex Escape must not
// end the run).

#include <QDialog>

#include "machine/run/retry_options.h"
#include "platform/hw/ui_services.h"
#include "platform/widgets/form.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace machine {

class TpikErrorFrm : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit TpikErrorFrm(RetryOptionsTables& retry, QWidget* parent = nullptr);
  // "Message: " and the failure text.
  void setMessage(const QString& text);
  void reject() override {}

  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QLabel* StatusBar1 = nullptr;

 private:
  void BitBtn1Click(QPushButton* pressed);
  void BitBtn4Click();
  RetryOptionsTables& retry_;
};

class Tfrm_analysis_failure : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_analysis_failure(QWidget* parent = nullptr);
  void reject() override {}

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* btn_retry = nullptr;
  QPushButton* btn_skip = nullptr;
  QPushButton* btn_abort = nullptr;
};

// Registers both dialogs with the UI services under their class names.
void registerRunDialogs(platform::hw::UiServices& ui, RetryOptionsTables& retry,
                        QWidget* parent = nullptr);

}  // namespace machine
