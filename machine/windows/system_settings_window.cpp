#include "machine/windows/system_settings_window.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "machine/program/machine_context.h"
#include "machine/motion/motion.h"
#include "machine/data/run_state.h"
#include "platform/widgets/db_combo_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"

namespace machine {

using platform::widgets::guarded;

namespace {

struct Page {
  const char* caption;
  int tag;
  std::vector<std::pair<const char*, int>> buttons;
};

const std::vector<Page>& settingPages() {
  static const std::vector<Page> pages = {
      {"Fiducial Camera", 1, {{"Camera Offset to Head", 1}, {"Camera Pixel Resolution", 4}}},
      {"Fine Pitch Camera", 13, {{"Cam 2 Coordinates", 13}, {"Cam 2 Pixel Resolution", 14}}},
      {"Laser", 3, {{"Laser Offset to Head", 2}, {"Laser Angle", 12}, {"Laser Settings", 100}}},
      {"Feeder Default",
       15,
       {{"Electric Feeder Pick Height", 15},
        {"Vibratory Pick Height", 16},
        {"Tray Pick Height", 17}}},
      {"Misc. Coordinates",
       5,
       {{"Board Base Height", 5},
        {"Board Thickness", 51},
        {"Glue Offset", 6},
        {"Glue Settings", 160},
        {"Trash Coordinate", 7},
        {"Head Parking Coordinate", 11},
        {"System Fiducial", 20},
        {"Head Travel Height", 101}}},
  };
  return pages;
}

}  // namespace

TForm13::TForm13(MachineContext& context, SystemSettingsTables& data,
                 std::function<void()> showJog, QWidget* parent)
    : Form(parent), ctx_(context), data_(data) {
  setObjectName("Form13");
  setWindowTitle("System Settings");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);

  auto* layout = new QHBoxLayout(this);
  pages_ = new QTabWidget;
  // Every page's name stays readable: the pages widen the window rather than scroll their names.
  pages_->tabBar()->setUsesScrollButtons(false);
  pages_->tabBar()->setElideMode(Qt::ElideNone);
  settingButtons_ = new QButtonGroup(this);
  settingButtons_->setExclusive(true);
  for (const Page& p : settingPages()) {
    auto* page = new QWidget;
    page->setProperty("Tag", p.tag);
    auto* column = new QVBoxLayout(page);
    for (const auto& [caption, tag] : p.buttons) {
      auto* b = new QPushButton(caption);
      b->setProperty("Tag", tag);
      // Pressed while its setting is the one shown; no button is the window's default.
      b->setCheckable(true);
      b->setAutoDefault(false);
      settingButtons_->addButton(b, tag);
      const int t = tag;
      connect(b, &QPushButton::clicked, this, [this, t] { chooseSetting(t); });
      column->addWidget(b);
    }
    column->addStretch();
    pages_->addTab(page, p.caption);
  }
  connect(pages_, &QTabWidget::currentChanged, this, &TForm13::pageChanged);
  layout->addWidget(pages_);

  auto* side = new QGridLayout;
  const char* fields[4] = {"X", "Y", "T", "Z"};
  for (int i = 0; i < 4; ++i) {
    labels_[size_t(i)] = new QLabel;
    edits_[size_t(i)] = new platform::widgets::DbEdit;
    edits_[size_t(i)]->setDataSource(&data_.DataSource1);
    edits_[size_t(i)]->setDataField(fields[i]);
    side->addWidget(labels_[size_t(i)], i, 0);
    side->addWidget(edits_[size_t(i)], i, 1);
  }
  laserType_ = new platform::widgets::DbComboBox;
  laserType_->setDataSource(&data_.DataSource1);
  laserType_->setDataField("S1");
  laserType_->setItems({"Low Profile Laser", "High Density Laser"});
  side->addWidget(laserType_, 4, 1);
  read_ = new QPushButton("Read");
  read_->setObjectName("BitBtn9");
  // There is a head position to read only with the machine attached.
  read_->setEnabled(!ctx_.offlineMode());
  read_->setVisible(false);
  connect(read_, &QPushButton::clicked, this, [this] { readHead(); });
  side->addWidget(read_, 5, 1);
  navigator_ = new platform::widgets::DbNavigator;
  navigator_->setDataSource(&data_.DataSource1);
  navigator_->setVisibleButtons({platform::widgets::NavButton::Post,
                                 platform::widgets::NavButton::Cancel,
                                 platform::widgets::NavButton::Refresh});
  side->addWidget(navigator_, 6, 0, 1, 2);
  jog_ = new QPushButton("Jog");
  jog_->setObjectName("Jog");
  jog_->setAutoDefault(false);
  connect(jog_, &QPushButton::clicked, this, [showJog = std::move(showJog)] {
    if (showJog) showJog();
  });
  side->addWidget(jog_, 7, 0, 1, 2);
  side->setRowStretch(8, 1);
  layout->addLayout(side);

  // The window keeps its table open from its creation on.
  data_.open();
  chooseSetting(1);
}

void TForm13::chooseFirstPage() {
  if (pages_->currentIndex() != 0) {
    pages_->setCurrentIndex(0);  // the page change chooses its setting
  } else {
    pageChanged(0);
  }
}

void TForm13::pageChanged(int index) {
  QWidget* page = pages_->widget(index);
  if (!page) return;
  const int tag = settingTagOfPage(page->property("Tag").toInt());
  if (tag) chooseSetting(tag);
}

QPushButton* TForm13::settingButton(int tag) const {
  return static_cast<QPushButton*>(settingButtons_->button(tag));
}

void TForm13::chooseSetting(int tag) {
  if (QAbstractButton* b = settingButtons_->button(tag)) b->setChecked(true);
  guarded([&] {
    for (auto* l : labels_) l->clear();
    for (auto* e : edits_) e->hide();
    read_->hide();
    read_->setProperty("Tag", 0);
    laserType_->hide();
    const SettingView* view = data_.chooseSetting(tag);
    if (!view) return;
    const bool shown[4] = {view->showX, view->showY, view->showT, view->showZ};
    for (size_t i = 0; i < 4; ++i) {
      labels_[i]->setText(view->labels[i]);
      edits_[i]->setVisible(shown[i]);
    }
    laserType_->setVisible(view->combo);
    if (view->read) {
      read_->show();
      read_->setProperty("Tag", view->tag);
    }
  });
}

void TForm13::readHead() {
  guarded([this] {
    data_.readHead(read_->property("Tag").toInt(), ctx_.motion(), ctx_.ui());
  });
}

void TForm13::hideEvent(QHideEvent* e) {
  // Leaving the window: the laser type and the travel height may have changed.
  guarded([this] {
    data_.Table1.checkBrowseMode();
    ctx_.laserSensor().setSettings(data_.laserType());
    ppData.travelHeight = data_.read("HEADHGT").Z;
  });
  QDialog::hideEvent(e);
}

}  // namespace machine
