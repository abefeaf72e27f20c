/*
 * Puts the set-up window over TvpFormData. Controls hand the user's actions to the data part
 * inside guarded; the data part answers through its changed and rowShown callbacks, which bring
 * the labels, the image, the slider and the polarity up to date. The constructor builds the menus
 * and pages first and connects them afterwards, because connecting needs the finished widgets. The
 * variant's switch adds the older controls during construction. Activation and closing are passed
 * on too, and the data part decides whether an activation has to reset the controls.
 */
#include "vision/vp_form.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_text.h"
#include "platform/widgets/error_report.h"
#include "vision/measuring.h"
#include "vision/vision_variant.h"
#include "vision/vp_interface.h"

namespace vision {

using platform::widgets::guarded;

namespace {

// Clicks that move the mouse less than this are clicks, not rubber bands.
constexpr int kDragThreshold = 3;

// The colour is packed as 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0. Bits above the
// lowest 24 are ignored.
QColor colourOf(uint32_t rgb) {
  return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// "Pix Image|*.pix|Raw Image|*.raw" as a file dialog's name filter list.
QString nameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  // Parts are taken in pairs, so the example becomes "Pix Image (*.pix);;Raw Image (*.raw)". The i
  // + 1 test drops a last name that has no pattern.
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1] + ")";
  return out.join(";;");
}

QToolButton* toolButton(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setObjectName(name);
  return b;
}

QPushButton* pushButton(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  // Push buttons in a dialog are auto-default in Qt, so Enter in an edit field could press one of
  // them; this keeps Enter from starting an action.
  b->setAutoDefault(false);
  return b;
}

// Hands back the box as the result and its button group through `buttons`; the box owns the group.
// Each button's id is its place in `items`, so reordering the items changes the numbers that the
// click handlers pass on.
QGroupBox* radioGroup(const QString& title, const QString& name, const QStringList& items,
                      QButtonGroup*& buttons, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(name);
  auto* column = new QVBoxLayout(box);
  buttons = new QButtonGroup(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* r = new QRadioButton(items[i], box);
    column->addWidget(r);
    buttons->addButton(r, i);
  }
  return box;
}

}  // namespace

// --- the image ---

VpImage::VpImage(TvpFormData& data, QWidget* parent) : QWidget(parent), data_(data) {
  setObjectName("Image1");
  // At full view one widget pixel is one picture pixel; paintEvent scales the zoomed part to this
  // same fixed size.
  setFixedSize(kImageWidth, kImageHeight);
  // Without tracking, move events come only while a mouse button is held, which is all the rubber
  // band needs.
  setMouseTracking(false);
}

void VpImage::endRubberBand() {
  dragging_ = false;
  if (band_) band_->hide();
}

void VpImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The QImage borrows the picture's memory and does not copy it. The buffer must hold kImageWidth
  // times kImageHeight bytes, one per pixel and with no padding between rows.
  const QImage image(data_.picture.data(), kImageWidth, kImageHeight, kImageWidth,
                     QImage::Format_Grayscale8);
  const ImageRect& z = data_.zoomRect;
  const QRectF source(z.left, z.top, z.width(), z.height());
  const QRectF target(0, 0, kImageWidth, kImageHeight);
  p.drawImage(target, image, source);
  // The lower bound of 1e-9 keeps a zoom rectangle without width or height from causing a division
  // by zero.
  const double sx = kImageWidth / std::max(z.width(), 1e-9);
  const double sy = kImageHeight / std::max(z.height(), 1e-9);
  // Overlays are held in image coordinates and mapped here, so they follow the zoom. With a zoom
  // rectangle that starts at 100 and is half the image wide, sx is 2 and x = 150 lands at (150 -
  // 100) * 2 = 100.
  auto at = [&](double x, double y) { return QPointF((x - z.left) * sx, (y - z.top) * sy); };
  for (const OverlayShape& s : data_.overlays) {
    p.setPen(colourOf(s.colour));
    switch (s.kind) {
      case OverlayShape::Kind::Line:
        p.drawLine(at(s.x1, s.y1), at(s.x2, s.y2));
        break;
      case OverlayShape::Kind::Rect:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(at(s.x1, s.y1), at(s.x2, s.y2)));
        break;
      case OverlayShape::Kind::Runs:
        // A run covers one image row and ends at x + length, so a run of length 1 still fills a
        // whole image pixel, however large the zoom makes it.
        for (const auto& r : s.runs)
          p.fillRect(QRectF(at(r.x, r.y), at(r.x + r.length, r.y + 1)), colourOf(s.colour));
        break;
      case OverlayShape::Kind::Pixel:
        p.fillRect(QRectF(at(s.x1, s.y1), at(s.x1 + 1, s.y1 + 1)), colourOf(s.colour));
        break;
      case OverlayShape::Kind::Circle:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(at(s.x1, s.y1), at(s.x2, s.y2)));
        break;
    }
  }
}

