#pragma once
// Errors raised inside a widget's own event handling (a post refused by the table, an engine
// error, text that is not a number) cannot travel through Qt's event loop; they are reported
// here instead. The program shows them in its error box; tests install their own reporter.

#include <exception>
#include <functional>
#include <string>

namespace platform::widgets {

using ErrorReporter = std::function<void(const std::string& message)>;

// Replaces the reporter; an empty function restores the default (a modal error box).
void setErrorReporter(ErrorReporter reporter);
void reportError(const std::string& message);
// Reports the exception in flight (call inside a catch block).
void reportCurrentException();

// Runs `action`, reporting what it raises; returns whether it completed.
template <typename F>
bool guarded(F&& action) {
  try {
    action();
    return true;
  } catch (...) {
    reportCurrentException();
    return false;
  }
}

}  // namespace platform::widgets
