#include "vision/measuring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <numbers>
#include <vector>

#include "platform/imaging/image_processor.h"
#include "vision/body_outline.h"

namespace vision {
namespace {

namespace ip = platform::imaging;

// The analysis reports the centre of pixel row r as r; the library measures it as r + 0.5.
constexpr double kHalfPixel = 0.5;
constexpr double kCentreX = 320.0;
constexpr double kCentreY = 240.0;

uint16_t loadStatus = 10;
bool dirty = false;

Tvision& cur() {
  return getVpInterface()->curVision;
}

int16_t clamp16(int32_t v) {
  return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// The freeze of a measurement: the layer's frozen state, and a fresh frame from the grabber.
void freezeAndGrab() {
  ip::RR_INIT();
  ip::RR_freeze();
  ip::QC_VERIFY(1);
  grabFrame();
}

void goLive() {
  ip::QC_LIVE_VIDEO();
  setGrabberLive();
}

// The reference file of curVision. A refused name is a failed load too, so the status that
// verifyFiducialMark reads never vouches for a reference that was not loaded.
std::filesystem::path referenceToLoad() {
  try {
    return referencePath(cur());
  } catch (const VisionError&) {
    loadStatus = uint16_t(ip::ReferenceStatus::cannotRead);
    throw;
  }
}

// The reference of curVision loaded into the layer; the status is remembered for
// verifyFiducialMark. A refused name or a failed load raises VisionError.
void loadReference() {
  const std::filesystem::path path = referenceToLoad();
  loadStatus = ip::fgetref(path);
  if (loadStatus != 0) throw VisionError("Fiducial File not found.\n" + path.string());
}

double blobY(int blob) {
  return ip::getYc(blob) + kHalfPixel;
}

bool usableScale(double ppi) {
  return std::isfinite(ppi) && ppi != 0.0;
}

long roundHalfEven(double v) {
  return std::lrint(v);  // the default rounding mode: halves to the even neighbour
}

}  // namespace

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || u == 0x7F) return false;
  }
  return true;
}

std::filesystem::path referencePath(const Tvision& v) {
  if (v.fileName.empty()) throw VisionError("No fiducial file name selected.");
  if (!isPlainFileName(v.fileName))
    throw VisionError("Fiducial File name refused: \"" + v.fileName + "\"");
  if (v.dbPath.empty()) throw VisionError("Fiducial File has no folder: " + v.fileName);
  return std::filesystem::path(v.dbPath) / v.fileName;
}

int32_t analyze2() {
  try {
    ip::freestuff();
    // The row being measured brings its own polarity and video mode: the input table is
    // loaded for it here, whatever another row loaded before.
    const Tvision& v = cur();
    setTh(v.threshold, v.polarity);
    const ThresholdTables& t = thresholdTables();
    ip::QC_LOAD_ILUT(0, v.videoMode == 1 ? t.binary : t.linear);
    for (int g = 0; g < 256; ++g) ip::setThreshold(int16_t(t.binarisation[size_t(g)]), int16_t(g));
    ip::setAcmp(v.minArea);
    ip::setX1(clamp16(v.xc - v.xl / 2));
    ip::setX2(clamp16(v.xc + v.xl / 2));
    ip::setY1(clamp16(v.yc - v.yl / 2));
    ip::setY2(clamp16(v.yc + v.yl / 2));
    return int32_t(ip::processImage(0));
  } catch (const std::exception&) {
    showMessage(
        "Image Processing Error\nEither the inspection window has not been set or\nthe threshold "
        "is set to low.");
    return -1;
  }
}

int32_t analyze() {
  freezeAndGrab();
  return analyze2();
}

uint16_t getPicture() {
  setVideoPolarity();
  goLive();
  analyze();
  return ip::getDmax();
}

uint16_t MemPixAnalyze() {
  setVideoPolarity();
  analyze2();
  return ip::getDmax();
}

void LiveVideo2() {
  setVideoPolarity();
  drawCursor();
  goLive();
}

void vpPreset() {
  setTh(cur().threshold, cur().polarity);
  ip::QC_LOAD_ILUT(0, thresholdTables().linear);
  drawCursor();
  goLive();
}

