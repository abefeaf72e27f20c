#pragma once
// The rows of a data source as a Qt table model: the model behind DbGrid.
//
// The current row is read live from the table's fields (so a row being edited shows what was
// typed). Of the other rows only the record numbers are taken at every change of the table's
// rows, through the table's row walk; a row's display texts are read when a view first asks for
// them (a grid asks only for the rows it shows) and kept until the rows change, so a table of
// many thousand rows costs no more than a screenful. A new row being inserted shows as an extra
// last row; the rows above it are read ahead, as no other row can be read while it is pending.
// Writing a cell puts the table in edit state and stores the text through the field's
// set-text handler; the post follows when the table leaves the row.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/table.h"

namespace platform::widgets {

struct GridColumn {
  GridColumn(QString field = {}, QString title = {}, int width = -1, bool readOnly = false,
             QStringList pickList = {}, bool ellipsis = false, QColor titleColor = {})
      : field(std::move(field)),
        title(std::move(title)),
        width(width),
        readOnly(readOnly),
        pickList(std::move(pickList)),
        ellipsis(ellipsis),
        titleColor(titleColor) {}
  QString field;
  QString title;   // empty: the field's display label
  int width = -1;  // pixels; -1: from the field's display width; 0 hides the column
  bool readOnly = false;
  QStringList pickList;   // offered in a drop-down while editing
  bool ellipsis = false;  // an ellipsis button while editing (DbGrid::ellipsisClicked)
  QColor titleColor;      // invalid: the header's own colour
};

class DataSetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit DataSetModel(QObject* parent = nullptr);
  ~DataSetModel() override;

  void setDataSource(platform::dataset::DataSource* source);
  platform::dataset::DataSource* dataSource() const { return link_.dataSource(); }
  // The table while the data source is active.
  platform::dataset::Table* table() const;
  // Empty: one column for every visible field.
  void setColumns(std::vector<GridColumn> columns);
  const std::vector<GridColumn>& columns() const { return columns_; }
  void setReadOnly(bool on) { readOnly_ = on; }
  bool readOnly() const { return readOnly_; }

  platform::dataset::Field* fieldAt(int column) const;
  uint32_t recordAt(int row) const;  // 0 for the new row or outside
  int currentRow() const;            // model row of the table's current row; -1 when none
  bool isCurrentRow(int row) const;
  // The display text of any field of a row (also fields not shown as columns).
  QString cellText(int row, const QString& field) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Brings the model up to the table (called by the data link; public for views that need a
  // fresh state at once).
  void sync();

 signals:
  // The table's current row is now this model row (-1: none).
  void tableRowChanged(int row);

 private:
  void rebuild();
  // The display texts of every field of a row other than the current one; nullptr while they
  // cannot be read (a pending row holds the table).
  const std::vector<QString>* rowTexts(int row) const;
  void dropTexts();
  size_t tailStart() const;  // the first of the rows read ahead at the end
  void resolveColumns();
  int fieldIndex(const QString& name) const;

  class Link : public platform::dataset::DataLink {
   public:
    explicit Link(DataSetModel& m) : model_(m) {}
    void dataChanged(const platform::dataset::Field*) override { model_.sync(); }
    void stateChanged() override { model_.sync(); }
    void tableChanged() override { model_.sync(); }

   private:
    DataSetModel& model_;
  };
  Link link_{*this};
  std::vector<GridColumn> requested_;
  std::vector<GridColumn> columns_;
  std::vector<int> columnField_;  // per column: index into fieldNames_, -1 when missing
  std::vector<QString> fieldNames_;
  std::vector<uint32_t> rows_;
  // Read rows' texts by model row; bounded, as views show only a screenful at a time.
  mutable std::unordered_map<int, std::vector<QString>> texts_;
  mutable bool missedTexts_ = false;  // a row was asked for that could not be read then
  uint64_t version_ = ~uint64_t{0};
  platform::dataset::Table* builtFor_ = nullptr;
  bool insertRow_ = false;
  bool readOnly_ = false;
  bool syncing_ = false;
};

}  // namespace platform::widgets
