/*
 * Converts glue dots between table rows, which hold inch offsets from the package centre with Y
 * up, and 16-pixel markers in window pixels with Y down. drawDots turns rows into markers, and
 * releaseMarker snaps a dragged one and stores it through saveDot, which reverses that conversion.
 * Both directions share the centre and dots.dotScale, which has to be nonzero beforehand. The
 * handlers of installGlueTableEvents write the KEY by which saveDot and deleteMarker find a row.
 */
#include "setup/packages/glue_dots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dataset/field.h"
#include "platform/dataset/table.h"
#include "setup/packages/package_drawing.h"

namespace setup {

namespace {

// The table's controls stay disabled while the editor walks or edits its rows, also when an
// engine error passes.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(platform::dataset::Table& t) : t_(t) { t_.disableControls(); }
  ~ControlsDisabled() { t_.enableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  platform::dataset::Table& t_;
};

constexpr int kGrid = 8;

}  // namespace

// Subtracting 15 instead of 16 undoes saveDot's centre for nonnegative results: a left edge of 189
// is stored as centre 197, and (394 - 15) / 2 gives 189 again.
GlueMarker markerCentredAt(int number, int x, int y) {
  // Integer division truncating toward zero, as the markers have always been placed.
  return {number, (2 * x - 15) / 2, (2 * y - 15) / 2};
}

// With left 92 and centreX 189, (92 + 8 - 189) / 8 = -11.125 rounds to -11, and -88 - 8 + 189
// moves left to 93.
void snapMarker(GlueMarker& marker, double centreX, double centreY) {
  const double half = GlueMarker::kSize / 2.0;
  const int nx = nearestInt((marker.left + half - centreX) / kGrid);
  marker.left = nearestInt(kGrid * nx - half + centreX);
  const int ny = nearestInt((marker.top + half - centreY) / kGrid);
  marker.top = nearestInt(kGrid * ny - half + centreY);
}

void dragMarker(GlueMarker& marker, int x, int y, int startX, int startY,
                const ImageBounds& image) {
  // The edge is tested before the step, so a marker can overshoot: a right edge at 364 in an image
  // ending at 368 still moves to 372.
  if (x - startX > kGrid && marker.right() < image.right)
    marker.left += kGrid;
  else if (startX - x > kGrid && marker.left > image.left)
    marker.left -= kGrid;
  if (y - startY > kGrid && marker.bottom() < image.bottom)
    marker.top += kGrid;
  else if (startY - y > kGrid && marker.top > image.top)
    marker.top -= kGrid;
}

// The separator keeps dot 41 of "QFP4" apart from dot 1 of "QFP44", which would otherwise share
// the key "QFP441".
std::string glueDotKey(const std::string& package, int number) {
  return package + char(255) + std::to_string(number);
}

// Appends to markers without emptying the list, so a redraw needs clearGlueDots first.
void GlueDotEditor::drawDots(const std::string& package, const ImageBounds& image) {
  dotCentreX = (2.0 * image.left + image.width()) / 2;
  dotCentreY = (2.0 * image.top + image.height()) / 2;
  dots.nextDot = 0;
  try {
    ControlsDisabled quiet(glue_);
    glue_.cancelRange();
    // Whole keys at both ends keep the rows of "QFP44" out of the range for "QFP4".
    glue_.setRange(glue_.wholeKey(package), glue_.wholeKey(package));
    dots.dotValuesShown = glue_.findKey(package);
    for (; !glue_.eof() && glue_.fieldByName("PKG_TYPE").asString() == package; glue_.next()) {
      const int id = int(glue_.fieldByName("ID").asInteger());
      const double x = glue_.fieldByName("X").asFloat();
      const double y = glue_.fieldByName("Y").asFloat();
      markers.push_back(markerCentredAt(id, nearestInt(x * dots.dotScale + dotCentreX),
                                        nearestInt(dotCentreY - y * dots.dotScale)));
      dots.nextDot = std::max(dots.nextDot, id);
    }
  } catch (...) {
    // Also after an error the next number lies above every ID read so far.
    ++dots.nextDot;
    throw;
  }
  ++dots.nextDot;
}

void GlueDotEditor::clearGlueDots() {
  markers.clear();
  dots.nextDot = 0;
}

// Takes its number from dots.nextDot, so drawDots has to run first; clearGlueDots leaves 0 there.
GlueMarker& GlueDotEditor::addDot(const ImageBounds& image) {
  markers.push_back(markerCentredAt(dots.nextDot, image.right - 10, image.bottom - 10));
  ++dots.nextDot;
  return markers.back();
}

GlueMarker* GlueDotEditor::marker(int number) {
  auto it = std::find_if(markers.begin(), markers.end(),
                         [&](const GlueMarker& m) { return m.number == number; });
  return it == markers.end() ? nullptr : &*it;
}

void GlueDotEditor::releaseMarker(GlueMarker& marker, const std::string& package,
                                  const ImageBounds& image) {
  // The centre and dotPackage are set before saveDot because it reads both from the editor.
  dotCentreX = image.left + image.width() / 2.0;
  dotCentreY = image.top + image.height() / 2.0;
  snapMarker(marker, dotCentreX, dotCentreY);
  dots.dotPackage = package;
  saveDot(marker);
  dots.dotValuesShown = true;
}

void GlueDotEditor::saveDot(const GlueMarker& marker) {
  const double cx = (2.0 * marker.left + GlueMarker::kSize) / 2;
  const double cy = (2.0 * marker.top + GlueMarker::kSize) / 2;
  ControlsDisabled quiet(glue_);
  // A dot stored before keeps its row and only its X and Y change; otherwise a new row gets the
  // package and number from which KEY is built on posting.
  if (!glue_.locate("KEY", glueDotKey(dots.dotPackage, marker.number))) {
    glue_.append();
    glue_.fieldByName("PKG_TYPE").setAsString(dots.dotPackage);
    glue_.fieldByName("ID").setValue(double(marker.number));
  }
  glue_.edit();
  glue_.fieldByName("X").setValue((cx - dotCentreX) / dots.dotScale);
  glue_.fieldByName("Y").setValue((dotCentreY - cy) / dots.dotScale);
  glue_.post();
  glue_.refresh();
}

void GlueDotEditor::deleteMarker(int number, const std::string& package) {
  dots.dotPackage = package;
  if (glue_.locate("KEY", glueDotKey(package, number))) glue_.deleteRecord();
  markers.remove_if([&](const GlueMarker& m) { return m.number == number; });
}

std::string GlueDotEditor::dotText(const platform::dataset::Field& field) const {
  if (!dots.dotValuesShown) return "";
  if (field.isNull()) return "";
  // Stored as a fraction, shown as percent: 0.5 reads "50.00", and setHeadSpeedText divides by 100
  // on the way back.
  if (field.name() == "HEADSPEED") {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", field.asFloat() * 100);
    return text;
  }
  return field.asString();
}

void GlueDotEditor::setHeadSpeedText(platform::dataset::Field& field, const std::string& text) {
  if (text.empty()) {
    field.setValue(platform::dataset::Value{});
    return;
  }
  size_t used = 0;
  double percent = 0;
  try {
    percent = std::stod(text, &used);
  } catch (...) {
    used = 0;
  }
  // Only spaces may follow the number: "75 " is taken, "75%" is refused and the field keeps its
  // value.
  if (used == 0 || text.find_first_not_of(' ', used) != std::string::npos)
    throw platform::dataset::DatasetError("'" + text + "' is not a valid floating point value");
  field.setValue(percent / 100);
}

void GlueDotEditor::installGridTexts() {
  // The handlers capture this, so the editor has to exist whenever these texts are read.
  for (const char* name : {"X", "Y", "Z", "TIME", "HEADSPEED"})
    glue_.fieldByName(name).setOnGetText(
        [this](const platform::dataset::Field& f, bool) { return dotText(f); });
  glue_.fieldByName("HEADSPEED").setOnSetText(&GlueDotEditor::setHeadSpeedText);
}

void installGlueTableEvents(platform::dataset::Table& glue,
                            std::function<GlueDotDefaults()> defaults) {
  glue.setBeforePost([](platform::dataset::Table& t) {
    t.fieldByName("KEY").setAsString(glueDotKey(t.fieldByName("PKG_TYPE").asString(),
                                                int(t.fieldByName("ID").asInteger())));
  });
  glue.setOnNewRecord([defaults = std::move(defaults)](platform::dataset::Table& t) {
    // Asked anew for each new row, so changed settings apply to the next dot; without a function
    // the struct's own defaults are used.
    const GlueDotDefaults d = defaults ? defaults() : GlueDotDefaults{};
    t.fieldByName("Z").setValue(d.height);
    t.fieldByName("TIME").setValue(double(d.time));
    t.fieldByName("HEADSPEED").setValue(d.headSpeed);
  });
}

}  // namespace setup
