#include "platform/widgets/operator_box.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform::widgets {

namespace {

void toFront(QWidget* box) {
  box->raise();
  box->activateWindow();
}

class FrontOnShow : public QObject {
 public:
  explicit FrontOnShow(QWidget* box) : QObject(box) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      auto* box = static_cast<QWidget*>(watched);
      toFront(box);
      // Window managers may map the window after Qt's show; asking again once it is mapped
      // keeps a focus request from being lost to that race.
      QTimer::singleShot(0, box, [box = QPointer<QWidget>(box)] {
        if (box && box->isVisible()) toFront(box);
      });
    }
    return false;
  }
};

}  // namespace

void bringToFrontWhenShown(QWidget& box) {
  // In the top layer with the stay-on-top windows; shown after them, the box lies above them.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.installEventFilter(new FrontOnShow(&box));
}

}  // namespace platform::widgets
