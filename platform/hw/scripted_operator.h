#pragma once
// The operator of a test: a queue of the prompts the test expects, each with its answer and
// an optional side effect (a door closing while the box is up, say). A prompt that does not
// match the head of the queue is recorded and raised as ScriptError, so it fails the test
// instead of being answered by a guess. Every prompt is written to the transcript.

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hw/call_queue.h"
#include "platform/hw/ui_services.h"

namespace platform::hw {

class ScriptError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ScriptedOperator final : public UiServices {
 public:
  struct Step {
    std::string text;       // the prompt's text, matched exactly (or as a prefix, see below)
    Answer answer = Answer::Ok;
    std::string typed{};    // for an input box: what the operator types
    bool cancelInput = false;
    bool prefix = false;    // match `text` as a prefix of the prompt
    std::function<void()> sideEffect{};
    int modalResult = 0;  // for a named dialog: the result it closes with
  };

  // Queue one expected prompt.
  ScriptedOperator& expect(std::string text, Answer answer = Answer::Ok);
  ScriptedOperator& expectPrefix(std::string prefix, Answer answer = Answer::Ok);
  ScriptedOperator& expectInput(std::string prompt, std::string typed);
  ScriptedOperator& expect(Step step);
  // A prompt starting with `prefix` that may come or not, anywhere: answered with `answer` when
  // it is not the one expected next, written to the transcript, never unexpected.
  ScriptedOperator& allow(std::string prefix, Answer answer = Answer::Ok);
  // A named dialog (matched by its name) that closes with `modalResult`; its text is written to
  // the transcript.
  ScriptedOperator& expectDialog(std::string name, int modalResult);

  Answer messageBox(BoxKind kind, const std::string& text, const std::string& caption,
                    Buttons buttons) override;
  std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) override;
  int modalDialog(const std::string& name, const std::string& text) override;
  void processMessages() override;
  bool synchronize(const std::function<void()>& call) override;

  // Called on every processMessages(), after the synchronised calls: a test's hook into the
  // message pump (to flip a simulated input while the program waits, for instance).
  void onPump(std::function<void()> hook) { pumpHook_ = std::move(hook); }

  // Ends synchronised calls, as the program does when it shuts down.
  void stopCalls() { calls_.close(); }

  std::vector<std::string> transcript() const;
  std::vector<std::string> unexpected() const;
  size_t remaining() const;
  // True when every expected prompt came and nothing unexpected did.
  bool satisfied() const { return remaining() == 0 && unexpected().empty(); }

 private:
  const Step& next(const std::string& kind, const std::string& text);

  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  std::vector<Step> allowed_;
  Step current_;
  std::vector<std::string> transcript_;
  std::vector<std::string> unexpected_;
  CallQueue calls_;
  std::function<void()> pumpHook_;
};

const char* answerName(Answer a);

}  // namespace platform::hw
