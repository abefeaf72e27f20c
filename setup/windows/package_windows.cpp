/*
 * Builds the windows for editing packages, their leads and the inventory, and ties their controls
 * to logic objects that do the work. In TForm1 a click runs a method of logic_ inside guarded(),
 * and showState() then copies the caption, units and glue markers back into the widgets; logic_
 * can ask for the same through its repaint callback. Tfrm_lead works on a PackageEditor handed to
 * it by attach() and binds its lead grid only while it is active. Data-bound controls go to the
 * tables through their data sources and do not pass through showState().
 */
#include "setup/windows/package_windows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/dataset/field.h"
#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_combo_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/db_radio_group.h"
#include "platform/widgets/error_report.h"
#include "setup/windows/place_windows.h"

namespace setup {

using platform::widgets::DbCheckBox;
using platform::widgets::DbComboBox;
using platform::widgets::DbEdit;
using platform::widgets::DbGrid;
using platform::widgets::DbNavigator;
using platform::widgets::DbRadioGroup;
using platform::widgets::GridColumn;
using platform::widgets::guarded;
using platform::widgets::NavButton;

namespace {

// Format_RGB32 expects the top byte of each pixel to be 0xFF, so it is set here. The result has
// its own pixels and does not depend on the raster afterwards.
QImage toQImage(const RasterImage& image) {
  QImage out(image.width(), image.height(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.setPixel(x, y, 0xFF000000u | image.pixel(x, y));
  return out;
}

// The body picture of a body-type button.
QIcon bodyIcon(int bodyType) {
  // A preview used only for this icon, so the button shows the body as the preview class itself
  // draws it.
  PackagePreview p;
  p.drawPackageBody(100, 60, bodyType);
  const QImage full = toQImage(p.image1());
  // The body's rectangle is read after the drawing that sets it. It is widened by 4 pixels on each
  // side, hence 8 on the width and height.
  const QRect body(p.bodyLeft - 4, p.bodyTop - 4, p.bodyWidth + 8, p.bodyHeight + 8);
  return QIcon(QPixmap::fromImage(full.copy(body).scaled(32, 24, Qt::KeepAspectRatio)));
}

// Adds one captioned edit bound to a field and returns it for callers that need it later. The
// field name is also the object name, so an edit can be found by it. With a unit label, edit and
// label share the row.
DbEdit* fieldEdit(QFormLayout* form, const QString& caption, platform::dataset::DataSource* src,
                  const QString& field, QLabel* unit = nullptr) {
  auto* edit = new DbEdit;
  edit->setDataSource(src);
  edit->setDataField(field);
  edit->setObjectName(field);
  if (!unit) {
    form->addRow(caption, edit);
  } else {
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(unit);
    form->addRow(caption, row);
  }
  return edit;
}

}  // namespace

// --- the glue-dot markers ------------------------------------------------------------------

GlueDotShape::GlueDotShape(int number, QWidget* form) : QWidget(form), number_(number) {
  // The number links the shape to the GlueMarker of the same number; number 3 gives the name Dot3.
  setObjectName(QString("Dot%1").arg(number));
  setFixedSize(GlueMarker::kSize, GlueMarker::kSize);
  // Only the disc is painted, so the form shows through in the corners of the square widget.
  setAttribute(Qt::WA_TranslucentBackground);
}

void GlueDotShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::red);
  p.setPen(Qt::black);
  // Moved in by half a pixel, so that the one-pixel outline lies wholly inside the widget and is
  // not cut off.
  p.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

// A press counts only when that button is the sole one held and no modifier key is down. A left
// press while the right button is held gives buttons() of both, so NoButton is sent: the form then
// neither snaps nor deletes, and no drag begins.
void GlueDotShape::mousePressEvent(QMouseEvent* e) {
  const Qt::MouseButton only = e->buttons() == e->button() && e->modifiers() == Qt::NoModifier
                                   ? e->button()
                                   : Qt::NoButton;
  dragging_ = only == Qt::LeftButton;
  emit pressed(this, only, e->position().toPoint());
}

// The position sent is within the marker, not the form, so the receiver has to compare it with the
// point of the press.
void GlueDotShape::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_ && e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier)
    emit moved(this, e->position().toPoint());
}

// Sent for each drag that a press has begun, even if the mouse did not move, so a plain left click
// also reaches the form's shapeReleased().
void GlueDotShape::mouseReleaseEvent(QMouseEvent* e) {
  if (dragging_ && e->button() == Qt::LeftButton) {
    dragging_ = false;
    emit released(this);
  }
}

