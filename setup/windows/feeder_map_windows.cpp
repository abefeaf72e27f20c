/*
 * Shows the feeders as a map of coloured buttons and as a list, and turns clicks into calls on the
 * data objects behind them. The map's buttons are made once in the constructor; refresh() then
 * copies place, caption, colour and visibility from the data, so handlers change the data first
 * and refresh afterwards. The data also decides which window comes next, by returning an Opens
 * value for which the matching callback is run. On showing, both windows activate their data
 * before they refresh or measure themselves.
 */
#include "setup/windows/feeder_windows.h"
#include "setup/windows/feeder_window_widgets.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "machine/data/program_profile.h"
#include "platform/widgets/db_grid.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/window_placement.h"

namespace setup {

namespace {

using feeder_widgets::button;
using feeder_widgets::colourPanel;
using platform::widgets::guarded;

// A caption wider than its panel (the upright modules at the sides) goes one word to a line, in
// a font small enough for every line to fit: a cut caption ("lodule") names no feeder.
void fitCaption(QPushButton* b, const QString& caption) {
  constexpr int kFrame = 6;  // the button's own border and margin
  // Uses the button's present width, so the geometry has to be set before this is called.
  const int room = b->width() - kFrame;
  // Starts from the parent's font and not the button's own, which an earlier call may have shrunk;
  // otherwise the text could get smaller with each refresh and never grow back.
  QFont font = b->parentWidget()->font();
  QString text = caption;
  // A caption that fits stays on one line. One without a space cannot be split and can just be
  // shrunk.
  if (QFontMetrics(font).horizontalAdvance(text) > room) text.replace(' ', '\n');
  const auto widest = [&text](const QFont& f) {
    int widest = 0;
    for (const QString& line : text.split('\n'))
      widest = std::max(widest, QFontMetrics(f).horizontalAdvance(line));
    return widest;
  };
  while (widest(font) > room && font.pointSizeF() > 5) font.setPointSizeF(font.pointSizeF() - 0.5);
  // The shrinking stops once the size is 5 points or less: from 9 points that is at most eight
  // steps of a half, and a very long word may still be wider than the panel. A font sized in
  // pixels reports -1 points and so is not shrunk at all.
  b->setFont(font);
  b->setText(text);
}

}  // namespace

// --- TForm12 --------------------------------------------------------------------------------

TForm12::TForm12(FeederMap& data, std::function<void()> showFeederSetup,
                 std::function<void()> showTray, std::function<void()> showRetryOptions,
                 QWidget* parent)
    : Form(parent), data_(data) {
  setObjectName("Form12");
  setWindowTitle("Feeder System for Brisenta");
  auto* top = new QHBoxLayout(this);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setFixedSize(540, 500);
  GroupBox1->setStyleSheet("QGroupBox { background-color: black; }");
  top->addWidget(GroupBox1);
  // The board area, under the trays.
  Shape1 = new QFrame(GroupBox1);
  Shape1->setObjectName("Shape1");
  Shape1->setGeometry(120, 120, 260, 240);
  Shape1->setStyleSheet("QFrame { background-color: #303030; border: 1px solid gray; }");
  Shape1->lower();
  // The tag is the key by which refresh() finds the button again, so tags must differ. A panel has
  // to be in the data when the window is built, as refresh() creates no buttons.
  for (const MapPanel& p : data_.panels) {
    auto* b = new QPushButton(QString::fromStdString(p.caption), GroupBox1);
    b->setObjectName(QString("Panel%1").arg(p.tag));
    nodePanels[p.tag] = b;
    const int node = p.tag;
    // The callbacks are captured by value because the constructor's parameters are gone by the
    // time of a click.
    connect(b, &QPushButton::clicked, this, [this, node, showFeederSetup, showTray] {
      guarded([&] {
        // The data handles the click first and its answer selects the window; an empty callback
        // opens nothing. The refresh comes last, so it shows what the click changed, and it is
        // skipped when an earlier step throws.
        const FeederMap::Opens opens = data_.panelClicked(node);
        if (opens == FeederMap::Opens::FeederSetup && showFeederSetup) showFeederSetup();
        if (opens == FeederMap::Opens::Tray && showTray) showTray();
        refresh();
      });
    });
  }
  auto* side = new QVBoxLayout;
  BitBtn2 = button(this, "BitBtn2", "Add Feeder Manafold");
  BitBtn1 = button(this, "BitBtn1", "Add Vibratory Feeder");
  btn_add_qfp_v = button(this, "btn_add_qfp_v", "Add QFP Trays V");
  btn_add_qfp_h = button(this, "btn_add_qfp_h", "Add QFP Tray H");
  BitBtn5 = button(this, "BitBtn5", "Dispaly Result");
  btn_add_all_qfp = button(this, "btn_add_all_qfp", "Add All QFP Trays");
  BitBtn6 = button(this, "BitBtn6", "Delete Enable Off");
  BitBtn7 = button(this, "BitBtn7", "Edit Error Preferences");
  chkbox_tray_format = new QCheckBox("Low Density", this);
  chkbox_tray_format->setObjectName("chkbox_tray_format");
  // The choice of tray density is offered just where the program's profile has it.
  chkbox_tray_format->setVisible(machine::programProfile().trayDensityChoice);
  // The number paired with each button is the kind that addButton() receives, so the pairs must
  // stay in step with what that method expects.
  const std::pair<QPushButton*, int> adds[] = {
      {BitBtn2, 1}, {BitBtn1, 2}, {btn_add_qfp_v, 3}, {btn_add_qfp_h, 4}, {BitBtn5, 5}};
  for (const auto& [b, tag] : adds) {
    side->addWidget(b);
    // Copied into a plain variable because a name from a structured binding cannot be captured by
    // a lambda before C++20.
    const int kind = tag;
    connect(b, &QPushButton::clicked, this, [this, kind] {
      data_.addButton(kind);
      refresh();
    });
  }
  for (QWidget* w : {static_cast<QWidget*>(btn_add_all_qfp), static_cast<QWidget*>(BitBtn6),
                     static_cast<QWidget*>(BitBtn7), static_cast<QWidget*>(chkbox_tray_format)})
    side->addWidget(w);
  auto* pack = button(this, "PackFeederTable1", "Pack Feeder Table");
  side->addWidget(pack);
  top->addLayout(side);
  connect(btn_add_all_qfp, &QPushButton::clicked, this, [this] {
    data_.addAllQfpTrays();
    refresh();
  });
  connect(BitBtn6, &QPushButton::clicked, this, [this] {
    data_.deleteEnableClicked();
    // The caption is read back from the data after the click, so the button shows the state that
    // resulted.
    BitBtn6->setText(QString::fromStdString(data_.deleteCaption()));
  });
  connect(BitBtn7, &QPushButton::clicked, this, [showRetryOptions] {
    if (showRetryOptions) guarded([&] { showRetryOptions(); });
  });
  // Uses clicked and not toggled: the setChecked in showEvent then does not count as the
  // operator's choice and is not written back to the data.
  connect(chkbox_tray_format, &QCheckBox::clicked, this, [this](bool on) {
    guarded([&] { data_.densityClicked(on); });
    chkbox_tray_format->setText(QString::fromStdString(data_.densityCaption));
    refresh();
  });
  connect(pack, &QPushButton::clicked, this, [this] { guarded([&] { data_.packFeederTable(); }); });
}

void TForm12::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The tick and captions below are read from the data, so the activation has to come first. If it
  // fails, the error is reported and the window still shows what the data holds.
  guarded([&] { data_.activate(); });
  chkbox_tray_format->setChecked(data_.densityTicked);
  chkbox_tray_format->setText(QString::fromStdString(data_.densityCaption));
  refresh();
}

