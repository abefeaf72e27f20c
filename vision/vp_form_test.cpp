// The set-up window and the plot window offscreen on the simulated frame grabber: what the
// operator's clicks and drags do, and how the program shows the set-up window.

#include "vision/vp_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QLineSeries>
#include <QSpinBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QScatterSeries>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "platform/widgets/error_report.h"
#include "platform/widgets/qt_test_app.h"
#include "vision/vision_test_rig.h"
#include "vision/vision_variant.h"
#include "vision/vision_windows.h"
#include "vision/vp_chart.h"
#include "sim/scene.h"

namespace vision {
namespace {

// The namespace-scope initialiser registers the environment before main runs, so its set-up comes
// before the first test. GoogleTest takes ownership of the object, and the pointer must not be
// deleted here.
const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::widgets::testing::QtEnvironment);

namespace fs = std::filesystem;
using testing::Row;

const sim::Point kMark{4.0, 3.0};
// The tests rely on the order of these two rows: G1 is current at the start, and one step forward
// reaches SF. SF differs from G1 in threshold (90), polarity (1) and window centre (300, 200), so
// a control that failed to follow the row would show.
const Row kG1{"G1", "Global 1", "G1.REF", 128, 0, 100, 500, 320, 240, 300, 300};
const Row kSF{"SF", "System Fiducial", "SF.REF", 90, 1, 50, 60, 300, 200, 80, 70};

// Brings up the whole library with both windows for one test and takes it down again. The error
// reporter collects into errors, so a test can assert that nothing was reported.
struct WindowRig : testing::Rig {
  WindowRig() {
    platform::widgets::setErrorReporter([this](const std::string& m) { errors.push_back(m); });
    scene.addMark({sim::MarkKind::boardFiducial, kMark, 0.04, 220});
    // The camera shows 1000 pixels per inch with the head at (320, 240). The mark lies 0.05 inch
    // to the right, 320 + 50 = 370, and 0.02 inch below, 240 + 20 = 260, because image y grows
    // downwards.
    head = {kMark.x - 0.05, kMark.y + 0.02};  // the mark at (370, 260)
    testing::writeFiducialTable(system / "FIDTYPES.DBF", {kG1, kSF});
    // A constructor cannot use the ASSERT macros, which return a value-less result, so a failed
    // start is thrown and GoogleTest reports it as the failure of the test.
    if (!startLibrary()) throw std::runtime_error(startError());
    createVisionWindows();
    form().activated();
  }
  ~WindowRig() {
    // The reporter captures this, so it stays installed while the windows close and is removed
    // before errors is destroyed.
    stopLibrary();  // the windows go first
    platform::widgets::setErrorReporter({});
  }
  TvpForm& form() { return *vpFormWindow(); }
  std::vector<std::string> errors;
};

TEST(TvpForm, CreatedOverTheLibraryWithTheNamesTheProgramLooksUp) {
  WindowRig rig;
  EXPECT_EQ(getVpInterface()->visionForm, &rig.form());
  EXPECT_EQ(rig.form().windowTitle(), "Fiducial Camera Setup");
  for (const char* name : {"PageControl1", "TabSheet1", "TabSheet2", "TabSheet3", "RadioGroup1",
                           "RadioGroup2", "DataSource1", "Image1", "TrackBar1"}) {
    EXPECT_NE(rig.form().findChild<QObject*>(name), nullptr) << name;
  }
  // The slider's 190 is neither row's threshold (128 or 90): these are the values the controls
  // hold before the table is moved.
  EXPECT_EQ(rig.form().TrackBar1->value(), 190);
  EXPECT_EQ(rig.form().UpDown1->value(), 10);
  EXPECT_EQ(rig.form().SpeedButton3->text(), "Size");
  // Stopping here lets the test see both window pointers cleared. The rig's destructor calls
  // stopLibrary again, so a second stop has to be harmless.
  stopLibrary();
  EXPECT_EQ(vpFormWindow(), nullptr);
  EXPECT_EQ(getVpInterface()->visionForm, nullptr);
}

// Follows one mark through three states of the window: a click before "1:1", which picks nothing,
// a click at one to one, and a click after a zoom. Label3 tells how many of the found objects are
// picked.
TEST(TvpForm, AnalyzeThenPickAtOneToOneAndAfterAZoom) {
  WindowRig rig;
  TvpForm& f = rig.form();
  f.LiveVideoBtn->click();
  EXPECT_TRUE(rig.grabber.live());
  f.BAnalyze->click();
  EXPECT_EQ(f.Label3->text(), "0  of 1");
  QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(370, 260));
  EXPECT_EQ(f.Label3->text(), "0  of 1");  // before "1:1" nothing is picked