RasterView::RasterView(const RasterImage& image, QWidget* parent)
    : QWidget(parent), image_(image) {
  setFixedSize(image.width(), image.height());
}

// The raster is converted again on each paint and no converted copy is kept, so update() is all
// that is needed after a new drawing.
void RasterView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, toQImage(image_));
}

// --- TForm1 --------------------------------------------------------------------------------

TForm1::TForm1(machine::MainTables& tables, platform::hw::UiServices& ui, bool hasGlue,
               QWidget* parent)
    : Form(parent), logic_(tables, ui, hasGlue) {
  setObjectName("Form1");
  setWindowTitle("Component Package Editor");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* top = new QVBoxLayout(this);
  auto* menus = new QMenuBar;
  top->setMenuBar(menus);
  // Runs a menu command inside guarded(), so that a failure is reported and does not leave the
  // slot as an exception. Unlike the push buttons further down, it does not call showState()
  // afterwards; a command that changes what is shown has to do so itself.
  auto command = [this](QMenu* menu, const QString& caption, std::function<void()> run) {
    QAction* a = menu->addAction(caption);
    connect(a, &QAction::triggered, this, [run] { guarded(run); });
    actions_.push_back(a);
    return a;
  };
  QMenu* function = menus->addMenu("Function");
  command(function, "Lead Defination Editor", [this] {
    // Without a lead window the command does nothing. The setParent() call below passes the
    // window's own flags, because the form without flags would turn it into a child embedded in
    // this window.
    if (!lead_) return;
    // Shown from this modal, stay-on-top window, the lead window must be one of its own to be
    // above it and take input while it is up.
    if (lead_->parentWidget() != this) lead_->setParent(this, lead_->windowFlags());
    // The caption is read after open(), which may set it, and the window is shown last so that it
    // appears with its title in place.
    lead_->logic()->open();
    lead_->setWindowTitle(QString::fromStdString(lead_->logic()->caption));
    lead_->show();
  });
  command(function, "Vision Processor", [this] { logic_.VisionProcessor1Click(); });
  QMenu* units = menus->addMenu("Units");
  command(units, "English", [this] {
    logic_.English1Click(1);
    showState();
  });
  command(units, "Metric", [this] {
    logic_.English1Click(2);
    showState();
  });

  auto* body = new QHBoxLayout;
  top->addLayout(body);
  auto* left = new QVBoxLayout;
  body->addLayout(left);
  // Shared by the head parameters and the lead type box, so that they move together to another
  // package record.
  platform::dataset::DataSource* pkg = &tables.DataSource1;

  // Package name, the look-up and the read-only mirror of the current name.
  auto* nameRow = new QHBoxLayout;
  txt_package_type = new QLineEdit;
  txt_package_type->setObjectName("txt_package_type");
  txt_package_type->setReadOnly(true);
  SpeedButton1 = new QToolButton;
  SpeedButton1->setText("...");
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { lookUpPackage(); }); });
  nameRow->addWidget(new QLabel("Package:"));
  nameRow->addWidget(txt_package_type);
  nameRow->addWidget(SpeedButton1);
  left->addLayout(nameRow);

  PageControl1 = new QTabWidget;
  left->addWidget(PageControl1);
  auto* head = new QWidget;
  auto* headLayout = new QVBoxLayout(head);
  auto* upper = new QFormLayout;
  headLayout->addLayout(upper);
  // Makes a unit label and notes it in unitLabels, through which showState() changes its text with
  // the units. The "ms." and "%" labels are made without it, because they hold in both systems.
  auto unit = [this] {
    auto* l = new QLabel("inches");
    unitLabels.push_back(l);
    return l;
  };
  DBEdit5 = fieldEdit(upper, "Package Type", pkg, "PKG_TYPE");
  fieldEdit(upper, "Name", pkg, "PKG_NAME");
  fieldEdit(upper, "Package Length (X)", pkg, "PKG_LENGTH", unit());
  fieldEdit(upper, "Package Width   (Y)", pkg, "PKG_WIDTH", unit());
  fieldEdit(upper, "Package Thickness", pkg, "PKG_THICK", unit());
  fieldEdit(upper, "Laser Scan Depth", pkg, "SCANHGT", unit())
      ->setToolTip("Enter the distance from the top of the component to the laser scan point.");
  fieldEdit(upper, "Width Tolerance:", pkg, "PIK_OFF_X");
  fieldEdit(upper, "Length Tolerance", pkg, "PIK_OFF_Y");
  auto* check = new DbCheckBox("Dimension Checking");
  check->setDataSource(pkg);
  check->setDataField("PIK_ADJ_X");
  upper->addRow(check);
  auto* lower = new QFormLayout;
  headLayout->addLayout(lower);
  // Left without items here; activated() fills it from the nozzle list.
  DBComboBox_noz_number = new DbComboBox;
  DBComboBox_noz_number->setDataSource(pkg);
  DBComboBox_noz_number->setDataField("NOZZEL_TYP");
  lower->addRow("Nozzle number", DBComboBox_noz_number);
  fieldEdit(lower, "Delay Pick", pkg, "DELAY_PICK", new QLabel("ms."));
  fieldEdit(lower, "Delay PLace", pkg, "DELAY_PLAC", new QLabel("ms."));
  fieldEdit(lower, "Head Speed", pkg, "SPEED", new QLabel("%"));
  fieldEdit(lower, "Vacuum Off", pkg, "VACCUM", new QLabel("%"));
  fieldEdit(lower, "Pressure On", pkg, "PREASURE", new QLabel("%"));
  auto* device = new DbRadioGroup("Analysis Device");
  device->setDataSource(pkg);
  device->setDataField("IMAGE_MODE");
  // Captions and stored codes pair up by position: choosing "Laser" stores L in IMAGE_MODE. A new
  // entry must go into both lists at the same place.
  device->setItems({"Camera Fine Pitch", "Camera Non Leaded", "Laser", "Off"},
                   {"C", "C2", "L", "O"});
  headLayout->addWidget(device);
  PageControl1->addTab(head, "Head Parameters");

  auto* gluePage = new QWidget;
  auto* glueLayout = new QVBoxLayout(gluePage);
  DBGrid1 = new DbGrid;
  // The grid and the navigator below share this source, so the navigator's buttons act on the row
  // selected in the grid.
  DBGrid1->setDataSource(&logic_.DataSource2);
  DBGrid1->setColumns({GridColumn("X"), GridColumn("Y"), GridColumn("Z"), GridColumn("TIME"),
                       GridColumn("HEADSPEED", "% Speed")});
  glueLayout->addWidget(DBGrid1);
  DBNavigator2 = new DbNavigator;
  DBNavigator2->setDataSource(&logic_.DataSource2);
  DBNavigator2->setVisibleButtons({NavButton::First, NavButton::Prior, NavButton::Next,
                                   NavButton::Last, NavButton::Insert, NavButton::Delete,
                                   NavButton::Post});
  glueLayout->addWidget(DBNavigator2);
  // The order of the tabs matters: pageChanged() takes index 1 for the glue page.
  PageControl1->addTab(gluePage, "Glue Parameters");
  // Connected after both tabs are in, because adding the first tab to an empty tab widget already
  // emits currentChanged.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this](int index) { guarded([&] { pageChanged(index); }); });

  // Decided once, while the window is built. The delay is kept in field X of DataSource3's record,
  // apart from the glue rows of DataSource2, and has a Post button of its own.
  if (logic_.glueDelayBox) {
    auto* delay = new QHBoxLayout;
    delay->addWidget(new QLabel("Z Up Delay (ms):     Save"));
    DBEdit4 = new DbEdit;
    DBEdit4->setDataSource(&logic_.DataSource3);
    DBEdit4->setDataField("X");
    delay->addWidget(DBEdit4);
    auto* post = new DbNavigator;
    post->setDataSource(&logic_.DataSource3);
    post->setVisibleButtons({NavButton::Post});
    delay->addWidget(post);
    left->addLayout(delay);
  }

  auto* buttons = new QHBoxLayout;
  // Makes a button whose command is followed by showState(), also when guarded() has reported a
  // failure, since the command may have changed something before it failed. The button is listed
  // so that button() can find it by caption.
  auto addButton = [&](const QString& caption, std::function<void()> run) {
    auto* b = new QPushButton(caption);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, run] {
      guarded(run);
      showState();
    });
    buttons_.push_back(b);
  };
  addButton("Add", [this] { logic_.btn_addClick(); });
  addButton("Save", [this] { logic_.btn_saveClick(); });
  addButton("Edit", [this] { logic_.btn_editClick(); });
  addButton("Delete", [this] { logic_.btn_deleteClick(); });
  addButton("First", [this] { logic_.btn_firstClick(); });
  addButton("Prev", [this] { logic_.btn_prevClick(); });
  addButton("Next", [this] { logic_.btn_nextClick(); });
  addButton("Last", [this] { logic_.btn_lastClick(); });
  left->addLayout(buttons);

  // The preview side: Image1 with the glue-dot button, the body and lead type choices, Image2.
  auto* right = new QVBoxLayout;
  body->addLayout(right);
  // Its place in the form matters for more than looks: image1Bounds() takes from it the area
  // handed to the logic for the glue markers.
  Image1 = new RasterView(logic_.preview.image1(), this);
  Image1->setObjectName("Image1");
  right->addWidget(Image1);
  SpeedButton2 = new QToolButton;
  SpeedButton2->setText("+");
  SpeedButton2->setObjectName("SpeedButton2");
  SpeedButton2->setEnabled(false);
  // Its place stays when it is hidden, so the body buttons do not move with the page.
  QSizePolicy keep = SpeedButton2->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  SpeedButton2->setSizePolicy(keep);
  SpeedButton2->hide();
  connect(SpeedButton2, &QToolButton::clicked, this,
          [this] { guarded([this] { logic_.SpeedButton2Click(); }); });
  right->addWidget(SpeedButton2);
  auto* bodies = new QHBoxLayout;
  // This is the order on screen. The number itself is the body type passed to bodyTypeClick() and
  // used in the object name, so buttons can be rearranged without changing what they do.
  for (int n : {3, 6, 4, 7, 1, 2, 5}) {
    auto* b = new QPushButton;
    b->setObjectName(QString("BitBtn%1").arg(n));
    b->setIcon(bodyIcon(n));
    b->setIconSize(QSize(32, 24));
    // The outer lambda copies n, because the loop is long over when a click comes. The inner one
    // runs at once and can take it by reference.
    connect(b, &QPushButton::clicked, this, [this, n] { guarded([&] { logic_.bodyTypeClick(n); }); });
    bodies->addWidget(b);
  }
  right->addLayout(bodies);
  auto* leadType = new QGroupBox("Lead Type");
  auto* leadRow = new QHBoxLayout(leadType);
  DBComboBox3 = new DbComboBox;
  DBComboBox3->setDataSource(pkg);
  DBComboBox3->setDataField("LEAD_TYPE");
  DBComboBox3->setItems({"G", "J", "F", "S", "I"});
  connect(DBComboBox3, &DbComboBox::changed, this, [this] {
    // Passes on the text shown in the box rather than the value of the field.
    guarded([this] { logic_.DBComboBox3Change(DBComboBox3->currentText().toStdString()); });
  });
  leadRow->addWidget(DBComboBox3);
  Image2 = new RasterView(logic_.preview.image2(), this);
  leadRow->addWidget(Image2);
  right->addWidget(leadType);
  right->addStretch();

  // Set once the widgets exist and before create(), because showState() touches nearly all of them
  // and may be called from there on.
  logic_.repaint = [this] { showState(); };
  logic_.create();
  PageControl1->setCurrentIndex(0);
  // The window takes its final size first, as the centring below is worked out from its width and
  // height.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
  }
}

