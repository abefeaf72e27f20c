#pragma once
// "Retry Option" (`Tfrm_retry_options`): the retry options of each feeder and inspection kind,
// one tab per row of retry.DBF.

#include <QDialog>

#include "machine/run/retry_options.h"
#include "platform/widgets/form.h"

class QCheckBox;
class QLabel;
class QTabBar;
class QWidget;

namespace platform::widgets {
class DbCheckBox;
class DbEdit;
class DbComboBox;
}  // namespace platform::widgets

namespace machine {

class Tfrm_retry_options : public platform::widgets::Form {
  Q_OBJECT
 public:
  explicit Tfrm_retry_options(RetryOptionsTables& data, QWidget* parent = nullptr);

  QTabBar* TabControl1 = nullptr;
  platform::widgets::DbCheckBox* dbchk_switch = nullptr;
  platform::widgets::DbEdit* dbtxt_pick_counts = nullptr;
  platform::widgets::DbComboBox* dbbox_mode = nullptr;
  platform::widgets::DbEdit* dbtxt_wait = nullptr;
  platform::widgets::DbEdit* dbtxt_feed_count = nullptr;
  platform::widgets::DbCheckBox* dbchk_next_feeder = nullptr;
  QLabel* waitLabel = nullptr;
  QLabel* feedCountLabel = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void formClose() override;

 private:
  void TabControl1Change(int tab);
  RetryOptionsTables& data_;
};

}  // namespace machine
