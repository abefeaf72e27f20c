#pragma once
// A small raster canvas with the drawing rules the package pictures were designed on: a line
// leaves out its end point, a filled or outlined rectangle leaves out its right and bottom edge,
// shapes are outlined with the pen and filled with the brush. Plain code, so pictures can be
// compared pixel for pixel in tests and shown by any window.

#include <cstdint>
#include <vector>

namespace setup {

using Rgb = uint32_t;  // 0xRRGGBB

namespace colours {
constexpr Rgb kWhite = 0xFFFFFF;
constexpr Rgb kBlack = 0x000000;
constexpr Rgb kBlue = 0x0000FF;
constexpr Rgb kYellow = 0xFFFF00;
constexpr Rgb kGreen = 0x008000;
constexpr Rgb kSilver = 0xC0C0C0;
constexpr Rgb kGrey = 0x808080;
constexpr Rgb kRed = 0xFF0000;
}  // namespace colours

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

class RasterImage {
 public:
  RasterImage(int width, int height, Rgb fill = colours::kWhite);
  int width() const { return width_; }
  int height() const { return height_; }
  // Outside the image: reads give white, writes are dropped.
  Rgb pixel(int x, int y) const;
  void setPixel(int x, int y, Rgb colour);
  void clear(Rgb colour = colours::kWhite);
  const std::vector<Rgb>& pixels() const { return pixels_; }
  bool operator==(const RasterImage&) const = default;

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

class Canvas {
 public:
  explicit Canvas(RasterImage& image) : image_(image) {}

  Rgb penColour = colours::kBlack;
  int penWidth = 1;
  Rgb brushColour = colours::kWhite;
  bool brushClear = false;  // outline only

  // Brush only: x in [left, right), y in [top, bottom).
  void fillRect(int left, int top, int right, int bottom);
  // Pen outline just inside [left, right) x [top, bottom), brush inside.
  void rectangle(int left, int top, int right, int bottom);
  void moveTo(int x, int y) { at_ = {x, y}; }
  void lineTo(int x, int y);  // from the current point, without (x, y)
  void polyline(const std::vector<PixelPoint>& points);
  // Closed: brush inside (pixel centres, even-odd), then the pen along every edge.
  void polygon(const std::vector<PixelPoint>& points);
  // The ellipse inscribed in [left, right) x [top, bottom).
  void ellipse(int left, int top, int right, int bottom);
  // The part of that ellipse's outline swept counter-clockwise (on the screen) from the ray
  // towards (x1, y1) to the ray towards (x2, y2).
  void arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);

 private:
  void plot(int x, int y);  // one pen dot, penWidth square
  template <class Inside>
  void ellipsePixels(int left, int top, int right, int bottom, Inside&& visit);
  RasterImage& image_;
  PixelPoint at_;
};

}  // namespace setup
