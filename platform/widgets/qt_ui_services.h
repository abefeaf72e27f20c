#pragma once
// The operator's boxes and the user-interface thread services on Qt: modal message boxes with
// the system's button sets, the input box, the message pump, and calls from worker threads
// that run on the user-interface thread while the worker waits. Once the application starts
// shutting down (or shutdown() is called) waiting workers are released and later calls return
// false without running, so no worker blocks a program that is ending.

#include <QObject>
#include <memory>

#include "platform/hw/call_queue.h"
#include "platform/hw/ui_services.h"

class QWidget;

namespace platform::widgets {

class QtUiServices : public QObject, public platform::hw::UiServices {
  Q_OBJECT
 public:
  // Create on the user-interface thread after the application object.
  explicit QtUiServices(QObject* parent = nullptr);
  ~QtUiServices() override;

  platform::hw::Answer messageBox(platform::hw::BoxKind kind, const std::string& text,
                                  const std::string& caption,
                                  platform::hw::Buttons buttons) override;
  std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& defaultText) override;
  void processMessages() override;
  bool synchronize(const std::function<void()>& call) override;

  // Releases every waiting worker; later synchronised calls return false.
  void shutdown();
  // The window the boxes belong to (default: the active window).
  void setParentWindow(QWidget* w) { parent_ = w; }

 private:
  // Shared with the wake-up calls queued on the application object, which may run after a
  // worker saw the queue open but before it queued its call.
  std::shared_ptr<platform::hw::CallQueue> queue_ = std::make_shared<platform::hw::CallQueue>();
  QWidget* parent_ = nullptr;
};

}  // namespace platform::widgets