  f.BitBtn6->click();
  f.BAnalyze->click();
  QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(370, 260));
  EXPECT_EQ(f.Label3->text(), "1 of 1");
  EXPECT_TRUE(f.windowTitle().startsWith("Mx ")) << f.windowTitle().toStdString();
  // The labels give the offset from the image centre with y upwards: 370 - 320 = 50 and 240 - 260
  // = -20. The tolerance allows for a measured centre a fraction of a pixel off.
  EXPECT_NEAR(f.xcLabel->text().toDouble(), 50, 0.6);
  EXPECT_NEAR(f.ycLabel->text().toDouble(), -20, 0.6);

  // A rubber band from (320, 240) to (480, 360): four times larger.
  QTest::mousePress(f.Image1, Qt::LeftButton, {}, QPoint(320, 240));
  QTest::mouseMove(f.Image1, QPoint(400, 300));
  QTest::mouseRelease(f.Image1, Qt::LeftButton, {}, QPoint(480, 360));
  // The band is 160 by 120 pixels, so the 640 by 480 image is enlarged 640 / 160 = 4 times.
  EXPECT_DOUBLE_EQ(f.data().transform.scaleX, 4);
  EXPECT_DOUBLE_EQ(f.data().zoomRect.left, 320);
  f.BAnalyze->click();
  // The click is in window pixels, so the mark has moved: (370 - 320) * 4 = 200 and (260 - 240) *
  // 4 = 80.
  QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(200, 80));
  EXPECT_EQ(f.Label3->text(), "1 of 1");
  EXPECT_TRUE(rig.errors.empty());
}

TEST(TvpForm, MakeReferenceFromThePickedMark) {
  WindowRig rig;
  // With the head straight over the mark, it appears at the image centre (320, 240), which is
  // where the click below goes.
  rig.head = kMark;
  TvpForm& f = rig.form();
  f.BitBtn5->click();
  EXPECT_EQ(rig.messages, std::vector<std::string>{"First select an object"});
  f.BitBtn6->click();
  f.BAnalyze->click();
  QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(320, 240));
  f.BitBtn5->click();
  EXPECT_TRUE(fs::exists(rig.system / "G1.REF"));
  EXPECT_EQ(f.windowTitle().toStdString(), (rig.system / "G1.REF").string());
  // Still the single message from the first click: a successful save announces itself in the
  // window title and not in a message box.
  EXPECT_EQ(rig.messages.size(), 1u);
}

// Moving the table must update the controls without the update being taken for an operator's
// change, which would mark the row modified and switch the video mode. The second half checks that
// real changes do reach the row.
TEST(TvpForm, ControlsFollowTheRowWithoutRunningTheirHandlers) {
  WindowRig rig;
  TvpForm& f = rig.form();
  platform::dataset::Table& t = vpForm()->fiducialTable();
  t.first();
  t.next();
  EXPECT_EQ(f.TrackBar1->value(), 90);
  EXPECT_TRUE(f.polarityButtons->button(1)->isChecked());
  EXPECT_EQ(f.windowTitle(), "System Fiducial");
  EXPECT_FALSE(t.modified());
  EXPECT_EQ(getVpInterface()->curVision.videoMode, 0);  // the threshold handler did not run

  // setValue emits the slider's change signal just as a drag does, so the handler runs here. It
  // writes the field and switches to binary video.
  f.TrackBar1->setValue(60);  // the operator's move
  EXPECT_EQ(t.fieldByName("THRESHOLD").asInteger(), 60);
  EXPECT_EQ(getVpInterface()->curVision.videoMode, 1);
  f.SpeedButton3->click();
  EXPECT_EQ(f.SpeedButton3->text(), "Move");
  f.UpDown1->stepUp();  // the step is what the box held before: 10
  f.up->click();
  // SF starts at YC 200, and moving up subtracts the step because image y grows downwards: 200 -
  // 10 = 190.
  EXPECT_EQ(t.fieldByName("YC").asInteger(), 190);
}