void VpImage::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  anchor_ = e->position().toPoint();
  dragging_ = true;
  // Made at the first press and then reused. As a child of the image it takes its geometry in the
  // image's own coordinates.
  if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
  band_->setGeometry(QRect(anchor_, QSize()));
  band_->show();
}

void VpImage::mouseMoveEvent(QMouseEvent* e) {
  // A drag to the left or upwards would give a rectangle of negative size; normalized swaps the
  // corners so that the band still shows.
  if (dragging_ && band_) band_->setGeometry(QRect(anchor_, e->position().toPoint()).normalized());
}

void VpImage::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint end = e->position().toPoint();
  // Read before endRubberBand clears the flag; otherwise no release would count as a zoom.
  const bool wasDragging = dragging_;
  endRubberBand();
  // One axis is enough: 3 pixels across and 0 down is a zoom, 2 across and 2 down is still a
  // click. The zoom gets the press and release points as they came, so the second may lie left of
  // or above the first.
  if (wasDragging && (std::abs(end.x() - anchor_.x()) >= kDragThreshold ||
                      std::abs(end.y() - anchor_.y()) >= kDragThreshold)) {
    if (zoomed) zoomed(anchor_, end);
  } else if (clicked) {
    clicked(end.x(), end.y(), e->modifiers().testFlag(Qt::ShiftModifier));
  }
}

// --- the window ---

