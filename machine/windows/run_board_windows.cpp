/*
 * Provides the windows that accompany a run and routes the run's requests to them. The operator
 * object uses a window or callback when the program has set one and otherwise falls back to plain
 * boxes, so a run can ask before the windows exist. The not-placed list and the timing steps go
 * into read-only grids that are refilled whole from the data handed in or logged. The fiducial
 * dialog starts its live video on each show and answers through accept or reject, while the timing
 * window reloads its grid and rewrites its file whenever it is shown.
 */
#include "machine/windows/run_board_windows.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "machine/run/step_log.h"
#include "machine/windows/jog_window.h"
#include "platform/widgets/error_report.h"

namespace machine {

namespace {

// Builds a read-only grid owned by its parent. The loop runs over the headers and indexes widths
// with the same number, so widths needs at least as many entries as headers.
QTableWidget* makeGrid(QWidget* parent, const std::vector<const char*>& headers,
                       const std::vector<int>& widths, int rows) {
  auto* grid = new QTableWidget(rows, int(headers.size()), parent);
  grid->setObjectName("StringGrid1");
  grid->verticalHeader()->hide();
  // Dragging a header changes just the visual order. item() and setItem() keep using logical
  // numbers, so column 3 is still the part number after a move.
  grid->horizontalHeader()->setSectionsMovable(true);
  grid->verticalHeader()->setSectionsMovable(true);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (size_t c = 0; c < headers.size(); ++c) {
    grid->setHorizontalHeaderItem(int(c), new QTableWidgetItem(headers[c]));
    grid->setColumnWidth(int(c), widths[c]);
  }
  return grid;
}

}  // namespace

// --- not-placed list -----------------------------------------------------------------------

TForm14::TForm14(QWidget* parent) : Form(parent) {
  setObjectName("Form14");
  setWindowTitle(kNotPlacedCaption);
  auto* column = new QVBoxLayout(this);
  StringGrid1 = makeGrid(this, {NotPlacedList::kHeaders.begin(), NotPlacedList::kHeaders.end()},
                         {NotPlacedList::kColumnWidths.begin(), NotPlacedList::kColumnWidths.end()},
                         1);
  // A header wider than its column would be cut off.
  for (int c = 0; c < StringGrid1->columnCount(); ++c) {
    const int hint = StringGrid1->horizontalHeader()->sectionSizeHint(c);
    if (StringGrid1->columnWidth(c) < hint) StringGrid1->setColumnWidth(c, hint);
  }
  column->addWidget(StringGrid1);
  // The callback is looked up at the moment of the double click, so it may be set after
  // construction. Blank rows have no item and are ignored, as is a row with an empty part number.
  connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    const QTableWidgetItem* part = StringGrid1->item(row, 3);  // "Part#"
    if (part && !part->text().isEmpty() && openPartFeeders) {
      openPartFeeders(part->text().toStdString());
    }
  });
  resize(840, 300);
}

void TForm14::fill(const NotPlacedList& list) {
  // Shrinking the count drops surplus rows with their items, and an empty list leaves no rows. In
  // the rows that stay, setItem takes ownership of the new item and deletes the one it replaces.
  StringGrid1->setRowCount(int(list.rows.size()));
  for (size_t r = 0; r < list.rows.size(); ++r) {
    for (size_t c = 0; c < list.rows[r].size(); ++c) {
      StringGrid1->setItem(int(r), int(c),
                           new QTableWidgetItem(QString::fromStdString(list.rows[r][c])));
    }
  }
  // A status wrapped into its cell reads as two; the column takes the longest text whole.
  const QFontMetrics metrics(StringGrid1->font());
  // Columns grow here but do not shrink, so a width the user has enlarged survives a refill. If
  // the longest text measures 100 pixels, need is 112: a column of 90 widens to 112, one of 150
  // stays.
  for (int c = 0; c < StringGrid1->columnCount(); ++c) {
    int need = 0;
    for (int r = 0; r < StringGrid1->rowCount(); ++r)
      if (const QTableWidgetItem* item = StringGrid1->item(r, c))
        need = std::max(need, metrics.horizontalAdvance(item->text()) + 12);
    if (StringGrid1->columnWidth(c) < need) StringGrid1->setColumnWidth(c, need);
  }
}

void TForm14::changeEvent(QEvent* e) {
  // Both tests matter: switching to another window while the list is still on screen keeps its
  // rows, and they are cleared when activation changes with the window hidden. What remains is one
  // blank row, as after construction; setItem with null deletes the old item.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && !isVisible()) {
    StringGrid1->setRowCount(1);
    for (int c = 0; c < StringGrid1->columnCount(); ++c) StringGrid1->setItem(0, c, nullptr);
  }
  QDialog::changeEvent(e);
}

// --- manual fiducial -----------------------------------------------------------------------