// Checks how the page number and the three flags given to VPShowModal turn into a selected tab and
// visible tabs. Pages 1 to 3 select indices 0 to 2, while page 4 also ends on index 2.
TEST(TvpForm, ShowModalSetsPageAndTabs) {
  WindowRig rig;
  TvpForm& f = rig.form();
  struct Case {
    int page;
    bool ref, setup, capture;
    int expectedIndex;
  };
  // Starts away from index 0, so the first case has to change the page to pass.
  f.PageControl1->setCurrentIndex(1);
  for (const Case& c : {Case{1, true, false, false, 0}, Case{3, true, true, true, 2},
                        Case{4, false, true, true, 2}, Case{2, false, true, false, 1}}) {
    SCOPED_TRACE(c.page);
    bool shown = false;
    // VPShowModal does not return until the dialog closes, so the check is queued beforehand and
    // runs inside the dialog's own event loop. Without the reject the test would hang there.
    QTimer::singleShot(0, [&] {
      shown = f.isVisible() && f.isModal();
      f.reject();
    });
    VPShowModal("System Fiducial Setup", c.page, c.ref, c.setup, c.capture);
    // Stays false if the call returned without opening the dialog, since the queued check would
    // not have run.
    EXPECT_TRUE(shown);
    EXPECT_EQ(f.windowTitle(), "System Fiducial Setup");
    EXPECT_EQ(f.PageControl1->currentIndex(), c.expectedIndex);
    EXPECT_EQ(f.PageControl1->isTabVisible(0), c.ref);
    EXPECT_EQ(f.PageControl1->isTabVisible(1), c.setup);
    EXPECT_EQ(f.PageControl1->isTabVisible(2), c.capture);
  }
}

TEST(TvpForm, CloseNotifiesTheProgramOnce) {
  WindowRig rig;
  int notified = 0;
  getVpInterface()->closeNotify = [&](int32_t, int32_t) { ++notified; };
  rig.form().show();
  rig.form().close();
  EXPECT_EQ(notified, 1);
  // The interface record outlives the test, and the rig, declared first, is destroyed after
  // notified. Clearing the routine keeps a window closed by the rig from counting into a dead
  // variable.
  getVpInterface()->closeNotify = nullptr;
}

TEST(TvpForm, FileMenuRoundTripThroughTheChooser) {
  WindowRig rig;
  TvpForm& f = rig.form();
  const fs::path pix = rig.system / "frame.pix";
  // Stands in for the file dialog and answers both saving and opening with the same path, so the
  // menu commands run without waiting for an operator.
  f.chooseFile = [&](bool, const std::string&, const std::string&) {
    return std::optional<std::string>(pix.string());
  };
  // Finds the action by its caption, so a renamed menu entry fails the test with that caption
  // instead of being passed over silently.
  auto trigger = [&](const QString& caption) {
    for (QAction* a : f.findChildren<QAction*>())
      if (a->text() == caption) return a->trigger();
    ADD_FAILURE() << caption.toStdString();
  };
  trigger("Save As (PIX)");
  trigger("Freeze");
  // A copy, because the picture is about to be cleared and read back. The scene stands still, so
  // the frame saved just before and the one frozen here hold the same pixels.
  const std::vector<uint8_t> seen = f.data().picture;
  f.BitBtn3->click();  // "Clear"
  trigger("Open (PIX)");
  EXPECT_EQ(f.data().picture, seen);
  EXPECT_TRUE(rig.errors.empty());
}