TvpForm::TvpForm(TvpFormData& data, QWidget* parent) : Form(parent), data_(data) {
  setObjectName("vpForm");
  setWindowTitle("Fiducial Camera Setup");
  // The program reaches the data source by this name; the source itself is the data part's.
  auto* source = new QObject(this);
  source->setObjectName("DataSource1");
  // The property carries an untyped pointer, so a reader has to cast it back to exactly the
  // pointer type that dataSource1 gives. It owns nothing and holds only as long as the data part
  // lives.
  source->setProperty("dataSource",
                      QVariant::fromValue(static_cast<void*>(&data_.dataSource1())));

  // The page builders ask for the same switch again. It must not change during construction,
  // because bindOlderControls connects controls that the pages create only when it is on.
  const bool older = visionVariant().olderSetupWindow;
  auto* page = new QVBoxLayout(this);
  // The menu bar is built in both variants, so MainMenu1 can be found by its name either way; it
  // is then hidden or given to the layout.
  buildMenu();
  if (older) {
    // A pop-up menu takes the menu bar's place.
    MainMenu1->hide();
    buildPopupMenu();
  } else {
    page->setMenuBar(MainMenu1);
  }
  auto* body = new QHBoxLayout;
  page->addLayout(body);
  auto* left = new QVBoxLayout;
  body->addLayout(left);
  Image1 = new VpImage(data_, this);
  left->addWidget(Image1);
  auto* buttons = new QHBoxLayout;
  left->addLayout(buttons);
  BitBtn3 = pushButton("Clear", "BitBtn3", this);
  BitBtn11 = pushButton("Jog", "BitBtn11", this);
  BitBtn11->setToolTip("Get Jog Panel");
  BitBtn9 = pushButton("Live Video", "BitBtn9", this);
  LiveVideoBtn = pushButton("Live Video", "LiveVideoBtn", this);
  BitBtn6 = pushButton("1:1", "BitBtn6", this);
  for (QPushButton* b : {BitBtn3, BitBtn11, BitBtn9, LiveVideoBtn, BitBtn6}) buttons->addWidget(b);
  if (older) {
    CenterCursorBtn = pushButton("Center Cursor", "CenterCursorBtn", this);
    buttons->addWidget(CenterCursorBtn);
  }
  statusLabel = new QLabel(this);
  statusLabel->setObjectName("StatusLabel");
  left->addWidget(statusLabel);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  // Every tab stays in view: the page control is as wide as its tab row.
  PageControl1->setUsesScrollButtons(false);
  TabSheet1 = buildReferencePage();
  TabSheet2 = buildSetupPage();
  TabSheet3 = buildCapturePage();
  PageControl1->addTab(TabSheet1, "Fiducial Reference");
  PageControl1->addTab(TabSheet2, "Camera Setup");
  PageControl1->addTab(TabSheet3, "Capture");
  body->addWidget(PageControl1);

  // Connected only after the pages are complete and hold their start values. The slider's 190, the
  // step box's 10 and the first tab becoming current therefore reach no handler and leave the data
  // part as it was.
  bindControls();
  if (older) bindOlderControls();
  data_.changed = [this] { refresh(); };
  data_.rowShown = [this](int threshold, int polarity) {
    // The row's values, without running the controls' own handlers.
    const QSignalBlocker a(TrackBar1);
    const QSignalBlocker b(polarityButtons);
    TrackBar1->setValue(threshold);
    // A polarity other than 1 selects button 0, "Normal Video", so an unexpected value in a row
    // still gives a defined choice.
    if (QAbstractButton* r = polarityButtons->button(polarity == 1 ? 1 : 0)) r->setChecked(true);
  };
  // The menu entries read chooseFile when they run, not when they are built, so a function
  // assigned later takes effect for them too. A cancelled dialog gives no value, which differs
  // from an empty name.
  chooseFile = [this](bool save, const std::string& filter,
                      const std::string& ext) -> std::optional<std::string> {
    QFileDialog dialog(this);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, while opening takes only a file that is
    // there.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(nameFilters(filter));
    dialog.setDefaultSuffix(QString::fromStdString(ext).toLower());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
  };
  // The data part may hold texts from before this window existed; without this call the labels
  // would stay empty until its next change.
  refresh();
}

// Both callbacks capture this window, but the data part is only referenced and lives on. Left in
// place, its next change would call into a destroyed object.
TvpForm::~TvpForm() {
  data_.changed = nullptr;
  data_.rowShown = nullptr;
}

void TvpForm::buildMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  QMenu* file = MainMenu1->addMenu("File");
  auto add = [this](QMenu* menu, const QString& caption, std::function<void()> run) {
    QAction* a = menu->addAction(caption);
    // The function is copied into the connection, because `run` and this helper are gone when the
    // entry is chosen. The window is the context object, so the connection ends with it.
    connect(a, &QAction::triggered, this, [run] { guarded(run); });
  };
  add(file, "Open (PIX)", [this] { data_.openImage(chooseFile); });
  add(file, "Save As (PIX)", [this] { data_.saveImage(chooseFile); });
  add(file, "Set Cursor Defaults", [this] { data_.setCursorDefaults(); });
  add(file, "Convert To BMP", [this] { data_.convertToBmp(chooseFile); });
  QMenu* function = MainMenu1->addMenu("Function");
  add(function, "Freeze", [this] { data_.freeze(); });
  add(function, "Center Cursor", [] { vision::centerCursor(); });
}

