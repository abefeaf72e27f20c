/*
 * Shows modal boxes and turns Qt's results into the program's answers, and lets worker threads run
 * calls on the user-interface thread. A worker's call goes into a shared queue, a posted event
 * wakes the application's thread, and the drain there runs it. Closing the queue ends this service
 * for good, whether by application quit, an explicit shutdown or destruction.
 */
#include "platform/widgets/qt_ui_services.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include "platform/widgets/operator_box.h"

namespace platform::widgets {

using platform::hw::Answer;
using platform::hw::BoxKind;
using platform::hw::Buttons;

QtUiServices::QtUiServices(QObject* parent) : QObject(parent) {
  // Without an application object nothing is connected, and only a direct shutdown() or the
  // destructor closes the queue.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { shutdown(); });
}

QtUiServices::~QtUiServices() {
  shutdown();
}

Answer QtUiServices::messageBox(BoxKind kind, const std::string& text, const std::string& caption,
                                Buttons buttons) {
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (kind) {
    case BoxKind::Information:
      icon = QMessageBox::Information;
      break;
    case BoxKind::Warning:
      icon = QMessageBox::Warning;
      break;
    case BoxKind::Error:
      icon = QMessageBox::Critical;
      break;
    case BoxKind::Confirmation:
      icon = QMessageBox::Question;
      break;
  }
  QMessageBox::StandardButtons set = QMessageBox::Ok;
  switch (buttons) {
    case Buttons::Ok:
      set = QMessageBox::Ok;
      break;
    case Buttons::YesNo:
      set = QMessageBox::Yes | QMessageBox::No;
      break;
    case Buttons::YesNoCancel:
      set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
    case Buttons::OkCancel:
      set = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case Buttons::YesCancel:
      set = QMessageBox::Yes | QMessageBox::Cancel;
      break;
    case Buttons::YesNoAbort:
      set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort;
      break;
    case Buttons::Abort:
      set = QMessageBox::Abort;
      break;
  }
  const QString title =
      caption.empty() ? QApplication::applicationName() : QString::fromStdString(caption);
  QMessageBox box(icon, title, QString::fromStdString(text), set,
                  parent_ ? parent_ : QApplication::activeWindow());
  bringToFrontWhenShown(box);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Cancel:
      return Answer::Cancel;
    case QMessageBox::Abort:
      return Answer::Abort;
    case QMessageBox::Ok:
      return Answer::Ok;
    default:
      // Closed by the window's close button: the box's "back out" answer.
      if (buttons == Buttons::YesNoCancel || buttons == Buttons::OkCancel ||
          buttons == Buttons::YesCancel)
        return Answer::Cancel;
      // These sets have no Cancel button, so their refusing button stands in: YesNo gives No,
      // YesNoAbort gives Abort rather than No, and a lone Ok gives Ok.
      if (buttons == Buttons::YesNo) return Answer::No;
      if (buttons == Buttons::Abort || buttons == Buttons::YesNoAbort) return Answer::Abort;
      return Answer::Ok;
  }
}

std::optional<std::string> QtUiServices::inputBox(const std::string& caption,
                                                  const std::string& prompt,
                                                  const std::string& defaultText) {
  QInputDialog dialog(parent_ ? parent_ : QApplication::activeWindow());
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(prompt));
  dialog.setTextEchoMode(QLineEdit::Normal);
  dialog.setTextValue(QString::fromStdString(defaultText));
  bringToFrontWhenShown(dialog);
  // Backing out gives nullopt, while accepting an empty line gives an empty string, so callers can
  // tell the two apart.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

void QtUiServices::processMessages() {
  QCoreApplication::processEvents();
  // Runs queued calls directly, without relying on their wake-ups having been delivered; a wake-up
  // that arrives later just finds less to do.
  queue_->drain();
}

bool QtUiServices::synchronize(const std::function<void()>& call) {
  // On its own thread the call runs at once: queueing it and waiting would block the very thread
  // that has to drain the queue.
  if (QThread::currentThread() == thread()) {
    if (queue_->closed()) return false;
    call();
    return true;
  }
  QCoreApplication* app = QCoreApplication::instance();
  // Only an early exit: the queue may still close after this check, so the result of callAndWait
  // decides.
  if (!app || queue_->closed()) return false;
  // The wake-up is posted only once the call is queued, so the drain it starts always finds
  // it (or finds it already run by a message pump, which is harmless). Posting it first would
  // let an idle user-interface thread drain an empty queue and leave the call waiting for the
  // next unrelated event.
  return queue_->callAndWait(call, [app, queue = queue_] {
    // The application object is the receiver, so the drain runs in its thread, also from the
    // nested event loop of an open modal box.
    QMetaObject::invokeMethod(
        app, [queue] { queue->drain(); }, Qt::QueuedConnection);
  });
}

void QtUiServices::shutdown() {
  // May run several times, from aboutToQuit, a caller and the destructor, so close() has to accept
  // repeats.
  queue_->close();
}

}  // namespace platform::widgets
