/*
 * Drives the set-up window's data part, the plot chart and two free helpers against a simulated
 * camera scene, with no window on screen. A rig puts marks or a leaded part in the scene, writes a
 * fiducial table and starts the library; a test then calls the commands an operator would use and
 * reads back labels, caption, picture, drawings, messages and files. The form, the chart and
 * curVision are reached through library-wide accessors, so a test works with one live rig at a
 * time. Order matters throughout: a pick needs a transform and an analysis before it, and a
 * reference needs a pick. The last two tests check pure functions and need no rig.
 */
#include "vision/vp_form_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <sstream>

#include "platform/dataset/table.h"
#include "platform/imaging/image_processor.h"
#include "vision/vision_test_rig.h"
#include "vision/vision_variant.h"

namespace vision {
namespace {

using testing::Rig;
using testing::Row;
namespace fs = std::filesystem;

const sim::Point kMark{4.0, 3.0};
// The four numbers at the end are XC, YC, XL and YL: G1 has its window centred on (320, 240), 300
// by 300 pixels. The number after the file name is the threshold and the next one the polarity. SF
// differs from G1 in all of these, so a row change shows in whichever value a test reads.
const Row kG1{"G1", "Global 1", "G1.REF", 128, 0, 100, 500, 320, 240, 300, 300};
const Row kSF{"SF", "System Fiducial", "SF.REF", 90, 1, 50, 60, 300, 200, 80, 70};
const Row kBad{"ZZ", "Climbing", "../up.ref"};
const Row kNoName{"ZN", "No file", ""};

// The library started on a fiducial table, a bright mark in view of the fiducial camera.
struct FormRig : Rig {
  // The scene and FIDTYPES.DBF must be in place before startLibrary, because the form opens that
  // table when it is created. Activating here uses up the first activation with its reset, so
  // tests begin with a cleared image and linear video.
  FormRig() {
    scene.addMark({sim::MarkKind::boardFiducial, kMark, 0.04, 220});
    head = kMark;
    testing::writeFiducialTable(system / "FIDTYPES.DBF", {kG1, kSF, kBad, kNoName});
    if (!startLibrary()) throw std::runtime_error(startError());
    form().activate();
  }
  TvpFormData& form() { return *vpForm(); }
  platform::dataset::Table& table() { return form().fiducialTable(); }
  // Calls rowChanged itself, so curVision and the caption hold the row whether or not the key
  // search reported a change. A failed ASSERT leaves only this helper; the calling test is marked
  // as failed but runs on.
  void goToRow(const std::string& ref) {
    ASSERT_TRUE(table().findKey(ref));
    form().rowChanged();
  }
};

// Skips leading blanks and stops at the first character that cannot belong to a number, so padded
// texts and captions with more text behind the value can be passed as they are. Text without a
// number gives 0.
double number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

TEST(SetupAnalyze, LabelCountsTheBlobsAndThePictureShowsOnlyThem) {
  FormRig rig;
  rig.form().liveCameraAnalyze();
  // With nothing picked the label has two blanks before "of"; after a pick it reads "1 of 1" with
  // one.
  EXPECT_EQ(rig.form().label3, "0  of 1");
  const auto& p = rig.form().picture;
  // Pixels lie row after row, 640 to a row, so this is column 320 of row 240, the image centre.
  // The mark is there because the head stands exactly over it.
  EXPECT_GT(p[240 * 640 + 320], 128);  // the mark
  EXPECT_EQ(p[10 * 640 + 10], 0);      // everything else black

  rig.scene.clearMarks();
  rig.form().liveCameraAnalyze();
  EXPECT_EQ(rig.form().label3, "0  of 0");
}

TEST(SetupPick, AtOneToOneAndAfterAZoomTheMarkUnderTheMouseIsPicked) {
  FormRig rig;
  // One pixel is 0.001 here. The mark lies 0.05 to the right of the head, giving 320 + 50 = 370,
  // and 0.02 below it, giving 240 + 20 = 260, since image rows count downwards.
  rig.head = {kMark.x - 0.05, kMark.y + 0.02};  // the mark at (370, 260)
  rig.form().liveCameraAnalyze();
  EXPECT_FALSE(rig.form().pick(370, 260, false));  // no transform yet: nothing is picked

  rig.form().oneToOne();
  rig.form().liveCameraAnalyze();
  ASSERT_TRUE(rig.form().pick(370, 260, false));
  EXPECT_EQ(rig.form().pickedBlob(), 1);
  EXPECT_EQ(rig.form().label3, "1 of 1");
  // The texts give the position from the image centre with y upwards: 370 - 320 = 50 and 240 - 260
  // = -20.
  EXPECT_NEAR(number(rig.form().xcText), 50, 0.6);
  EXPECT_NEAR(number(rig.form().ycText), -20, 0.6);
  EXPECT_EQ(rig.form().xcText.size(), 10u);
  EXPECT_EQ(rig.form().areaText.size(), 16u);
  // The mark is 0.04 across, so 40 pixels wide with radius 20, and its area is about 1257 pixels.
  // The tolerance of 60 allows for the ragged edge of a circle made of pixels.
  EXPECT_NEAR(number(rig.form().areaText), M_PI * 20 * 20, 60);
  EXPECT_EQ(rig.form().caption.rfind("Mx 4", 0), 0u) << rig.form().caption;
  EXPECT_NE(rig.form().caption.find("  My 4"), std::string::npos);

  // Four times larger: the canvas (200, 80) is image pixel (370, 260).
  rig.form().zoom(0, 0, 160, 120);
  rig.form().zoom(0, 0, 640, 480);  // a zoom over the zoomed canvas keeps the rectangle
  // A band is given in canvas pixels and converted through the transform in force. Going back to
  // 1:1 first makes the next band's numbers image pixels as well.
  rig.form().oneToOne();
  rig.form().zoom(320, 240, 480, 360);
  // A band 160 wide fills 640 canvas pixels, hence scale 4, and its top edge 240 must land on
  // canvas row 0, hence offset -240 * 4 = -960. The mark then appears at ((370 - 320) * 4, (260 -
  // 240) * 4) = (200, 80).
  EXPECT_DOUBLE_EQ(rig.form().transform.scaleX, 4);
  EXPECT_DOUBLE_EQ(rig.form().transform.offsetY, -960);
  rig.form().liveCameraAnalyze();
  // Canvas (370, 260) now shows image pixel (412.5, 305), well outside the mark's radius of 20.
  EXPECT_FALSE(rig.form().pick(370, 260, false));  // the same canvas point shows another pixel
  EXPECT_TRUE(rig.form().pick(200, 80, false));
  // Three canvas pixels are less than one image pixel at this scale, so the point is still inside
  // the mark.
  EXPECT_TRUE(rig.form().pick(203, 83, false));
}

// Follows a reference through its whole life: the pick supplies the shape, makeReference writes it
// to the file named by the current row, and getCenter then finds the mark with it from another
// head position.
TEST(SetupMakeReference, PickedMarkBecomesTheRowsReferenceAndIsFoundAgain) {
  FormRig rig;
  rig.goToRow("G1");
  rig.form().oneToOne();
  rig.form().liveCameraAnalyze();
  ASSERT_TRUE(rig.form().pick(320, 240, false));
  rig.form().makeReference();
  EXPECT_TRUE(rig.messages.empty()) << rig.messages.front();
  EXPECT_TRUE(fs::exists(rig.system / "G1.REF"));
  // On success the caption is the full path of the file written, which replaces what the pick had
  // put there.
  EXPECT_EQ(rig.form().caption, (rig.system / "G1.REF").string());

  rig.head = {kMark.x + 0.013, kMark.y - 0.021};
  // getCenter takes the head position in x and y and replaces it with the mark's position. The
  // tolerance of 0.0005 is half a pixel, much less than the shift of 13 and 21 pixels.
  double x = rig.head.x, y = rig.head.y;
  getCenter(x, y);
  EXPECT_NEAR(x, kMark.x, 0.0005);
  EXPECT_NEAR(y, kMark.y, 0.0005);
}

// The three cases cover the conditions makeReference checks before it writes: a picked blob, a
// file name in the row, and a name that stays inside the system folder. Exactly one message is
// expected per refusal.
TEST(SetupMakeReference, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::string row;
    bool pick;
    std::string message;
  };
  for (const Case& c : {Case{"nothing picked", "G1", false, "First select an object"},
                        Case{"no file name", "ZN", true, "No fiducial file name selected."},
                        Case{"name climbing out", "ZZ", true, "refused"}}) {
    SCOPED_TRACE(c.name);
    FormRig rig;
    rig.goToRow(c.row);
    rig.form().oneToOne();
    rig.form().liveCameraAnalyze();
    if (c.pick) ASSERT_TRUE(rig.form().pick(320, 240, false));
    rig.form().makeReference();
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_NE(rig.messages[0].find(c.message), std::string::npos) << rig.messages[0];
    EXPECT_FALSE(fs::exists(rig.system / "G1.REF"));
    // "../up.ref" taken from the system folder would end up in its parent, so that is where a
    // stray file would appear.
    EXPECT_FALSE(fs::exists(rig.system.path().parent_path() / "up.ref"));
  }
}

// Blob numbers belong to one analysis, so a kept pick could name a different blob afterwards.
// Commands that change the image or the blob list are run through a member pointer, and
// makeReference must then behave as if nothing had ever been picked.
TEST(SetupMakeReference, ANewImageOrAnalysisForgetsThePick) {
  for (void (TvpFormData::*renew)() :
       {&TvpFormData::clearImage, &TvpFormData::freeze, &TvpFormData::liveCameraAnalyze,
        &TvpFormData::memoryAnalyze}) {
    FormRig rig;
    rig.form().oneToOne();
    rig.form().liveCameraAnalyze();
    ASSERT_TRUE(rig.form().pick(320, 240, false));
    (rig.form().*renew)();
    EXPECT_EQ(rig.form().pickedBlob(), 0);
    EXPECT_EQ(rig.form().previousBlob(), 0);
    rig.form().makeReference();
    EXPECT_EQ(rig.messages, std::vector<std::string>{"First select an object"});
  }
}

TEST(SetupMakeReference, AFailedWriteStopsBeforeTheLoad) {
  FormRig rig;
  rig.goToRow("G1");
  // A file cannot be opened for writing where a folder of the same name stands, which forces the
  // write to fail without touching permissions.
  fs::create_directories(rig.system / "G1.REF");  // a folder where the file would go
  rig.form().oneToOne();
  rig.form().liveCameraAnalyze();
  ASSERT_TRUE(rig.form().pick(320, 240, false));
  rig.form().makeReference();
  // Comparing the whole list matters: going on to read the file back after the failed write could
  // add a second message.
  EXPECT_EQ(rig.messages,
            std::vector<std::string>{"Can't Make fiducial  file " + (rig.system / "G1.REF").string()});
}

// What the outside dBase reader sees in row `ref`: XC YC XL YL THRESHOLD POL.
std::string rowReadOutside(const fs::path& file, const std::string& ref) {
  // The script may contain single quotes only, because it is passed to the shell inside double
  // quotes. The file and the row's key arrive as argv[1] and argv[2].
  const std::string script =
      "import sys\n"
      "from dbfread import DBF\n"
      "for r in DBF(sys.argv[1]):\n"
      "    if r['OBJ_REF'] == sys.argv[2]:\n"
      "        print(r['XC'], r['YC'], r['XL'], r['YL'], r['THRESHOLD'], r['POL'])\n";
  // Error output is merged into the result, so a Python failure appears as text in the failed
  // comparison instead of an unexplained empty string.
  const std::string command =
      "/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "' " + ref + " 2>&1";
  std::string out;
  // If the command cannot be started the result stays empty, which matches no expected row.
  // Otherwise there is one line for each row with the key, each ending in the newline of Python's
  // print.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// The exit status decides: the import alone succeeds with 0, and a missing interpreter or module
// gives something else. The output is thrown away to keep the test log readable.
bool dbfreadInstalled() {
  return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}

// Each case starts from G1's values "320 240 300 300 128 0" with step 10 and Size mode, so exactly
// the fields its control owns may differ. Up in Size mode adds 10 to YL, giving 310; up in Move
// mode takes 10 from YC, giving 230, because image rows count downwards.
TEST(SetupControls, ArrowsShrinkGrowThresholdAndPolarityStoreTheRow) {
  if (!dbfreadInstalled()) GTEST_SKIP() << "dbfread is not installed";
  struct Case {
    const char* name;
    void (*act)(TvpFormData&);
    const char* expected;  // XC YC XL YL THRESHOLD POL
  };
  const Case cases[] = {
      {"size up: taller", [](TvpFormData& f) { f.arrow(ArrowButton::Up); }, "320 240 300 310 128 0"},
      {"size down", [](TvpFormData& f) { f.arrow(ArrowButton::Down); }, "320 240 300 290 128 0"},
      {"size left", [](TvpFormData& f) { f.arrow(ArrowButton::Left); }, "320 240 290 300 128 0"},
      {"size right", [](TvpFormData& f) { f.arrow(ArrowButton::Right); }, "320 240 310 300 128 0"},
      {"move up",
       [](TvpFormData& f) {
         // The toggle returns the caption of the mode just entered, and the form starts in Size.
         EXPECT_EQ(f.toggleArrowMode(), "Move");
         f.arrow(ArrowButton::Up);
       },
       "320 230 300 300 128 0"},
      {"move right, step 25",
       [](TvpFormData& f) {
         f.toggleArrowMode();
         f.stepBoxUsed("25");
         f.arrow(ArrowButton::Right);
       },
       "345 240 300 300 128 0"},
      {"shrink, step limited to 40",
       [](TvpFormData& f) {
         // 99 is cut to the upper limit 40, and shrink takes one step off both sides: 300 - 40 =
         // 260.
         f.stepBoxUsed("99");
         f.shrink();
       },
       "320 240 260 260 128 0"},
      {"grow", [](TvpFormData& f) { f.grow(); }, "320 240 310 310 128 0"},
      {"threshold", [](TvpFormData& f) { f.setThreshold(77); }, "320 240 300 300 77 0"},
      {"inverted video", [](TvpFormData& f) { f.setPolarity(1); }, "320 240 300 300 128 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig rewrites the table, so a case does not start from the row an earlier one stored.
    FormRig rig;
    rig.goToRow("G1");
    c.act(rig.form());
    // Browse state means that the edit was posted and no row is left half edited. The next check
    // reads the file with a separate program, so a value held only in the table's own buffer would
    // not pass.
    EXPECT_EQ(rig.table().state(), platform::dataset::TableState::Browse);
    EXPECT_EQ(rowReadOutside(rig.system / "FIDTYPES.DBF", "G1"), std::string(c.expected) + "\n");
  }
}

// Setting a threshold must also change the video mode, from linear (0) to binary (1), and carry
// the value into curVision. The step box has a lower limit of 1, which text that is no number may
// not break either.
TEST(SetupControls, ThresholdSwitchesToBinaryVideoAndTheStepBoxKeepsItsRange) {
  FormRig rig;
  rig.goToRow("G1");
  rig.form().setThreshold(90);
  EXPECT_EQ(getVpInterface()->curVision.videoMode, 1);
  EXPECT_EQ(getVpInterface()->curVision.threshold, 90);
  rig.form().stepBoxUsed("0");
  EXPECT_EQ(rig.form().step(), 1);
  rig.form().stepBoxUsed("abc");
  EXPECT_EQ(rig.form().step(), 1);
}

TEST(SetupRowChange, ControlsFollowTheRowWithoutPosting) {
  FormRig rig;
  rig.table().first();
  std::vector<std::pair<int, int>> shown;
  // Installed after first(), so the list holds only the change to the next row. Exactly one entry
  // is expected: a row shown twice would fail as well.
  rig.form().rowShown = [&](int threshold, int polarity) { shown.emplace_back(threshold, polarity); };
  const auto before = fs::last_write_time(rig.system / "FIDTYPES.DBF");
  rig.table().next();  // the data source reports the row change itself
  ASSERT_EQ(rig.table().fieldByName("OBJ_REF").asString(), "SF");
  EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{90, 1}}));
  EXPECT_EQ(rig.form().caption, "System Fiducial");
  EXPECT_EQ(getVpInterface()->curVision.xl, 80);
  // Showing a row sets the same values that the threshold and polarity controls store. If that led
  // back into the storing code, merely browsing would rewrite rows; the unmodified row and the
  // unchanged file time rule it out.
  EXPECT_FALSE(rig.table().modified());
  EXPECT_EQ(fs::last_write_time(rig.system / "FIDTYPES.DBF"), before);
}

