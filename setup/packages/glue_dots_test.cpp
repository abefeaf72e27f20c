// The glue-dot editor: markers on the 8-pixel grid, drags stopped at the image's edges, dots
// stored as inch offsets from the package centre, the grid's texts and a new dot's defaults.

#include "setup/packages/glue_dots.h"

#include <gtest/gtest.h>

#include "platform/dataset/field.h"
#include "platform/dataset/table.h"
#include "platform/dataset/test_tables.h"
#include "platform/dbase/python_reader_test.h"

namespace setup {
namespace {

// The preview's place in the package editor: 358 x 236 at (10, 20).
const ImageBounds kImage{10, 20, 20 + 236, 10 + 358};

class GlueDotsTest : public ::testing::Test {
 protected:
  GlueDotsTest() {
    platform::dbase::createTable(alias.path() / "glue.dbf",
                                 {{"PKG_TYPE", 'C', 20}, {"KEY", 'C', 30}, {"ID", 'N', 6},
                                  {"X", 'N', 10, 4}, {"Y", 'N', 10, 4}, {"Z", 'N', 10, 4},
                                  {"TIME", 'N', 6}, {"HEADSPEED", 'N', 8, 4}},
                                 {{"PKG_TYPE", "PKG_TYPE", "", false, false}});
    glue.setDatabaseName(alias.alias());
    glue.setTableName("glue.dbf");
    glue.setIndexName("PKG_TYPE");
    glue.open();
    installGlueTableEvents(glue, nullptr);
    editor.dots.dotScale = 200;
    editor.installGridTexts();
  }
  platform::dataset::testing::TempAlias alias;
  platform::dataset::Table glue{"TForm1", "Table1"};
  GlueDotEditor editor{glue};
  double centreX() const { return kImage.left + kImage.width() / 2.0; }
  double centreY() const { return kImage.top + kImage.height() / 2.0; }
};

TEST(GlueMarkers, SnapAndDragOnTheGrid) {
  GlueMarker m = markerCentredAt(1, 100, 50);
  EXPECT_EQ(m.left, 92);  // (200 - 15) div 2
  EXPECT_EQ(m.top, 42);
  // Centres snap onto the grid through the drawing's centre (189, 138).
  snapMarker(m, 189, 138);
  EXPECT_EQ((m.left + 8 - 189) % 8, 0);
  EXPECT_EQ((m.top + 8 - 138) % 8, 0);

  // A mouse 9 pixels right and up moves the marker one step each way; 8 is not enough.
  GlueMarker d{2, 100, 100};
  dragMarker(d, 17, -1, 8, 8, kImage);
  EXPECT_EQ(d.left, 108);
  EXPECT_EQ(d.top, 92);
  dragMarker(d, 16, 0, 8, 8, kImage);
  EXPECT_EQ(d.left, 108);
  EXPECT_EQ(d.top, 92);

  // Towards the right edge: steps go on while the right edge is inside, so the marker ends at
  // most 7 pixels beyond it.
  GlueMarker e{3, kImage.right - 20, 100};
  for (int i = 0; i < 5; ++i) dragMarker(e, 30, 8, 8, 8, kImage);
  EXPECT_GE(e.right(), kImage.right);
  EXPECT_LE(e.right(), kImage.right + 7);
  GlueMarker top{4, 100, kImage.top + 3};
  for (int i = 0; i < 5; ++i) dragMarker(top, 8, -10, 8, 8, kImage);
  EXPECT_LE(top.top, kImage.top);
  EXPECT_GE(top.top, kImage.top - 7);
}

TEST_F(GlueDotsTest, ADotStoresItsInchOffsetAndComesBackWhereItWas) {
  editor.drawDots("SOIC16", kImage);
  EXPECT_FALSE(editor.dots.dotValuesShown);  // no dots yet: the grid shows nothing
  EXPECT_EQ(editor.dots.nextDot, 1);
  GlueMarker& m = editor.addDot(kImage);
  EXPECT_EQ(m.number, 1);
  // 8 pixels right of and 16 above the centre at 200 pixels per inch.
  m.left = int(centreX()) + 8 - 8;
  m.top = int(centreY()) - 16 - 8;
  editor.releaseMarker(m, "SOIC16", kImage);
  EXPECT_TRUE(editor.dots.dotValuesShown);
  ASSERT_TRUE(glue.locate("KEY", glueDotKey("SOIC16", 1)));
  EXPECT_NEAR(glue.fieldByName("X").asFloat(), 0.04, 1e-9);
  EXPECT_NEAR(glue.fieldByName("Y").asFloat(), 0.08, 1e-9);
  // The new row's defaults without "GLUESET".
  EXPECT_DOUBLE_EQ(glue.fieldByName("Z").asFloat(), 0.0);
  EXPECT_EQ(glue.fieldByName("TIME").asInteger(), 100);
  EXPECT_DOUBLE_EQ(glue.fieldByName("HEADSPEED").asFloat(), 1.0);

  const GlueMarker where = m;
  editor.clearGlueDots();
  editor.drawDots("SOIC16", kImage);
  ASSERT_EQ(editor.markers.size(), 1u);
  EXPECT_EQ(editor.markers.front().left, where.left);
  EXPECT_EQ(editor.markers.front().top, where.top);
  EXPECT_EQ(editor.dots.nextDot, 2);
}

TEST_F(GlueDotsTest, OnlyReleasedDotsAreStored) {
  editor.drawDots("QFP44", kImage);
  editor.addDot(kImage);
  GlueMarker& second = editor.addDot(kImage);
  editor.addDot(kImage);
  editor.releaseMarker(second, "QFP44", kImage);
  editor.clearGlueDots();
  editor.drawDots("QFP44", kImage);
  ASSERT_EQ(editor.markers.size(), 1u);
  EXPECT_EQ(editor.markers.front().number, 2);
  EXPECT_EQ(editor.dots.nextDot, 3);
  // A right click deletes the row and the marker; one without a row loses its marker only.
  editor.addDot(kImage);
  editor.deleteMarker(2, "QFP44");
  editor.deleteMarker(3, "QFP44");
  EXPECT_TRUE(editor.markers.empty());
  EXPECT_FALSE(glue.locate("KEY", glueDotKey("QFP44", 2)));
}

TEST_F(GlueDotsTest, GridTextsAndTheSpeedInPercent) {
  editor.drawDots("SOIC8", kImage);
  GlueMarker& m = editor.addDot(kImage);
  editor.releaseMarker(m, "SOIC8", kImage);
  ASSERT_TRUE(glue.locate("KEY", glueDotKey("SOIC8", 1)));
  glue.edit();
  glue.fieldByName("HEADSPEED").setValue(0.5);
  glue.post();
  EXPECT_EQ(glue.fieldByName("HEADSPEED").text(), "50.00");
  glue.edit();
  glue.fieldByName("HEADSPEED").setText("75");
  glue.post();
  EXPECT_DOUBLE_EQ(glue.fieldByName("HEADSPEED").asFloat(), 0.75);
  glue.edit();
  EXPECT_THROW(glue.fieldByName("HEADSPEED").setText("fast"), platform::dataset::DatasetError);
  glue.cancel();
  editor.dots.dotValuesShown = false;
  EXPECT_EQ(glue.fieldByName("HEADSPEED").text(), "");
  EXPECT_EQ(glue.fieldByName("X").text(), "");
}

// The glue page of "QFP4" holds its own dots only, not those of "QFP44": the grid lists them
// and the navigator's delete takes them.
TEST_F(GlueDotsTest, APackagesPageHoldsOnlyItsOwnDotsNotThoseOfALongerName) {
  for (const char* name : {"QFP44", "QFP4"}) {
    editor.drawDots(name, kImage);
    editor.releaseMarker(editor.addDot(kImage), name, kImage);
    editor.clearGlueDots();
  }
  editor.drawDots("QFP4", kImage);
  EXPECT_EQ(editor.markers.size(), 1u);
  EXPECT_EQ(glue.recordCount(), 1u);
  glue.last();
  EXPECT_EQ(glue.fieldByName("PKG_TYPE").asString(), "QFP4");
  glue.deleteRecord();  // the navigator's "-"
  EXPECT_TRUE(glue.isEmpty());

  namespace py = platform::dbase::testing;
  if (!py::pythonModulesInstalled("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  EXPECT_EQ(py::runPython("import dbfread, sys\n"
                          "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
                          "  print(r['PKG_TYPE'], r['ID'])\n",
                          alias.path() / "glue.dbf"),
            "QFP44 1\n");
}

TEST_F(GlueDotsTest, TwentyCharacterPackagesKeepTheirDots) {
  const std::string name = "QFP100-FINEPITCH-XL1";  // 20 characters
  editor.drawDots(name, kImage);
  GlueMarker& m = editor.addDot(kImage);
  editor.releaseMarker(m, name, kImage);
  editor.clearGlueDots();
  editor.drawDots(name, kImage);
  EXPECT_EQ(editor.markers.size(), 1u);
}

}  // namespace
}  // namespace setup