// Runs a component measurement from the window on a simulated part with leads on four sides, then
// checks the verdict in the title and the points handed to the plot.
TEST(TvpForm, TestModeAnalyzeShowsThePlotBesideIt) {
  WindowRig rig;
  rig.grabber.setComponentOptics({{8, -3}, 1000, 1000, 0});
  rig.grabber.selectCamera(sim::FrameGrabber::kComponentCamera);
  rig.grabber.setNozzleAngle([] { return 0.0; });
  // The head takes the camera position set above, which puts the part in the middle of the image.
  // At 1000 pixels per inch its 0.28 inch body covers 280 pixels, well inside the 640 by 480
  // window.
  rig.head = {8, -3};
  std::vector<sim::LeadRow> rows;
  for (int row = 1; row <= 4; ++row) rows.push_back({sim::leadSideOfRow(row), 10, 0.02, 0.03, 0.01});
  rig.scene.setPart(sim::makeLeadedPart(0.28, 0.28, rows));
  Tvision& v = getVpInterface()->curVision;
  v.threshold = 128;
  v.xl = 640;
  v.yl = 480;
  v.xc = 320;
  v.yc = 240;
  v.minArea = 20;
  TcompParm c;
  c.pixPerInchX = c.pixPerInchY = 1000;
  c.pkgLength = c.pkgWidth = 0.28;
  c.leads.leadCount = {10, 10, 10, 10};
  EXPECT_EQ(VPComponent(c), &rig.form());
  TvpForm& f = rig.form();
  f.show();
  for (QAction* a : f.findChildren<QAction*>())
    if (a->text() == "Freeze") a->trigger();
  f.SpeedButton4->click();
  EXPECT_TRUE(f.windowTitle().startsWith("A = ")) << f.windowTitle().toStdString();
  EXPECT_TRUE(f.windowTitle().endsWith("     Ok"));
  EXPECT_EQ(f.statusLabel->text(), "     Ok");
  TFvpChart& chart = *FvpChartWindow();
  EXPECT_TRUE(chart.isVisible());
  // One point per lead, 4 sides of 10, and two end points for each of the two lines.
  EXPECT_EQ(chart.Series1->count(), 40);
  EXPECT_EQ(chart.Series2->count(), 2);
  EXPECT_EQ(chart.Series3->count(), 2);
  // The argument is a zero-based index into series1, the same index that fetches the expected
  // label.
  chart.pointClicked(3);
  EXPECT_EQ(chart.windowTitle().toStdString(), FvpChart()->series1[3].label);
  f.close();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(rig.errors.empty()) << rig.errors.front();
}

// The older variant chosen before the windows exist, as the older program does.
struct OlderVariant {
  // Initialised before the constructor body runs, so it holds the variant in force before the
  // switch. Restoring it keeps the setting from leaking into later tests.
  VisionVariant saved = visionVariant();
  OlderVariant() { setVisionVariant(VisionVariant::older()); }
  ~OlderVariant() { setVisionVariant(saved); }
};
// Bases are constructed in the order listed, so the variant is set before WindowRig creates the
// windows. Destruction runs in reverse, and the windows are gone before the variant is restored.
struct OlderWindowRig : OlderVariant, WindowRig {};

TEST(TvpForm, TheLibrarysWindowHasNoneOfTheOlderControls) {
  WindowRig rig;
  TvpForm& f = rig.form();
  EXPECT_EQ(f.PopupMenu1, nullptr);
  EXPECT_EQ(f.GetReferenceBtn, nullptr);
  EXPECT_EQ(f.ComponentAngle, nullptr);
  EXPECT_EQ(f.CenterCursorBtn, nullptr);
  EXPECT_EQ(f.layout()->menuBar(), f.MainMenu1);
  // The window has not been shown, so isVisible would be false for every child. isHidden tells
  // whether this button itself was hidden.
  EXPECT_FALSE(f.RadioButton1->isHidden());
}