int32_t drawCursor() {
  const Tvision& v = cur();
  return ip::OverLay(1, clamp16(v.xc), clamp16(v.yc), clamp16(v.xl), clamp16(v.yl));
}

void centerCursor() {
  cur().xc = 320;
  cur().yc = 240;
  drawCursor();
}

void showCur() {
  if (!dirty) return;
  drawCursor();
  goLive();
  dirty = false;
}

void getCenter(double& x, double& y) {
  const TvpInterface& vp = *getVpInterface();
  if (!usableScale(vp.fidPixPerInchX) || !usableScale(vp.fidPixPerInchY))
    throw VisionError("Fiducial camera pixels per inch not set.");
  // A frame that could not be analysed is a failed measurement, never "no offset".
  if (analyze() != 0 || ip::getDmax() == 0) throw VisionError("Fiducial image not analysed.");
  loadReference();
  const int b = ip::verify(cur().errorLimit);
  if (b == 0) throw VisionError("Fiducial Target not found.");
  const double dx = ip::getXc(b) - kCentreX;
  const double dy = kCentreY - blobY(b);
  ip::Show1(b, 128);
  ip::mark1(b);
  // The camera's measured turn: a mark seen away from the image centre lies along the turned
  // image axes, not the machine's.
  const double ex = dx / vp.fidPixPerInchX, ey = dy / vp.fidPixPerInchY;
  if (vp.fidCamT == 0) {
    x += ex;
    y += ey;
  } else {
    const double t = vp.fidCamT * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    x += c * ex - s * ey;
    y += s * ex + c * ey;
  }
  dirty = true;
}

// The blob of the last getTargetCenter, 0 when it measured none.
static int lastTarget = 0;

void getTargetCenter(double& x, double& y, double& area) {
  lastTarget = 0;
  analyze();
  const int n = int(ip::getDmax()) - 1;
  if (n < 1) {
    x = 0;
    y = 0;
    area = 0;
    return;
  }
  int best = 1;
  uint32_t bestArea = 0;
  for (int b = 1; b <= n; ++b) {
    const uint32_t a = ip::getArea(b);
    if (a > bestArea) {
      bestArea = a;
      best = b;
    }
  }
  // A target cut by the window's edge has a centre and an area that are not its own: its
  // centre is pulled inwards and its area is short, and a calibration would store either.
  if (const ip::Blob* blob = ip::imageProcessor().blob(best)) {
    const Tvision& v = cur();
    const int left = std::max(0, v.xc - v.xl / 2);
    const int right = std::min(ip::kFrameWidth - 1, v.xc + v.xl / 2);
    const int top = std::max(0, v.yc - v.yl / 2);
    const int bottom = std::min(ip::kFrameHeight - 1, v.yc + v.yl / 2);
    if (blob->box.left <= left || blob->box.right >= right || blob->box.top <= top ||
        blob->box.bottom >= bottom) {
      throw VisionError(kTargetOnWindowEdge);
    }
  }
  x = ip::getXc(best) - kCentreX;
  y = kCentreY - blobY(best);
  area = double(ip::getArea(best));
  lastTarget = best;
  ip::Show1(best, 128);
  ip::mark1(best);
}

bool getTargetGreyCentre(double& x, double& y) {
  if (lastTarget <= 0) return false;
  const PixelPoint c = blobGreyCentre(lastTarget);
  x = c.x - kCentreX;
  y = kCentreY - (c.y + 0.5);
  return true;
}

