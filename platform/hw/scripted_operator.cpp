/*
 * Plays the operator from a script: the expect functions append steps to a queue, and each box,
 * input or dialog goes through next(), which matches the prompt against the head, logs it and
 * hands back the step. The caller then runs the step's side effect and returns its answer. One
 * mutex guards the queue, the allowed list and the logs, while calls from other threads wait in a
 * separate call queue until processMessages() drains it.
 */
#include "platform/hw/scripted_operator.h"

namespace platform::hw {

const char* answerName(Answer a) {
  switch (a) {
    case Answer::Ok: return "Ok";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Cancel: return "Cancel";
    case Answer::Abort: return "Abort";
  }
  return "?";
}

ScriptedOperator& ScriptedOperator::expect(std::string text, Answer answer) {
  Step s;
  s.text = std::move(text);
  s.answer = answer;
  // The lock is taken in the Step overload alone, since the mutex is not recursive and locking
  // here as well would deadlock.
  return expect(std::move(s));
}

ScriptedOperator& ScriptedOperator::expectPrefix(std::string prefix, Answer answer) {
  Step s;
  s.text = std::move(prefix);
  s.answer = answer;
  s.prefix = true;
  return expect(std::move(s));
}

ScriptedOperator& ScriptedOperator::expectInput(std::string prompt, std::string typed) {
  Step s;
  s.text = std::move(prompt);
  s.typed = std::move(typed);
  return expect(std::move(s));
}

// Allowed prompts are kept apart from the queue and are not used up, so one entry can answer many
// times. Only the answer is set: an input box matched this way returns empty text, and a dialog
// returns 0.
ScriptedOperator& ScriptedOperator::allow(std::string prefix, Answer answer) {
  std::lock_guard lock(mutex_);
  Step s;
  s.text = std::move(prefix);
  s.answer = answer;
  s.prefix = true;
  allowed_.push_back(std::move(s));
  return *this;
}

ScriptedOperator& ScriptedOperator::expect(Step step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
  return *this;
}

// Finds the step for a prompt, trying the head of the queue first and the allowed prefixes second,
// so an expected prompt is consumed even if an allowed prefix would match it too. The result
// refers to current_, which the next call overwrites.
const ScriptedOperator::Step& ScriptedOperator::next(const std::string& kind,
                                                     const std::string& text) {
  std::unique_lock lock(mutex_);
  bool ok = !steps_.empty() &&
            (steps_.front().prefix ? text.rfind(steps_.front().text, 0) == 0
                                   : text == steps_.front().text);
  if (!ok) {
    for (const Step& a : allowed_) {
      if (text.rfind(a.text, 0) != 0) continue;
      // The queue is left as it was, so the expected step still has to come.
      current_ = a;
      transcript_.push_back(kind + ": \"" + text + "\" -> allowed " + answerName(a.answer));
      return current_;
    }
    std::string line = kind + ": \"" + text + "\"";
    transcript_.push_back(line + " -> unexpected");
    // Recorded before the throw, so unexpected() still reports the prompt if the program catches
    // the exception. The head step stays queued.
    unexpected_.push_back(line);
    std::string expected = steps_.empty() ? "nothing" : "\"" + steps_.front().text + "\"";
    throw ScriptError("unexpected prompt " + line + ", expected " + expected);
  }
  // Moved out before the pop, which destroys the queue's own element.
  current_ = std::move(steps_.front());
  steps_.pop_front();
  transcript_.push_back(kind + ": \"" + text + "\" -> " +
                        (kind == "input"    ? (current_.cancelInput ? "cancel" : current_.typed)
                         : kind == "dialog" ? std::to_string(current_.modalResult)
                                            : answerName(current_.answer)));
  return current_;
}

Answer ScriptedOperator::messageBox(BoxKind, const std::string& text, const std::string&,
                                    Buttons) {
  // Taken as a copy, because the side effect may raise another prompt and so replace current_. It
  // runs after next() has released the mutex, so it can also queue further steps.
  Step step = next("box", text);
  if (step.sideEffect) step.sideEffect();
  return step.answer;
}

std::optional<std::string> ScriptedOperator::inputBox(const std::string&, const std::string& prompt,
                                                      const std::string&) {
  Step step = next("input", prompt);
  if (step.sideEffect) step.sideEffect();
  if (step.cancelInput) return std::nullopt;
  return step.typed;
}

ScriptedOperator& ScriptedOperator::expectDialog(std::string name, int modalResult) {
  Step s;
  // The newline ends the name, so a step for "Job" does not match a dialog called "JobList".
  // modalDialog() joins name and text the same way.
  s.text = std::move(name) + "\n";
  s.prefix = true;
  s.modalResult = modalResult;
  return expect(std::move(s));
}

int ScriptedOperator::modalDialog(const std::string& name, const std::string& text) {
  Step step = next("dialog", name + "\n" + text);
  if (step.sideEffect) step.sideEffect();
  return step.modalResult;
}

void ScriptedOperator::processMessages() {
  // Waiting calls run first, so the hook sees their effects.
  calls_.drain();
  if (pumpHook_) pumpHook_();
}

bool ScriptedOperator::synchronize(const std::function<void()>& call) {
  return calls_.callAndWait(call);
}

std::vector<std::string> ScriptedOperator::transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<std::string> ScriptedOperator::unexpected() const {
  std::lock_guard lock(mutex_);
  return unexpected_;
}

size_t ScriptedOperator::remaining() const {
  std::lock_guard lock(mutex_);
  return steps_.size();
}

}  // namespace platform::hw