void TForm12::refresh() {
  for (const MapPanel& p : data_.panels) {
    QPushButton* b = nodePanels[p.tag];
    // A panel without a width keeps the place it had. The size must be set before fitCaption,
    // which measures the button.
    if (p.width > 0) b->setGeometry(p.left, p.top, p.width, p.height);
    fitCaption(b, QString::fromStdString(p.caption));
    // The colour is read as 0xRRGGBB with its top byte ignored, so 0x000080 gives navy.
    colourPanel(b, QColor(QRgb(p.colour)));
    b->setVisible(p.visible);
  }
  btn_add_qfp_v->setVisible(data_.addQfpVShown);
  btn_add_qfp_h->setVisible(data_.addQfpHShown);
  btn_add_all_qfp->setVisible(data_.addAllQfpShown);
}

// --- TFormsql -------------------------------------------------------------------------------

TFormsql::TFormsql(FeederList& data, std::function<void()> showFeederSetup,
                   std::function<void()> showTray, QWidget* parent)
    : Form(parent),
      data_(data),
      showFeederSetup_(std::move(showFeederSetup)),
      showTray_(std::move(showTray)) {
  setObjectName("Formsql");
  setWindowTitle("Feeder List ");
  auto* top = new QVBoxLayout(this);
  DBGrid1 = new platform::widgets::DbGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setDataSource(&data_.DataSource1);
  std::vector<platform::widgets::GridColumn> columns;
  // The data decides which columns exist and in which order; a field not named below keeps its own
  // name as the title.
  for (const std::string& f : data_.columns()) {
    const QString field = QString::fromStdString(f);
    QString title = field;
    bool ellipsis = false;
    if (f == "SKU_NBR") title = "Part Number";
    if (f == "Package") ellipsis = true;
    if (f == "COUNT") title = "Count";
    if (f == "STAT") title = "Enabled ?";
    // The comma joins both assignments into one statement, so the ellipsis belongs to this
    // condition too.
    if (f == "NODE") title = "Feeder Number", ellipsis = true;
    if (f == "SLOT") title = "Slot";
    if (f == "PP_X") title = "X";
    if (f == "PP_Y") title = "Y";
    if (f == "PP_Z") title = "Z";
    columns.emplace_back(field, title, -1,
                         f == "PP_Z" || (f == "STAT" && !machine::programProfile().feederListStatEditable),
                         QStringList{}, ellipsis);
  }
  DBGrid1->setColumns(columns);
  top->addWidget(DBGrid1);
  // Both ellipsis columns send the same signal. This handler answers for NODE, and the one from
  // setPackageEditor answers for Package.
  connect(DBGrid1, &platform::widgets::DbGrid::ellipsisClicked, this,
          [this](int, const QString& field) {
            if (field == "NODE") guarded([&] { feederNumberClicked(); });
          });
}