bool getTargetSpread(double& xx, double& yy) {
  xx = yy = 0;
  const ip::ImageProcessor& image = ip::imageProcessor();
  const ip::Blob* blob = lastTarget > 0 ? image.blob(lastTarget) : nullptr;
  if (!blob || blob->area == 0) return false;
  // The thresholded pixels alone give spreads that depend on where the edge falls within a
  // pixel (a tenth of a percent and more on a target 90 pixels across): the grey levels of the
  // blob and of the pixels along its edge, scaled between the table's level and the target's,
  // give each edge pixel its share.
  const int left = std::max(0, blob->box.left - 1), top = std::max(0, blob->box.top - 1);
  const int right = std::min(ip::kFrameWidth - 1, blob->box.right + 1);
  const int bottom = std::min(ip::kFrameHeight - 1, blob->box.bottom + 1);
  const int w = right - left + 1, h = bottom - top + 1;
  std::vector<uint8_t> inBlob(size_t(w) * size_t(h), 0);
  for (const ip::Run& r : image.runsOf(lastTarget))
    for (int k = 0; k < r.length; ++k)
      inBlob[size_t(r.y - top) * size_t(w) + size_t(r.x + k - left)] = 1;
  const auto frame = image.frame();
  auto grey = [&](int x, int y) { return double(frame[size_t(y) * ip::kFrameWidth + size_t(x)]); };
  auto member = [&](int x, int y) {
    return x >= left && x <= right && y >= top && y <= bottom &&
           inBlob[size_t(y - top) * size_t(w) + size_t(x - left)] != 0;
  };
  // The target's level: the median of its own pixels; the table's: the median of the pixels
  // that touch it from outside.
  std::vector<double> inside, outside;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (member(x, y)) {
        inside.push_back(grey(x, y));
        continue;
      }
      bool touches = false;
      for (int dy = -1; dy <= 1 && !touches; ++dy)
        for (int dx = -1; dx <= 1 && !touches; ++dx) touches = member(x + dx, y + dy);
      if (touches) outside.push_back(grey(x, y));
    }
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double fg = median(inside);
  const double bg = outside.empty() ? fg : median(outside);
  double m0 = 0, mx = 0, my = 0, mxx = 0, myy = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      double share = 1;
      if (fg != bg) share = std::clamp((grey(x, y) - bg) / (fg - bg), 0.0, 1.0);
      if (!member(x, y)) {
        bool touches = false;
        for (int dy = -1; dy <= 1 && !touches; ++dy)
          for (int dx = -1; dx <= 1 && !touches; ++dx) touches = member(x + dx, y + dy);
        if (!touches) share = 0;
      }
      m0 += share;
      mx += share * x;
      my += share * y;
      mxx += share * double(x) * x;
      myy += share * double(y) * y;
    }
  }
  if (m0 <= 0) return false;
  const double cx = mx / m0, cy = my / m0;
  // Each pixel is a unit square, so it adds 1/12 of its own to each spread.
  xx = mxx / m0 - cx * cx + 1.0 / 12;
  yy = myy / m0 - cy * cy + 1.0 / 12;
  return true;
}

bool measureFiducialCenter(PixelPoint& pt, double& area) {
  pt = {};
  area = 0;
  // A failed analysis has already been reported and leaves no blobs, so the match below
  // fails; the reference is still loaded, and a missing one still raises.
  try {
    analyze();
  } catch (const std::exception&) {
    return false;
  }
  const uint16_t objects = ip::getDmax();
  std::filesystem::path path;
  try {
    path = referenceToLoad();
    loadStatus = ip::fgetref(path);
  } catch (const VisionError&) {
    throw;
  } catch (const std::exception&) {
    char text[600];
    std::snprintf(text, sizeof text, "Can't read fiducial file %s    %d objects",
                  cur().refFile.c_str(), int(objects));
    showMessage(text);
    return false;
  }
  if (loadStatus != 0) throw VisionError("Fiducial File not found.\n" + path.string());
  int b = 0;
  try {
    b = ip::verify(cur().errorLimit);
  } catch (const std::exception&) {
    return false;
  }
  if (b == 0) return false;
  pt.x = ip::getXc(b) - kCentreX;
  pt.y = kCentreY - blobY(b);
  area = double(ip::getArea(b));
  ip::Show1(b, 128);
  ip::mark1(b);
  return true;
}

void getPixelCenter(bool live, TpixelCenter& r) {
  TpixelCenter result;
  cur().videoMode = 0;
  setVideoPolarity();
  if (live) {
    goLive();
    analyze();
  } else {
    analyze2();
  }
  loadReference();
  const int b = ip::verify(cur().errorLimit);
  if (b != 0) {
    result.pixX = ip::getXc(b);
    result.pixY = blobY(b);
    result.blob = b;
  }
  r = result;
}

