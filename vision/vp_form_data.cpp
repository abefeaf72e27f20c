/*
 * Drives camera set-up and fiducial analysis behind a window, without touching its widgets.
 * create() opens the row table and hooks the image display and the data source; from then on a row
 * change loads the row into the shared curVision, which the commands alter and then store back.
 * Images arrive in `picture`, drawings collect in `overlays`, and notify() asks the window to
 * repaint. An analysis numbers the blobs, pick() selects one by number, and makeReference() needs
 * such a pick. destroy() must run before the object goes, since it takes back the image display
 * callback that holds `this`.
 */
#include "vision/vp_form_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/imaging/image_processor.h"
#include "vision/frame_grabber.h"
#include "vision/image_files.h"
#include "vision/lead_row_orientation.h"
#include "vision/vision_rows.h"
#include "vision/vision_variant.h"

namespace vision {

using platform::dataset::Table;
using platform::dataset::TableState;
namespace ip = platform::imaging;

namespace {

// Half-length of a cross arm along its longer axis. Around a centre at y = 240 an upright arm runs
// from 1 to 479, just inside the 480 lines.
constexpr double kCrossHalf = 239.0;

// A reference into the shared interface object, not a copy: what a command writes here is what
// other users of curVision read next.
Tvision& cur() {
  return getVpInterface()->curVision;
}

// `width` is a minimum, filled with blanks on the left: fixed(1.5, 10, 3) gives five blanks and
// "1.500". Text beyond 63 characters would be cut by snprintf.
std::string fixed(double v, int width, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, v);
  return text;
}

uint32_t colourOf(PlotColour c) {
  switch (c) {
    case PlotColour::green:
      return kGreen;
    case PlotColour::purple:
      return 0x800080;
    case PlotColour::fuchsia:
      return 0xFF00FF;
    case PlotColour::red:
      return kRed;
    case PlotColour::white:
      return kWhite;
    case PlotColour::yellow:
      return kYellow;
  }
  return kWhite;
}

// The cast matters: toupper is undefined for negative values, which a plain char can hold for
// non-ASCII letters.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Low byte first, as BMP headers need it whatever the host's byte order: 1078 in 4 bytes becomes
// 36 04 00 00 hex. `bytes` may be 4 at most, as a wider shift of a 32-bit value is undefined.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Two perpendicular lines through the centre, for an angle in radians. Working from the tangent
// keeps the longer component of each line at kCrossHalf. For angle 0, line1 is horizontal, cx -
// 239 to cx + 239, and line2 vertical.
ResultCross resultCross(double cx, double cy, double angle) {
  ResultCross c;
  c.cx = cx;
  c.cy = cy;
  c.angle = angle;
  const double t = std::tan(angle);
  // Along the angle: (dx, dy) with the larger of the two at the half-length.
  double dx = kCrossHalf, dy = kCrossHalf * t;
  // Steeper than 45 degrees, y becomes the long axis; otherwise dy would grow without limit
  // towards 90 degrees. With t = 2, dx is 119.5 and dy 239. A tangent that is not finite gives an
  // exactly vertical line.
  if (!std::isfinite(t) || std::fabs(t) > 1.0) {
    dx = std::isfinite(t) ? kCrossHalf / t : 0.0;
    dy = kCrossHalf;
  }
  c.line1 = {PixelPoint{cx - dx, cy - dy}, PixelPoint{cx + dx, cy + dy}};
  // Across it: (dy, -dx) turned so that the line runs from top to bottom, as drawn before.
  double ex = kCrossHalf * t, ey = kCrossHalf;
  // The sign goes into ex, so ey stays positive and line2 still starts at the top. For t = -2, ex
  // is -239 and ey 119.5, which is perpendicular to (-119.5, 239).
  if (!std::isfinite(t) || std::fabs(t) > 1.0) {
    ex = kCrossHalf * (std::isfinite(t) && t < 0 ? -1.0 : 1.0);
    ey = std::isfinite(t) ? kCrossHalf / std::fabs(t) : 0.0;
  }
  c.line2 = {PixelPoint{cx + ex, cy - ey}, PixelPoint{cx - ex, cy + ey}};
  return c;
}

// A failure code is a negated bit mask of rows: -5 gives bits 5 = 1 + 4, so "Top, Left, ". -20 has
// to be tested first, because its bits 16 + 4 would otherwise read as "Left". The leading blanks
// separate the text from the figures it follows in the caption.
std::string analysisStatusText(int32_t code) {
  if (code == 0) return "     Ok";
  if (code == -20) return "     Error: no lead pair found";
  const int32_t bits = -code;
  std::string text = "     Error on row(s):   ";
  if (bits & 1) text += "Top, ";
  if (bits & 2) text += "Bottom, ";
  if (bits & 4) text += "Left, ";
  if (bits & 8) text += "Right";
  return text;
}

// Builds the whole 8-bit bitmap in memory, writes it to a ".tmp" file beside the target and
// renames that. A failed write thus leaves an existing target as it was; the failure is thrown as
// VisionError.
void writeGreyBmp(const std::string& fileName, std::span<const uint8_t, kImagePixels> pixels) {
  constexpr uint32_t kPalette = 256 * 4;
  constexpr uint32_t kOffset = 14 + 40 + kPalette;
  constexpr uint32_t kRow = kImageWidth;  // already a multiple of 4
  std::vector<uint8_t> out;
  out.reserve(kOffset + kImagePixels);
  out.push_back('B');
  out.push_back('M');
  // Header, palette and pixels together: 1078 + 307200 = 308278 bytes.
  putLe(out, uint32_t(kOffset + kImagePixels), 4);
  putLe(out, 0, 4);
  putLe(out, kOffset, 4);
  putLe(out, 40, 4);
  putLe(out, kImageWidth, 4);
  putLe(out, kImageHeight, 4);  // positive: bottom row first
  putLe(out, 1, 2);
  putLe(out, 8, 2);
  putLe(out, 0, 4);  // no compression
  putLe(out, uint32_t(kImagePixels), 4);
  putLe(out, 2835, 4);
  putLe(out, 2835, 4);
  putLe(out, 256, 4);
  putLe(out, 0, 4);
  // Palette entry g has blue, green and red all equal to g and a zero fourth byte, so a pixel's
  // grey value serves directly as its palette index.
  for (uint32_t g = 0; g < 256; ++g) putLe(out, g | (g << 8) | (g << 16), 4);
  for (int r = kImageHeight - 1; r >= 0; --r) {
    const auto row = pixels.subspan(std::size_t(r) * kRow, kRow);
    out.insert(out.end(), row.begin(), row.end());
  }
  const std::filesystem::path target(fileName);
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    // The inner block closes the stream before the rename below; Windows would refuse to rename a
    // file still open here.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Flushing before the test brings out errors, such as a full disk, that buffered output would
    // otherwise show only on closing.
    f.flush();
    if (!f) {
      f.close();
      // A failed clean-up is dropped so that it can't hide the write error thrown next.
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw VisionError("Can't write bitmap file " + fileName);
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw VisionError("Can't write bitmap file " + fileName + ": " + ec.message());
  }
}

TvpFormData::TvpFormData() = default;

// The handler goes before the table, so that detaching the table can't call back into an object
// being destroyed.
TvpFormData::~TvpFormData() {
  dataSource1_.setOnDataChange({});
  dataSource1_.setTable(nullptr);
}

// Takes only a full-size image and silently ignores others. The drawings belonged to the old
// picture and are dropped, so callers add their own after this call, not before.
void TvpFormData::showPicture(std::span<const uint8_t> pixels, int width, int lines) {
  if (width != kImageWidth || lines != kImageHeight || pixels.size() < kImagePixels) return;
  std::copy_n(pixels.begin(), kImagePixels, picture.begin());
  overlays.clear();
  notify();
}

// Opens the fiducial table, starts the grabber if the variant wants it, then connects the
// callbacks. If opening throws, the exception goes on to the caller and neither callback is
// connected.
void TvpFormData::create() {
  fiducialTable_.setDatabaseName("SYSTEM");
  fiducialTable_.setTableName("FIDTYPES.DBF");
  fiducialTable_.setIndexName("OBJ_REF");
  fiducialTable_.setTag(2);
  const bool startGrabber = visionVariant().grabberAtCreation;
  try {
    fiducialTable_.open();
  } catch (...) {
    // The grabber starts all the same, with an empty set-up row.
    if (startGrabber) initVideo();
    throw;
  }
  if (startGrabber) initVideo();
  setImageDisplay([this](std::span<const uint8_t> pixels, int width, int lines) {
    showPicture(pixels, width, lines);
  });
  dataSource1_.setTable(&fiducialTable_);
  // Set after the table is attached, so attaching does not load a row by itself. A change of a
  // single field, or one during edit or insert, is passed over: reloading then would overwrite the
  // values being worked on.
  dataSource1_.setOnDataChange([this](const platform::dataset::Field* field) {
    const Table* t = dataSource1_.table();
    if (!field && t && t->state() == TableState::Browse) rowChanged();
  });
}

// The callbacks that hold `this` are taken back first, and the table is detached before it closes,
// so closing can't reach rowChanged().
void TvpFormData::destroy() {
  setImageDisplay({});
  setLeadRowPlot({});
  platform::imaging::memoryFree();
  dataSource1_.setOnDataChange({});
  dataSource1_.setTable(nullptr);
  fiducialTable_.close();
}

// Commands reach their table through dataSource1_, so after this call their writes go to the bound
// table and no longer to fiducialTable_. The change handler stays connected.
void TvpFormData::bindDataSet(Table* table) {
  dataSource1_.setTable(table);
}

// Loads the table's current row into curVision and brings caption, controls, polarity and cursor
// into line with it. With no open table or an empty one, the previous values stay. The flag stops
// re-entry, since the steps below can set off another data change.
void TvpFormData::rowChanged() {
  Table* t = dataSource1_.table();
  if (inRowChange_ || !t || !t->active() || t->isEmpty()) return;
  inRowChange_ = true;
  try {
    const std::string key = t->fieldByName("OBJ_REF").asString();
    Tvision& v = getVpInterface()->curVision;
    dbGetCurWindow(key, t, v);
    caption = v.objType;
    if (rowShown) rowShown(v.threshold, v.polarity);
    notify();
    setVideoPolarity();
    drawCursor();
    platform::imaging::QC_LIVE_VIDEO();
    setGrabberLive();
  } catch (...) {
    // Cleared on failure too; left set, it would block the loading of later rows.
    inRowChange_ = false;
    throw;
  }
  inRowChange_ = false;
}

void TvpFormData::notify() {
  if (changed) changed();
}

// Zero stands for "no pick", as blob numbers start at 1.
void TvpFormData::forgetPicks() {
  // A new image or analysis renumbers the blobs: an old number would name another blob.
  pickedBlob_ = 0;
  previousBlob_ = 0;
}

// Returns true when it did the first-time set-up, which closed() makes due again. The table is
// opened before the flag is cleared, so if opening throws, the next activation tries again.
bool TvpFormData::activate() {
  Table* t = dataSource1_.table();
  if (t && !t->active()) t->open();
  if (!needsInit_) return false;
  needsInit_ = false;
  zoomRect = kWholeImage;
  setVideoMode(0);
  clearImage();
  return true;
}

// The button for the nominal angle, 0 or 1, or -1 when neither fits, as for 180.
int TvpFormData::angleButton() const {
  if (component_.nomAngle == 0) return 0;
  if (component_.nomAngle == 90) return 1;
  return -1;
}

void TvpFormData::closed() {
  needsInit_ = true;
  const TvpInterface& vp = *getVpInterface();
  if (!vp.closeNotify) return;
  try {
    vp.closeNotify(vp.closeArg1, vp.closeArg2);
  } catch (...) {
    // The program's notification must not keep the window from closing.
  }
}

// Limits the step to 1 to 40: "0" gives 1 and "99" gives 40. stoi reads a leading number, so "12
// px" gives 12. A number too large for int throws as well and leaves the step alone.
void TvpFormData::stepBoxUsed(const std::string& boxText) {
  try {
    const int v = std::stoi(boxText);
    step_ = int16_t(std::clamp(v, 1, 40));
  } catch (const std::exception&) {
    // Not a number: the step stays.
  }
}

std::string TvpFormData::toggleArrowMode() {
  arrowMode_ = arrowMode_ == ArrowMode::Size ? ArrowMode::Move : ArrowMode::Size;
  return arrowModeCaption(arrowMode_);
}

// Runs `write` on the current row and posts it; without an open table nothing happens. A row
// already in edit or insert is not put into edit again, so changes pending in it are posted along
// with this one. `posting` lives until after post(), which returns the table to browsing, where
// the change handler would react.
void TvpFormData::storeRow(const std::function<void(Table&)>& write) {
  Table* t = dataSource1_.table();
  if (!t || !t->active()) return;
  PostingRow posting(this);
  if (t->state() != TableState::Edit && t->state() != TableState::Insert) t->edit();
  write(*t);
  t->post();
}

// Moves the window's centre or changes its size by one step. Image y grows downwards, so Up
// subtracts from yc when moving, yet adds to the height when sizing: with step 10, yc goes from
// 240 to 230, or yl from 150 to 160.
void TvpFormData::arrow(ArrowButton button) {
  Tvision& v = cur();
  const bool move = arrowMode_ == ArrowMode::Move;
  switch (button) {
    case ArrowButton::Up:
      move ? v.yc -= step_ : v.yl += step_;
      break;
    case ArrowButton::Down:
      move ? v.yc += step_ : v.yl -= step_;
      break;
    case ArrowButton::Left:
      move ? v.xc -= step_ : v.xl -= step_;
      break;
    case ArrowButton::Right:
      move ? v.xc += step_ : v.xl += step_;
      break;
  }
  // Only the axis that changed is stored. The save calls receive just the table, so curVision must
  // be changed before them.
  if (button == ArrowButton::Up || button == ArrowButton::Down) {
    dbSaveYcur(dataSource1_.table());
  } else {
    dbSaveXcur(dataSource1_.table());
  }
  drawCursor();
}

// Works on both sizes whatever the arrow mode. The centre stays, so a step of 10 brings each edge
// in by 5.
void TvpFormData::shrink() {
  cur().xl -= step_;
  cur().yl -= step_;
  dbSaveXcur(dataSource1_.table());
  dbSaveYcur(dataSource1_.table());
  drawCursor();
}

void TvpFormData::grow() {
  cur().xl += step_;
  cur().yl += step_;
  dbSaveXcur(dataSource1_.table());
  dbSaveYcur(dataSource1_.table());
  drawCursor();
}

// The new value takes effect on the video before it is stored, so the slider works even with no
// table open.
void TvpFormData::setThreshold(int position) {
  Tvision& v = cur();
  v.threshold = std::clamp(position, 0, 255);
  v.videoMode = 1;
  setVideoPolarity();
  storeRow([&](Table& t) { t.fieldByName("THRESHOLD").setAsInteger(v.threshold); });
}

// Any index other than 1, including -1 for no button, counts as 0.
void TvpFormData::setPolarity(int index) {
  Tvision& v = cur();
  v.polarity = index == 1 ? 1 : 0;
  setVideoPolarity();
  drawCursor();
  ip::QC_LIVE_VIDEO();
  setGrabberLive();
  storeRow([&](Table& t) { t.fieldByName("POL").setAsInteger(v.polarity); });
}

// Unlike the polarity, the mode is not written to the row; activate() puts it back to 0 after a
// close.
void TvpFormData::setVideoMode(int index) {
  cur().videoMode = index == 1 ? 1 : 0;
  setVideoPolarity();
  drawCursor();
  ip::QC_LIVE_VIDEO();
  setGrabberLive();
}

void TvpFormData::setCamera(int index) {
  camera_ = index == 1 ? 1 : 0;
  const TvpInterface& vp = *getVpInterface();
  if (vp.cameraSelect) vp.cameraSelect(camera_);
}

// Blanks only the shown copy; the image buffer keeps its pixels, and oneToOne() brings them back.
void TvpFormData::clearImage() {
  std::fill(picture.begin(), picture.end(), uint8_t(0));
  overlays.clear();
  forgetPicks();
  notify();
}

void TvpFormData::liveVideo() {
  LiveVideo(camera_);
}

// zoomRect governs what is drawn and `transform` how a click is mapped to a blob, so both are
// reset together; otherwise picks would miss what is shown.
void TvpFormData::oneToOne() {
  zoomRect = kWholeImage;
  transform = DisplayTransform{1, 1, 0, 0};
  const auto pixels = imagePixels();
  showPicture(pixels, kImageWidth, kImageHeight);
}

void TvpFormData::freeze() {
  ip::RR_INIT();
  ip::RR_freeze();
  ip::QC_VERIFY(1);
  forgetPicks();
  const auto pixels = imagePixels();
  // The buffer must be filled first, as both the analysis frame and the picture are taken from it.
  copyGrabberToBuffer(pixels);
  // What is now shown is also what "Memory Analyze" analyses.
  loadAnalysisFrame(pixels);
  showPicture(pixels, kImageWidth, kImageHeight);
}

// The grabber calls come before the question for a file, so they have taken effect even when the
// user cancels. The extension decides the reader, in either case of letters; other extensions are
// ignored without a message.
void TvpFormData::openImage(const FileChooser& choose) {
  ip::RR_INIT();
  ip::RR_freeze();
  ip::QC_VERIFY(1);
  const auto file = choose(false, "Pix Image|*.pix|Raw Image|*.raw", "PIX");
  if (!file) return;
  const std::string ext = upper(std::filesystem::path(*file).extension().string());
  if (ext == ".PIX") {
    readPix(*file);
  } else if (ext == ".RAW") {
    readRaw(*file);
  } else {
    return;
  }
  forgetPicks();
  notify();
}

void TvpFormData::saveImage(const FileChooser& choose) {
  const auto file = choose(true, "Pix Image|*.pix", "PIX");
  if (file) writePix(*file);
}

// Writes the picture as shown, without its drawings, whereas saveImage() leaves the pixels to
// writePix().
void TvpFormData::convertToBmp(const FileChooser& choose) {
  const auto file = choose(true, "Bitmap|*.bmp", "BMP");
  if (file) writeGreyBmp(*file, std::span<const uint8_t, kImagePixels>(picture.data(), kImagePixels));
}

// The middle of the 640 x 480 image with a 150 x 150 window, which spans x 245 to 395 and y 165 to
// 315.
void TvpFormData::setCursorDefaults() {
  Tvision& v = cur();
  v.xc = 320;
  v.yc = 240;
  v.xl = 150;
  v.yl = 150;
  dbSaveCurWindow(dataSource1_.table());
  drawCursor();
}

// Common path of the camera and memory analyses. Picks are forgotten before the analysis runs, so
// no old number survives even if it throws.
void TvpFormData::analyzed(int32_t (*analysis)()) {
  forgetPicks();
  analysis();
  // Blobs are numbered 1 to getDmax() - 1, so a value of 6 shows "0  of 5": none picked out of
  // five.
  label3 = "0  of " + std::to_string(int(ip::getDmax()) - 1);
  const auto pixels = imagePixels();
  copyGrabberToBuffer(pixels);
  showBlobsOnly();
  overlays.clear();
  notify();
}

void TvpFormData::liveCameraAnalyze() {
  analyzed(&analyze);
}

void TvpFormData::memoryAnalyze() {
  analyzed(&analyze2);
}

void TvpFormData::analyzeImage() {
  liveVideo();
  liveCameraAnalyze();
}

// With getDmax() at 0 or 1 there are no blobs and the loop does not run.
void TvpFormData::drawToVideoMonitor() {
  const int count = int(ip::getDmax()) - 1;
  for (int b = 1; b <= count; ++b) {
    ip::Show1(b, 128);
    ip::mark1(b);
  }
}

void TvpFormData::displayMemory() {
  const auto pixels = imagePixels();
  showPicture(pixels, kImageWidth, kImageHeight);
  const Tvision& v = cur();
  overlays.push_back({OverlayShape::Kind::Line, kBlue, double(v.xc), 0, double(v.xc), 480, {}});
  overlays.push_back({OverlayShape::Kind::Line, kBlue, 0, double(v.yc), 640, double(v.yc), {}});
  overlays.push_back({OverlayShape::Kind::Rect, kBlue, double(v.xc - v.xl / 2),
                      double(v.yc - v.yl / 2), double(v.xc + v.xl / 2), double(v.yc + v.yl / 2),
                      {}});
  notify();
}

// Collects a blob's runs by lending the library a pen that records instead of drawing. The pen
// refers to the local `s`, so it must be withdrawn before returning. A run from x 10 to 14 is kept
// as start 10, length 4.
OverlayShape TvpFormData::blobRuns(int blob, uint32_t colour) const {
  OverlayShape s;
  s.kind = OverlayShape::Kind::Runs;
  s.colour = colour;
  setRunPen([&s](int x0, int y, int x1, uint32_t) {
    s.runs.push_back({uint16_t(x0), uint16_t(y), uint16_t(x1 - x0)});
  });
  drawBlobRuns(blob, colour);
  setRunPen({});
  return s;
}

// Selects the blob under a click and shows its figures. A plain click first repaints the old pick
// blue; with shift it stays red and a line joins the two centres. A click that hits nothing
// returns false and keeps the old pick.
bool TvpFormData::pick(int x, int y, bool shift) {
  if (pickedBlob_ > 0 && !shift) overlays.push_back(blobRuns(pickedBlob_, kBlue));
  const int b = pickBlobAtCursor(transform, x, y);
  if (b <= 0) {
    notify();
    return false;
  }
  label3 = std::to_string(b) + " of " + std::to_string(int(ip::getDmax()) - 1);
  pickedBlob_ = b;
  const double cx = ip::getXc(b);
  const double cy = ip::getYc(b) + 0.5;
  // Shown relative to the image centre with y upwards: a centre at (330, 230) reads 10.000 and
  // 10.000.
  xcText = fixed(cx - 320, 10, 3);
  ycText = fixed(240 - cy, 10, 3);
  areaText = fixed(double(ip::getArea(b)), 16, 2);
  caption = "Mx " + std::to_string(ip::getMaxX(b)) + "  My " + std::to_string(ip::getMaxY(b));
  if (shift && previousBlob_ > 0) {
    overlays.push_back({OverlayShape::Kind::Line, kGreen, ip::getXc(previousBlob_),
                        ip::getYc(previousBlob_) + 0.5, cx, cy, {}});
  }
  // Moves on with each hit, so successive shift clicks draw a chain from blob to blob.
  previousBlob_ = b;
  overlays.push_back(blobRuns(b, kRed));
  notify();
  return true;
}

// Accepts the corners in any order, so a drag may run in any direction. With zoomRect from 0 to
// 320 across, sx is 0.5 and canvas x 100 to 300 becomes image x 50 to 150.
ImageRect TvpFormData::canvasToImage(double x1, double y1, double x2, double y2) const {
  // The canvas shows the zoom rectangle stretched over the whole image.
  const double sx = zoomRect.width() / kImageWidth;
  const double sy = zoomRect.height() / kImageHeight;
  ImageRect r;
  r.left = zoomRect.left + std::min(x1, x2) * sx;
  r.right = zoomRect.left + std::max(x1, x2) * sx;
  r.top = zoomRect.top + std::min(y1, y2) * sy;
  r.bottom = zoomRect.top + std::max(y1, y2) * sy;
  return r;
}

// The drag is read through the present zoom, so zooms nest. Each axis is handled alone, and one
// with no extent returns to the full image.
void TvpFormData::zoom(double x1, double y1, double x2, double y2) {
  const ImageRect r = canvasToImage(x1, y1, x2, y2);
  ImageRect next = zoomRect;
  DisplayTransform t{1, 1, 0, 0};
  if (r.width() > 0) {
    next.left = r.left;
    next.right = r.right;
    t.scaleX = kImageWidth / r.width();
    // Maps image to canvas as x * scale + offset. For 160 to 480 the scale is 2 and the offset
    // -320, so 160 lands on 0 and 480 on 640.
    t.offsetX = -r.left * t.scaleX;
  } else {
    next.left = 0;
    next.right = kImageWidth;
  }
  if (r.height() > 0) {
    next.top = r.top;
    next.bottom = r.bottom;
    t.scaleY = kImageHeight / r.height();
    t.offsetY = -r.top * t.scaleY;
  } else {
    next.top = 0;
    next.bottom = kImageHeight;
  }
  zoomRect = next;
  transform = t;
  redrawResultCross();
  notify();
}

void TvpFormData::redrawResultCross() {
  if (!cross_) return;
  for (const auto& line : {cross_->line1, cross_->line2}) {
    overlays.push_back(
        {OverlayShape::Kind::Line, kWhite, line[0].x, line[0].y, line[1].x, line[1].y, {}});
  }
}

// Writes the picked blob as the row's reference, reads the file back and verifies the mark against
// it. Each step needs the one before, so the first failure is reported and ends the sequence.
void TvpFormData::makeReference() {
  if (pickedBlob_ <= 0) {
    showMessage("First select an object");
    return;
  }
  const Tvision& v = cur();
  if (v.fileName.empty()) {
    showMessage("No fiducial file name selected.");
    return;
  }
  // Only the row's plain name inside its own alias folder is written, as reading takes it:
  // FNAME arrives with job archives.
  std::filesystem::path path;
  try {
    path = referencePath(v);
  } catch (const VisionError& e) {
    showMessage(e.what());
    return;
  }
  caption = path.string();
  notify();
  try {
    // A non-zero return is turned into an exception, so both ways of failing end in the same
    // message.
    if (ip::fputref(pickedBlob_, path) != 0) throw VisionError("not written");
  } catch (const std::exception&) {
    showMessage("Can't Make fiducial  file " + path.string());
    return;
  }
  try {
    loadReferenceFile(path);
  } catch (const std::exception&) {
    showMessage("Can't read fiducial file " + path.string());
    return;
  }
  try {
    verifyFiducialMark(path.string());
  } catch (const std::exception&) {
    showMessage("Can't verify fiducial file " + path.string());
  }
}

void TvpFormData::testModeAnalyze() {
  forgetPicks();
  analyze2();
  leadRowAnalysis();
}

void TvpFormData::testAnalyze() {
  forgetPicks();
  analyze();
  const auto pixels = imagePixels();
  copyGrabberToBuffer(pixels);
  showPicture(pixels, kImageWidth, kImageHeight);
  const int32_t code = leadRowAnalysis();
  if (!debugImageCapture_) return;
  const std::filesystem::path folder(visionVariant().imageFolder);
  // One fixed name per outcome, so a later run with the same outcome uses the same file.
  writeRaw((folder / (code != kLeadRowsOk ? "LastBad.raw" : "LastGood.raw")).string());
}

// Runs the lead row analysis, turning its plot calls into overlays, and returns its code. It works
// on a copy of component_, which keeps the debug flag and the results out of the stored
// parameters.
int32_t TvpFormData::leadRowAnalysis() {
  TcompParm comp = component_;
  comp.debugFlag = 3;
  overlays.clear();
  LeadRowPlot plot;
  plot.bands = [this](const LeadBands& b, PlotColour c) {
    overlays.push_back({OverlayShape::Kind::Rect, colourOf(c), b.xMin, b.yMin, b.xMax, b.yMax, {}});
    overlays.push_back({OverlayShape::Kind::Rect, colourOf(c), b.x1, b.y1, b.x2, b.y2, {}});
  };
  plot.pixel = [this](double x, double y, PlotColour c) {
    overlays.push_back({OverlayShape::Kind::Pixel, colourOf(c), x, y, x, y, {}});
  };
  plot.circle = [this](double l, double t, double r, double b, PlotColour c) {
    overlays.push_back({OverlayShape::Kind::Circle, colourOf(c), l, t, r, b, {}});
  };
  // Must be in place before componentOrentation2(), whose plot output it receives. The callbacks
  // hold `this`; destroy() withdraws them.
  setLeadRowPlot(std::move(plot));
  // The image is drawn through the zoom rectangle now in force.
  transform.scaleX = kImageWidth / std::max(zoomRect.width(), 1e-9);
  transform.scaleY = kImageHeight / std::max(zoomRect.height(), 1e-9);
  transform.offsetX = -zoomRect.left * transform.scaleX;
  transform.offsetY = -zoomRect.top * transform.scaleY;

  const int32_t code = componentOrentation2(comp);
  statusText = analysisStatusText(code);
  // The angle comes in radians and is shown in degrees, so pi / 2 reads 90.00.
  caption = "A = " + fixed(comp.resAngle * 180.0 / std::numbers::pi, 10, 2) + "   Xc = " +
            fixed(comp.resX, 10, 2) + "   Yc = " + fixed(comp.resY, 10, 2) + statusText;
  // Kept beyond this call so that zoom() can draw the cross again.
  cross_ = resultCross(comp.resX, comp.resY, comp.resAngle);
  if (TFvpChartData* chart = FvpChart()) {
    chart->series2 = {{cross_->line1[0].x, cross_->line1[0].y, ""},
                      {cross_->line1[1].x, cross_->line1[1].y, ""}};
    chart->series3 = {{cross_->line2[0].x, cross_->line2[0].y, ""},
                      {cross_->line2[1].x, cross_->line2[1].y, ""}};
  }
  // Added after the analysis, so the red cross comes after the plot's shapes in the list.
  for (const auto& line : {cross_->line1, cross_->line2}) {
    overlays.push_back(
        {OverlayShape::Kind::Line, kRed, line[0].x, line[0].y, line[1].x, line[1].y, {}});
  }
  notify();
  if (showPlot) showPlot();
  return code;
}


// Index 0 to 3 stands for 0, 90, 180 and 270 degrees; others, such as -1 for no button, change
// nothing.
void TvpFormData::setComponentAngle(int index) {
  if (index >= 0 && index < 4) component_.nomAngle = 90.0 * index;
}

// Exact comparison works here because setComponentAngle() stores the very same products; an angle
// in between gives -1.
int TvpFormData::componentAngleIndex() const {
  for (int i = 0; i < 4; ++i)
    if (component_.nomAngle == 90.0 * i) return i;
  return -1;
}

void TvpFormData::openRaw(const FileChooser& choose) {
  ip::RR_INIT();
  ip::RR_freeze();
  ip::QC_VERIFY(1);
  const auto file = choose(false, "Raw Image|*.raw", "RAW");
  if (!file) return;
  readRaw(*file);
  forgetPicks();
  notify();
}

void TvpFormData::saveRaw(const FileChooser& choose) {
  const auto file = choose(true, "Raw Image|*.raw", "RAW");
  if (file) writeRaw(*file);
}

// An empty result means the user has already been told why, so callers just return.
std::optional<std::filesystem::path> TvpFormData::rowReference() {
  const Tvision& v = cur();
  if (v.fileName.empty()) {
    showMessage("No fiducial file name selected.");
    return std::nullopt;
  }
  try {
    return referencePath(v);
  } catch (const VisionError& e) {
    showMessage(e.what());
    return std::nullopt;
  }
}

// The path goes into the caption before loading, so it is visible even when the file can't be
// read.
void TvpFormData::getReference() {
  const auto path = rowReference();
  if (!path) return;
  caption = path->string();
  notify();
  try {
    loadReferenceFile(*path);
  } catch (const std::exception&) {
    showMessage("Can't read fiducial file " + path->string());
  }
}

void TvpFormData::verify() {
  const auto path = rowReference();
  if (!path) return;
  try {
    verifyFiducialMark(path->string());
  } catch (const std::exception&) {
    showMessage("Can't verify fiducial file " + path->string());
  }
}

// An empty name or a closed table gives false and leaves the current row alone.
bool TvpFormData::lookUpFiducial(const std::string& name) {
  Table* t = dataSource1_.table();
  if (!t || !t->active() || name.empty()) return false;
  return t->locate("OBJ_REF", platform::dataset::Value(name), {true, true});
}

void TvpFormData::centerCursor() {
  // The qualification is needed: the bare name would find this method and call it without end.
  vision::centerCursor();
}

void VPDataSet(Table* ds) {
  if (TvpFormData* form = vpForm()) form->bindDataSet(ds);
}

// The parameters are handed over first, so a window shown by the caller already has them. Without
// a data part they are dropped, and the interface's window pointer is returned all the same.
QWidget* VPComponent(const TcompParm& comp) {
  if (TvpFormData* form = vpForm()) form->setComponent(comp);
  return getVpInterface()->visionForm;
}

}  // namespace vision
