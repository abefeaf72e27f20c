/*
 * Shows a table's rows to Qt views as an item model. The data link supplies the table, and sync
 * brings the model up to it: a full rebuild when the table or its rows changed, otherwise just the
 * pending insert row, the current row and the row marks. The current row is read live from the
 * table's fields, while other rows come from texts kept per row, which can be read only while the
 * table browses. Edits go the other way, through setData, which first moves the table to the
 * edited row.
 */
#include "platform/widgets/data_set_model.h"

#include "platform/widgets/error_report.h"

namespace platform::widgets {

using platform::dataset::Field;
using platform::dataset::FieldType;
using platform::dataset::Table;
using platform::dataset::TableState;

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

DataSetModel::~DataSetModel() = default;

void DataSetModel::setDataSource(platform::dataset::DataSource* source) {
  link_.setDataSource(source);
  // Marks the rows as out of date, so that sync rebuilds a browsing table even when it is the same
  // one as before.
  version_ = ~uint64_t{0};
  sync();
}

// Null while the link is inactive, so callers test it each time instead of keeping the pointer.
Table* DataSetModel::table() const {
  return link_.active() ? link_.table() : nullptr;
}

void DataSetModel::setColumns(std::vector<GridColumn> columns) {
  requested_ = std::move(columns);
  // If the same table has a row pending, sync does not rebuild, and the new columns take effect
  // once it browses again.
  version_ = ~uint64_t{0};
  sync();
}

// The result counts the table's fields, not the grid's columns, and is the index into a row's kept
// texts; -1 when no field has the name.
int DataSetModel::fieldIndex(const QString& name) const {
  for (size_t i = 0; i < fieldNames_.size(); ++i)
    if (fieldNames_[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

void DataSetModel::resolveColumns() {
  Table* t = table();
  fieldNames_.clear();
  if (t)
    for (Field* f : t->fields()) fieldNames_.push_back(QString::fromStdString(f->name()));
  columns_ = requested_;
  if (columns_.empty() && t)
    for (Field* f : t->fields())
      if (f->visible()) columns_.push_back(GridColumn{QString::fromStdString(f->name())});
  // Runs parallel to columns_. A column whose field is unknown gets -1 and shows blank in data.
  columnField_.clear();
  for (const GridColumn& c : columns_) columnField_.push_back(fieldIndex(c.field));
}

namespace {
// Rows read ahead at the end of the table, and rows' texts kept at most.
constexpr size_t kTailRows = 100;
constexpr size_t kKeptRows = 2048;
}  // namespace

// First of the rows read ahead and spared when texts are dropped: 150 for 250 rows, 0 for 60.
size_t DataSetModel::tailStart() const {
  return rows_.size() > kTailRows ? rows_.size() - kTailRows : 0;
}

void DataSetModel::dropTexts() {
  // Swapped out rather than cleared, so that a large map gives its buckets back.
  std::unordered_map<int, std::vector<QString>>().swap(texts_);
  missedTexts_ = false;
}

void DataSetModel::rebuild() {
  Table* t = table();
  rows_.clear();
  dropTexts();
  insertRow_ = false;
  resolveColumns();
  builtFor_ = t;
  if (!t) {
    version_ = ~uint64_t{0};
    return;
  }
  if (t->state() != TableState::Browse) {
    // Bound while a row is pending: the rows cannot be walked now, so show the pending row
    // alone until the table browses again.
    if (t->state() == TableState::Edit) rows_.push_back(t->recordNumber());
    insertRow_ = t->state() == TableState::Insert;
    // Leaves the version unmatched, so the first sync after the table browses again takes all the
    // rows.
    version_ = ~uint64_t{0};
    return;
  }
  rows_ = t->rowNumbers();
  version_ = t->rowsVersion();
  // A row being inserted shows last, and while it is pending no other row can be read: the
  // screenful above it is read now, so that the grid shows it as before.
  for (size_t row = tailStart(); row < rows_.size(); ++row) rowTexts(static_cast<int>(row));
}

// Reads a row's texts on first use and keeps them, one per table field. Null means the row is out
// of range or cannot be read now; the second case sets missedTexts_, so that sync has the views
// ask again. The pointer leads into texts_, so use it before the next call, which may drop
// entries.
const std::vector<QString>* DataSetModel::rowTexts(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  if (auto found = texts_.find(row); found != texts_.end()) return &found->second;
  Table* t = table();
  if (!t || t != builtFor_ || t->state() != TableState::Browse) {
    missedTexts_ = true;
    return nullptr;
  }
  // A few screenfuls at most; past that the texts are read again as they are shown (the last
  // rows stay, see rebuild).
  if (texts_.size() >= kKeptRows)
    std::erase_if(texts_,
                  [&](const auto& kept) { return static_cast<size_t>(kept.first) < tailStart(); });
  const std::vector<Field*> fields = t->fields();
  std::vector<QString> texts;
  texts.reserve(fields.size());
  try {
    t->visitRow(rows_[static_cast<size_t>(row)], [&] {
      for (Field* f : fields) {
        // Caught per field: a text that fails becomes an empty string, and the later ones keep
        // their field's index.
        try {
          texts.push_back(QString::fromStdString(f->displayText()));
        } catch (const std::exception&) {
          texts.push_back(QString());
        }
      }
    });
  } catch (const std::exception&) {
    // The row went away since the rows were taken (another program's pack, a delete not yet
    // heard of): blank until the model is brought up to the table.
    texts.assign(fields.size(), QString());
  }
  return &texts_.emplace(row, std::move(texts)).first->second;
}

void DataSetModel::sync() {
  // The signals sent below can lead back here through a view or a listener; such a nested call
  // returns at once.
  if (syncing_) return;
  syncing_ = true;
  // Clears the flag on every way out, an exception included; left set, it would stop all later
  // syncs.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{syncing_};
  Table* t = table();
  try {
    // While a row is pending in the same table its version is not compared, because the rows could
    // not be walked for a rebuild.
    if (!t || t != builtFor_ ||
        (t->state() == TableState::Browse && t->rowsVersion() != version_)) {
      beginResetModel();
      try {
        rebuild();
      } catch (...) {
        // Views must not be left inside a reset, so it is closed on an empty model before the
        // error goes on to be reported.
        rows_.clear();
        dropTexts();
        endResetModel();
        throw;
      }
      endResetModel();
    } else {
      const bool wantInsert = t->state() == TableState::Insert;
      if (wantInsert && !insertRow_) {
        // The pending row comes after the last one, so with 3 rows its index is 3. insertRow_
        // changes between the begin and end calls because rowCount depends on it.
        const int at = static_cast<int>(rows_.size());
        beginInsertRows({}, at, at);
        insertRow_ = true;
        endInsertRows();
      } else if (!wantInsert && insertRow_) {
        const int at = static_cast<int>(rows_.size());
        beginRemoveRows({}, at, at);
        insertRow_ = false;
        endRemoveRows();
      }
      const int row = currentRow();
      if (t->state() == TableState::Browse && missedTexts_ && !rows_.empty() && columnCount() > 0) {
        // Rows shown blank while a pending row held the table can be read now.
        missedTexts_ = false;
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, columnCount() - 1));
      } else if (row >= 0 && columnCount() > 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
      }
    }
    // The mark may have left any row, and the old one is not remembered, so the whole header is
    // refreshed.
    if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
  } catch (...) {
    reportCurrentException();
  }
  // Sent after a failure too, and with syncing_ still set, so a listener cannot start another sync
  // from here.
  emit tableRowChanged(currentRow());
}

Field* DataSetModel::fieldAt(int column) const {
  Table* t = table();
  if (!t || column < 0 || column >= static_cast<int>(columns_.size())) return nullptr;
  return t->findField(columns_[static_cast<size_t>(column)].field.toStdString());
}

// Gives 0 for the pending insert row as well, which has no entry in rows_.
uint32_t DataSetModel::recordAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return 0;
  return rows_[static_cast<size_t>(row)];
}

bool DataSetModel::isCurrentRow(int row) const {
  Table* t = table();
  if (!t) return false;
  // During an insert only the extra row is current, whatever record number the table reports.
  if (t->state() == TableState::Insert) return insertRow_ && row == static_cast<int>(rows_.size());
  return row >= 0 && row < static_cast<int>(rows_.size()) &&
         rows_[static_cast<size_t>(row)] == t->recordNumber();
}

// Searches the rows from the top; -1 when there is no table, or its record is not among the rows
// taken at the last rebuild.
int DataSetModel::currentRow() const {
  Table* t = table();
  if (!t) return -1;
  if (t->state() == TableState::Insert) return insertRow_ ? static_cast<int>(rows_.size()) : -1;
  const uint32_t recno = t->recordNumber();
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == recno) return static_cast<int>(i);
  return -1;
}