TForm1::~TForm1() {
  // Cuts the callback before the teardown, so that logic_ cannot call showState() on a window that
  // is being destroyed.
  logic_.repaint = nullptr;
  // The lead window belongs to the program, not to this window.
  if (lead_ && lead_->parentWidget() == this) lead_->setParent(nullptr, lead_->windowFlags());
}

// Gives Image1's rectangle in the form's coordinates, which the markers use too, being children of
// the form. The order is left, top, bottom, right: a view of 200 x 100 at (20, 40) gives 20, 40,
// 140, 220. The values follow the layout, so callers ask again and do not keep an old result.
ImageBounds TForm1::image1Bounds() const {
  const QPoint at = Image1->mapTo(this, QPoint(0, 0));
  return {at.x(), at.y(), at.y() + Image1->height(), at.x() + Image1->width()};
}

// Null for a number without a shape, which syncMarkers() takes as the sign to make one.
GlueDotShape* TForm1::marker(int number) const {
  auto it = shapes_.find(number);
  return it == shapes_.end() ? nullptr : it->second;
}

// The caption must match exactly; null when no menu command has it.
QAction* TForm1::action(const QString& caption) const {
  for (QAction* a : actions_)
    if (a->text() == caption) return a;
  return nullptr;
}

QPushButton* TForm1::button(const QString& caption) const {
  for (QPushButton* b : buttons_)
    if (b->text() == caption) return b;
  return nullptr;
}