void TvpForm::buildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  auto add = [this](const QString& caption, std::function<void()> run) {
    QAction* a = PopupMenu1->addAction(caption);
    connect(a, &QAction::triggered, this, [run] { guarded(run); });
    return a;
  };
  add("Open (RAW)", [this] { data_.openRaw(chooseFile); });
  add("Save As (RAW)", [this] { data_.saveRaw(chooseFile); });
  add("Set Cursor Defaults", [this] { data_.setCursorDefaults(); });
  debugCaptureOn = add("Debug Image Capture On", [this] { data_.setDebugImageCapture(true); });
  debugCaptureOff = add("Debug Image Capture Off", [this] { data_.setDebugImageCapture(false); });
  // Qt sends customContextMenuRequested only under this policy.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The item in force is shown checked.
    debugCaptureOn->setCheckable(true);
    debugCaptureOff->setCheckable(true);
    // Both marks are taken from the data part at each opening. A click toggles the mark of a
    // checkable entry by itself, so choosing the entry already in force would otherwise leave it
    // unchecked.
    debugCaptureOn->setChecked(data_.debugImageCapture());
    debugCaptureOff->setChecked(!data_.debugImageCapture());
    // The signal's position is relative to the window, while popup expects screen coordinates.
    PopupMenu1->popup(mapToGlobal(at));
  });
}

QWidget* TvpForm::buildReferencePage() {
  // Made without a parent: addTab in the constructor gives the page to the tab widget, which then
  // owns it and all its controls.
  auto* sheet = new QWidget;
  sheet->setObjectName("TabSheet1");
  auto* column = new QVBoxLayout(sheet);
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  grid->addWidget(new QLabel("Type of fiducial"), 0, 0);
  DBText1 = new platform::widgets::DbText(sheet);
  DBText1->setObjectName("DBText1");
  grid->addWidget(DBText1, 0, 1);
  grid->addWidget(new QLabel("Min Area"), 1, 0);
  DBEdit1 = new platform::widgets::DbEdit(sheet);
  DBEdit1->setObjectName("DBEdit1");
  grid->addWidget(DBEdit1, 1, 1);
  grid->addWidget(new QLabel("Error Limit"), 2, 0);
  DBEdit2 = new platform::widgets::DbEdit(sheet);
  DBEdit2->setObjectName("DBEdit2");
  grid->addWidget(DBEdit2, 2, 1);
  DBNavigator1 = new platform::widgets::DbNavigator(sheet);
  DBNavigator1->setObjectName("DBNavigator1");
  column->addWidget(DBNavigator1);
  column->addWidget(new QLabel("Fiducial File Name"));
  DBGrid1 = new platform::widgets::DbGrid(sheet);
  DBGrid1->setObjectName("DBGrid1");
  column->addWidget(DBGrid1);
  BitBtn5 = pushButton("Make Reference", "BitBtn5", sheet);
  BitBtn4 = pushButton("Analyze Image", "BitBtn4", sheet);
  column->addWidget(BitBtn5);
  column->addWidget(BitBtn4);
  if (visionVariant().olderSetupWindow) {
    auto* lookUp = new QHBoxLayout;
    column->addLayout(lookUp);
    lookUp->addWidget(new QLabel("Fiducial Name"));
    FidLookUp = new QLineEdit(sheet);
    FidLookUp->setObjectName("FidLookUp");
    lookUp->addWidget(FidLookUp);
    GetReferenceBtn = pushButton("Get Reference", "GetReferenceBtn", sheet);
    VerifyBtn = pushButton("Verify", "VerifyBtn", sheet);
    column->addWidget(GetReferenceBtn);
    column->addWidget(VerifyBtn);
  }
  return sheet;
}