TEST(TvpForm, TheOlderWindowsPopUpMenuAndControls) {
  OlderWindowRig rig;
  TvpForm& f = rig.form();
  // Fatal on failure, since the lines below dereference the menu.
  ASSERT_NE(f.PopupMenu1, nullptr);
  EXPECT_EQ(f.layout()->menuBar(), nullptr);
  QStringList captions;
  for (QAction* a : f.PopupMenu1->actions()) captions << a->text();
  EXPECT_EQ(captions, QStringList({"Open (RAW)", "Save As (RAW)", "Set Cursor Defaults",
                                   "Debug Image Capture On", "Debug Image Capture Off"}));
  f.debugCaptureOn->trigger();
  EXPECT_TRUE(f.data().debugImageCapture());
  f.debugCaptureOff->trigger();
  EXPECT_FALSE(f.data().debugImageCapture());

  // Raw files through the pop-up menu.
  const fs::path raw = rig.system / "frame.raw";
  f.chooseFile = [&](bool, const std::string& filter, const std::string&) {
    EXPECT_EQ(filter, "Raw Image|*.raw");
    return std::optional<std::string>(raw.string());
  };
  // Index 1 is "Save As (RAW)" in the list checked above.
  f.PopupMenu1->actions()[1]->trigger();
  // The raw file is one byte per pixel with no header, so its size is exactly the pixel count.
  EXPECT_EQ(fs::file_size(raw), std::uintmax_t(kImagePixels));

  // The angle box in place of the two buttons.
  EXPECT_TRUE(f.RadioButton1->isHidden());
  EXPECT_TRUE(f.RadioButton2->isHidden());
  EXPECT_EQ(f.ComponentAngle->title(), "Component  Angle");
  f.componentAngleButtons->button(2)->click();
  EXPECT_EQ(f.data().component().nomAngle, 180);

  // The look-up moves the bound rows; Center Cursor centres the window without writing it.
  f.FidLookUp->setText("s");
  // setText does not emit textEdited, which Qt keeps for typing, so the signal is sent by hand.
  // The lower-case "s" still finds SF.
  emit f.FidLookUp->textEdited("s");
  EXPECT_EQ(f.data().fiducialTable().fieldByName("OBJ_REF").asString(), "SF");
  f.CenterCursorBtn->click();
  EXPECT_EQ(getVpInterface()->curVision.xc, 320);
  EXPECT_EQ(getVpInterface()->curVision.yc, 240);
  // The row keeps its own 300 although curVision now has 320, so centring changes the working
  // record alone.
  EXPECT_EQ(f.data().fiducialTable().fieldByName("XC").asString(), "300");

  EXPECT_EQ(f.GetReferenceBtn->text(), "Get Reference");
  f.GetReferenceBtn->click();  // SF.REF does not exist: "Verify" says so
  // Discards anything said so far, so that the single message counted below comes from "Verify".
  rig.messages.clear();
  f.VerifyBtn->click();
  ASSERT_EQ(rig.messages.size(), 1u);
  EXPECT_NE(rig.messages[0].find("is not found"), std::string::npos);
  EXPECT_EQ(f.TestAnalyzeBtn->text(), "Test Analyze");
  EXPECT_TRUE(rig.errors.empty()) << rig.errors.front();
}

TEST(TFvpChart, PointsAndLinesAndAClickedPointsLabel) {
  WindowRig rig;
  TFvpChartData& data = *FvpChart();
  data.series1 = {{1, 2, "lead 1"}, {5, 6, "lead 2"}};
  data.series2 = {{0, 0, ""}, {10, 10, ""}};
  TFvpChart& chart = *FvpChartWindow();
  EXPECT_EQ(chart.windowTitle(), "Vp Plot");
  chart.refresh();
  EXPECT_EQ(chart.Series1->count(), 2);
  EXPECT_EQ(chart.Series2->count(), 2);
  EXPECT_EQ(chart.Series3->count(), 0);
  // The click is slightly off the point (5, 6) on purpose: the label comes from the nearest point,
  // not from an exact match.
  emit chart.Series1->clicked(QPointF(4.9, 6.1));
  EXPECT_EQ(chart.windowTitle(), "lead 2");

  // Image pixels in a window made small: every axis label whole.
  data.series1 = {{251.25, 263.5, "a"}, {388.75, 263.75, "b"}, {320.125, 262.875, "c"}};
  data.series2 = {{251.25, 263.5, ""}, {388.75, 263.75, ""}};
  chart.refresh();
  chart.resize(260, 200);
  chart.show();
  // Lets the resize and show events run, so the axis texts are laid out for the small window
  // before they are read.
  QApplication::processEvents();
  QStringList labels;
  for (QGraphicsItem* item : chart.Chart1->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && !text->toPlainText().isEmpty())
      labels << text->toPlainText();
  // This is one unit above the largest y, 263.75, and needs all its decimals to be told from its
  // neighbours.
  EXPECT_TRUE(labels.contains("264.75")) << labels.join(" ").toStdString();
  // Shortened labels could end in three dots or in the single ellipsis character, so both are
  // searched for. filter matches plain substrings, and the dots stand for themselves.
  EXPECT_TRUE(labels.filter("...").isEmpty() && labels.filter(QChar(0x2026)).isEmpty())
      << labels.join(" ").toStdString();
  chart.close();
}

}  // namespace
}  // namespace vision