// activated() is called here as well as from changeEvent(), because a window can be shown without
// becoming the active one. It may therefore run twice for one opening.
void TForm1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([this] {
    logic_.show();
    activated();
  });
}

// The logic is told first. Its failure is reported by guarded(), and the hiding goes on all the
// same.
void TForm1::hideEvent(QHideEvent* e) {
  guarded([this] { logic_.hide(); });
  QDialog::hideEvent(e);
}

void TForm1::formClose() {
  logic_.close();
}

// ActivationChange comes both on gaining and on losing activation; only gaining it matters here.
void TForm1::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) guarded([this] { activated(); });
}

// Runs on showing and on each return to the window, so it must bear repetition. The nozzle box is
// filled only while it or the list is empty: a list that was empty the first time is tried again,
// while a filled box keeps its items. Both branches pass the current bounds of Image1, which the
// layout may have changed since the last time.
void TForm1::activated() {
  if (DBComboBox_noz_number->count() == 0 || logic_.nozzleList.empty()) {
    logic_.activate(image1Bounds());
    QStringList ids;
    for (const std::string& id : logic_.nozzleList) ids << QString::fromStdString(id);
    DBComboBox_noz_number->setItems(ids);
  } else {
    logic_.activate(image1Bounds());
  }
  // The tab is hidden and not removed, so the page indexes stay the same.
  PageControl1->setTabVisible(PackageEditor::kGluePage, logic_.gluePageVisible);
  // Renewed before showState(), which copies it into the read-only edit.
  logic_.txt_package_type = logic_.currentPackage();
  showState();
}