TEST(SetupActivation, FirstActivationResetsCloseNotifiesAndMarksForTheNext) {
  FormRig rig;  // activated once
  EXPECT_FALSE(rig.form().activate());
  // This pixel, the zoom and the binary video mode further down are set on purpose, so that the
  // next first activation has something to reset.
  rig.form().picture[5] = 99;
  std::vector<std::pair<int, int>> notified;
  getVpInterface()->closeArg1 = 7;
  getVpInterface()->closeArg2 = 9;
  // The two arguments stored beside the callback must come back in the same order. It throws after
  // recording them, so the test sees both that it was called and that its exception does not leave
  // closed().
  getVpInterface()->closeNotify = [&](int32_t a, int32_t b) {
    notified.emplace_back(a, b);
    throw std::runtime_error("ignored");
  };
  rig.form().zoom(0, 0, 320, 240);
  EXPECT_NO_THROW(rig.form().closed());
  EXPECT_EQ(notified, (std::vector<std::pair<int, int>>{{7, 9}}));
  getVpInterface()->curVision.videoMode = 1;
  // closed() marked the form for initialisation again, so this activation counts as a first one,
  // unlike the call at the top of the test.
  EXPECT_TRUE(rig.form().activate());
  EXPECT_EQ(rig.form().picture[5], 0);
  EXPECT_EQ(rig.form().zoomRect.right, 640);
  EXPECT_EQ(getVpInterface()->curVision.videoMode, 0);
  rig.form().setNominalAngle(90);
  EXPECT_EQ(rig.form().angleButton(), 1);
}

