#pragma once
// The glue-dot editor of the package editor: red markers on the package preview, dragged on an
// 8-pixel grid through the drawing's centre, each stored in glue.dbf as an offset from the
// package centre in inches (Y up). The markers are plain records here; the window shows them.

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace platform::dataset {
class Table;
class Field;
}  // namespace platform::dataset

namespace setup {

// The preview image's edges in the window (`imageBounds`).
struct ImageBounds {
  int left = 0, top = 0, bottom = 0, right = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct GlueMarker {
  static constexpr int kSize = 16;
  int number = 0;  // the dot's ID, also the marker's Tag and "Dot" + number
  int left = 0, top = 0;
  int right() const { return left + kSize; }
  int bottom() const { return top + kSize; }
};

// The editor's state, `Tdots` and what sits beside it.
struct Tdots {
  int nextDot = 0;
  std::string dotPackage;
  bool dotValuesShown = false;
  double dotScale = 0;  // preview pixels per inch, set by the preview drawing
};

// A marker centred at (x, y).
GlueMarker markerCentredAt(int number, int x, int y);
// Centres on the 8-pixel grid through (centreX, centreY).
void snapMarker(GlueMarker& marker, double centreX, double centreY);
// One drag step for a mouse at (x, y) inside the marker, pressed at (startX, startY): 8 pixels
// towards the mouse on each axis while the marker's leading edge is still inside the image.
void dragMarker(GlueMarker& marker, int x, int y, int startX, int startY,
                const ImageBounds& image);

// The glue table's key of a dot: package name, the character 255, the number as text.
std::string glueDotKey(const std::string& package, int number);

class GlueDotEditor {
 public:
  // `glue` is the package editor's table on glue.dbf (index PKG_TYPE).
  explicit GlueDotEditor(platform::dataset::Table& glue) : glue_(glue) {}

  Tdots dots;
  std::list<GlueMarker> markers;  // a marker stays put while others come and go
  double dotCentreX = 0, dotCentreY = 0;

  // Markers for the stored dots of `package` around the centre of `image`.
  void drawDots(const std::string& package, const ImageBounds& image);
  void clearGlueDots();
  // A new marker near the image's bottom-right corner; nothing stored until released.
  GlueMarker& addDot(const ImageBounds& image);
  // Left button released: snapped and stored under `package`.
  void releaseMarker(GlueMarker& marker, const std::string& package, const ImageBounds& image);
  // Right click: the dot's row deleted when there is one, the marker removed either way.
  void deleteMarker(int number, const std::string& package);
  GlueMarker* marker(int number);

  // The glue grid's texts and the "% Speed" entry.
  std::string dotText(const platform::dataset::Field& field) const;
  static void setHeadSpeedText(platform::dataset::Field& field, const std::string& text);
  // Installs the grid texts on the table's glue columns.
  void installGridTexts();

 private:
  void saveDot(const GlueMarker& marker);
  platform::dataset::Table& glue_;
};

// The glue-dot defaults a new row gets (`readGlueSet` fills them from the settings).
struct GlueDotDefaults {
  double height = 0.0;    // Z
  int time = 100;         // TIME, ms
  double headSpeed = 1.0;  // HEADSPEED, a fraction
};
// The glue table's events: KEY before every post, the defaults on a new row.
void installGlueTableEvents(platform::dataset::Table& glue,
                            std::function<GlueDotDefaults()> defaults);

}  // namespace setup