// Copies one way, from logic_ to the widgets. As it is also the repaint callback, it must not call
// anything in logic_ that asks for a repaint, or the two would call each other without end.
void TForm1::showState() {
  setWindowTitle(QString::fromStdString(logic_.caption));
  for (QLabel* l : unitLabels) l->setText(QString::fromStdString(logic_.unitLabel));
  txt_package_type->setText(QString::fromStdString(logic_.txt_package_type));
  SpeedButton2->setVisible(logic_.speedButton2Shown);
  SpeedButton2->setEnabled(logic_.speedButton2Shown);
  syncMarkers();
  Image1->update();
  Image2->update();
}

// The markers follow the editor's list; one removed during its own mouse event is freed after
// the event has been handled.
void TForm1::syncMarkers() {
  // Shapes still wanted move over from shapes_ to kept, and missing ones are made. What is left in
  // shapes_ has no marker any more: with shapes 1, 2, 3 and markers 1 and 3, shape 2 remains and
  // is removed.
  std::map<int, GlueDotShape*> kept;
  for (const GlueMarker& m : logic_.glue.markers) {
    GlueDotShape* shape = marker(m.number);
    if (!shape) {
      shape = new GlueDotShape(m.number, this);
      connect(shape, &GlueDotShape::pressed, this, &TForm1::shapePressed);
      connect(shape, &GlueDotShape::moved, this, &TForm1::shapeMoved);
      connect(shape, &GlueDotShape::released, this, &TForm1::shapeReleased);
    }
    shape->move(m.left, m.top);
    shape->show();
    // Image1 is a child of the same form, so the marker has to be brought in front of it to be
    // seen and clicked.
    shape->raise();
    kept[m.number] = shape;
    shapes_.erase(m.number);
  }
  for (auto& [number, shape] : shapes_) {
    // Hidden at once, because deleteLater() frees the shape only when control is back in the event
    // loop.
    shape->hide();
    shape->deleteLater();
  }
  shapes_ = std::move(kept);
}

// The tab widget has already switched when this is called, so a refusal by PageControl1Changing()
// has to be undone by going back to shownPage_. Signals are blocked meanwhile, so that the way
// back is not taken for another change. shownPage_ moves on only after the change has been
// accepted.
void TForm1::pageChanged(int index) {
  if (index == shownPage_) return;
  if (!logic_.PageControl1Changing()) {
    const QSignalBlocker quiet(PageControl1);
    PageControl1->setCurrentIndex(shownPage_);
    return;
  }
  shownPage_ = index;
  // Renewed before PageControl1Change(), which may place the markers by these bounds.
  logic_.imageBounds = image1Bounds();
  logic_.PageControl1Change(index == 1 ? PackageEditor::kGluePage : PackageEditor::kHeadPage);
}

// The result of exec() is not needed: the dialog searches main.Table1 itself, so the row it stops
// on is the current package.
void TForm1::lookUpPackage() {
  LookUpDialog data;
  data.lookupTable = &logic_.main.Table1;
  TLukUp1 look(data, Image1);
  look.grid()->setDataSource(&logic_.main.DataSource1);
  look.grid()->setColumns({GridColumn("PKG_TYPE", "Package Type")});
  // Measured after setColumns(), which creates the column. A column of 100 pixels gives a grid of
  // 140 and a dialog of 170, which leaves room for the scroll bar and the margins.
  const int column = look.grid()->columnWidth(0);
  look.grid()->setFixedWidth(column + 40);
  look.setFixedWidth(column + 70);
  look.exec();
}

