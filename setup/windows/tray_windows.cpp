/*
 * Provides the tray window, TForm500, and the small dialog TForm18 for a tray's cell counts and
 * spacings. TForm500 shows the tray as a grid of pockets and hands its commands to TraySetup, then
 * redraws from what that returns, one pocket through drawCell or all of them through fillGrid. The
 * highlighted pocket is held as selCol_ and selRow_, counted from 1, and is passed to selectPocket
 * so that pocket commands act on the one the user sees. Grid rows and columns count from 0, so
 * each crossing between the two adds or subtracts 1.
 */
#include "setup/windows/feeder_windows.h"
#include "setup/windows/feeder_window_widgets.h"
#include "setup/windows/live_picture.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "machine/data/program_profile.h"
#include "machine/program/main_tables.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_radio_group.h"
#include "platform/widgets/error_report.h"
#include "setup/place/place_dialogs.h"

namespace setup {

namespace {

using feeder_widgets::button;
using feeder_widgets::dbEdit;
using platform::widgets::guarded;

// Draws the pockets, and over them the red square on the corner that the teach wants the
// camera on next.
class TeachMarkDelegate : public QStyledItemDelegate {
 public:
  // Keeps a reference, so the tray set-up must outlive the grid. The mark is asked for at each
  // paint, and moving it needs only a repaint.
  TeachMarkDelegate(const TraySetup& tray, QObject* parent)
      : QStyledItemDelegate(parent), tray_(tray) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const TraySetup::TeachMark mark = tray_.teachMark();
    // The mark counts from 1 and the index from 0: a mark at column 3, row 2 is drawn in the cell
    // with index column 2, row 1. A mark at column or row 0 matches no cell.
    if (mark.col != index.column() + 1 || mark.row != index.row() + 1) return;
    constexpr int kSide = 8;
    const QRect& r = option.rect;
    // QRect::right() is the last pixel inside, hence the + 1. A cell from 10 with width 20 has
    // right() 29, so the square starts at 22 and fills 22 to 29. The bottom edge is worked out
    // alike.
    const int x = mark.right ? r.right() + 1 - kSide : r.left();
    const int y = mark.top ? r.top() : r.bottom() + 1 - kSide;
    painter->fillRect(QRect(x, y, kSide, kSide), Qt::red);
  }

 private:
  const TraySetup& tray_;
};

}  // namespace

// --- TForm18 --------------------------------------------------------------------------------

TForm18::TForm18(platform::dataset::DataSource& repeats, QWidget* parent) : Form(parent) {
  setObjectName("Form18");
  setWindowTitle("Tray setup Configuration");
  auto* grid = new QGridLayout(this);
  const char* labels[] = {"Number of Cells in the Y direction",
                          "Number of Cells in the X direction", "Distance between Y Cell Centers",
                          "Distance between X Cells Centers"};
  // Goes with the labels by position: cells in Y are ROWS, cells in X are COLS.
  const char* fields[] = {"ROWS", "COLS", "ROW_SPACE", "COL_SPACE"};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(labels[i]), i, 0);
    edits[size_t(i)] = dbEdit(repeats, ("DBEdit" + std::to_string(i + 1)).c_str(), fields[i]);
    grid->addWidget(edits[size_t(i)], i, 1);
  }
  BitBtn1 = button(this, "BitBtn1", "OK");
  BitBtn2 = button(this, "BitBtn2", "Cancel");
  grid->addWidget(BitBtn1, 4, 0);
  grid->addWidget(BitBtn2, 4, 1);
  // All four edits run updateData before accept(), so it is done by the time exec() returns to the
  // quick set-up. Cancel closes without it.
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    for (auto* e : edits) e->updateData();
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// --- TForm500 -------------------------------------------------------------------------------