TEST(SetupFiles, SaveAndOpenRoundTripAndAShortFileChangesNothing) {
  FormRig rig;
  const fs::path pix = rig.system / "frame.pix";
  FileChooser chooseSave = [&](bool save, const std::string& filter, const std::string& ext) {
    EXPECT_TRUE(save);
    EXPECT_EQ(filter, "Pix Image|*.pix");
    EXPECT_EQ(ext, "PIX");
    return std::optional<std::string>(pix.string());
  };
  rig.form().saveImage(chooseSave);
  ASSERT_TRUE(fs::exists(pix));
  // The scene has not changed since the save, so the frozen picture is what the file should give
  // back.
  rig.form().freeze();
  const std::vector<uint8_t> seen = rig.form().picture;
  // With the marks gone from the scene and the image cleared, only the file can bring the mark
  // back.
  rig.scene.clearMarks();
  rig.form().clearImage();

  auto chooseOpen = [](fs::path file) {
    // The path is captured by value because the chooser is used after chooseOpen has returned.
    return FileChooser([file](bool save, const std::string& filter, const std::string&) {
      EXPECT_FALSE(save);
      EXPECT_EQ(filter, "Pix Image|*.pix|Raw Image|*.raw");
      return std::optional<std::string>(file.string());
    });
  };
  rig.form().openImage(chooseOpen(pix));
  EXPECT_EQ(rig.form().picture, seen);
  rig.form().memoryAnalyze();  // the frame read is the frame analysed
  // The scene has no marks any more, so a count of 1 can only come from the frame held in memory.
  EXPECT_EQ(rig.form().label3, "0  of 1");

  // A full frame has 640 * 480 = 307200 bytes and this file 1000. The upper-case extension is
  // recognised too: an unknown one would be passed over without the exception expected below.
  const fs::path shortFile = rig.system / "short.PIX";
  {
    std::ofstream out(shortFile, std::ios::binary);
    out << std::string(1000, '\x40');
  }
  rig.form().oneToOne();
  const std::vector<uint8_t> before = rig.form().picture;
  EXPECT_THROW(rig.form().openImage(chooseOpen(shortFile)), VisionError);
  // A picture that was partly overwritten before the length was found wanting would show up here.
  EXPECT_EQ(rig.form().picture, before);

  const fs::path other = rig.system / "frame.txt";
  // The content is a valid frame, so the extension alone decides that it is not read.
  fs::copy_file(pix, other);
  rig.form().clearImage();
  rig.form().openImage(chooseOpen(other));  // neither .pix nor .raw: nothing is read
  EXPECT_EQ(rig.form().picture[240 * 640 + 320], 0);
}

