/*
 * Shows the data set model in a table view and keeps the view's current index and the table's
 * current row together. A move in the table arrives at followTable through tableRowChanged; a row
 * chosen in the view arrives at rowSelected, which moves the table. Two flags stop these from
 * chasing each other: following_ marks index changes that are not the operator's, and moving_
 * holds followTable off while rowSelected moves the table. After a model reset applyColumns lays
 * out the columns and then restores the current row. GridDelegate paints and edits the cells.
 */
#include "platform/widgets/db_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "platform/widgets/error_report.h"

namespace platform::widgets {

using platform::dataset::Bookmark;

QString GridCell::textOf(const QString& fieldName) const {
  return grid ? grid->dataModel()->cellText(row, fieldName) : QString();
}

namespace {

// The editor of a column with an ellipsis button: a line edit and the button beside it.
class EllipsisEditor : public QWidget {
 public:
  EllipsisEditor(QWidget* parent, std::function<void()> onClick) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit = new QLineEdit(this);
    auto* button = new QToolButton(this);
    button->setText(QStringLiteral("..."));
    row->addWidget(edit, 1);
    row->addWidget(button);
    // The view gives the focus to the editor widget as a whole; the proxy passes it on to the line
    // edit, so typing lands there.
    setFocusProxy(edit);
    QObject::connect(button, &QToolButton::clicked, this, [onClick] { onClick(); });
  }
  QLineEdit* edit;
};

}  // namespace

// Draws and edits the grid's cells. A painter set on the grid gets the first try at a cell, and
// whichever editor was opened hands plain text to the model's setData.
class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(DbGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    if (grid_->painter_) {
      GridCell cell;
      cell.grid = grid_;
      cell.row = index.row();
      cell.column = index.column();
      cell.recno = grid_->model_->recordAt(index.row());
      cell.field = grid_->fieldOfColumn(index.column());
      cell.text = index.data(Qt::DisplayRole).toString();
      cell.current = grid_->model_->isCurrentRow(index.row());
      // Stays false when the painter declines or throws, so the cell then gets the standard
      // drawing instead of staying empty.
      bool drawn = false;
      guarded([&] { drawn = grid_->painter_(painter, opt, cell); });
      if (drawn) return;
    }
    QStyledItemDelegate::paint(painter, opt, index);
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    const GridColumn& c = grid_->columns()[static_cast<size_t>(index.column())];
    // A pick list goes before an ellipsis: a column with both gets the combo box. It is editable,
    // so values outside the list can be entered too.
    if (!c.pickList.isEmpty()) {
      auto* box = new QComboBox(parent);
      box->setEditable(true);
      box->addItems(c.pickList);
      return box;
    }
    if (c.ellipsis) {
      // Copied, since the button's handler outlives this call and c refers into the model's column
      // list, which may be replaced meanwhile.
      const int column = index.column();
      const QString field = c.field;
      DbGrid* grid = grid_;
      return new EllipsisEditor(
          parent, [grid, column, field] { emit grid->ellipsisClicked(column, field); });
    }
    return new QLineEdit(parent);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    // EllipsisEditor has no Q_OBJECT, so it is found by dynamic_cast, unlike the Qt editors. The
    // combo box gets its text directly, so a value missing from the pick list still shows.
    if (auto* box = qobject_cast<QComboBox*>(editor))
      box->setEditText(text);
    else if (auto* e = dynamic_cast<EllipsisEditor*>(editor))
      e->edit->setText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    QString text;
    if (auto* box = qobject_cast<QComboBox*>(editor))
      text = box->currentText();
    else if (auto* e = dynamic_cast<EllipsisEditor*>(editor))
      text = e->edit->text();
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
      text = line->text();
    model->setData(index, text, Qt::EditRole);
  }

 private:
  DbGrid* grid_;
};

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), model_(new DataSetModel(this)) {
  setModel(model_);
  setItemDelegate(new GridDelegate(this));
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::SelectedClicked);
  setSelectionMode(QAbstractItemView::SingleSelection);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  connect(model_, &DataSetModel::tableRowChanged, this, [this](int row) { followTable(row); });
  // While the model resets, the view's own current-index changes are no choice of the operator.
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { following_ = true; });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    following_ = false;
    applyColumns();
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& cur, const QModelIndex& prev) { rowSelected(cur, prev); });
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    emit cellDoubleClicked(index.column(), fieldOfColumn(index.column()));
  });
}

DbGrid::~DbGrid() {
  // The model's link must not call back into a half-destroyed view.
  model_->setDataSource(nullptr);
}

void DbGrid::setDataSource(platform::dataset::DataSource* source) {
  model_->setDataSource(source);
  applyColumns();
}