// Looks up by field name, so it also reaches fields that have no column in the grid.
QString DataSetModel::cellText(int row, const QString& field) const {
  if (isCurrentRow(row)) {
    if (Table* t = table())
      if (Field* f = t->findField(field.toStdString())) {
        try {
          return QString::fromStdString(f->displayText());
        } catch (const std::exception&) {
          return {};
        }
      }
    return {};
  }
  const int fi = fieldIndex(field);
  if (fi < 0) return {};
  const std::vector<QString>* texts = rowTexts(row);
  if (!texts || static_cast<size_t>(fi) >= texts->size()) return {};
  return (*texts)[static_cast<size_t>(fi)];
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(rows_.size()) + (insertRow_ ? 1 : 0);
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row(), col = index.column();
  if (role == Qt::TextAlignmentRole) {
    Field* f = fieldAt(col);
    if (f && (f->type() == FieldType::Float || f->type() == FieldType::Integer))
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (isCurrentRow(row)) {
    Field* f = fieldAt(col);
    if (!f) return {};
    try {
      // An editor gets the field's plain text, a painted cell its display form.
      return QString::fromStdString(role == Qt::EditRole ? f->text() : f->displayText());
    } catch (const std::exception&) {
      return {};
    }
  }
  const int fi = columnField_.empty() ? -1 : columnField_[static_cast<size_t>(col)];
  if (fi < 0) return {};
  const std::vector<QString>* texts = rowTexts(row);
  if (!texts || static_cast<size_t>(fi) >= texts->size()) return {};
  return (*texts)[static_cast<size_t>(fi)];
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role != Qt::DisplayRole || !isCurrentRow(section)) return QString();
    // A current row implies a table, so the pointer needs no test here.
    switch (table()->state()) {
      case TableState::Insert:
        return QStringLiteral("*");
      case TableState::Edit:
        return QStringLiteral("I");
      default:
        return QStringLiteral("\u25B6");
    }
  }
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  const GridColumn& c = columns_[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) {
    // The column's own title wins, then the field's label, then the bare field name, which also
    // serves when the field does not exist.
    if (!c.title.isEmpty()) return c.title;
    if (Field* f = fieldAt(section)) return QString::fromStdString(f->displayLabel());
    return c.field;
  }
  if (role == Qt::ForegroundRole && c.titleColor.isValid()) return c.titleColor;
  return {};
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  Field* field = fieldAt(index.column());
  // The model, the field and the column can each forbid editing; a column without a field is never
  // editable.
  if (!readOnly_ && field && !field->readOnly() &&
      !columns_[static_cast<size_t>(index.column())].readOnly)
    f |= Qt::ItemIsEditable;
  return f;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  Table* t = table();
  Field* f = fieldAt(index.column());
  if (!t || !f) return false;
  return guarded([&] {
    // The move has to come first: the fields read and write the table's current row, so the
    // comparison and the edit below would otherwise work on another record.
    if (!isCurrentRow(index.row()))
      t->gotoBookmark(platform::dataset::Bookmark{recordAt(index.row())});
    // An editor closed without a change leaves the row as it is.
    if (QString::fromStdString(f->text()) == value.toString()) return;
    t->edit();
    f->setText(value.toString().toStdString());
  });
}

}  // namespace platform::widgets
