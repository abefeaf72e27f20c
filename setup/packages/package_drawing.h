#pragma once
// The package editor's preview: the body drawn to scale with its leads around it, gaps where
// dummy leads are declared, and a side view of the lead form. The scale of the body picture is
// also the scale on which the glue dots of the package are placed (`dotScale`).

#include <string>
#include <vector>

#include "setup/packages/raster_canvas.h"

namespace platform::dataset {
class Table;
}

namespace setup {

// What the preview reads of a package row.
struct PackageOutline {
  double length = 0;  // PKG_LENGTH, inches
  double width = 0;   // PKG_WIDTH, inches
  int bodyType = 0;   // BODY_TYPE
  std::string leadType;  // LEAD_TYPE
};

// What it reads of one lead row.
struct LeadRowCount {
  int realNumber = 0;     // REAL_NBR
  std::string dummyNumbers;  // DUMMY_NBR
};

class PackagePreview {
 public:
  static constexpr int kImageWidth = 358, kImageHeight = 236;  // Image1
  static constexpr int kProfileSize = 57;                        // Image2

  PackagePreview();

  // Everything from a package and its lead rows in table order.
  void drawPackage(const PackageOutline& package, const std::vector<LeadRowCount>& leads);
  // The same from the current package row and the lead rows of a detail table, whose cursor
  // is left on its last row.
  void drawPackage(platform::dataset::Table& packages, platform::dataset::Table& leads);

  // Length and width in hundredths of an inch.
  void drawPackageBody(int length, int width, int bodyType);
  // side: 1 top, 2 right, 3 bottom, 4 left; `dummyNumbers` of the row being drawn.
  void drawLeadRow(int side, int count, const std::string& dummyNumbers);
  void drawLeadProfile(char letter);
  static void clearPreviewImage(RasterImage& image) { image.clear(colours::kWhite); }

  const RasterImage& image1() const { return image1_; }
  RasterImage& image1() { return image1_; }  // the glue grid is drawn over the preview
  const RasterImage& image2() const { return image2_; }

  // Kept between drawings.
  int bodyLeft = 0, bodyTop = 0, bodyWidth = 0, bodyHeight = 0;
  int bodyBevel = 0;
  int leadCounter = 0;
  double dotScale = 0;  // pixels per inch of the last body picture

 private:
  RasterImage image1_{kImageWidth, kImageHeight};
  RasterImage image2_{kProfileSize, kProfileSize};
  Canvas canvas1_{image1_};
  Canvas canvas2_{image2_};
};

// nearest(v): the integer nearest to v, halves to the even one.
int nearestInt(double v);
// The zoom of a body of length a and width b (hundredths of an inch).
double packageZoom(int a, int b);

}  // namespace setup
