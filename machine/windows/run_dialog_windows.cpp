/*
 * Asks the operator how to go on when a placement is paused and hands the answer back as the
 * dialog's result code. Registration ties a dialog name to a function that builds a fresh dialog
 * for one question, puts the caller's text in it and runs it. The number that a pressed button
 * gives to done() is what exec() returns to the caller.
 */
#include "machine/windows/run_dialog_windows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "machine/run/run_dialogs.h"
#include "machine/windows/retry_options_window.h"

namespace machine {

TpikErrorFrm::TpikErrorFrm(RetryOptionsTables& retry, QWidget* parent)
    : Form(parent), retry_(retry) {
  setObjectName("pikErrorFrm");
  setWindowTitle("Feeder Error");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setStyleSheet("QDialog { background: black; }");
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel("Assembly Paused");
  heading->setStyleSheet("color: yellow; font-size: 18pt;");
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  auto* label2 = new QLabel;
  label2->setObjectName("Label2");
  label2->hide();
  layout->addWidget(label2);
  // The modal result travels with the button as its "tag" property, which lets one click handler
  // serve several buttons.
  auto button = [&](const char* name, const char* text, int tag) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    layout->addWidget(b);
    return b;
  };
  // These tags must agree with the answers the caller expects: "Skip and Continue" has tag 2, so
  // done(2) makes exec() return 2, read as Skip.
  BitBtn1 = button("BitBtn1", "Fix Feeder and Continue", 1);
  BitBtn2 = button("BitBtn2", "Skip and Continue", 2);
  BitBtn3 = button("BitBtn3", "Abort Assembly", 3);
  // Gets its own handler below, so its tag 0 is not used as a result.
  BitBtn4 = button("BitBtn4", "Edit Error Preferences", 0);
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3})
    connect(b, &QPushButton::clicked, this, [this, b] { BitBtn1Click(b); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  StatusBar1 = new QLabel("Message:");
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setMinimumWidth(200);
  // Without its own background the label would let the dialog's black show through.
  StatusBar1->setStyleSheet("background: palette(window);");
  layout->addWidget(StatusBar1);
}

void TpikErrorFrm::setMessage(const QString& text) {
  // Replaces the whole text and adds no prefix, so "Message: " has to be part of what is passed
  // in.
  StatusBar1->setText(text);
}

void TpikErrorFrm::BitBtn1Click(QPushButton* pressed) {
  done(pressed->property("tag").toInt());
}

void TpikErrorFrm::BitBtn4Click() {
  // Runs modally on top of the error dialog, which stays open because done() is not called; the
  // operator still has to choose one of the other three buttons.
  Tfrm_retry_options options(retry_, this);
  options.exec();
}

Tfrm_analysis_failure::Tfrm_analysis_failure(QWidget* parent) : Form(parent) {
  setObjectName("frm_analysis_failure");
  setWindowTitle("frm_analysis_failure");
  // CustomizeWindowHint turns off the default title-bar parts, so with just the title asked for
  // there is no close button or system menu.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Analysis Failure Options"));
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  layout->addWidget(Memo1);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* text, int result) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // result is captured by value, as the helper's parameter is gone by the time of the click.
    connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    buttons->addWidget(b);
    return b;
  };
  btn_retry = button("btn_retry", "RETRY", int(AnalysisFailureAnswer::Retry));
  btn_skip = button("btn_skip", "SKIP", int(AnalysisFailureAnswer::Skip));
  btn_abort = button("btn_abort", "ABORT", int(AnalysisFailureAnswer::Abort));
  layout->addLayout(buttons);
}

// The registered functions keep a reference to retry and the bare parent pointer, so both must
// live for as long as these dialogs can be asked for. The dialogs live on the stack, so nothing
// carries over from one question to the next.
void registerRunDialogs(platform::hw::UiServices& ui, RetryOptionsTables& retry, QWidget* parent) {
  ui.registerDialog(kPikErrorDialog, [&retry, parent](const std::string& text) {
    TpikErrorFrm dialog(retry, parent);
    dialog.setMessage(QString::fromStdString(text));
    return dialog.exec();
  });
  ui.registerDialog(kAnalysisFailureDialog, [parent](const std::string& text) {
    Tfrm_analysis_failure dialog(parent);
    dialog.Memo1->setPlainText(QString::fromStdString(text));
    return dialog.exec();
  });
}

}  // namespace machine
