/*
 * Checks the image file readers and writers through the rig's grabber and files in the rig's
 * folder. The success tests put a seeded pattern into the grabber, write or craft a file, and
 * compare what reading it back leaves in the grabber and the header. Different seeds are used
 * before and after, so a frame that was never replaced cannot pass for a restored one. The failure
 * tests check that a rejected read changes nothing and that a failed write leaves no target.
 */
#include "vision/image_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/imaging/image_processor.h"
#include "vision/vision_test_rig.h"

namespace vision {
namespace {

using testing::Rig;

std::vector<uint8_t> pattern(int seed) {
  std::vector<uint8_t> p(kImagePixels);
  // With seed 1, pixel 0 is 1 and pixel 640, just below it, is 4482 & 0xFF = 130, so a shift by
  // one row shows up. Seeds 1 to 8 differ from each other at every pixel.
  for (size_t k = 0; k < p.size(); ++k) p[k] = uint8_t((k * 7 + k / 640 + size_t(seed)) & 0xFF);
  return p;
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& f, const std::vector<uint8_t>& bytes) {
  std::ofstream out(f, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void putInGrabber(const std::vector<uint8_t>& pixels) {
  copyBufferToGrabber(std::span<const uint8_t, kImagePixels>(pixels.data(), kImagePixels));
}

TEST(PixFile, RoundTripRestoresPixelsAndHeaderAndFeedsTheAnalysis) {
  Rig rig;
  const auto first = pattern(1);
  putInGrabber(first);
  ImageHeader custom{};
  // Bytes 12 and 100 become 36 and 44, so a kept byte can be told from a cleared one; bytes 0 and
  // 1 become 0 and 3, unlike the stamped 0x80 and 0x02.
  for (size_t k = 0; k < custom.size(); ++k) custom[k] = uint8_t(k * 3);
  ImageHeader old{};
  VPsetHeader(custom, old);
  const auto file = rig.system / "one.pix";
  writePix(file.string());

  const auto bytes = fileBytes(file);
  ASSERT_EQ(bytes.size(), kImageRecordSize);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
  ImageHeader written{};
  VPReadHeader(written);
  EXPECT_EQ(written[0], 0x80);  // width 640, little-endian
  EXPECT_EQ(written[1], 0x02);
  EXPECT_EQ(written[12], custom[12]);  // not stamped: kept from the current header
  EXPECT_EQ(written[100], custom[100]);
  double tod = 0;
  std::memcpy(&tod, written.data() + 16, 8);
  EXPECT_GE(tod, 0.0);
  EXPECT_LT(tod, 1.0);

  // Other pixels and a zero header go in first, so the matches below can only come from the file.
  putInGrabber(pattern(2));
  VPsetHeader(ImageHeader{}, old);
  readPix(file.string());
  EXPECT_EQ(rig.grabber.frame(), first);
  ImageHeader back{};
  VPReadHeader(back);
  EXPECT_EQ(back, written);
  const auto analysed = platform::imaging::frame();
  EXPECT_TRUE(std::equal(analysed.begin(), analysed.end(), first.begin()));
}

TEST(RawFile, ReadsPixelsOnlyAlsoFromAPixFile) {
  Rig rig;
  const auto first = pattern(3);
  putInGrabber(first);
  const auto pix = rig.system / "two.pix";
  writePix(pix.string());
  ImageHeader before{};
  // Differs from the header stored in two.pix, whose first byte is 0x80, so a raw read that also
  // took the header would be noticed.
  before.fill(5);
  ImageHeader old{};
  VPsetHeader(before, old);

  putInGrabber(pattern(4));
  readRaw(pix.string());
  EXPECT_EQ(rig.grabber.frame(), first);
  ImageHeader after{};
  VPReadHeader(after);
  EXPECT_EQ(after, before);

  const auto raw = rig.system / "three.raw";
  // Written directly rather than with writeRaw, so that readRaw is tested on its own.
  writeBytes(raw, pattern(6));
  readRaw(raw.string());
  EXPECT_EQ(rig.grabber.frame(), pattern(6));

  // Written as .raw: the grabber's pixels alone.
  putInGrabber(pattern(7));
  const auto written = rig.system / "four.raw";
  writeRaw(written.string());
  EXPECT_EQ(fileBytes(written), pattern(7));
}

TEST(ImageFiles, DamagedFilesRaiseAndLeaveTheImageAsItWas) {
  Rig rig;
  const auto good = pattern(8);
  putInGrabber(good);
  writePix((rig.system / "good.pix").string());
  auto goodBytes = fileBytes(rig.system / "good.pix");

  auto shortPix = goodBytes;
  // One byte less than a record, the largest size that must still be refused.
  shortPix.resize(kImageRecordSize - 1);
  writeBytes(rig.system / "short.pix", shortPix);
  auto badHeader = goodBytes;
  // 480 is 0x01E0, so changing the low byte alone gives 481. The file keeps its full length, which
  // leaves the header check as the one to reject it.
  badHeader[kImagePixels + 4] = 0xE1;  // height 481
  writeBytes(rig.system / "header.pix", badHeader);
  writeBytes(rig.system / "short.raw", std::vector<uint8_t>(1000, 1));
  // An existing file of zero bytes passes the file lookup and must fail on size instead.
  writeBytes(rig.system / "empty.raw", {});

  // Taken after writePix has stamped the header, so the snapshot covers the pixels and header that
  // each failed read must preserve.
  const auto recordBefore = std::vector<uint8_t>(imageRecord().begin(), imageRecord().end());
  struct Case {
    const char* file;
    bool pix;
  };
  for (const Case c :
       {Case{"missing.pix", true}, Case{"short.pix", true}, Case{"header.pix", true},
        Case{"missing.raw", false}, Case{"short.raw", false}, Case{"empty.raw", false}}) {
    SCOPED_TRACE(c.file);
    const auto f = (rig.system / c.file).string();
    EXPECT_THROW(c.pix ? readPix(f) : readRaw(f), VisionError);
    EXPECT_TRUE(std::equal(recordBefore.begin(), recordBefore.end(), imageRecord().begin()));
    EXPECT_EQ(rig.grabber.frame(), good);
  }
}

TEST(ImageFiles, WriteIntoAMissingFolderRaisesAndLeavesNothing) {
  Rig rig;
  // The folder is never created, so the temporary file cannot be opened and the write fails before
  // any rename.
  const auto target = rig.system / "nofolder" / "x.pix";
  EXPECT_THROW(writePix(target.string()), VisionError);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vision