// Notes where in the marker the press fell, for shapeMoved() to measure from, then snaps on the
// left button or deletes on the right. The marker is looked up by number each time, because the
// list in logic_ holds the position and the shape only follows it.
void TForm1::shapePressed(GlueDotShape* shape, Qt::MouseButton button, QPoint at) {
  guarded([&] {
    dragStart_ = at;
    GlueMarker* m = logic_.glue.marker(shape->number());
    if (!m) return;
    if (button == Qt::LeftButton) {
      snapMarker(*m, logic_.glue.dotCentreX, logic_.glue.dotCentreY);
      shape->move(m->left, m->top);
    } else if (button == Qt::RightButton) {
      // m points into the list that this call shortens, so it must not be used afterwards.
      logic_.glue.deleteMarker(shape->number(), logic_.currentPackage());
      syncMarkers();
    }
  });
}

// Called for each mouse move of a drag. Both points are within the marker: pressed at x = 4 and
// now at x = 7 means that the mouse is 3 pixels to the right of where the marker would have it.
// The shape must follow at once, or the next event would be measured from an outdated place.
void TForm1::shapeMoved(GlueDotShape* shape, QPoint at) {
  GlueMarker* m = logic_.glue.marker(shape->number());
  if (!m) return;
  dragMarker(*m, at.x(), at.y(), dragStart_.x(), dragStart_.y(), logic_.imageBounds);
  shape->move(m->left, m->top);
}

// Hands the end of the drag to the glue logic together with the package it belongs to. The shape
// is moved once more because releaseMarker() may change the position, and the grid is repainted to
// show the row's new values.
void TForm1::shapeReleased(GlueDotShape* shape) {
  guarded([&] {
    GlueMarker* m = logic_.glue.marker(shape->number());
    if (!m) return;
    logic_.glue.releaseMarker(*m, logic_.currentPackage(), logic_.imageBounds);
    shape->move(m->left, m->top);
    DBGrid1->viewport()->update();
  });
}

// --- Tfrm_lead -----------------------------------------------------------------------------

