#pragma once
// What the machine logic needs from the user-interface thread and the operator: modal
// message boxes, an input box, the message pump, and synchronised calls from worker
// threads. The program implements it on Qt; tests use ScriptedOperator.

#include <functional>
#include <optional>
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
};

}  // namespace platform::hw
