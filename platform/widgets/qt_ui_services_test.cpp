// Synchronised calls from worker threads on the real Qt services: an idle user-interface loop,
// one inside a modal box and one shutting down must each serve them with no other event.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/widgets/qt_ui_services.h"

namespace platform::widgets {
namespace {

using platform::hw::Buttons;
using platform::hw::BoxKind;

// A worker that synchronises `passes` times, a few milliseconds apart, counting the calls that
// ran on the user-interface thread; `last` runs on that thread after the final pass.
struct Worker {
  Worker(QtUiServices& ui, int passes, std::function<void()> last) {
    thread = std::thread([this, &ui, passes, last] {
      for (int i = 0; i < passes; ++i) {
        const bool ok = ui.synchronize([this] {
          if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++served;
        });
        if (!ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      ui.synchronize(last);
      finished = true;
    });
  }
  ~Worker() { thread.join(); }
  std::atomic<int> served{0};
  std::atomic<bool> finished{false};
  std::thread thread;
};

TEST(QtUiServicesWakeUp, AnIdleLoopServesEveryPass) {
  QtUiServices ui;
  QEventLoop loop;
  // Only a hang would reach this: it lets the test fail instead of blocking the suite.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  constexpr int kPasses = 600;
  auto worker = std::make_unique<Worker>(ui, kPasses, [&loop] { loop.quit(); });
  loop.exec();
  ui.shutdown();  // releases a worker stuck on a lost wake-up
  const int served = worker->served;
  worker.reset();  // joins
  EXPECT_EQ(served, kPasses);
}

TEST(QtUiServicesWakeUp, AModalBoxServesEveryPass) {
  QtUiServices ui;
  constexpr int kPasses = 400;
  std::atomic<int> served{0};
  {
    Worker worker(ui, kPasses, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    QTimer::singleShot(30000, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    ui.messageBox(BoxKind::Information, "waiting", "", Buttons::Ok);
    served = worker.served.load();
    ui.shutdown();
  }
  EXPECT_EQ(served, kPasses);
}

TEST(QtUiServicesWakeUp, ShutdownReleasesAWaitingWorker) {
  QtUiServices ui;
  std::atomic<bool> returned{false};
  bool result = true;
  std::thread worker([&] {
    result = ui.synchronize([] {});
    returned = true;
  });
  // The user-interface thread never pumps here; the worker is (or is about to be) waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ui.shutdown();
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace platform::widgets