QWidget* TvpForm::buildSetupPage() {
  auto* sheet = new QWidget;
  sheet->setObjectName("TabSheet2");
  auto* column = new QVBoxLayout(sheet);
  TrackBar1 = new QSlider(Qt::Horizontal, sheet);
  TrackBar1->setObjectName("TrackBar1");
  // The range matches the picture's 8-bit grey values.
  TrackBar1->setRange(0, 255);
  // Holds only until rowShown brings the threshold of a row.
  TrackBar1->setValue(190);
  column->addWidget(TrackBar1);
  DBEdit3 = new platform::widgets::DbEdit(sheet);
  DBEdit3->setObjectName("DBEdit3");
  column->addWidget(DBEdit3);
  auto* arrows = new QGridLayout;
  column->addLayout(arrows);
  up = toolButton("^", "up", sheet);
  Down = toolButton("v", "Down", sheet);
  Left = toolButton("<", "Left", sheet);
  Right = toolButton(">", "Right", sheet);
  // The caption comes from the data part's current mode, so a window made over a data part that
  // was used before starts with the right text.
  SpeedButton3 = toolButton(QString::fromStdString(TvpFormData::arrowModeCaption(data_.arrowMode())),
                            "SpeedButton3", sheet);
  arrows->addWidget(up, 0, 1);
  arrows->addWidget(Left, 1, 0);
  arrows->addWidget(SpeedButton3, 1, 1);
  arrows->addWidget(Right, 1, 2);
  arrows->addWidget(Down, 2, 1);
  auto* sizes = new QHBoxLayout;
  column->addLayout(sizes);
  SpeedButton1 = toolButton("-", "SpeedButton1", sheet);
  SpeedButton2 = toolButton("+", "SpeedButton2", sheet);
  SpeedButton1->setToolTip("Shrink");
  SpeedButton2->setToolTip("Grow");
  UpDown1 = new QSpinBox(sheet);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(1, 40);
  UpDown1->setValue(10);
  sizes->addWidget(SpeedButton1);
  sizes->addWidget(SpeedButton2);
  sizes->addWidget(UpDown1);
  RadioGroup3 = radioGroup("Video Mode", "RadioGroup3", {"Linear Video", "Binary Video"},
                           videoButtons, sheet);
  RadioGroup1 = radioGroup("", "RadioGroup1", {"Normal Video", "Inverted Video"},
                           polarityButtons, sheet);
  RadioGroup2 = radioGroup("Camera Select", "RadioGroup2", {"Fiducial Camera", "Orentation Camera"},
                           cameraButtons, sheet);
  videoButtons->button(0)->setChecked(true);
  polarityButtons->button(0)->setChecked(true);
  cameraButtons->button(0)->setChecked(true);
  column->addWidget(RadioGroup3);
  column->addWidget(RadioGroup1);
  column->addWidget(RadioGroup2);
  column->addStretch();
  return sheet;
}