TForm500::TForm500(TraySetup& data, FeederSetup& feeders, FeederTestPick* checks,
                   const FeederPictures& pictures, QWidget* parent)
    : PickPointWindow(checks, parent), data_(data), feeders_(feeders), pictures_(pictures) {
  setObjectName("Form500");
  setWindowTitle("Tray");
  // Built once as a child of this window and shown again for each quick set-up.
  form18 = new TForm18(data_.repeatsSource, this);
  auto* top = new QHBoxLayout(this);
  QMenuBar* menu = addMenus(top, "Metric (millimeters)", AccessComponentEditor1);
  QMenu* options = menu->addMenu("Options");
  connect(options->addAction("Copy Part Number 1,1"), &QAction::triggered, this,
          [this] { batch(TrayBatch::CopyPartNumber); });
  connect(options->addAction("Copy Z Pick Point 1,1"), &QAction::triggered, this,
          [this] { batch(TrayBatch::CopyZ); });
  connect(options->addAction("Copy Orientation   1,1"), &QAction::triggered, this,
          [this] { batch(TrayBatch::CopyOrientation); });
  EmptyTray1 = options->addAction("Empty Tray");
  // The item exists on every machine; the profile only decides whether it is seen.
  EmptyTray1->setVisible(machine::programProfile().trayEmptyItem);
  connect(EmptyTray1, &QAction::triggered, this, [this] { batch(TrayBatch::Empty); });
  addNozzleMenu(menu);
  if (checks_) {
    // The set-up window follows the nozzle change too.
    auto previous = checks_->putAwayNozzleEnabled;
    // The callback already installed is kept by value and called first, so both windows follow the
    // change. It may be empty. The new one holds this window's pointer, so the window must still
    // exist whenever it is called.
    checks_->putAwayNozzleEnabled = [this, previous](bool on) {
      if (previous) previous(on);
      PutAwayNozzle1->setEnabled(on);
    };
  }

  auto* left = new QVBoxLayout;
  auto* fields = new QGridLayout;
  const char* labels[] = {"X Pick Point", "Y Pick Point", "Z Pick Point",
                          "Orientation",  "Count",        "Part Number"};
  // The three arrays go together by position, so a new field needs an entry in each and a higher
  // loop limit.
  const char* names[] = {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit6", "DBEdit8"};
  const char* columns[] = {"PP_X", "PP_Y", "PP_Z", "ORENTATION", "COUNT", "SKU_NBR"};
  for (int i = 0; i < 6; ++i) {
    fields->addWidget(new QLabel(labels[i]), i, 0);
    auto* e = dbEdit(feeders_.DataSource1, names[i], columns[i]);
    // The part number cannot be typed; it is chosen with the look-up button placed beside it.
    if (i == 5) e->setReadOnlyField(true);
    fields->addWidget(e, i, 1);
  }
  SpeedButton24 = button(this, "SpeedButton24", "...");
  SpeedButton24->setToolTip("Part Number Look-up");
  fields->addWidget(SpeedButton24, 5, 2);
  auto* stat = new platform::widgets::DbRadioGroup("Feeder Status");
  stat->setObjectName("DBRadioGroup1");
  stat->setDataSource(&feeders_.DataSource1);
  stat->setDataField("STAT");
  // The second list holds the values stored in STAT. They differ from the pocket codes that
  // drawCell reads, where 2, 1 and 0 select the good, bad and empty pictures.
  stat->setItems({"Good", "Empty", "Bad IC"}, {"0", "N", "B"});
  fields->addWidget(stat, 6, 0, 1, 3);
  auto* post = button(this, "DBNavigator1", "Post");
  post->setToolTip("Click to Save Darta.");
  fields->addWidget(post, 7, 0, 1, 3);
  left->addLayout(fields);
  BitBtn1 = button(this, "BitBtn1", "Quick Tray Setup");
  BitBtn11 = button(this, "BitBtn11", "Click to Start Tray Teach Procedure");
  BitBtn12 = button(this, "BitBtn12", "Reset Teach");
  // Hidden until a teach is under way; the teach handler shows it while the step is not 0.
  BitBtn12->hide();
  BitBtn3 = button(this, "BitBtn3", "Replace Tray");
  BitBtn8 = button(this, "BitBtn8", "Move To X,Y ");
  centreOnCamera = new QRadioButton("Camera");
  // Neither radio button has a handler, since the move command reads this one when it is clicked.
  centreOnCamera->setChecked(true);
  auto* centre = new QGroupBox("Center on:");
  auto* centreRow = new QHBoxLayout(centre);
  centreRow->addWidget(centreOnCamera);
  centreRow->addWidget(new QRadioButton("Head"));
  BitBtn4 = button(this, "BitBtn4", "Test Pick");
  BitBtn5 = button(this, "BitBtn5", "Register XY");
  BitBtn6 = button(this, "BitBtn6", "Register Z");
  btn_multipoint = button(this, "btn_multipoint", "Multi Point");
  BitBtn9 = button(this, "BitBtn9", "Put Back Part");
  BitBtn19 = button(this, "BitBtn19", "Live Video");
  BitBtn7 = button(this, "BitBtn7", "Move To Camera");
  BitBtn13 = button(this, "BitBtn13", "Jog");
  BitBtn13->setToolTip("Get Jog Panel");
  auto* buttons = new QGridLayout;
  int i = 0;
  // Fills two columns row by row: the sixth button, Test Pick, has i = 5 and lands in row 2,
  // column 1. The comma keeps the increment inside the loop, which has no braces.
  for (QWidget* w : {BitBtn1, BitBtn11, BitBtn12, BitBtn3, BitBtn8, BitBtn4, BitBtn5, BitBtn6,
                     btn_multipoint, BitBtn9, BitBtn19, BitBtn7, BitBtn13})
    buttons->addWidget(w, i / 2, i % 2), ++i;
  left->addLayout(buttons);
  left->addWidget(centre);
  livePicture = new LivePicture(this);
  left->addWidget(livePicture);
  left->addStretch();
  top->addLayout(left);
  StringGrid1 = new QTableWidget(this);
  StringGrid1->setObjectName("StringGrid1");
  // A double click toggles a pocket, so it must not open a cell editor.
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // setItemDelegate does not take ownership; the grid deletes the delegate because it is the
  // parent.
  StringGrid1->setItemDelegate(new TeachMarkDelegate(data_, StringGrid1));
  // The fixed row and column number the pockets.
  QFont small = StringGrid1->font();
  small.setPointSize(6);
  StringGrid1->horizontalHeader()->setFont(small);
  StringGrid1->verticalHeader()->setFont(small);
  // Qt's default minimum could hold cells larger than the sizes fillGrid computes for trays with
  // many pockets.
  StringGrid1->horizontalHeader()->setMinimumSectionSize(1);
  StringGrid1->verticalHeader()->setMinimumSectionSize(1);
  StringGrid1->horizontalHeader()->setFixedHeight(13);
  StringGrid1->verticalHeader()->setFixedWidth(11);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  top->addWidget(StringGrid1, 0, Qt::AlignTop);

  connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int col) {
    guarded([&] {
      const int oldCol = selCol_, oldRow = selRow_;
      // The selection moves before the old cell is drawn, so that cell comes out unselected.
      // selectPocket then runs before the new cell is drawn, because drawing the selected cell
      // also renews the caption. A click on grid row 0, column 2 selects pocket column 3, row 1.
      selCol_ = col + 1;
      selRow_ = row + 1;
      drawCell(oldCol, oldRow);
      data_.selectPocket(selCol_, selRow_);
      drawCell(selCol_, selRow_);
    });
  });
  // The first click of the pair has already sent cellClicked, which redrew the pocket left behind.
  // toggleSelectedPocket takes no position, so the pocket must be selected before it.
  connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
    guarded([&] {
      selCol_ = col + 1;
      selRow_ = row + 1;
      data_.selectPocket(selCol_, selRow_);
      data_.toggleSelectedPocket();
      drawCell(selCol_, selRow_);
    });
  });
  connect(post, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (feeders_.Table1.active()) feeders_.Table1.post();
    });
    if (trayEditEnabled) drawCell(selCol_, selRow_);
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    guarded([&] {
      // The table handed to the callback is not needed, as form18 is already bound to the repeats
      // source. A true result means a new layout, so the whole grid is rebuilt.
      if (data_.quickSetup(
              [this](platform::dataset::Table&) { return form18->exec() == QDialog::Accepted; }))
        fillGrid();
    });
  });
  // The teach button sends tag 1 and the reset button tag 0. teachClick is given the button's
  // present caption and returns the next one, so that text is part of the exchange and not just
  // decoration.
  auto teach = [this](int tag) {
    guarded([&] {
      std::string caption;
      data_.teachClick(tag, BitBtn11->text().toStdString(), caption);
      BitBtn11->setText(QString::fromStdString(caption));
      BitBtn12->setVisible(data_.teachStep() != 0);
      // Step 0 after the click means that no teach is running any more, so the pockets are read
      // afresh.
      if (data_.teachStep() == 0) fillGrid();
      StringGrid1->viewport()->update();  // the corner marked moves on
    });
  };
  connect(BitBtn11, &QPushButton::clicked, this, [teach] { teach(1); });
  connect(BitBtn12, &QPushButton::clicked, this, [teach] { teach(0); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { batch(TrayBatch::ReplaceTray); });
  connect(BitBtn8, &QPushButton::clicked, this,
          [this] { guarded([&] { data_.moveToPocket(centreOnCamera->isChecked()); }); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { guarded([&] { data_.registerXY(); }); });
  connect(BitBtn6, &QPushButton::clicked, this, [this] { guarded([&] { data_.registerZ(); }); });
  // Runs when a multi-point result comes back. The feeder slot and then the pocket are selected
  // again first, so that the point goes to the pocket highlighted here.
  connectHookedButtons(BitBtn13, BitBtn7, [this] {
    feeders_.reselectSlot();
    data_.selectPocket(selCol_, selRow_);
    data_.multiPointDone(multiPointX, multiPointY);
  });
  connect(BitBtn4, &QPushButton::clicked, this, [this] {
    if (!checks_) return;
    // The fiducial camera is live again however the pick ends.
    guarded([&] { checks_->testPick(data_.selectedPocketIndex()); });
    if (hooks.liveVideo) guarded(hooks.liveVideo);
  });
  connect(BitBtn9, &QPushButton::clicked, this, [this] {
    if (checks_) guarded([&] { checks_->dropThePart(); });
  });
  connect(SpeedButton24, &QPushButton::clicked, this, [this] {
    // The redraw stands outside the guarded call and also renews the component named in the
    // caption.
    guarded([&] { partLookUp(); });
    drawCell(selCol_, selRow_);
  });
}

// The shared unit flag changes first, so that the caption and the refreshed fields follow the new
// unit.
void TForm500::setUnits(bool inch) {
  machine::inchUnits = inch;
  showCaption();
  guarded([&] {
    if (feeders_.Table1.active()) feeders_.Table1.refresh();
  });
}

// Gives, for example, "TRAY3    Units in Inches", and adds the component and nozzle types only
// when there is a checks_ object to ask.
void TForm500::showCaption() {
  QString caption = "TRAY" + QString::number(currentNode) + "    " +
                    (machine::inchUnits ? "Units in Inches" : "Units in Milimeters");
  if (checks_) {
    const std::string package = checks_->associatedPackage(isVisible());
    caption += QString::fromStdString("     Component Type = " + package +
                                      "    Nozzle Type = " + packageNozzleText);
  }
  setWindowTitle(caption);
}

void TForm500::formClose() {
  if (hooks.closeJogPanel) hooks.closeJogPanel();
  data_.close();
}

// The tray data is activated before the grid is built from its row and column counts. The short
// title is a stand-by: drawing the selected pocket replaces it with the full caption, but it
// remains when fillGrid finds no valid layout.
void TForm500::activated() {
  enableHookedButtons();
  BitBtn7->setEnabled(checks_ != nullptr);
  data_.activate();
  setWindowTitle("TRAY" + QString::number(currentNode));
  selCol_ = selRow_ = 1;
  fillGrid();
}

void TForm500::fillGrid() {
  const TrayGridLayout layout = trayGridLayout(data_.rows(), data_.cols());
  // Without a valid layout the old cells stay as they are and no pocket is selected in the tray
  // set-up.
  if (!layout.valid) return;
  StringGrid1->setRowCount(data_.rows());
  StringGrid1->setColumnCount(data_.cols());
  for (int c = 0; c < data_.cols(); ++c) StringGrid1->setColumnWidth(c, layout.colWidth);
  for (int r = 0; r < data_.rows(); ++r) StringGrid1->setRowHeight(r, layout.rowHeight);
  StringGrid1->setFixedSize(layout.width, layout.height);
  // The highlighted pocket stays the one the pocket commands act on; one the tray lost is
  // replaced by the first.
  if (selCol_ > data_.cols() || selRow_ > data_.rows()) selCol_ = selRow_ = 1;
  // Selected before the cells are drawn, since drawing the highlighted one builds the caption from
  // the current pocket.
  data_.selectPocket(selCol_, selRow_);
  for (int c = 1; c <= data_.cols(); ++c)
    for (int r = 1; r <= data_.rows(); ++r) drawCell(c, r);
}

void TForm500::drawCell(int col, int row) {
  // A position outside the tray is ignored, so callers may pass a former selection without testing
  // it first.
  if (col < 1 || row < 1 || col > data_.cols() || row > data_.rows()) return;
  const std::string text = data_.pocketCell(col, row);
  const bool selected = col == selCol_ && row == selRow_;
  // The pocket in view names its component in the caption.
  if (selected) guarded([&] { showCaption(); });
  // Any other text leaves this null, and the cell then shows the text itself. The same happens
  // when a picture failed to load.
  const QPixmap* p = nullptr;
  if (text == "2") p = selected ? &pictures_.goodSelected : &pictures_.good;
  if (text == "1") p = selected ? &pictures_.badSelected : &pictures_.bad;
  if (text == "0") p = selected ? &pictures_.emptySelected : &pictures_.empty;
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  if (p && !p->isNull()) {
    // The picture tells the state; the cell's text stays for whoever reads the grid.
    item->setData(Qt::DecorationRole, *p);
    item->setForeground(Qt::transparent);
  }
  // The grid takes ownership of the item and deletes the one it replaces.
  StringGrid1->setItem(row - 1, col - 1, item);
}

// The grid is rebuilt after the guarded call, since a batch can change many pockets at once.
void TForm500::batch(TrayBatch kind) {
  guarded([&] { data_.batchEdit(kind); });
  fillGrid();
}

// Call once: each further call adds another pair of connections, and one click would then open the
// editor repeatedly.
void TForm500::setPackageEditor(std::function<void()> show) {
  // The action's parent must be the menu that holds it, otherwise the cast gives null and there is
  // nothing to connect to.
  auto* function = qobject_cast<QMenu*>(AccessComponentEditor1->parent());
  AccessComponentEditor1->setEnabled(trayEditEnabled);
  // Whether editing is allowed can change while the window is open, so the item is brought up to
  // date each time the menu opens, and the flag is tested again on the click.
  connect(function, &QMenu::aboutToShow, this,
          [this] { AccessComponentEditor1->setEnabled(trayEditEnabled); });
  connect(AccessComponentEditor1, &QAction::triggered, this, [this, show] {
    if (!trayEditEnabled || !show) return;
    guarded([&] {
      // The table is refreshed and the pocket redrawn only after the editor returns, so that its
      // changes show here.
      show();
      if (feeders_.Table1.active()) feeders_.Table1.refresh();
      drawCell(selCol_, selRow_);
    });
  });
}

}  // namespace setup
