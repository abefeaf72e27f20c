#include "sim/frame_grabber.h"

#include <gtest/gtest.h>

#include "sim/bus.h"

namespace {

using sim::FrameGrabber;
using sim::Point;

constexpr uint16_t kBase = FrameGrabber::kBase;

// The vision library's side of the window: freeze, then row by row through the data port.
sim::Frame copyGrabberToBuffer(sim::Bus& bus) {
  bus.outWord(kBase + 0, uint16_t(bus.inWord(kBase + 0) & ~4));
  sim::Frame pixels;
  for (uint16_t r = 0; r < 480; ++r) {
    bus.outWord(kBase + 10, r);
    bus.outWord(kBase + 8, 0);
    for (int c = 0; c < 640; ++c) pixels.push_back(uint8_t(bus.inWord(kBase + 14) & 0xFF));
  }
  return pixels;
}

void copyBufferToGrabber(sim::Bus& bus, const sim::Frame& pixels) {
  bus.outWord(kBase + 0, uint16_t(bus.inWord(kBase + 0) & ~4));
  size_t k = 0;
  for (uint16_t r = 0; r < 480; ++r) {
    bus.outWord(kBase + 10, r);
    bus.outWord(kBase + 8, 0);
    for (int c = 0; c < 640; ++c) bus.outWord(kBase + 14, pixels[k++]);
  }
}

void goLive(sim::Bus& bus) {
  bus.outWord(kBase + 0, uint16_t(bus.inWord(kBase + 0) | 4));
}

Point weightedCentroid(const sim::Frame& f, double background) {
  double sw = 0, sx = 0, sy = 0;
  for (size_t k = 0; k < f.size(); ++k) {
    const double w = f[k] - background;
    sw += w;
    sx += w * double(k % 640);
    sy += w * double(k / 640);
  }
  return {sx / sw, sy / sw};
}

struct Rig {
  sim::Scene scene;
  Point head{0, 0};
  sim::FrameGrabber grabber{scene, {{0.5, -0.25}, 1000, 1000, 0}, {{8, 2}, 500, 500, 0}};
  sim::Bus bus;
  Rig() {
    grabber.setHeadPosition([this] { return head; });
    bus.attach(FrameGrabber::kBase, FrameGrabber::kLast, grabber);
  }
};

TEST(FrameGrabber, DriverSeesTheMarkAtTheHeadOffsetThroughTheBus) {
  Rig rig;
  const Point mark{4.0, 3.0};
  rig.scene.addMark({sim::MarkKind::systemFiducial, mark, 0.05, 230});
  // Head 0.0123 in right of and 0.0071 in below the position that centres the mark.
  rig.head = {mark.x + 0.5 + 0.0123, mark.y - 0.25 - 0.0071};
  const sim::Frame f = copyGrabberToBuffer(rig.bus);
  EXPECT_EQ(f, rig.grabber.frame());
  const Point c = weightedCentroid(f, rig.scene.snapshot().look.tableBrightness);
  EXPECT_NEAR(c.x, 320 - 12.3, 0.01);
  EXPECT_NEAR(c.y, 239.5 - 7.1, 0.01);
}

TEST(FrameGrabber, PixelsWrittenReadBackAndTheColumnSteps) {
  Rig rig;
  sim::Frame pattern(sim::kFramePixels);
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = uint8_t((k * 7 + k / 640) & 0xFF);
  copyBufferToGrabber(rig.bus, pattern);
  EXPECT_EQ(copyGrabberToBuffer(rig.bus), pattern);

  // Registers read back; the data port steps the column, past the last column to the next row.
  rig.bus.outWord(kBase + 10, 5);
  rig.bus.outWord(kBase + 8, 639);
  EXPECT_EQ(rig.bus.inWord(kBase + 14), pattern[5 * 640 + 639]);
  EXPECT_EQ(rig.bus.inWord(kBase + 8), 0);
  EXPECT_EQ(rig.bus.inWord(kBase + 10), 6);
  EXPECT_EQ(rig.bus.inWord(kBase + 14), pattern[6 * 640]);
  // The high byte of a data read is 0; addresses outside the image read 0 and drop writes.
  rig.bus.outWord(kBase + 10, 480);
  rig.bus.outWord(kBase + 8, 0);
  rig.bus.outWord(kBase + 14, 0x1FF);
  rig.bus.outWord(kBase + 8, 0);
  EXPECT_EQ(rig.bus.inWord(kBase + 14), 0);
  EXPECT_EQ(copyGrabberToBuffer(rig.bus), pattern);
  // Control keeps its other bits.
  rig.bus.outWord(kBase + 0, 0x0103);
  EXPECT_EQ(rig.bus.inWord(kBase + 0), 0x0103);
}

TEST(FrameGrabber, FrozenFrameHoldsUntilLiveAgain) {
  Rig rig;
  rig.scene.addMark({sim::MarkKind::boardFiducial, {0, 0}, 0.04, 230});
  rig.head = {0.5, -0.25};  // mark centred
  const sim::Frame centred = copyGrabberToBuffer(rig.bus);
  EXPECT_FALSE(rig.grabber.live());
  const uint64_t renders = rig.grabber.renderCount();

  rig.head = {0.6, -0.25};  // the head moves while frozen
  EXPECT_EQ(copyGrabberToBuffer(rig.bus), centred);
  EXPECT_EQ(rig.grabber.renderCount(), renders);

  goLive(rig.bus);
  const sim::Frame moved = copyGrabberToBuffer(rig.bus);
  EXPECT_NE(moved, centred);
  const Point c = weightedCentroid(moved, rig.scene.snapshot().look.tableBrightness);
  EXPECT_NEAR(c.x, 220, 0.01);

  // Live with nothing changed: no new render for the next transfer.
  goLive(rig.bus);
  const uint64_t before = rig.grabber.renderCount();
  copyGrabberToBuffer(rig.bus);
  EXPECT_EQ(rig.grabber.renderCount(), before);
  // A scene change while live is seen at the next transfer.
  goLive(rig.bus);
  rig.scene.clearMarks();
  const sim::Frame empty = copyGrabberToBuffer(rig.bus);
  EXPECT_EQ(empty, sim::Frame(sim::kFramePixels, rig.scene.snapshot().look.tableBrightness));
}

TEST(FrameGrabber, CameraSelectChoosesTheView) {
  Rig rig;
  rig.scene.addMark({sim::MarkKind::boardFiducial, {0, 0}, 0.04, 230});
  sim::PartOnNozzle part;
  part.shapes.push_back({sim::PartShape::Kind::disc, {0, 0}, 0.04, 0, 0, 250});
  rig.scene.setPart(part);
  rig.head = {8.01, 2.0};  // nozzle 0.01 in right of the component camera centre
  double angle = 0;
  rig.grabber.setNozzleAngle([&] { return angle; });

  int channel = 1;
  rig.grabber.setCameraSource([&] { return channel; });
  sim::Frame f = copyGrabberToBuffer(rig.bus);
  Point c = weightedCentroid(f, rig.scene.snapshot().look.componentBackground);
  EXPECT_NEAR(c.x, 325, 0.01);
  EXPECT_NEAR(c.y, 239.5, 0.01);

  // Channels other than 1 select the fiducial camera; the mark is far out of its view here.
  for (int other : {0, 2, -1}) {
    channel = other;
    goLive(rig.bus);
    f = copyGrabberToBuffer(rig.bus);
    EXPECT_EQ(f, sim::Frame(sim::kFramePixels, rig.scene.snapshot().look.tableBrightness)) << other;
  }
  rig.grabber.selectCamera(1);
  goLive(rig.bus);
  EXPECT_EQ(copyGrabberToBuffer(rig.bus)[240 * 640 + 325], 250);
}

TEST(FrameGrabber, ByteAccessReachesRegisterHalvesAndStepsOncePerPixel) {
  Rig rig;
  sim::Frame pattern(sim::kFramePixels);
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = uint8_t(k & 0xFF);
  copyBufferToGrabber(rig.bus, pattern);
  rig.bus.outByte(kBase + 10, 2);
  rig.bus.outByte(kBase + 11, 0);
  rig.bus.outByte(kBase + 9, 1);  // column 0x100
  rig.bus.outByte(kBase + 8, 0x02);
  EXPECT_EQ(rig.bus.inWord(kBase + 8), 0x102);
  EXPECT_EQ(rig.bus.inByte(kBase + 14), pattern[2 * 640 + 0x102]);
  EXPECT_EQ(rig.bus.inByte(kBase + 15), 0);
  EXPECT_EQ(rig.bus.inByte(kBase + 14), pattern[2 * 640 + 0x103]);
  EXPECT_EQ(rig.bus.inByte(kBase + 4), 0xFF);  // no register there
}

}  // namespace
