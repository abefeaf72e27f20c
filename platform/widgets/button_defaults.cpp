/*
 * Watches every object's events through a filter on the application and turns off a push button's
 * automatic default as it is polished, unless it is already the default or sits in a button box.
 */
#include "platform/widgets/button_defaults.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>

namespace platform::widgets {

namespace {

class ButtonDefaults : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Polished once, before it is first shown, with its parent in place.
    if (e->type() == QEvent::Polish) {
      auto* button = qobject_cast<QPushButton*>(watched);
      if (button && !button->isDefault() &&
          !qobject_cast<QDialogButtonBox*>(button->parentWidget()))
        button->setAutoDefault(false);
    }
    return QObject::eventFilter(watched, e);
  }
};

}  // namespace

void pressOnlyDefaultButtonsOnEnter(QCoreApplication& app) {
  // The application is the filter's parent and deletes it.
  app.installEventFilter(new ButtonDefaults(&app));
}

}  // namespace platform::widgets
