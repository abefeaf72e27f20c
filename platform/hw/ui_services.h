#pragma once
// What the machine logic needs from the user-interface thread and the operator: modal
// message boxes, an input box, the message pump, and synchronised calls from worker
// threads. The program implements it on Qt; tests use ScriptedOperator.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::hw {

enum class BoxKind { Information, Warning, Error, Confirmation };

// The button sets the system's boxes use.
enum class Buttons { Ok, YesNo, YesNoCancel, OkCancel, YesCancel, YesNoAbort, Abort };

enum class Answer { Ok, Yes, No, Cancel, Abort };

class UiServices {
 public:
  virtual ~UiServices() = default;

  // A modal box; returns the button pressed.
  virtual Answer messageBox(BoxKind kind, const std::string& text, const std::string& caption,
                            Buttons buttons) = 0;
  // Shows `text` with OK (the plain message of the original).
  void showMessage(const std::string& text) {
    messageBox(BoxKind::Information, text, std::string(), Buttons::Ok);
  }
  // An input box: the typed text, or nothing when cancelled.
  virtual std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& defaultText) = 0;

  // Handles pending user-interface events (and pending synchronised calls) once.
  virtual void processMessages() = 0;

  // Runs `call` on the user-interface thread and waits for it. Returns false, without
  // running it, once the user-interface thread has stopped taking calls (shut-down), so
  // a worker never blocks a program that is ending.
  virtual bool synchronize(const std::function<void()>& call) = 0;

  // A named modal dialog of the program (its window class name), showing `text` in its message
  // area; returns the dialog's modal result. The program registers a window for each name;
  // tests script the result instead.
  virtual int modalDialog(const std::string& name, const std::string& text) {
    auto it = dialogs_.find(name);
    if (it == dialogs_.end()) throw std::logic_error("no dialog window registered for " + name);
    return it->second(text);
  }
  using DialogWindow = std::function<int(const std::string& text)>;
  void registerDialog(const std::string& name, DialogWindow show) {
    dialogs_[name] = std::move(show);
  }

 private:
  std::map<std::string, DialogWindow> dialogs_;
};

}  // namespace platform::hw
