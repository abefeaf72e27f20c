/*
 * Checks the feeder pictures at three levels: the files a new installation contains, the exact
 * bytes writeBitmap produces, and the pixels drawFeederPicture returns. The file tests read
 * everything back through bytesOf and decode header numbers with le32, each inside a temporary
 * installation of its own.
 */
#include "machine/data/feeder_pictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "machine/data/fresh_installation_test.h"

namespace machine {
namespace {

std::vector<unsigned char> bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
  // The top byte is widened first, since shifting an int of 0x80 or more by 24 would reach the
  // sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(FeederPictures, ANewInstallationHasTheLampsAndPocketPictures) {
  testing::FreshInstallation inst;
  const std::filesystem::path files[] = {
      inst.installation().lampBitmap(true), inst.installation().lampBitmap(false),
      inst.work() / "qfpgood.BMP", inst.work() / "qfpbad.BMP", inst.work() / "icEmpty.BMP"};
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    const auto b = bytesOf(f);
    // Stops the test here on a short file, before the header bytes are indexed.
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 2), b.size());
    EXPECT_EQ(b[28], 24);  // bits per pixel
  }
}

TEST(FeederPictures, BitmapRowsAreStoredBottomUpInBlueGreenRed) {
  testing::FreshInstallation inst;
  // Red and green on top, blue and white below, so a swapped row or channel shows up.
  Picture p{2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}};
  const auto file = inst.home() / "p.bmp";
  writeBitmap(file, p);
  const auto b = bytesOf(file);
  // Two pixels take 6 bytes, padded to 8, so the top row starts at 54 + 8 = 62.
  ASSERT_EQ(b.size(), 54u + 2 * 8);  // rows padded to 4 bytes
  EXPECT_EQ(le32(b, 18), 2u);
  // Bottom row first: blue, then white.
  EXPECT_EQ(b[54], 0xFF);
  EXPECT_EQ(b[55], 0x00);
  EXPECT_EQ(b[56], 0x00);
  // Top row: red stored as 00 00 FF.
  EXPECT_EQ(b[62 + 2], 0xFF);
  EXPECT_EQ(b[62], 0x00);
}

TEST(FeederPictures, PocketsAreDrawnInPureBlueAndWhite) {
  const Picture empty = drawFeederPicture(FeederPicture::PocketEmpty);
  EXPECT_EQ(empty.pixels.front(), 0x0000FFu);
  // For a 48 by 48 picture this is index 1176, row 24 and column 24, well inside the rim.
  EXPECT_EQ(empty.pixels[size_t(empty.width * empty.height / 2 + empty.width / 2)], 0xFFFFFFu);
  const Picture good = drawFeederPicture(FeederPicture::PocketGood);
  EXPECT_NE(good.pixels, empty.pixels);
  EXPECT_NE(drawFeederPicture(FeederPicture::PocketBad).pixels, good.pixels);
}

}  // namespace
}  // namespace machine