TForm310::TForm310(std::function<void()> showJog, std::function<void()> closeJog,
                   std::function<void()> liveVideo, QWidget* parent)
    : Form(parent), closeJog_(std::move(closeJog)), liveVideo_(std::move(liveVideo)) {
  setObjectName("Form310");
  setWindowTitle(kManualFiducialCaption);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(kManualFiducialCaption, this));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setPlainText(
      "Move X, Y by using the jog panel to \nalign the camera cursor to the desired \n"
      "alignment point, then press OK to \nconfirm. \n\nIf you want abort the \n"
      "assembly, press CANCEL.");
  column->addWidget(Memo1);
  auto* row = new QHBoxLayout;
  BitBtn2 = new QPushButton(this);
  BitBtn2->setToolTip("Jog Panel");
  BitBtn2->setIcon(jogPicture());
  BitBtn2->setIconSize(QSize(24, 24));
  BitBtn1 = new QPushButton("OK", this);
  BitBtn3 = new QPushButton("Cancel", this);
  for (QPushButton* b : {BitBtn2, BitBtn1, BitBtn3}) {
    // With auto-default off, no button becomes the dialog's default, so Enter does not choose OK
    // or Cancel for the operator.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  column->addLayout(row);
  // showJog is captured by copy because the click comes long after the constructor's parameter is
  // gone. The other two callbacks are members since later methods call them.
  connect(BitBtn2, &QPushButton::clicked, this, [showJog] {
    if (showJog) showJog();
  });
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm310::showEvent(QShowEvent* e) {
  // Done on show and not in the constructor, because the same dialog object is run again for later
  // alignments and needs live video each time.
  platform::widgets::guarded([this] {
    if (liveVideo_) liveVideo_();
  });
  QDialog::showEvent(e);
}

void TForm310::formClose() {
  // The jog window is opened without waiting, so it could still be up when this dialog closes.
  if (closeJog_) closeJog_();
}

// --- timing --------------------------------------------------------------------------------

Tfrm_timing::Tfrm_timing(std::string folder, QWidget* parent)
    : Form(parent), folder_(std::move(folder)) {
  setObjectName("frm_timing");
  setWindowTitle("Timing ");
  auto* column = new QVBoxLayout(this);
  StringGrid1 = makeGrid(this, {"Steps", "Time", "Interval"}, {305, 64, 64}, 500);
  column->addWidget(StringGrid1);
  Button1 = new QPushButton("Done", this);
  column->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  resize(480, 500);
}

void Tfrm_timing::FormActivate() {
  // Clears the whole grid first, since a shorter log would leave old steps below it: 120 entries
  // after 300 would keep rows 120 to 299 from the last time.
  for (int r = 0; r < StringGrid1->rowCount(); ++r) {
    for (int c = 0; c < 3; ++c) StringGrid1->setItem(r, c, nullptr);
  }
  const auto rows = timingRows(stepLog);
  // The grid has its 500 rows; the file holds every entry.
  for (size_t k = 0; k < rows.size() && int(k) < StringGrid1->rowCount(); ++k) {
    StringGrid1->setItem(int(k), 0, new QTableWidgetItem(QString::fromStdString(rows[k].step)));
    StringGrid1->setItem(int(k), 1, new QTableWidgetItem(QString::fromStdString(rows[k].time)));
    StringGrid1->setItem(int(k), 2,
                         new QTableWidgetItem(QString::fromStdString(rows[k].interval)));
  }
  // Written after the grid is filled, so an error thrown here still leaves the steps on screen. It
  // takes the log itself, not the rows cut to the grid's size.
  writeTimingFile(folder_, stepLog);
}

void Tfrm_timing::showEvent(QShowEvent* e) {
  platform::widgets::guarded([this] { FormActivate(); });
  QDialog::showEvent(e);
}

// --- the run's operator --------------------------------------------------------------------

bool QtRunOperator::manualFiducial() {
  // exec() blocks until the operator answers. Just OK gives true; any other result, such as
  // Cancel, gives false.
  return manual ? manual->exec() == QDialog::Accepted : boxes_.manualFiducial();
}

void QtRunOperator::loadBoard(LoadBoardWait& wait) {
  if (showLoadBoard) {
    showLoadBoard(wait);
  } else {
    boxes_.loadBoard(wait);
  }
}

void QtRunOperator::showNotPlacedList(const NotPlacedList& list, bool modal) {
  if (!notPlaced) {
    boxes_.showNotPlacedList(list, modal);
    return;
  }
  // Filled before the modal choice, so the window holds the current list on both paths.
  notPlaced->fill(list);
  if (modal) {
    // The modal case goes through the UI services by dialog name, with the list also passed as
    // text, and does not touch the window's modality.
    ui_.modalDialog(kNotPlacedDialog, notPlacedText(list));
    return;
  }
  // Opened from a modal window (the run window), a plain window would get no input until that
  // one closed: the list then takes the input itself, still without waiting.
  const QWidget* blocking = QApplication::activeModalWidget();
  const Qt::WindowModality wanted =
      blocking && blocking != notPlaced ? Qt::ApplicationModal : Qt::NonModal;
  // Qt ignores a change of modality on a visible window until it is hidden and shown again, hence
  // the hide() first. When the modality already fits, the window stays up without flicker.
  if (notPlaced->windowModality() != wanted) {
    notPlaced->hide();
    notPlaced->setWindowModality(wanted);
  }
  notPlaced->show();
  notPlaced->raise();
  notPlaced->activateWindow();
}

void QtRunOperator::notPlacedListChanged(const NotPlacedList& list) {
  // A hidden list can skip the update, because showNotPlacedList fills the window again before
  // showing it.
  if (notPlaced && notPlaced->isVisible()) notPlaced->fill(list);
}

}  // namespace machine
