#pragma once
// One QApplication for a GoogleTest program of widget tests (run under the offscreen platform).

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "platform/widgets/button_defaults.h"

namespace platform::widgets::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "widgets_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    pressOnlyDefaultButtonsOnEnter(*app_);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace platform::widgets::testing