Tfrm_lead::Tfrm_lead(QWidget* parent) : Form(parent) {
  setObjectName("frm_lead");
  setWindowTitle("Package Lead Definition Table (Regular Spacing)");
  setMinimumWidth(790);  // both grids' columns without scrolling
  auto* top = new QVBoxLayout(this);
  // Built without a data source. This grid and leadNavigator get theirs in activated() and lose
  // them in deactivated(); the other grid and navigators are bound in attach().
  DBGrid1 = new DbGrid;
  DBGrid1->setColumns({GridColumn("ROW", "Row"), GridColumn("LEAD_PITCH", "Lead Pitch"),
                       GridColumn("LEADLENGTH", "Lead Length"),
                       GridColumn("LEADWIDTH", "Lead Width"), GridColumn("REAL_NBR", "Real Number"),
                       GridColumn("DUMMY_NBR", "Dummy Leads")});
  top->addWidget(DBGrid1);
  leadNavigator = new DbNavigator;
  leadNavigator->setObjectName("leadNavigator");
  leadNavigator->setVisibleButtons(
      {NavButton::Insert, NavButton::Delete, NavButton::Post, NavButton::Cancel});
  leadNavigator->setHint(NavButton::Insert, "Add Lead Row");
  leadNavigator->setHint(NavButton::Delete, "Delete Lead Row");
  auto* leadRow = new QHBoxLayout;
  leadRow->addWidget(leadNavigator);
  leadRow->addStretch();
  top->addLayout(leadRow);
  auto* row = new QHBoxLayout;
  DBNavigator1 = new DbNavigator;
  DBNavigator1->setVisibleButtons({NavButton::First, NavButton::Prior, NavButton::Next,
                                   NavButton::Last, NavButton::Insert, NavButton::Edit,
                                   NavButton::Post});
  DBNavigator1->setHint(NavButton::First, "First Component");
  DBNavigator1->setHint(NavButton::Prior, "Prior Component");
  DBNavigator1->setHint(NavButton::Next, "Next Component");
  DBNavigator1->setHint(NavButton::Last, "Last Component");
  DBNavigator1->setHint(NavButton::Insert, "Add New Component");
  connect(DBNavigator1, &DbNavigator::clicked, this, [this] {
    // logic_ is null until attach() has been called, so the handlers of this window check it
    // first.
    if (!logic_) return;
    logic_->DBNavigator1Click();
    // Read again after each click, because the navigator may have moved to another component.
    setWindowTitle(QString::fromStdString(logic_->caption));
  });
  row->addWidget(DBNavigator1);
  Button1 = new QPushButton("Duplicate First Row");
  connect(Button1, &QPushButton::clicked, this, [this] {
    if (logic_) guarded([this] { logic_->Button1Click(); });
  });
  row->addWidget(Button1);
  auto* ok = new QPushButton("OK");
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
  row->addWidget(ok);
  top->addLayout(row);

  auto* vision = new QGroupBox("Component Vision Parameters");
  auto* visionLayout = new QVBoxLayout(vision);
  visionLayout->addWidget(new QLabel("Units in Pixels"));
  DBGrid2 = new DbGrid;
  DBGrid2->setColumns({GridColumn("OBJ_REF", "Type"), GridColumn("POL", "Polarity"),
                       GridColumn("THRESHOLD", "Threshold"), GridColumn("AREA", "Min Area"),
                       GridColumn("XC"), GridColumn("YC"), GridColumn("XL"), GridColumn("YL")});
  visionLayout->addWidget(DBGrid2);
  auto* visionRow = new QHBoxLayout;
  auto* nav2 = new DbNavigator;
  // No member keeps this navigator; attach() finds it by this name, so the two must agree.
  nav2->setObjectName("DBNavigator2");
  nav2->setVisibleButtons({NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last,
                           NavButton::Insert, NavButton::Delete, NavButton::Post});
  visionRow->addWidget(nav2);
  auto* mode = new QGroupBox;
  auto* modeLayout = new QVBoxLayout(mode);
  selectedType = new QRadioButton("Show Only Selected Type");
  allTypes = new QRadioButton("Show All Types");
  // The state that deactivated() returns to. It is set before the connection below, so it does not
  // reach the handler.
  selectedType->setChecked(true);
  modeLayout->addWidget(selectedType);
  modeLayout->addWidget(allTypes);
  // Listening to one of the two buttons is enough: they exclude each other, so allTypes toggles
  // once with either choice.
  connect(allTypes, &QRadioButton::toggled, this, [this](bool on) {
    if (logic_)
      guarded([&] {
        logic_->RadioGroup1Click(on ? LeadDefinition::kAllTypes : LeadDefinition::kSelectedType);
      });
  });
  visionRow->addWidget(mode);
  BitBtn1 = new QPushButton("Vision Processor ");
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    if (logic_) guarded([this] { logic_->BitBtn1Click(); });
  });
  visionRow->addWidget(BitBtn1);
  visionLayout->addLayout(visionRow);
  top->addWidget(vision);
  resize(640, 480);
}

// Must come before the window is of use. It keeps a pointer to the editor, which therefore has to
// live as long as the window works with it. The package navigator and the vision grid are bound
// for good, but main.DataSource2 is left to activated().
void Tfrm_lead::attach(PackageEditor& editor) {
  editor_ = &editor;
  logic_ = std::make_unique<LeadDefinition>(editor);
  DBNavigator1->setDataSource(&editor.main.DataSource1);
  DBGrid2->setDataSource(&editor.DataSource1);
  if (auto* nav2 = findChild<DbNavigator*>("DBNavigator2")) nav2->setDataSource(&editor.DataSource1);
}

// When the window loses activation, the newly active one is followed up through its parents to see
// whether it belongs here. If no window of the program is active, as after a switch to another
// application, there is nothing to follow and the window is deactivated.
void Tfrm_lead::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() != QEvent::ActivationChange) return;
  if (isActiveWindow()) {
    activated();
    return;
  }
  // A box of this window's own (the lead navigator's delete question) does not leave it: the
  // grid and the navigator stay bound for the answer.
  for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
    if (w == this) return;
  if (active_) deactivated();
}

// Losing activation and hiding can both occur on closing; active_ lets only the first of them run
// deactivated().
void Tfrm_lead::hideEvent(QHideEvent* e) {
  if (active_) deactivated();
  QDialog::hideEvent(e);
}

// active_ limits this to once per stay, since activation also returns after a box of this window
// closes, without deactivated() in between. The grid is bound after activate(), so it shows the
// leads only once the logic has prepared them. The check of logic_ covers editor_ too, as attach()
// sets both.
void Tfrm_lead::activated() {
  if (!logic_ || active_) return;
  active_ = true;
  guarded([this] { logic_->activate(); });
  DBGrid1->setDataSource(&editor_->main.DataSource2);
  leadNavigator->setDataSource(&editor_->main.DataSource2);
  setWindowTitle(QString::fromStdString(logic_->caption));
}

