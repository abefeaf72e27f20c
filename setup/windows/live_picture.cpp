/*
 * Draws the frame grabber's picture at half size and renews it by timer. Each tick goes through
 * refresh(), which copies the picture into frame_ and asks for a repaint; paintEvent() draws from
 * frame_ and does not touch the grabber. Hiding the widget stops the timer.
 */
#include "setup/windows/live_picture.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <exception>

#include "vision/frame_grabber.h"

namespace setup {

namespace {
constexpr int kRefreshMs = 200;
}

LivePicture::LivePicture(QWidget* parent)
    : QWidget(parent), frame_(vision::kImagePixels, uint8_t(0)) {
  setObjectName("LivePicture");
  setFixedSize(vision::kImageWidth / 2, vision::kImageHeight / 2);
  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The first failed read ends the polling, so an absent grabber is not asked five times a
    // second.
    if (!refresh()) stop();
  });
}

void LivePicture::start() {
  // Shows a picture without waiting for the first tick. A failure is ignored here; if it lasts,
  // the first tick stops the timer.
  refresh();
  timer_->start();
}

void LivePicture::stop() {
  timer_->stop();
}

bool LivePicture::running() const {
  return timer_->isActive();
}

bool LivePicture::refresh() {
  try {
    // The span has a fixed length, so frame_ must keep the size given to it in the constructor.
    vision::copyShownFrame(std::span<uint8_t, vision::kImagePixels>(frame_.data(), frame_.size()));
  } catch (const std::exception&) {
    return false;  // no grabber to read: the picture stays as it was
  }
  update();
  return true;
}

void LivePicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The image borrows the bytes of frame_ without copying them. The row length equals the width,
  // as rows have no padding.
  const QImage image(frame_.data(), vision::kImageWidth, vision::kImageHeight, vision::kImageWidth,
                     QImage::Format_Grayscale8);
  p.drawImage(rect(), image);
  // The image centre, where the camera's axis is.
  p.setPen(Qt::green);
  const int cx = width() / 2, cy = height() / 2;
  p.drawLine(cx - 6, cy, cx + 6, cy);
  p.drawLine(cx, cy - 6, cx, cy + 6);
}

void LivePicture::hideEvent(QHideEvent* event) {
  stop();
  QWidget::hideEvent(event);
}

}  // namespace setup
