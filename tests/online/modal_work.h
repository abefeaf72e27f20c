#pragma once
// Work done inside a modal window of the running program, for the whole-program tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <functional>

namespace machine::testing {

// Opens `window` with `open` and, in its modal loop, runs `work` and closes it again.
inline void whileOpen(QDialog& window, const std::function<void()>& open,
                      const std::function<void()>& work) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    work();
    window.reject();
  });
  open();
  QApplication::processEvents();
  EXPECT_TRUE(ran) << "the window did not open";
}

// The button of `window` with this caption or object name; a test failure when there is none.
inline QPushButton* buttonOf(QWidget& window, const QString& text) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    if (b->text() == text || b->objectName() == text) return b;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

}  // namespace machine::testing
