/*
 * Tests reference shapes from the runs to the verdict: making a shape, its byte form and file, the
 * pixel mismatch with a blob, and the centre shift and grey edge level that the outline comparison
 * rests on. The file tests start from one four-pixel shape, encode it, spoil its bytes or fields,
 * and check the status that comes back, which also fixes the order of the decoder's checks. The
 * disk tests each work in a directory of their own. The last tests feed gaps and tables whose
 * answers can be worked out by hand.
 */
#include "platform/imaging/reference_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace platform::imaging {
namespace {

// A small "L": three pixels on row 5, one below its left end.
const std::vector<imaging::Run> kShapeRuns = {{10, 5, 3}, {10, 6, 1}};

ReferenceShape shape() {
  return shapeFromRuns(kShapeRuns);
}

// The file stores no centre, so a decoded one is worked out again from the runs; comparing the
// doubles exactly demands the same arithmetic on both sides. The run counts are asserted first
// because the loop indexes both lists.
void expectSameShape(const ReferenceShape& a, const ReferenceShape& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.area, b.area);
  EXPECT_EQ(a.xc, b.xc);
  EXPECT_EQ(a.yc, b.yc);
  ASSERT_EQ(a.runs.size(), b.runs.size());
  for (std::size_t k = 0; k < a.runs.size(); ++k) {
    EXPECT_EQ(a.runs[k].x, b.runs[k].x);
    EXPECT_EQ(a.runs[k].y, b.runs[k].y);
    EXPECT_EQ(a.runs[k].length, b.runs[k].length);
  }
}

TEST(ReferenceFile, ShapeIsRelativeToItsBoundingBox) {
  const ReferenceShape s = shape();
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(s.area, 4u);
  EXPECT_EQ(s.xc, 0.75);  // (0 + 1 + 2 + 0) / 4
  EXPECT_EQ(s.yc, 0.25);
  EXPECT_EQ(s.runs[0].x, 0);
  EXPECT_EQ(s.runs[1].y, 1);
}

TEST(ReferenceFile, EncodeDecodeRoundTrip) {
  const std::vector<uint8_t> bytes = encodeReference(shape());
  EXPECT_EQ(bytes.size(), 20u + 6 * 2 + 4);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "HWRF");
  ReferenceShape back;
  ASSERT_EQ(decodeReference(bytes, back), ReferenceStatus::loaded);
  expectSameShape(back, shape());
}

