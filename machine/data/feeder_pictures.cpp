/*
 * Draws small lamp and pocket pictures in memory and stores them as 24-bit bitmap files.
 * writeFeederPicturesIfMissing pairs each path with a picture and, where no file exists, hands the
 * result of drawFeederPicture to writeBitmap. Drawing and writing share one layout, pixel (x, y)
 * at y * width + x with the top row first, and only writeBitmap turns it upside down. No state is
 * kept between calls.
 */
#include "machine/data/feeder_pictures.h"

#include <fstream>
#include <stdexcept>

namespace machine {

namespace {

// Blue and white must keep these exact values, because the tray window swaps them for the selected
// pocket.
constexpr uint32_t kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x808080,
                   kRed = 0xFF0000, kLampOn = 0x00E000, kLampOff = 0x004000;

Picture blank(int w, int h, uint32_t colour) {
  return {w, h, std::vector<uint32_t>(size_t(w * h), colour)};
}

// Paints columns x0 to x1 - 1 and rows y0 to y1 - 1, clipped to the picture; an empty range paints
// nothing.
void fill(Picture& p, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x)
      p.pixels[size_t(y * p.width + x)] = colour;
}

Picture lamp(uint32_t colour) {
  Picture p = blank(16, 16, 0xC0C0C0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Doubled coordinates put the centre between pixels 7 and 8 without fractions, for a radius
      // of 6.5. In row 7 dy is -1, so dx may reach 11 and columns 2 to 13 are lit.
      const int dx = 2 * x - 15, dy = 2 * y - 15;
      if (dx * dx + dy * dy <= 13 * 13) p.pixels[size_t(y * 16 + x)] = colour;
    }
  return p;
}

// A pocket seen from above: a white cell with a blue rim; a four-sided leaded body when it
// holds a part, crossed out in red when the part is bad.
Picture pocket(bool part, bool bad) {
  constexpr int kSize = 48;
  Picture p = blank(kSize, kSize, kBlue);
  fill(p, 3, 3, kSize - 3, kSize - 3, kWhite);
  if (!part) return p;
  // Five leads per side, starting at 14, 18, 22, 26 and 30, each 2 wide and ending where the body
  // begins.
  for (int i = 14; i < 34; i += 4) {
    fill(p, i, 8, i + 2, 14, kGrey);
    fill(p, i, 34, i + 2, 40, kGrey);
    fill(p, 8, i, 14, i + 2, kGrey);
    fill(p, 34, i, 40, i + 2, kGrey);
  }
  fill(p, 14, 14, 34, 34, kBlack);
  if (bad) {
    // Drawn last so that the cross covers the body. The second square mirrors the first: at i = 8
    // they start at columns 8 and 38.
    for (int i = 8; i < 40; ++i) {
      fill(p, i, i, i + 2, i + 2, kRed);
      fill(p, kSize - 2 - i, i, kSize - i, i + 2, kRed);
    }
  }
  return p;
}

// Writes the low byte first, whatever the byte order of the host.
void put16(std::ofstream& out, uint16_t v) {
  const char b[2] = {char(v & 0xFF), char(v >> 8)};
  out.write(b, 2);
}
void put32(std::ofstream& out, uint32_t v) {
  const char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
  out.write(b, 4);
}

}  // namespace

Picture drawFeederPicture(FeederPicture which) {
  switch (which) {
    case FeederPicture::LampOn:
      return lamp(kLampOn);
    case FeederPicture::LampOff:
      return lamp(kLampOff);
    case FeederPicture::PocketGood:
      return pocket(true, false);
    case FeederPicture::PocketBad:
      return pocket(true, true);
    case FeederPicture::PocketEmpty:
      return pocket(false, false);
  }
  return {};
}

void writeBitmap(const std::filesystem::path& file, const Picture& p) {
  // Rows are padded to a multiple of 4 bytes: width 2 needs 6 and takes 8, width 16 needs 48 and
  // stays 48.
  const uint32_t rowBytes = (uint32_t(p.width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * uint32_t(p.height);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out.write("BM", 2);
  // The pixels follow 14 bytes of file header and 40 of picture header, so a 16 by 16 lamp makes
  // 54 + 768 = 822 bytes.
  put32(out, 54 + imageBytes);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, uint32_t(p.width));
  put32(out, uint32_t(p.height));
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, imageBytes);
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (int y = p.height - 1; y >= 0; --y) {  // bottom row first
    // Starting from zeros leaves the padding bytes defined.
    std::vector<char> row(rowBytes, 0);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.pixels[size_t(y * p.width + x)];
      row[size_t(x * 3)] = char(c & 0xFF);
      row[size_t(x * 3 + 1)] = char(c >> 8 & 0xFF);
      row[size_t(x * 3 + 2)] = char(c >> 16 & 0xFF);
    }
    out.write(row.data(), std::streamsize(row.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Only existence is checked, so a file already there is kept whatever it holds. Both folders must
// exist, as writeBitmap creates none; its exception ends the loop and leaves earlier files in
// place.
void writeFeederPicturesIfMissing(const std::filesystem::path& lampsFolder,
                                  const std::filesystem::path& workFolder) {
  const std::pair<std::filesystem::path, FeederPicture> files[] = {
      {lampsFolder / "led_on.bmp", FeederPicture::LampOn},
      {lampsFolder / "led_off.bmp", FeederPicture::LampOff},
      {workFolder / "qfpgood.BMP", FeederPicture::PocketGood},
      {workFolder / "qfpbad.BMP", FeederPicture::PocketBad},
      {workFolder / "icEmpty.BMP", FeederPicture::PocketEmpty}};
  for (const auto& [file, which] : files) {
    if (!std::filesystem::exists(file)) writeBitmap(file, drawFeederPicture(which));
  }
}

}  // namespace machine
