/*
 * Builds a dialog whose controls are bound to the fields of one shared data source, so the
 * selected tab decides which record they show and edit. A tab change goes to the tables first,
 * which answer with a view telling what applies to that kind; the window then shows, hides and
 * relabels its controls to match. Showing the window takes the same path for the current tab. The
 * tables are held by reference and must outlive the window.
 */
#include "machine/windows/retry_options_window.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "platform/widgets/db_check_box.h"
#include "platform/widgets/db_combo_box.h"
#include "platform/widgets/db_edit.h"
#include "platform/widgets/db_navigator.h"
#include "platform/widgets/error_report.h"

namespace machine {

using namespace platform::widgets;

Tfrm_retry_options::Tfrm_retry_options(RetryOptionsTables& data, QWidget* parent)
    : Form(parent), data_(data) {
  setObjectName(kRetryOptionsWindowName);
  setWindowTitle("Retry Option");
  auto* layout = new QVBoxLayout(this);
  TabControl1 = new QTabBar;
  TabControl1->setObjectName("TabControl1");
  for (const char* tab : kRetryTabs) TabControl1->addTab(tab);
  layout->addWidget(TabControl1);
  layout->addWidget(new QLabel("Retry Options "));

  auto bind = [&](auto* w, const char* field, const char* name) {
    w->setObjectName(name);
    w->setDataSource(&data_.DataSource1);
    w->setDataField(field);
    return w;
  };
  dbchk_switch = bind(new DbCheckBox("ON"), "SWITCH", "dbchk_switch");
  // toggled also fires when code changes the state, not just on a click, so the caption cannot
  // fall behind the box: unchecked reads "OFF".
  connect(dbchk_switch, &QCheckBox::toggled, this,
          [this](bool on) { dbchk_switch->setText(switchCaption(on)); });
  dbtxt_pick_counts = bind(new DbEdit, "PICK_TIMES", "dbtxt_pick_counts");
  dbbox_mode = bind(new DbComboBox, "MODE", "dbbox_mode");
  QStringList modes;
  for (const char* m : kRetryModes) modes << m;
  dbbox_mode->setItems(modes);
  dbtxt_wait = bind(new DbEdit, "WAIT", "dbtxt_wait");
  dbtxt_feed_count = bind(new DbEdit, "FEED_TIMES", "dbtxt_feed_count");
  dbchk_next_feeder =
      bind(new DbCheckBox("Goto Next Avaliable Feeder"), "NEXTFEEDER", "dbchk_next_feeder");

  auto* form = new QFormLayout;
  form->addRow(dbchk_switch);
  form->addRow("Retry Pick Counts:", dbtxt_pick_counts);
  form->addRow("Mode:", dbbox_mode);
  // Kept as a member because QFormLayout leaves a row's label visible when just its field is
  // hidden; the tab handler hides both.
  waitLabel = new QLabel("Wait Between Pick:");
  form->addRow(waitLabel, dbtxt_wait);
  feedCountLabel = new QLabel("Retry Feed Counts:");
  form->addRow(feedCountLabel, dbtxt_feed_count);
  form->addRow(dbchk_next_feeder);
  layout->addLayout(form);

  auto* nav = new DbNavigator;
  nav->setObjectName("DBNavigator1");
  nav->setDataSource(&data_.DataSource1);
  // Post is the one button offered: the record is chosen by the tab, and rows are not added or
  // deleted here.
  nav->setVisibleButtons({NavButton::Post});
  layout->addWidget(nav);
  auto* close = new QPushButton("Done");
  close->setObjectName("btn_close");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close);

  // Connected last: adding the first tab to an empty QTabBar already emits currentChanged, which
  // would reach the handler while the controls are still null.
  connect(TabControl1, &QTabBar::currentChanged, this, [this](int tab) { TabControl1Change(tab); });
}

void Tfrm_retry_options::TabControl1Change(int tab) {
  guarded([&] {
    // The tables go first, so if they throw, the controls keep the previous tab's layout. "Laser"
    // (tab 3) hides the wait, the switch and the feed count; "Tray Feeder" (tab 2) shows them and
    // names the count "Retry Cell Count".
    const RetryTabView view = data_.TabControl1Change(tab);
    for (QWidget* w :
         std::initializer_list<QWidget*>{dbtxt_wait, waitLabel, dbchk_next_feeder, dbchk_switch})
      w->setVisible(view.waitAndSwitches);
    dbtxt_feed_count->setVisible(view.feedCount);
    feedCountLabel->setVisible(view.feedCount);
    // An empty caption leaves the label's text as it stands.
    if (!view.feedCountLabel.empty())
      feedCountLabel->setText(QString::fromStdString(view.feedCountLabel));
  });
}

void Tfrm_retry_options::showEvent(QShowEvent* e) {
  // Tab 0 became current before the signal was connected, and reopening on the same tab emits
  // nothing, so the view is applied here.
  TabControl1Change(TabControl1->currentIndex());
  QDialog::showEvent(e);
}

void Tfrm_retry_options::formClose() {
  data_.onClose();
}

}  // namespace machine