QWidget* TvpForm::buildCapturePage() {
  auto* sheet = new QWidget;
  sheet->setObjectName("TabSheet3");
  auto* column = new QVBoxLayout(sheet);
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  xcLabel = new QLabel(sheet);
  ycLabel = new QLabel(sheet);
  areaLabel = new QLabel(sheet);
  Label3 = new QLabel(sheet);
  xcLabel->setObjectName("XcLabel");
  ycLabel->setObjectName("YcLabel");
  areaLabel->setObjectName("AreaLabel");
  Label3->setObjectName("Label3");
  grid->addWidget(new QLabel("Xc"), 0, 0);
  grid->addWidget(xcLabel, 0, 1);
  grid->addWidget(new QLabel("Yc"), 1, 0);
  grid->addWidget(ycLabel, 1, 1);
  grid->addWidget(new QLabel("Area"), 2, 0);
  grid->addWidget(areaLabel, 2, 1);
  grid->addWidget(Label3, 3, 0, 1, 2);
  grid->addWidget(new QLabel("Minimum Area"), 4, 0);
  DBEdit5 = new platform::widgets::DbEdit(sheet);
  DBEdit5->setObjectName("DBEdit5");
  grid->addWidget(DBEdit5, 4, 1);
  DBNavigator2 = new platform::widgets::DbNavigator(sheet);
  DBNavigator2->setObjectName("DBNavigator2");
  column->addWidget(DBNavigator2);
  BAnalyze = pushButton("Live Camera Analyze", "BAnalyze", sheet);
  BitBtn12 = pushButton("Memory Analyze", "BitBtn12", sheet);
  BitBtn2 = pushButton("Draw to Video Monitor", "BitBtn2", sheet);
  BitBtn1 = pushButton("Display Memory", "BitBtn1", sheet);
  for (QPushButton* b : {BAnalyze, BitBtn12, BitBtn2, BitBtn1}) column->addWidget(b);
  auto* angles = new QHBoxLayout;
  column->addLayout(angles);
  // These two need no button group: radio buttons with the same parent exclude each other. The
  // four of ComponentAngle sit in their own box and do not interfere.
  RadioButton1 = new QRadioButton("0", sheet);
  RadioButton2 = new QRadioButton("90", sheet);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton2->setObjectName("RadioButton2");
  angles->addWidget(RadioButton1);
  angles->addWidget(RadioButton2);
  SpeedButton4 = toolButton("Test Mode Analyze", "SpeedButton4", sheet);
  column->addWidget(SpeedButton4);
  if (visionVariant().olderSetupWindow) {
    // Hidden, not left out: bindControls connects both buttons and activated may check one of them
    // in either variant.
    RadioButton1->hide();
    RadioButton2->hide();
    ComponentAngle = radioGroup("Component  Angle", "ComponentAngle", {"0", "90", "180", "270"},
                                componentAngleButtons, sheet);
    column->addWidget(ComponentAngle);
    TestAnalyzeBtn = pushButton("Test Analyze", "TestAnalyzeBtn", sheet);
    column->addWidget(TestAnalyzeBtn);
  }
  column->addStretch();
  return sheet;
}

