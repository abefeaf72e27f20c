#pragma once
// Errors raised inside a widget's own event handling (a post refused by the table, an engine
// error, text that is not a number) cannot travel through Qt's event loop; they are reported
// here instead. The program shows them in its error box; tests install their own reporter.

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::widgets {

using ErrorReporter = std::function<void(const std::string& message)>;

// An error the operator has already been shown. Raised again for the same cause, it still stops
// what it stops, without another box.
class AlreadyReported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A control's pending entry that its field refused. A row's later posts (a window's activation
// refreshing its table, another button) store the same entry anew; each would bring the same
// box back, and the box's own closing activates the window again. So an entry refused once is
// refused silently until the operator changes it (or drops it).
class RefusedEntry {
 public:
  template <typename F>
  void store(const std::string& entry, F&& storeIt) {
    if (refused_ && entry == *refused_) throw AlreadyReported(message_);
    try {
      storeIt();
      refused_.reset();
    } catch (const std::exception& e) {
      refused_ = entry;
      message_ = e.what();
      throw;
    }
  }
  void forget() { refused_.reset(); }
  bool holdsRefused() const { return refused_.has_value(); }

 private:
  std::optional<std::string> refused_;
  std::string message_;
};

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