// Works on the row the list stands on: nodeButton() names the window to open, if any. The table is
// refreshed in either case, so changed values are read again.
void TFormsql::feederNumberClicked() {
  const FeederMap::Opens opens = data_.nodeButton();
  if (opens == FeederMap::Opens::FeederSetup && showFeederSetup_) showFeederSetup_();
  if (opens == FeederMap::Opens::Tray && showTray_) showTray_();
  data_.Table1.refresh();
}

void TFormsql::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Comes before the measuring below, which needs the columns as they are once the data is active.
  guarded([&] { data_.activate(); });
  // Wide enough for every column: a cut column hides the very count or switch looked for.
  int columns = 0;
  for (int c = 0; c < DBGrid1->horizontalHeader()->count(); ++c)
    if (!DBGrid1->isColumnHidden(c)) columns += DBGrid1->columnWidth(c);
  // The scroll bar's size hint is used because the bar itself may not be laid out yet.
  const int grid = columns + DBGrid1->verticalHeader()->width() + 2 * DBGrid1->frameWidth() +
                   DBGrid1->verticalScrollBar()->sizeHint().width();
  const QMargins m = layout()->contentsMargins();
  const int wanted = grid + m.left() + m.right();
  // The window is just ever widened here, so a greater width chosen by the operator stays.
  if (width() < wanted) {
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    // If 1400 pixels are wanted on a screen 1280 wide, the window becomes 1280; without a valid
    // screen the wanted width is used as it is.
    resize(screen.isValid() ? std::min(wanted, screen.width()) : wanted, height());
    // Grown to the right from where it was centred: pulled back if it runs off the screen.
    platform::widgets::keepOnScreen(*this);
  }
}

void TFormsql::formClose() {
  data_.close();
}

// Meant to be called once: each call adds a further connection, and the editor would then open
// once per call.
void TFormsql::setPackageEditor(std::function<void(const std::string& package)> show) {
  connect(DBGrid1, &platform::widgets::DbGrid::ellipsisClicked, this,
          [this, show](int, const QString& field) {
            if (field != "Package" || !show) return;
            guarded([&] {
              // The package comes from the current row, so the table must be open and hold at
              // least one row; otherwise the click does nothing.
              if (data_.Table1.active() && !data_.Table1.isEmpty())
                show(data_.Table1.fieldByName("Package").asString());
            });
          });
}

}  // namespace setup