void TvpForm::bindControls() {
  // Both navigators, the grid and the fields share one data source, so the reference and capture
  // pages follow the same row. DBEdit1 and DBEdit5 are two views of the one AREA field.
  platform::dataset::DataSource* ds = &data_.dataSource1();
  DBText1->setDataSource(ds);
  DBText1->setDataField("OBJ_TYPE");
  DBEdit1->setDataSource(ds);
  DBEdit1->setDataField("AREA");
  DBEdit2->setDataSource(ds);
  DBEdit2->setDataField("ERROR");
  DBEdit3->setDataSource(ds);
  DBEdit3->setDataField("THRESHOLD");
  DBEdit5->setDataSource(ds);
  DBEdit5->setDataField("AREA");
  DBNavigator1->setDataSource(ds);
  DBNavigator2->setDataSource(ds);
  DBGrid1->setDataSource(ds);
  DBGrid1->setColumns({platform::widgets::GridColumn("FNAME", "Fiducial", -1, true)});

  auto on = [this](auto* sender, auto signal, std::function<void()> run) {
    // The inner function takes no parameters, so a signal's own argument, such as the checked flag
    // of clicked, is dropped.
    connect(sender, signal, this, [run] { guarded(run); });
  };
  on(BitBtn3, &QPushButton::clicked, [this] { data_.clearImage(); });
  on(BitBtn11, &QPushButton::clicked, [] {
    // The program supplies the jog window; with none set the button does nothing. A dialog holds
    // this handler until it closes, while another kind of widget is only shown and the handler
    // returns at once.
    if (QWidget* jog = getVpInterface()->jogForm) {
      if (auto* dialog = qobject_cast<QDialog*>(jog)) {
        dialog->exec();
      } else {
        // Set before show, because Qt does not apply a changed modality to a window that is
        // already visible.
        jog->setWindowModality(Qt::ApplicationModal);
        jog->show();
      }
    }
  });
  on(BitBtn9, &QPushButton::clicked, [this] { data_.liveVideo(); });
  on(LiveVideoBtn, &QPushButton::clicked, [this] { data_.liveVideo(); });
  on(BitBtn6, &QPushButton::clicked, [this] { data_.oneToOne(); });
  on(up, &QToolButton::clicked, [this] { data_.arrow(ArrowButton::Up); });
  on(Down, &QToolButton::clicked, [this] { data_.arrow(ArrowButton::Down); });
  on(Left, &QToolButton::clicked, [this] { data_.arrow(ArrowButton::Left); });
  on(Right, &QToolButton::clicked, [this] { data_.arrow(ArrowButton::Right); });
  on(SpeedButton1, &QToolButton::clicked, [this] { data_.shrink(); });
  on(SpeedButton2, &QToolButton::clicked, [this] { data_.grow(); });
  on(SpeedButton3, &QToolButton::clicked,
     [this] { SpeedButton3->setText(QString::fromStdString(data_.toggleArrowMode())); });
  // The signal carries only the new number, so stepBoxBefore_ remembers the previous one: a change
  // from 10 to 11 passes "10" on and then stores 11 for the next change. Storing first would pass
  // the new number instead.
  connect(UpDown1, &QSpinBox::valueChanged, this, [this](int now) {
    // The step is the number the box showed before the control changed it.
    guarded([&] { data_.stepBoxUsed(std::to_string(stepBoxBefore_)); });
    stepBoxBefore_ = now;
  });
  // valueChanged also answers a setValue from code, which is why rowShown blocks the slider's
  // signals while it shows a row.
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this](int v) { guarded([&] { data_.setThreshold(v); }); });
  // idClicked answers a click and not a setChecked, so a choice made from code sends nothing to
  // the data part. The id is the button's index: 1 is "Inverted Video".
  connect(polarityButtons, &QButtonGroup::idClicked, this,
          [this](int id) { guarded([&] { data_.setPolarity(id); }); });
  connect(videoButtons, &QButtonGroup::idClicked, this,
          [this](int id) { guarded([&] { data_.setVideoMode(id); }); });
  connect(cameraButtons, &QButtonGroup::idClicked, this,
          [this](int id) { guarded([&] { data_.setCamera(id); }); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    if (PageControl1->widget(index) != TabSheet2) return;
    // Coming to the "Camera Setup" page applies the selected video mode again; the other pages
    // leave it alone. checkedId is -1 with nothing checked, which counts as 0, linear video.
    guarded([&] { data_.setVideoMode(videoButtons->checkedId() == 1 ? 1 : 0); });
  });
  on(BitBtn5, &QPushButton::clicked, [this] { data_.makeReference(); });
  on(BitBtn4, &QPushButton::clicked, [this] { data_.analyzeImage(); });
  on(BAnalyze, &QPushButton::clicked, [this] { data_.liveCameraAnalyze(); });
  on(BitBtn12, &QPushButton::clicked, [this] { data_.memoryAnalyze(); });
  on(BitBtn2, &QPushButton::clicked, [this] { data_.drawToVideoMonitor(); });
  on(BitBtn1, &QPushButton::clicked, [this] { data_.displayMemory(); });
  // The two buttons pass the angle in degrees, while ComponentAngle in the older window passes an
  // index.
  on(RadioButton1, &QRadioButton::clicked, [this] { data_.setNominalAngle(0); });
  on(RadioButton2, &QRadioButton::clicked, [this] { data_.setNominalAngle(90); });
  on(SpeedButton4, &QToolButton::clicked, [this] { data_.testModeAnalyze(); });
  // Both callbacks pass widget positions unchanged. While a zoom is in force these differ from the
  // image coordinates that the overlays use.
  Image1->clicked = [this](int x, int y, bool shift) { guarded([&] { data_.pick(x, y, shift); }); };
  Image1->zoomed = [this](QPoint a, QPoint b) {
    guarded([&] { data_.zoom(a.x(), a.y(), b.x(), b.y()); });
  };
}

