/*
 * Exercises the scripted operator and the dialog registry of its base class. The first tests run
 * on one thread and compare answers with the transcript; the last two add a worker whose
 * synchronised calls complete only while the main thread pumps messages, so the main thread must
 * keep pumping until the worker has reported back or the calls are closed.
 */
#include "platform/hw/scripted_operator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform::hw;

TEST(ScriptedOperator, AnswersInOrderAndRefusesTheUnexpected) {
  ScriptedOperator op;
  bool doorClosed = false;
  ScriptedOperator::Step s;
  s.text = "Door open. Continue?";
  s.answer = Answer::Yes;
  s.sideEffect = [&] { doorClosed = true; };
  // The step is copied into the queue; its side effect refers to doorClosed, which outlives the
  // operator's use of it here.
  op.expect(s).expectInput("Job name", "demo").expectPrefix("Error: ", Answer::Ok);

  EXPECT_EQ(op.messageBox(BoxKind::Confirmation, "Door open. Continue?", "", Buttons::YesNo),
            Answer::Yes);
  EXPECT_TRUE(doorClosed);
  EXPECT_EQ(op.inputBox("New Job", "Job name", ""), "demo");
  op.showMessage("Error: Can not find Machine ID File");
  EXPECT_TRUE(op.satisfied());
  EXPECT_THROW(op.showMessage("surprise"), ScriptError);
  EXPECT_FALSE(op.satisfied());
  // Three answered prompts plus the refused one, which is logged as well.
  ASSERT_EQ(op.transcript().size(), 4u);
  EXPECT_EQ(op.transcript()[0], "box: \"Door open. Continue?\" -> Yes");
}

TEST(ScriptedOperator, NamedDialogsCloseWithTheirScriptedResult) {
  ScriptedOperator op;
  op.expectDialog("TpikErrorFrm", 2);
  EXPECT_EQ(op.modalDialog("TpikErrorFrm", "Message: no part"), 2);
  EXPECT_EQ(op.transcript().back(), "dialog: \"TpikErrorFrm\nMessage: no part\" -> 2");
  // The queue is empty by now, so another dialog name has nothing to match.
  EXPECT_THROW(op.modalDialog("Tfrm_analysis_failure", ""), ScriptError);
}

// The bare implementation leaves modalDialog() alone, so the base class's lookup by name is what
// runs.
TEST(UiServices, NamedDialogsGoToTheRegisteredWindow) {
  struct Bare final : UiServices {
    Answer messageBox(BoxKind, const std::string&, const std::string&, Buttons) override {
      return Answer::Ok;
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
  } ui;
  EXPECT_THROW(ui.modalDialog("TpikErrorFrm", ""), std::logic_error);
  std::string shown;
  ui.registerDialog("TpikErrorFrm", [&](const std::string& text) {
    shown = text;
    return 3;
  });
  EXPECT_EQ(ui.modalDialog("TpikErrorFrm", "Message: jam"), 3);
  EXPECT_EQ(shown, "Message: jam");
}

TEST(ScriptedOperator, SynchronisedCallsRunOnThePumpAndEndAtShutdown) {
  ScriptedOperator op;
  std::atomic<int> ran{0};
  std::atomic<bool> refused{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) op.synchronize([&] { ++ran; });
    // Runs until a call is refused, which happens only after stopCalls().
    while (op.synchronize([&] { ++ran; })) {
    }
    refused = true;
  });
  while (ran < 100) op.processMessages();
  // The worker is now blocked in, or about to enter, a call: closing must release it.
  op.stopCalls();
  // Joining before the checks makes sure that refused has been set.
  worker.join();
  EXPECT_TRUE(refused);
  // At least 100, not exactly: the worker goes on calling after the hundredth, and a pump may run
  // one of those extra calls before the close.
  EXPECT_GE(ran.load(), 100);
}

TEST(ScriptedOperator, ExceptionOfASynchronisedCallReachesTheWorker) {
  ScriptedOperator op;
  std::atomic<bool> caught{false};
  std::thread worker([&] {
    // Caught inside the thread, since an exception leaving a thread function would terminate the
    // test program.
    try {
      op.synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  while (!caught) op.processMessages();
  worker.join();
}
