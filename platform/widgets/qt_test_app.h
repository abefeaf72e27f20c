#pragma once
// One application object for a GoogleTest program of widget tests (run under the offscreen
// platform), the programs' own, so an exception from an event handler is reported as there.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "platform/widgets/application.h"

namespace platform::widgets::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "widgets_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<Application>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<Application> app_;
};

}  // namespace platform::widgets::testing
