/*
 * Builds the viewer's window and turns clicks into calls on tables_, which does the work on the
 * tables. Commands run inside guarded, so a failure ends in the error box; afterwards
 * fillIndexList reads back what tables_ now has open, whether or not the command succeeded. The
 * grid and navigator follow by themselves, being bound to the data source of tables_. The file
 * list has two roles: its current row is the file to display, its selected rows are the files to
 * pack or index.
 */
#include "table_viewer/viewer_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "platform/widgets/db_grid.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"

namespace table_viewer {

namespace fs = std::filesystem;
using platform::widgets::guarded;

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Adding content to the layout makes the new box its parent, so the box owns and deletes it,
// whatever parent it was created with.
QWidget* titled(const QString& title, QWidget* content, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(content);
  return box;
}

}  // namespace

// The callback uses hourglass_, which is constructed after tables_, so the tables_ constructor
// must not call it.
TForm1::TForm1(platform::hw::UiServices& ui, QWidget* parent)
    : QMainWindow(parent), tables_(ui, [this](bool on) { setBusy(on); }) {
  setObjectName("Form1");
  setWindowTitle("Data Base Viewer");
  buildMenus();

  DBGrid1 = new platform::widgets::DbGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setDataSource(&tables_.dataSource1());
  DBGrid1->setMultiSelect(true);
  DBGrid1->verticalHeader()->setVisible(true);  // the row indicator
  DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  DBNavigator1 = new platform::widgets::DbNavigator(this);
  DBNavigator1->setObjectName("DBNavigator1");
  DBNavigator1->setDataSource(&tables_.dataSource1());
  DBNavigator1->setConfirmDelete(true);

  auto* tableSide = new QWidget(this);
  auto* tableLayout = new QVBoxLayout(tableSide);
  tableLayout->setContentsMargins(0, 0, 0, 0);
  tableLayout->addWidget(DBGrid1, 1);
  tableLayout->addWidget(DBNavigator1);

  auto* splitter = new QSplitter(this);
  splitter->addWidget(buildFolderSide());
  splitter->addWidget(tableSide);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  resize(900, 600);
  // Follows resize because it needs the final size: 900 x 600 has its centre at (449, 299), so on
  // a free area of 1920 x 1080 at (0, 0), centre (959, 539), the window moves to (510, 240).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  setFolder(fs::current_path());
}

// The child widgets are deleted by the base class destructor, after tables_ is gone, so this body
// is the last place where they can be unbound while the data source still exists.
TForm1::~TForm1() {
  // The views go first, so none of them hears of the tables closing underneath it.
  DBGrid1->setDataSource(nullptr);
  DBNavigator1->setDataSource(nullptr);
}

void TForm1::buildMenus() {
  QMenu* function = menuBar()->addMenu("Function");
  IndexItem = function->addAction("Index", this, [this] { indexTables(); });
  PackItem = function->addAction("Pack", this, [this] { packTables(); });
  CloseItem = function->addAction("Close", this, [this] { closeTables(); });
  // Kept for the operator's familiarity; the grid's own editor handles the clipboard.
  QMenu* edit = menuBar()->addMenu("Edit");
  edit->addAction("Cut");
  edit->addAction("Copy");
  edit->addAction("Paste");
}

QWidget* TForm1::buildFolderSide() {
  auto* side = new QWidget(this);
  auto* layout = new QVBoxLayout(side);

  DriveComboBox1 = new QComboBox(side);
  for (const QFileInfo& drive : QDir::drives()) DriveComboBox1->addItem(drive.absoluteFilePath());
  connect(DriveComboBox1, &QComboBox::textActivated, this,
          [this](const QString& drive) { setFolder(drive.toStdString()); });
  layout->addWidget(DriveComboBox1);

  auto* folders = new QWidget(side);
  auto* foldersLayout = new QVBoxLayout(folders);
  foldersLayout->setContentsMargins(0, 0, 0, 0);
  DirectoryLabel = new QLabel(folders);
  DirectoryLabel->setWordWrap(true);
  DirectoryListBox1 = new QListWidget(folders);
  DirectoryListBox1->setObjectName("DirectoryListBox1");
  foldersLayout->addWidget(DirectoryLabel);
  foldersLayout->addWidget(DirectoryListBox1);
  // The path is a new value built before the call: setFolder clears this list, which deletes item,
  // and changes what folder() refers to.
  connect(DirectoryListBox1, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { setFolder(folder() / item->text().toStdString()); });
  layout->addWidget(titled("Source Directory", folders, side), 2);

  FileListBox1 = new QListWidget(side);
  FileListBox1->setObjectName("FileListBox1");
  FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { displayTable(); });
  layout->addWidget(titled("Source Files", FileListBox1, side), 3);

  FilterComboBox1 = new QComboBox(side);
  // The entries go in before the connect, as the first one moves the current index from -1 to 0
  // and would trigger a refill. Their order must match the values of FileFilter, because
  // fillFolderLists casts the index to it.
  for (const char* name : kFilterNames) FilterComboBox1->addItem(name);
  connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this] { fillFolderLists(); });
  layout->addWidget(FilterComboBox1);

  ListBox1 = new QListWidget(side);
  ListBox1->setObjectName("ListBox1");
  connect(ListBox1, &QListWidget::currentTextChanged, this, [this](const QString& name) {
    // The clear and setCurrentRow(-1) in fillIndexList can change the current text too; without
    // this test a refill would select an index name in tables_.
    if (filling_) return;
    guarded([&] { tables_.selectIndexName(name.toStdString()); });
  });
  layout->addWidget(titled("Index Files", ListBox1, side), 2);

  auto* indexBox = new QGroupBox("Index", side);
  auto* indexLayout = new QHBoxLayout(indexBox);
  IndexOn = new QRadioButton("On", indexBox);
  IndexOff = new QRadioButton("Off", indexBox);
  indexLayout->addWidget(IndexOn);
  indexLayout->addWidget(IndexOff);
  RadioGroup1 = new QButtonGroup(indexBox);
  RadioGroup1->addButton(IndexOn, 0);
  RadioGroup1->addButton(IndexOff, 1);
  // idClicked comes from clicks and not from setChecked, so clearIndexChoice can change the
  // buttons without calling chooseIndex.
  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this](int id) {
    guarded([&] { tables_.chooseIndex(id == 0 ? IndexChoice::On : IndexChoice::Off); });
  });
  layout->addWidget(indexBox);

  auto* buttons = new QHBoxLayout;
  BitBtn2 = new QPushButton("Display Table", side);
  BitBtn5 = new QPushButton("Select All", side);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { displayTable(); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { selectAll(); });
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn5);
  layout->addLayout(buttons);
  return side;
}