void DbGrid::setColumns(std::vector<GridColumn> columns) {
  model_->setColumns(std::move(columns));
  applyColumns();
}

// Changes a copy of the columns now shown and sets it as the column list, so columns derived from
// the visible fields become a fixed list. Each column of that field gets the width: 0 hides it, -1
// returns to the width taken from the field.
void DbGrid::setColumnWidthFor(const QString& field, int width) {
  std::vector<GridColumn> cols = model_->columns();
  for (GridColumn& c : cols)
    if (c.field.compare(field, Qt::CaseInsensitive) == 0) c.width = width;
  setColumns(std::move(cols));
}

QString DbGrid::fieldOfColumn(int column) const {
  const auto& cols = model_->columns();
  return column >= 0 && column < static_cast<int>(cols.size())
             ? cols[static_cast<size_t>(column)].field
             : QString();
}

void DbGrid::setMultiSelect(bool on) {
  multiSelect_ = on;
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

// Takes the rows selected across all columns, as multi-select's row selection gives them. The new
// row has record number 0 and is left out. The selection has no dependable order, so the result is
// sorted: records picked as 7, then 3 come back as 3, 7.
std::vector<Bookmark> DbGrid::selectedBookmarks() const {
  std::vector<Bookmark> out;
  for (const QModelIndex& i : selectionModel()->selectedRows())
    if (uint32_t r = model_->recordAt(i.row())) out.push_back(Bookmark{r});
  std::sort(out.begin(), out.end(), [](Bookmark a, Bookmark b) { return a.recno < b.recno; });
  return out;
}

void DbGrid::applyColumns() {
  const auto& cols = model_->columns();
  const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int c = 0; c < static_cast<int>(cols.size()); ++c) {
    const GridColumn& col = cols[static_cast<size_t>(c)];
    // Set for visible columns too, because hiding belongs to the position: a column hidden in the
    // former list would otherwise hide its successor.
    setColumnHidden(c, col.width == 0);
    if (col.width > 0) {
      setColumnWidth(c, col.width);
    } else if (col.width < 0) {
      const platform::dataset::Field* f = model_->fieldAt(c);
      const int chars =
          f ? std::max<int>(f->displayWidth(), static_cast<int>(f->displayLabel().size())) : 10;
      // Never narrower than its title: a one-letter field under "Enabled ?" would cut it.
      const QString title = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      const int titleWidth = horizontalHeader()->fontMetrics().horizontalAdvance(title) + 16;
      // With digits 8 pixels wide, 60 characters count as 40 and give 40 * 8 + 8 = 328. One
      // character gives 16, but a title 70 pixels wide needs 70 + 16 = 86, so 86 is used. A column
      // without a field counts as 10 characters.
      setColumnWidth(c, std::max(std::min(chars, 40) * charWidth + 8, titleWidth));
    }
  }
  followTable(model_->currentRow());
}

// Puts the view on the given model row and keeps the operator's column, passing over hidden ones
// to the right. Row -1, or no visible column from there on, clears the current index. If the view
// is already on the row, nothing moves or scrolls.
void DbGrid::followTable(int row) {
  if (moving_) return;
  following_ = true;
  const QModelIndex cur = currentIndex();
  int column = cur.isValid() ? cur.column() : 0;
  while (column < model_->columnCount() && isColumnHidden(column)) ++column;
  if (row < 0 || column >= model_->columnCount()) {
    selectionModel()->clearCurrentIndex();
  } else if (!cur.isValid() || cur.row() != row) {
    const QModelIndex target = model_->index(row, column);
    // With multi-select only the current index moves, so the rows already picked stay selected.
    selectionModel()->setCurrentIndex(
        target, multiSelect_ ? QItemSelectionModel::NoUpdate : QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
  }
  following_ = false;
}

// Moves the table to the row the operator chose. Steps within a row, index changes made while
// following_ is set and a row that is already the table's current one need no move.
void DbGrid::rowSelected(const QModelIndex& current, const QModelIndex& previous) {
  if (following_ || !current.isValid() || current.row() == previous.row()) return;
  platform::dataset::Table* t = model_->table();
  if (!t || model_->isCurrentRow(current.row())) return;
  // Read before the move: leaving a pending row can change the model's rows, and the same index
  // could then stand for another record.
  const uint32_t recno = model_->recordAt(current.row());
  moving_ = true;
  guarded([&] {
    if (recno)
      t->gotoBookmark(Bookmark{recno});
    else
      t->checkBrowseMode();  // the new row's place: leave a pending row by the usual rules
  });
  // Cleared before followTable, which would otherwise return at once and leave the view on the
  // chosen row even when the table stayed behind.
  moving_ = false;
  // Where the table really is now (a refused post keeps it on the old row).
  followTable(model_->currentRow());
}

}  // namespace platform::widgets