void verifyFiducialMark(const std::string& name) {
  if (loadStatus != 0) {
    showMessage("Fiducial File " + name + " is not found");
    return;
  }
  const int32_t limit = cur().errorLimit;
  int b = 0;
  const char* failure = "Can't verify fiducial file %s  error limit = %d   objects = %d";
  try {
    b = ip::verify(limit);
    if (b == 0) return;
    failure = "Can't shade fiducial %s on screen.  Error limit = %d   objects = %d";
    ip::Show1(b, 128);
    failure = "Can't put cross hair %s on screen.  Error limit = %d   objects = %d";
    ip::mark1(b);
  } catch (const std::exception&) {
    char text[600];
    std::snprintf(text, sizeof text, failure, name.c_str(), int(limit), b);
    showMessage(text);
  }
}

void VPsetHeader(const ImageHeader& newHeader, ImageHeader& oldHeader) {
  const ImageHeader incoming = newHeader;  // the two may be one record
  auto current = imageHeader();
  std::copy(current.begin(), current.end(), oldHeader.begin());
  std::copy(incoming.begin(), incoming.end(), current.begin());
}

void VPReadHeader(ImageHeader& header) {
  auto current = imageHeader();
  std::copy(current.begin(), current.end(), header.begin());
}

uint16_t referenceLoadStatus() {
  return loadStatus;
}

uint16_t loadReferenceFile(const std::filesystem::path& path) {
  loadStatus = uint16_t(ip::ReferenceStatus::cannotRead);
  loadStatus = ip::fgetref(path);
  return loadStatus;
}

bool cursorDirty() {
  return dirty;
}

int pickBlobAtCursor(const DisplayTransform& t, int mouseX, int mouseY) {
  if (t.scaleX == 0 || t.scaleY == 0) return -1;
  const double ix = std::floor((mouseX - t.offsetX) / t.scaleX);
  const double iy = std::floor((mouseY - t.offsetY) / t.scaleY);
  if (!std::isfinite(ix) || !std::isfinite(iy)) return -1;
  ip::RunTable runs;
  const int count = int(ip::getDmax()) - 1;
  for (int b = 1; b <= count; ++b) {
    const int n = ip::get1(b, runs);
    if (n < 2) continue;  // a one-run table is never picked
    for (int k = 0; k < n; ++k) {
      const double x = runs.x[size_t(k)];
      if (runs.y[size_t(k)] == iy && x <= ix && ix < x + runs.length[size_t(k)]) return b;
    }
  }
  return -1;
}

void showBlobsOnly() {
  if (ip::getDmax() == 0) return;
  composeBlobsOnly(imagePixels(), displayPixels());
  showBuffer(displayPixels(), kImageWidth, kImageHeight);
}

void drawBlobRuns(int blob, uint32_t colour) {
  ip::RunTable runs;
  const int count = ip::get1(blob, runs);
  if (count < 2) return;
  for (int i = 0; i < count; ++i) {
    const int x = runs.x[size_t(i)];
    drawRun(x, runs.y[size_t(i)], x + runs.length[size_t(i)], colour);
  }
}

void composeBlobsOnly(std::span<const uint8_t, kImagePixels> image,
                      std::span<uint8_t, kImagePixels> display) {
  const int count = int(ip::getDmax()) - 1;
  if (count < 0) return;
  std::fill(display.begin(), display.end(), uint8_t(0));
  for (int b = 1; b <= count; ++b) {
    const double cx = ip::getXc(b);
    const double cy = blobY(b);
    const double w = ip::getMaxX(b);
    const double h = ip::getMaxY(b);
    const long top = std::max(0L, roundHalfEven(cy - (h / 2 + 3)));
    const long bottom = std::min(long(kImageHeight - 1), roundHalfEven(cy + (h / 2 + 1)));
    const long left = std::max(0L, roundHalfEven(cx - (w / 2 + 1)));
    const long right = std::min(long(kImageWidth - 1), roundHalfEven(cx + (w / 2 + 1)));
    for (long r = top; r <= bottom; ++r)
      for (long c = left; c <= right; ++c) {
        const std::size_t k = std::size_t(r) * kImageWidth + std::size_t(c);
        display[k] = image[k];
      }
  }
}

}  // namespace vision