TEST(ReferenceFile, EveryTruncationAndEveryFlippedByteIsRefused) {
  const std::vector<uint8_t> good = encodeReference(shape());
  // Covers lengths 0 to 35 of a 36-byte file. The shape must also stay empty, since it may be
  // filled only on success.
  for (std::size_t n = 0; n < good.size(); ++n) {
    ReferenceShape out;
    EXPECT_NE(decodeReference(std::span(good).first(n), out), ReferenceStatus::loaded) << n;
    EXPECT_TRUE(out.runs.empty());
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    // One flipped bit per byte, the four checksum bytes included; a CRC detects every single-bit
    // error, even in the reserved field.
    bad[at] ^= 0x10;
    ReferenceShape out;
    EXPECT_NE(decodeReference(bad, out), ReferenceStatus::loaded) << at;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  ReferenceShape out;
  EXPECT_EQ(decodeReference(longer, out), ReferenceStatus::damaged);
}

TEST(ReferenceFile, MagicAndVersionHaveTheirOwnStatus) {
  std::vector<uint8_t> bytes = encodeReference(shape());
  ReferenceShape out;
  // The checksum is not renewed, so this status can only come out if the version is looked at
  // before the checksum.
  bytes[4] = 2;
  EXPECT_EQ(decodeReference(bytes, out), ReferenceStatus::unsupportedVersion);
  // The version is still 2 here, so the magic has to be tested before the version.
  bytes[0] = 'X';
  EXPECT_EQ(decodeReference(bytes, out), ReferenceStatus::notAReference);
}

// Files with a correct checksum whose contents contradict themselves.
TEST(ReferenceFile, InconsistentContentsAreDamaged) {
  struct Case {
    const char* what;
    std::function<void(ReferenceShape&)> spoil;
  };
  const Case cases[] = {
      {"no runs", [](ReferenceShape& s) { s.runs.clear(); }},
      {"area", [](ReferenceShape& s) { s.area = 5; }},
      {"zero length", [](ReferenceShape& s) { s.runs[1].length = 0; }},
      {"run past the box", [](ReferenceShape& s) { s.runs[0].length = 4; }},
      {"row past the box", [](ReferenceShape& s) { s.runs[1].y = 2; }},
      {"rows out of order", [](ReferenceShape& s) { std::swap(s.runs[0], s.runs[1]); }},
      {"touching runs on a row",
       [](ReferenceShape& s) {
         // Lengths 1 and 2 cover the same three pixels as the old run, so area and box stay right
         // and only the missing gap between the runs is wrong.
         s.runs[0].length = 1;
         s.runs.insert(s.runs.begin() + 1, imaging::Run{1, 0, 2});
       }},
      {"box not tight", [](ReferenceShape& s) { s.width = 4; }},
      {"box wider than an image", [](ReferenceShape& s) { s.width = 641; }},
      {"zero height", [](ReferenceShape& s) { s.height = 0; }},
  };
  for (const Case& c : cases) {
    ReferenceShape s = shape();
    c.spoil(s);
    ReferenceShape out;
    EXPECT_EQ(decodeReference(encodeReference(s), out), ReferenceStatus::damaged) << c.what;
  }
}

class ReferenceFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("imaging_ref_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Seed and test name can repeat from one run to the next, so leftovers are removed before the
    // directory is made.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ReferenceFileOnDisk, WriteReadRoundTripAndReadFailures) {
  const auto path = dir / "G1";
  writeReferenceFile(path, shape());
  ReferenceShape back;
  ASSERT_EQ(readReferenceFile(path, back), ReferenceStatus::loaded);
  expectSameShape(back, shape());
  EXPECT_FALSE(std::filesystem::exists(dir / "G1.tmp"));

  EXPECT_EQ(readReferenceFile(dir / "missing", back), ReferenceStatus::cannotRead);
  EXPECT_EQ(readReferenceFile(dir, back), ReferenceStatus::cannotRead);

  // The largest valid file is 20 + 6 * 153,600 + 4 = 921,624 bytes. This one is longer, yet its
  // wrong magic must decide the status.
  std::ofstream(dir / "huge", std::ios::binary) << std::string(2'000'000, 'H');
  EXPECT_EQ(readReferenceFile(dir / "huge", back), ReferenceStatus::notAReference);
  {
    std::vector<uint8_t> bytes = encodeReference(shape());
    // The valid 36 bytes are followed by zeros: magic and version pass, so the excess length is
    // what makes it damaged.
    bytes.resize(2'000'000);
    std::ofstream out(dir / "long", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  EXPECT_EQ(readReferenceFile(dir / "long", back), ReferenceStatus::damaged);
}

TEST_F(ReferenceFileOnDisk, AFailedWriteThrowsAndKeepsTheOldFile) {
  EXPECT_THROW(writeReferenceFile(dir / "no_such_dir" / "G1", shape()), ImagingError);
  EXPECT_THROW(writeReferenceFile(dir / "G1", ReferenceShape{}), ImagingError);
  EXPECT_FALSE(std::filesystem::exists(dir / "G1"));
}

TEST(ReferenceMismatch, CountsPixelsInExactlyOneShapeAfterCentring) {
  const ReferenceShape ref = shape();
  // The shape's centre is relative to its box, so the box's corner is added back. The first run
  // lies on the top row but may not start at the left edge, hence the subtraction for x only. For
  // the moved shape this gives (300.75, 200.25).
  auto blobOf = [](const std::vector<imaging::Run>& runs) {
    const ReferenceShape s = shapeFromRuns(runs);
    Blob b;
    b.area = s.area;
    b.xc = s.xc + runs.front().x - s.runs.front().x;
    b.yc = s.yc + runs.front().y;
    return b;
  };
  // The same shape anywhere else.
  const std::vector<imaging::Run> moved = {{300, 200, 3}, {300, 201, 1}};
  EXPECT_EQ(referenceMismatch(ref, blobOf(moved), moved), 0u);
  // One pixel more.
  const std::vector<imaging::Run> bigger = {{300, 200, 3}, {300, 201, 2}};
  // The extra pixel moves the centre to (0.8, 0.4) within the box, a shift of (300.05, 200.15),
  // which still rounds to (300, 200).
  EXPECT_EQ(referenceMismatch(ref, blobOf(bigger), bigger), 1u);
  // Mirrored: two pixels differ.
  const std::vector<imaging::Run> mirrored = {{300, 200, 3}, {302, 201, 1}};
  // The x shift is 300 + 1.25 - 0.75 = 300.5, a tie. Two pixels differ with the reference placed
  // at 300; at 301 it would be four.
  EXPECT_EQ(referenceMismatch(ref, blobOf(mirrored), mirrored), 2u);
}

}  // namespace
}  // namespace platform::imaging

namespace platform::imaging {
namespace {

// The gaps of a round outline seen from a point off its centre: s + d . u(phi) in each sector.
std::array<double, kOutlineSectors> gapsSeenFrom(double s, double dx, double dy) {
  std::array<double, kOutlineSectors> gap{};
  for (int k = 0; k < kOutlineSectors; ++k) {
    // Taken at the middle of the sector: with 32 sectors of 11.25 degrees, sector 0 looks along
    // 5.625 degrees.
    const double a = (k + 0.5) * 2 * 3.14159265358979323846 / kOutlineSectors;
    gap[std::size_t(k)] = s + dx * std::cos(a) + dy * std::sin(a);
  }
  return gap;
}

// The centre of the outline is found from the sectors that keep their edge: a cover that takes
// reach away from a few sectors does not hide how far the blob's centre moved from it.
TEST(OutlineCentreShift, FoundFromTheSectorsThatKeepTheirEdge) {
  EXPECT_NEAR(outlineCentreShift(gapsSeenFrom(0.7, 0, 0)), 0, 1e-9);
  // The common gap of -0.2 is a difference in size and must drop out, leaving the length of (0.3,
  // -0.4).
  EXPECT_NEAR(outlineCentreShift(gapsSeenFrom(-0.2, 0.3, -0.4)), 0.5, 1e-9);
  auto covered = gapsSeenFrom(0, -0.6, 0);
  for (int k = 0; k < 5; ++k) covered[std::size_t(k)] -= 3;  // the edge gone in five sectors
  // A fit over all 32 sectors would be pulled by the five short ones; this tolerance holds only if
  // they are left out.
  EXPECT_NEAR(outlineCentreShift(covered), 0.6, 1e-6);
  // Too little edge left to place a centre by.
  auto mostlyGone = gapsSeenFrom(0, 0, 0);
  // 32 * 3 / 5 is 19 sectors, which leaves 13. The answer must then exceed the limit, so that such
  // a blob is refused.
  for (int k = 0; k < kOutlineSectors * 3 / 5; ++k) mostlyGone[std::size_t(k)] -= 3;
  EXPECT_GT(outlineCentreShift(mostlyGone), kLargestCentreShift);
}

// The edges are placed by grey levels only where the tables turn background into foreground
// at one level of the raw pixels.
TEST(EdgeLevel, OneSwitchOverTheRawLevelsOrNone) {
  std::array<uint8_t, 256> linear{}, inverted{}, binarisation{};
  for (int g = 0; g < 256; ++g) {
    linear[std::size_t(g)] = uint8_t(g);
    inverted[std::size_t(g)] = uint8_t(255 - g);
    binarisation[std::size_t(g)] = g >= 100;
  }
  // Levels 99 and 100 fall on either side of the switch, so the edge lies half way between them.
  EXPECT_EQ(edgeLevel(linear, binarisation), 99.5);
  // 255 - g >= 100 holds up to g = 155, so the switch lies between 155 and 156, now from
  // foreground to background.
  EXPECT_EQ(edgeLevel(inverted, binarisation), 155.5);
  binarisation[200] = 0;  // a band of background inside the foreground
  EXPECT_FALSE(edgeLevel(linear, binarisation));
  // With everything foreground there is no switch at all, which also gives no level.
  binarisation.fill(1);
  EXPECT_FALSE(edgeLevel(linear, binarisation));
}

}  // namespace
}  // namespace platform::imaging