// For a path that is no folder the exception skips the rest of the block, so the old folder and
// its lists stay.
void TForm1::setFolder(const fs::path& folder) {
  guarded([&] {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw std::runtime_error("Not a folder: " + folder.string());
    // canonical resolves the way up: from /data/sub the entry ".." gives /data/sub/.., which is
    // stored as /data.
    tables_.setFolder(fs::canonical(folder));
    fillFolderLists();
  });
  fillIndexList();
}

void TForm1::fillFolderLists() {
  filling_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{filling_};
  DirectoryLabel->setText(qs(folder().string()));
  DirectoryListBox1->clear();
  FileListBox1->clear();
  // A root such as / has no relative path and gets no way up; /data has the relative path data and
  // gets one.
  if (folder().has_relative_path()) DirectoryListBox1->addItem("..");
  for (const std::string& name : listSubfolders(folder())) DirectoryListBox1->addItem(qs(name));
  const auto filter = static_cast<FileFilter>(std::max(0, FilterComboBox1->currentIndex()));
  guarded([&] {
    for (const std::string& name : listTableFiles(folder(), filter))
      FileListBox1->addItem(qs(name));
  });
  // NoUpdate makes the first file current without selecting it: Display Table has a file at once,
  // while Pack and Index start with an empty selection.
  if (FileListBox1->count() > 0) FileListBox1->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

void TForm1::fillIndexList() {
  filling_ = true;
  ListBox1->clear();
  for (const std::string& name : tables_.indexNames()) ListBox1->addItem(qs(name));
  // With no current row, a click on a name is a change and reaches selectIndexName, even if the
  // same name was chosen before the refill.
  ListBox1->setCurrentRow(-1);
  filling_ = false;
  if (tables_.indexChoice() == IndexChoice::None) clearIndexChoice();
}

void TForm1::clearIndexChoice() {
  // An exclusive group always keeps one button checked; lifting that for a moment shows none.
  RadioGroup1->setExclusive(false);
  IndexOn->setChecked(false);
  IndexOff->setChecked(false);
  RadioGroup1->setExclusive(true);
}

std::vector<std::string> TForm1::selectedFiles() const {
  std::vector<std::string> files;
  for (int row = 0; row < FileListBox1->count(); ++row)
    if (FileListBox1->item(row)->isSelected())
      files.push_back(FileListBox1->item(row)->text().toStdString());
  return files;
}

// Calls do not nest: a second on replaces the cursor object, and one off removes it.
void TForm1::setBusy(bool on) {
  if (on)
    hourglass_.emplace();
  else
    hourglass_.reset();
}

void TForm1::displayTable() {
  const QListWidgetItem* item = FileListBox1->currentItem();
  const std::string file = item ? item->text().toStdString() : std::string();
  clearIndexChoice();
  guarded([&] { tables_.displayTable(file); });
  fillIndexList();
}

// Closes the shown table before the files are selected. closeTables refills the index list and
// leaves the file list alone.
void TForm1::selectAll() {
  closeTables();
  FileListBox1->selectAll();
}

void TForm1::indexTables() {
  const std::vector<std::string> files = selectedFiles();
  guarded([&] { tables_.indexTables(files); });
  fillIndexList();
}

void TForm1::packTables() {
  const std::vector<std::string> files = selectedFiles();
  guarded([&] { tables_.packTables(files); });
  fillIndexList();
}

void TForm1::closeTables() {
  guarded([&] { tables_.closeTables(); });
  fillIndexList();
}

}  // namespace table_viewer