// Goes the opposite way to activated(): grid and navigator are unbound first, so they do not
// follow what deactivate() does to the table.
void Tfrm_lead::deactivated() {
  active_ = false;
  DBGrid1->setDataSource(nullptr);
  leadNavigator->setDataSource(nullptr);
  guarded([this] { logic_->deactivate(); });
  // Checking selectedType switches allTypes off, whose signal would call RadioGroup1Click() on
  // logic that has just been deactivated.
  const QSignalBlocker quiet(allTypes);
  selectedType->setChecked(true);
}

// --- Tfrm_inventory ------------------------------------------------------------------------

Tfrm_inventory::Tfrm_inventory(machine::MainTables& tables, platform::hw::UiServices& ui,
                               std::filesystem::path exchangeFolder, QWidget* parent)
    : Form(parent), logic_(tables, ui), tables_(tables), exchangeFolder_(exchangeFolder) {
  setObjectName("frm_inventory");
  setWindowTitle("Inventory Editor");
  auto* top = new QVBoxLayout(this);
  auto* menus = new QMenuBar;
  top->setMenuBar(menus);
  QMenu* file = menus->addMenu("File");
  const QString folder = QString::fromStdString(exchangeFolder.string());
  // Kept as a member and called only when the command runs, so a different way of choosing can be
  // put in its place. No value means that the user cancelled, and the command then does nothing.
  // folder is copied into the lambda, as it is a local of the constructor.
  chooseImport = [this, folder]() -> std::optional<std::filesystem::path> {
    const QString f = QFileDialog::getOpenFileName(this, {}, folder, "*.dbf");
    if (f.isEmpty()) return std::nullopt;
    return std::filesystem::path(f.toStdString());
  };
  chooseExport = [this, folder]() -> std::optional<std::filesystem::path> {
    const QString f = QFileDialog::getSaveFileName(this, {}, folder, "*.dbf");
    if (f.isEmpty()) return std::nullopt;
    return std::filesystem::path(f.toStdString());
  };
  auto command = [&](const QString& caption, std::function<void()> run) {
    QAction* a = file->addAction(caption);
    connect(a, &QAction::triggered, this, [run] { guarded(run); });
    actions_.push_back(a);
  };
  command("Import Inventory File", [this] {
    if (auto f = chooseImport()) logic_.importInventoryFile(*f);
  });
  command("Export Inventory File", [this] {
    if (auto f = chooseExport()) logic_.exportInventoryFile(*f);
  });

  DBGrid1 = new DbGrid;
  DBGrid1->setDataSource(&tables.DataSource5);
  DBGrid1->setColumns({GridColumn("SKU_NBR"), GridColumn("PKG_VALUE"),
                       GridColumn("PartType", "Package Type"), GridColumn("PLACE", "Place ?")});
  top->addWidget(DBGrid1);
  auto* row = new QHBoxLayout;
  auto* sort = new QGroupBox("Sort By");
  auto* sortLayout = new QHBoxLayout(sort);
  // The number passed to RadioGroup2Click(): 0 for Part Number, 1 for Part Type, 2 for None. It
  // follows the order of the captions, so reordering them changes what each one asks for.
  int index = 0;
  for (const char* caption : {"Part Number", "Part Type", "None"}) {
    auto* b = new QRadioButton(caption);
    // Checked before the signal is connected, so the default choice starts no sorting while the
    // window is being built.
    b->setChecked(index == 0);
    connect(b, &QRadioButton::toggled, this, [this, index](bool on) {
      // A change toggles two buttons, one off and one on; acting only on the one switched on sorts
      // once. index is copied by the outer lambda, because the loop goes on counting.
      if (on) guarded([&] { logic_.RadioGroup2Click(index); });
    });
    sortLayout->addWidget(b);
    ++index;
  }
  row->addWidget(sort);
  DBNavigator1 = new DbNavigator;
  DBNavigator1->setDataSource(&tables.DataSource5);
  DBNavigator1->setVisibleButtons({NavButton::First, NavButton::Prior, NavButton::Next,
                                   NavButton::Last, NavButton::Insert, NavButton::Delete,
                                   NavButton::Post});
  row->addWidget(DBNavigator1);
  top->addLayout(row);
  resize(560, 420);
}

QAction* Tfrm_inventory::action(const QString& caption) const {
  for (QAction* a : actions_)
    if (a->text() == caption) return a;
  return nullptr;
}

// Tied to being shown and not to gaining activation as in the other two windows, so a return from
// another window does not run activate() again.
void Tfrm_inventory::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([this] { logic_.activate(); });
}

}  // namespace setup
