#pragma once
// A grid over a data source: the table is the model (DataSetModel), the grid one view of its
// current row. Selecting a row in the grid moves the table (posting or cancelling a pending
// row by the table's rules), and moving the table moves the grid's current row. Columns carry
// titles, widths (0 hides), read-only flags, pick lists, an ellipsis button and title colours;
// a cell painter may draw cells itself or change their colours (a row drawn in red).

#include <QTableView>
#include <functional>
#include <vector>

#include "platform/widgets/data_set_model.h"

namespace platform::widgets {

class DbGrid;

// What a cell painter gets to know about the cell it draws.
struct GridCell {
  const DbGrid* grid = nullptr;
  int row = 0;
  int column = 0;
  uint32_t recno = 0;  // 0 for a new row
  QString field;
  QString text;
  bool current = false;  // the table's current row
  // The display text of any field of the same row.
  QString textOf(const QString& fieldName) const;
};

// Returns true when it drew the cell itself; otherwise the cell is drawn normally with the
// (possibly changed) option, e.g. option.palette.setColor(QPalette::Text, Qt::red).
using CellPainter =
    std::function<bool(QPainter* painter, QStyleOptionViewItem& option, const GridCell& cell)>;

class DbGrid : public QTableView {
  Q_OBJECT
 public:
  explicit DbGrid(QWidget* parent = nullptr);
  ~DbGrid() override;

  void setDataSource(platform::dataset::DataSource* source);
  platform::dataset::DataSource* dataSource() const { return model_->dataSource(); }
  void setColumns(std::vector<GridColumn> columns);
  const std::vector<GridColumn>& columns() const { return model_->columns(); }
  // Changes one column (found by field name) in place.
  void setColumnWidthFor(const QString& field, int width);
  void setReadOnly(bool on) { model_->setReadOnly(on); }
  void setMultiSelect(bool on);
  std::vector<platform::dataset::Bookmark> selectedBookmarks() const;
  void setCellPainter(CellPainter painter) {
    painter_ = std::move(painter);
    viewport()->update();
  }
  DataSetModel* dataModel() const { return model_; }
  QString fieldOfColumn(int column) const;

 signals:
  void cellDoubleClicked(int column, const QString& field);
  void ellipsisClicked(int column, const QString& field);

 private:
  friend class GridDelegate;
  void applyColumns();
  void followTable(int row);
  void rowSelected(const QModelIndex& current, const QModelIndex& previous);

  DataSetModel* model_;
  CellPainter painter_;
  bool following_ = false;  // the grid is being moved to the table's row
  bool moving_ = false;     // the table is being moved to the grid's row
  bool multiSelect_ = false;
};

}  // namespace platform::widgets