// Call it only when the older switch was on during construction; the controls used here are not
// created otherwise.
void TvpForm::bindOlderControls() {
  auto on = [this](auto* sender, auto signal, std::function<void()> run) {
    connect(sender, signal, this, [run] { guarded(run); });
  };
  on(CenterCursorBtn, &QPushButton::clicked, [this] { data_.centerCursor(); });
  on(GetReferenceBtn, &QPushButton::clicked, [this] { data_.getReference(); });
  on(VerifyBtn, &QPushButton::clicked, [this] { data_.verify(); });
  on(TestAnalyzeBtn, &QPushButton::clicked, [this] { data_.testAnalyze(); });
  // textEdited follows the user's typing and not a setText from code. Each edit sends the whole
  // text so far, so the look-up runs again with every character.
  connect(FidLookUp, &QLineEdit::textEdited, this, [this](const QString& text) {
    guarded([&] { data_.lookUpFiducial(text.toStdString()); });
  });
  // The id is the position in the box, not the angle: "270" is passed on as 3.
  connect(componentAngleButtons, &QButtonGroup::idClicked, this,
          [this](int id) { guarded([&] { data_.setComponentAngle(id); }); });
}

// Copies the data part's texts to the window, one way only. Labels and title have no handlers here
// that write back, so the changed callback can run this without starting a loop.
void TvpForm::refresh() {
  setWindowTitle(QString::fromStdString(data_.caption));
  Label3->setText(QString::fromStdString(data_.label3));
  xcLabel->setText(QString::fromStdString(data_.xcText));
  ycLabel->setText(QString::fromStdString(data_.ycText));
  areaLabel->setText(QString::fromStdString(data_.areaText));
  statusLabel->setText(QString::fromStdString(data_.statusText));
  // update only schedules a repaint. Several refreshes in a row can end in one paintEvent, which
  // draws the picture, zoom and overlays as they are by then.
  Image1->update();
}

void TvpForm::prepareShow(const std::string& caption, int page, bool showRef, bool showSetup,
                          bool showCapture) {
  // Stored in the data part as well, because refresh sets the title from there and would otherwise
  // bring back the previous caption.
  data_.caption = caption;
  setWindowTitle(QString::fromStdString(caption));
  // The order must match that of the addTab calls in the constructor, since the index selects the
  // tab.
  const bool shown[] = {showRef, showSetup, showCapture};
  // The tab widget shows the current page itself; only the tabs are switched.
  for (int i = 0; i < 3; ++i) PageControl1->setTabVisible(i, shown[i]);
  // Selected after the tabs are switched, because hiding the current tab can make Qt move to
  // another one. Pages count from 1, so page 3 is index 2.
  if (page >= 1 && page <= 3) PageControl1->setCurrentIndex(page - 1);
}

void TvpForm::activated() {
  guarded([this] {
    // The window is activated again whenever the user returns to it, for example from a file
    // dialog. Without this early return each of those would reset the choices below.
    if (!data_.activate()) return;
    // The first activation after creation or a close.
    const int angle = data_.angleButton();
    if (angle == 0) RadioButton1->setChecked(true);
    if (angle == 1) RadioButton2->setChecked(true);
    // The group is there only with the older controls. An index that has no button leaves the
    // present choice as it is.
    if (componentAngleButtons) {
      if (QAbstractButton* b = componentAngleButtons->button(data_.componentAngleIndex()))
        b->setChecked(true);
    }
    {
      // Shows "Linear Video" again without a signal from the group, so this reset of the display
      // alone sends no video mode to the data part.
      const QSignalBlocker block(videoButtons);
      videoButtons->button(0)->setChecked(true);
    }
    // Takes away a band left over from a drag whose release never reached the image.
    Image1->endRubberBand();
    refresh();
  });
}

bool TvpForm::event(QEvent* e) {
  // Handled before the base class sees the event, which is passed on in either case so that Qt's
  // own activation work still happens.
  if (e->type() == QEvent::WindowActivate) activated();
  return QDialog::event(e);
}

void TvpForm::closing() {
  // Closing the jog window or telling the data part can lead back here; the flag makes such a
  // nested call return at once, so closed runs once for each closing.
  if (closing_) return;
  closing_ = true;
  if (QWidget* jog = getVpInterface()->jogForm) jog->close();
  data_.closed();
  closing_ = false;
}

void TvpForm::formClose() {
  closing();
}

}  // namespace vision