TEST(SetupFiles, ConvertToBmpWritesAnEightBitGreyBitmap) {
  FormRig rig;
  rig.form().freeze();
  const fs::path bmp = rig.system / "frame.bmp";
  rig.form().convertToBmp([&](bool save, const std::string&, const std::string& ext) {
    EXPECT_TRUE(save);
    EXPECT_EQ(ext, "BMP");
    return std::optional<std::string>(bmp.string());
  });
  std::ifstream in(bmp, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // A file header of 14 bytes, an information header of 40, then 256 palette entries of 4 bytes.
  // The pixels therefore start at 14 + 40 + 1024 = 1078.
  ASSERT_EQ(bytes.size(), 14u + 40 + 1024 + 640 * 480);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(bytes[28], 8);          // bits per pixel
  EXPECT_EQ(bytes[54 + 4 * 200], 200);  // grey palette
  // Bottom row first: the picture's top-left pixel is the file's last row.
  const std::size_t lastRow = bytes.size() - 640;
  EXPECT_EQ(bytes[lastRow + 320], rig.form().picture[320]);
  // File row 240 counted from the bottom is picture row 479 - 240 = 239.
  EXPECT_EQ(bytes[1078 + 640 * 240 + 320], rig.form().picture[239 * 640 + 320]);
}

// A quad flat pack of four rows of ten on the nozzle over the component camera, 1,000 pixels per
// inch, the whole image analysed.
struct QfpRig : FormRig {
  static constexpr sim::Point kCamera{8.0, -3.0};
  QfpRig() {
    grabber.setComponentOptics({kCamera, 1000, 1000, 0});
    grabber.selectCamera(sim::FrameGrabber::kComponentCamera);
    grabber.setNozzleAngle([] { return 0.0; });
    head = kCamera;
    std::vector<sim::LeadRow> rows;
    for (int row = 1; row <= 4; ++row) rows.push_back({sim::leadSideOfRow(row), 10, 0.02, 0.03, 0.01});
    sim::PartOnNozzle qfp = sim::makeLeadedPart(0.28, 0.28, rows);
    // At 1,000 pixels per inch the offset is 13 and -7 pixels, so the tests expect the centre near
    // (333, 233) and an angle of 2 degrees.
    qfp.offset = {0.013, -0.007};
    qfp.angle = 2;
    scene.setPart(qfp);
    // These settings go straight into curVision and not through a table row; a later row change
    // would replace them.
    Tvision& v = getVpInterface()->curVision;
    v.threshold = 128;
    v.polarity = 0;
    v.xc = 320;
    v.yc = 240;
    v.xl = 640;
    v.yl = 480;
    v.minArea = 20;
    // The component record has to agree with the simulated part in resolution, package size and
    // leads per row. The tests provoke an error by changing one count here while the part stays as
    // it is.
    TcompParm c;
    c.pixPerInchX = c.pixPerInchY = 1000;
    c.pkgLength = c.pkgWidth = 0.28;
    c.leads.leadCount = {10, 10, 10, 10};
    form().setComponent(c);
  }
  // "A = ", "Xc = ", "Yc = " of the caption.
  std::array<double, 3> captionValues() {
    // Reads the value that follows each label, so the caption must already hold all three: call it
    // only after a test analysis.
    const std::string& c = form().caption;
    return {number(c.substr(c.find("A = ") + 4)), number(c.substr(c.find("Xc = ") + 5)),
            number(c.substr(c.find("Yc = ") + 5))};
  }
};

TEST(SetupTestAnalyze, StoredImageOfAQuadFlatPack) {
  QfpRig rig;
  rig.form().freeze();  // the live component camera
  const fs::path pix = rig.system / "qfp.pix";
  rig.form().saveImage([&](bool, const std::string&, const std::string&) {
    return std::optional<std::string>(pix.string());
  });
  // Clearing the part and freezing again replaces the frame in memory with an empty one. The
  // analysis can then succeed only if openImage really loaded the stored frame.
  rig.scene.clearPart();
  rig.form().freeze();
  rig.form().openImage([&](bool, const std::string&, const std::string&) {
    return std::optional<std::string>(pix.string());
  });
  bool plotShown = false;
  rig.form().showPlot = [&] { plotShown = true; };
  rig.form().testModeAnalyze();
  EXPECT_EQ(rig.form().statusText, "     Ok");
  const auto [a, x, y] = rig.captionValues();
  EXPECT_NEAR(a, 2, 0.05);
  EXPECT_NEAR(x, 320 + 13, 0.1);
  EXPECT_NEAR(y, 240 - 7, 0.1);
  EXPECT_TRUE(rig.form().caption.ends_with("     Ok")) << rig.form().caption;
  EXPECT_TRUE(plotShown);
  // The chart: the forty measured leads, labelled, and the two lines of the cross.
  const TFvpChartData& chart = *FvpChart();
  // Four rows of ten leads give forty points.
  EXPECT_EQ(chart.series1.size(), 40u);
  EXPECT_FALSE(chart.series1.front().label.empty());
  ASSERT_EQ(chart.series2.size(), 2u);
  ASSERT_EQ(chart.series3.size(), 2u);
  // The cross lines extend equally far to both sides of the centre, so the midpoint of the first
  // one is the measured centre.
  EXPECT_NEAR((chart.series2[0].x + chart.series2[1].x) / 2, x, 0.01);
  // The analysis drew on the image: its bands, its points and the red cross.
  const auto& o = rig.form().overlays;
  EXPECT_TRUE(std::any_of(o.begin(), o.end(), [](auto& s) { return s.kind == OverlayShape::Kind::Rect; }));
  EXPECT_TRUE(std::any_of(o.begin(), o.end(), [](auto& s) { return s.kind == OverlayShape::Kind::Pixel; }));
  // The cross is drawn after the analysis's own shapes, which makes it the last drawing.
  EXPECT_EQ(o.back().colour, kRed);
  EXPECT_EQ(rig.form().transform.scaleX, 1);
}

TEST(SetupTestAnalyze, LiveComponentCameraAndARowThatDoesNotMatch) {
  QfpRig rig;
  rig.form().freeze();
  rig.form().testModeAnalyze();
  EXPECT_EQ(rig.form().statusText, "     Ok");
  EXPECT_NEAR(rig.captionValues()[1], 333, 0.1);

  TcompParm c = rig.form().component();
  // Eleven leads are expected where the part has ten, so only the first row fails. The code is
  // then -1, whose single bit stands for "Top".
  c.leads.leadCount = {11, 10, 10, 10};  // the top row lacks a lead
  rig.form().setComponent(c);
  rig.form().testModeAnalyze();
  EXPECT_EQ(rig.form().statusText, "     Error on row(s):   Top, ");
  EXPECT_TRUE(rig.form().caption.ends_with("Top, "));
}

// The older variant for one test.
class OlderVariant {
 public:
  explicit OlderVariant(const std::string& imageFolder = {}) {
    setVisionVariant(VisionVariant::older(imageFolder));
  }
  // Restores in the destructor, so a test that an ASSERT ends early does not leave the older
  // variant to the next one.
  ~OlderVariant() { setVisionVariant(saved_); }
  OlderVariant(const OlderVariant&) = delete;
  OlderVariant& operator=(const OlderVariant&) = delete;

 private:
  // A member initialiser runs before the constructor's body, so this still reads the variant in
  // force before the older one is set.
  VisionVariant saved_ = visionVariant();
};

TEST(OlderSetupTestAnalyze, DebugCaptureKeepsTheLastGoodAndBadFrameInTheImageFolder) {
  QfpRig rig;
  const fs::path folder = rig.system / "installation";
  fs::create_directories(folder);
  OlderVariant older(folder.string());
  // No freeze comes first: unlike testModeAnalyze, testAnalyze grabs its own frame.
  rig.form().testAnalyze();  // capture off: the check alone
  EXPECT_EQ(rig.form().statusText, "     Ok");
  EXPECT_NEAR(rig.captionValues()[1], 333, 0.1);
  EXPECT_GT(std::count_if(rig.form().picture.begin(), rig.form().picture.end(),
                          [](uint8_t p) { return p > 128; }),
            0);  // the grabbed frame is shown
  EXPECT_FALSE(fs::exists(folder / "LastGood.raw"));

  rig.form().setDebugImageCapture(true);
  rig.form().testAnalyze();
  ASSERT_TRUE(fs::exists(folder / "LastGood.raw"));
  EXPECT_EQ(fs::file_size(folder / "LastGood.raw"), std::uintmax_t(kImagePixels));
  // The result picks the file name, so a good check must leave no bad frame behind.
  EXPECT_FALSE(fs::exists(folder / "LastBad.raw"));

  TcompParm c = rig.form().component();
  c.leads.leadCount = {11, 10, 10, 10};
  rig.form().setComponent(c);
  rig.form().testAnalyze();
  EXPECT_EQ(rig.form().statusText, "     Error on row(s):   Top, ");
  EXPECT_TRUE(fs::exists(folder / "LastBad.raw"));

  // Off again: nothing more is written.
  fs::remove(folder / "LastBad.raw");
  rig.form().setDebugImageCapture(false);
  rig.form().testAnalyze();
  EXPECT_FALSE(fs::exists(folder / "LastBad.raw"));
}

TEST(OlderSetupFiles, RawImagesRoundTrip) {
  FormRig rig;
  const fs::path raw = rig.system / "frame.raw";
  rig.form().saveRaw([&](bool save, const std::string& filter, const std::string& ext) {
    EXPECT_TRUE(save);
    EXPECT_EQ(filter, "Raw Image|*.raw");
    EXPECT_EQ(ext, "RAW");
    return std::optional<std::string>(raw.string());
  });
  ASSERT_TRUE(fs::exists(raw));
  EXPECT_EQ(fs::file_size(raw), std::uintmax_t(kImagePixels));
  // Frozen from the scene as it was saved, for comparison with the file. The marks are then
  // removed so that the later count of one blob must come from the loaded frame.
  rig.form().freeze();
  const std::vector<uint8_t> seen = rig.form().picture;
  rig.scene.clearMarks();
  rig.form().clearImage();
  rig.form().openRaw([&](bool save, const std::string& filter, const std::string& ext) {
    EXPECT_FALSE(save);
    EXPECT_EQ(filter, "Raw Image|*.raw");
    EXPECT_EQ(ext, "RAW");
    return std::optional<std::string>(raw.string());
  });
  EXPECT_EQ(rig.form().picture, seen);
  rig.form().memoryAnalyze();
  EXPECT_EQ(rig.form().label3, "0  of 1");
  // Cancelled: nothing changes.
  rig.form().clearImage();
  rig.form().openRaw([](bool, const std::string&, const std::string&) {
    // An empty optional is how a chooser reports that the operator cancelled.
    return std::optional<std::string>();
  });
  EXPECT_EQ(rig.form().picture[240 * 640 + 320], 0);
}

TEST(OlderSetupReference, GetReferenceThenVerifyMarksTheMatchedMark) {
  FormRig rig;
  rig.goToRow("G1");
  rig.form().oneToOne();
  rig.form().liveCameraAnalyze();
  ASSERT_TRUE(rig.form().pick(320, 240, false));
  rig.form().makeReference();
  ASSERT_TRUE(rig.messages.empty()) << rig.messages.front();

  // Making the reference also read it back, so the load state is spoilt here on purpose. The
  // status of 0 further down then proves that getReference loaded the file.
  loadReferenceFile(rig.system / "none.ref");  // the last load failed
  ASSERT_NE(referenceLoadStatus(), 0);
  rig.form().liveCameraAnalyze();
  rig.form().getReference();
  EXPECT_TRUE(rig.messages.empty()) << rig.messages.front();
  EXPECT_EQ(rig.form().caption, (rig.system / "G1.REF").string());
  EXPECT_EQ(referenceLoadStatus(), 0);
  rig.form().verify();
  EXPECT_TRUE(rig.messages.empty()) << rig.messages.front();
  // The mark is the only blob of the last analysis, so the blob marked on the monitor must be
  // number 1.
  EXPECT_EQ(platform::imaging::imageProcessor().monitor().markedBlob, 1);
}

TEST(OlderSetupReference, RowsWithoutAUsableFileAreReported) {
  FormRig rig;
  const std::string sf = (rig.system / "SF.REF").string();
  struct Case {
    std::string row;
    std::vector<std::string> messages;  // of "Get Reference", then "Verify"
  };
  const std::vector<Case> cases = {
      {"ZN", {"No fiducial file name selected.", "No fiducial file name selected."}},
      {"SF", {"Fiducial File " + sf + " is not found"}},  // no such file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    rig.messages.clear();
    rig.goToRow(c.row);
    rig.form().getReference();
    rig.form().verify();
    EXPECT_EQ(rig.messages, c.messages);
  }
  // A name climbing out of the folder is refused by both, and nothing outside is read.
  rig.messages.clear();
  rig.goToRow("ZZ");
  rig.form().getReference();
  rig.form().verify();
  ASSERT_EQ(rig.messages.size(), 2u);
  EXPECT_EQ(rig.messages[0], rig.messages[1]);
  // The caption still shows the row's own text, so no path was put there as after a successful
  // load.
  EXPECT_NE(rig.form().caption.find("Climbing"), std::string::npos) << rig.form().caption;
}

TEST(OlderSetupLookUp, TheFirstRowWhoseNameStartsWithTheTextAnyCase) {
  FormRig rig;
  rig.goToRow("G1");
  EXPECT_TRUE(rig.form().lookUpFiducial("s"));
  EXPECT_EQ(getVpInterface()->curVision.threshold, kSF.threshold);  // the row is shown
  EXPECT_FALSE(rig.form().lookUpFiducial("Q"));
  EXPECT_EQ(rig.table().fieldByName("OBJ_REF").asString(), "SF");
  // Every text starts with the empty one, yet an empty box counts as no match, so clearing it does
  // not jump to the first row.
  EXPECT_FALSE(rig.form().lookUpFiducial(""));
  // This row's descriptive text is "No file", so "zn" can match only its OBJ_REF: the search
  // compares the start of the key.
  EXPECT_TRUE(rig.form().lookUpFiducial("zn"));
  EXPECT_EQ(rig.table().fieldByName("OBJ_REF").asString(), "ZN");
}

TEST(OlderSetupAngle, TheBoxSetsTheNominalAngleAndShowsIt) {
  FormRig rig;
  for (int i : {0, 1, 2, 3}) {
    rig.form().setComponentAngle(i);
    EXPECT_EQ(rig.form().component().nomAngle, 90.0 * i);
    EXPECT_EQ(rig.form().componentAngleIndex(), i);
  }
  rig.form().setComponentAngle(7);  // no such entry: unchanged
  EXPECT_EQ(rig.form().component().nomAngle, 270);
  rig.form().setNominalAngle(45);
  EXPECT_EQ(rig.form().componentAngleIndex(), -1);
}

TEST(AnalysisStatusText, NamesTheRowsOfTheCode) {
  EXPECT_EQ(analysisStatusText(0), "     Ok");
  EXPECT_EQ(analysisStatusText(-1), "     Error on row(s):   Top, ");
  // The code's absolute value is a set of bits: 1 top, 2 bottom, 4 left, 8 right. Here 6 = 2 + 4
  // gives bottom and left; 15 below gives all four, and "Right" alone has no comma after it.
  EXPECT_EQ(analysisStatusText(-6), "     Error on row(s):   Bottom, Left, ");
  EXPECT_EQ(analysisStatusText(-15), "     Error on row(s):   Top, Bottom, Left, Right");
  // 20 is 16 + 4 and so contains the bit for left. It has to be recognised before the bits are
  // looked at, or the text would blame the left row.
  EXPECT_EQ(analysisStatusText(-20).find("Left"), std::string::npos);
  EXPECT_NE(analysisStatusText(-20).find("no lead pair"), std::string::npos);
}

TEST(ResultCross, LinesThroughTheCentreForEveryAngle) {
  const ResultCross flat = resultCross(300, 200, 0);
  // 300 - 239 = 61 and 300 + 239 = 539. The second line runs from -39 to 439, so the ends are not
  // limited to the image.
  EXPECT_DOUBLE_EQ(flat.line1[0].x, 61);
  EXPECT_DOUBLE_EQ(flat.line1[1].x, 539);
  EXPECT_DOUBLE_EQ(flat.line1[0].y, 200);
  EXPECT_DOUBLE_EQ(flat.line2[0].y, -39);
  EXPECT_DOUBLE_EQ(flat.line2[1].y, 439);
  EXPECT_DOUBLE_EQ(flat.line2[0].x, 300);
  const ResultCross small = resultCross(300, 200, 0.1);
  EXPECT_NEAR(small.line1[1].y, 200 + 239 * std::tan(0.1), 1e-9);
  // The second line is perpendicular to the first: its upper end moves right by the amount that
  // the first line's right end moves down.
  EXPECT_NEAR(small.line2[0].x, 300 + 239 * std::tan(0.1), 1e-9);
  // Close to 90 degrees the tangent is enormous and changes sign, which is where an uncut line
  // would run far off. At 135 degrees both lines end in the corners of the square.
  for (double deg : {89.9999, 90.0, 90.0001, -90.0, 135.0}) {
    SCOPED_TRACE(deg);
    const ResultCross c = resultCross(300, 200, deg * M_PI / 180);
    for (const auto& line : {c.line1, c.line2}) {
      for (const PixelPoint& p : line) {
        EXPECT_LE(std::fabs(p.x - 300), 239.0 + 1e-9);
        EXPECT_LE(std::fabs(p.y - 200), 239.0 + 1e-9);
      }
      // Through the centre, full length along the steeper axis.
      EXPECT_NEAR((line[0].x + line[1].x) / 2, 300, 1e-9);
      // Two half-lengths of 239 make 478. Cutting may shorten a line along one axis only, so the
      // larger extent stays complete.
      EXPECT_NEAR(std::max(std::fabs(line[0].x - line[1].x), std::fabs(line[0].y - line[1].y)),
                  478, 1e-9);
    }
  }
}

}  // namespace
}  // namespace vision
