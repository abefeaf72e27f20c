#pragma once
// What the fiducial camera sees, shown in a window while it is open: the frame grabber's picture
// read a few times a second, half size. A window switches it on with its "Live Video" and off
// when it hides. Without the grabber's port routines (no machine) it stays dark.

#include <QWidget>
#include <cstdint>
#include <vector>

class QTimer;

namespace setup {

class LivePicture : public QWidget {
  Q_OBJECT
 public:
  explicit LivePicture(QWidget* parent = nullptr);

  void start();
  void stop();
  bool running() const;
  // Reads the grabber's picture now and repaints; false when there is none to read.
  bool refresh();
  // The last picture read: 640 x 480 grey, top row first (all 0 before the first).
  const std::vector<uint8_t>& frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* timer_ = nullptr;
  std::vector<uint8_t> frame_;
};

}  // namespace setup
